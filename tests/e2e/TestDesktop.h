#pragma once

// The desktop of a whole-program test on a private X server: a window manager and a tray,
// shell commands run on the display, the name of the program's shown queue window, and
// the private folders (home, settings, data, runtime) of one user of the program.

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {

class TestDesktop {
public:
    explicit TestDesktop(std::string display) : display_(std::move(display)) {}

    // Starts openbox and, once it serves windows (WindowManager.h), trayer; false when the
    // tray's window never showed. A tray that ends or never shows is started again, a few
    // times at most.
    bool start() {
        const Environment environment = {{"DISPLAY", display_}};
        windowManager_ = std::make_unique<WindowManager>(display_);
        if (!windowManager_->isServing()) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            tray_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                         "--widthtype", "request", "--height", "24"},
                environment);
            // The tray is up once its window is mapped.
            if (waitUntil(
                    [&] {
                        return !x("xdotool search --onlyvisible --class trayer").empty() ||
                               !tray_->isRunning();
                    },
                    10) &&
                tray_->isRunning())
                return true;
        }
        return false;
    }

    std::string x(const std::string& command) const {
        return output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    }

    // The windows `xdotool search <criteria>` finds, one id a line. xdotool walks the window
    // tree and dies of an X error, having found nothing, when a window goes during the walk
    // (an alert being closed, its frame): that walk is made again, until one completes.
    std::string searchWindows(const std::string& criteria) const {
        std::string found;
        const bool completed = waitUntil(
            [&] {
                found = output("DISPLAY=" + display_ + " xdotool search " + criteria + " 2>&1");
                return found.find("X Error") == std::string::npos;
            },
            10);
        return completed ? found : std::string();
    }

    // The program's shown queue window (its id), or nothing.
    std::string shownQueueWindow() const {
        // Its title is the program's name and the count; the alerts' and the preferences'
        // begin with the name alone.
        const std::string ids = searchWindows("--onlyvisible --name '^Tovrelle \\('");
        return ids.substr(0, ids.find('\n'));
    }
    // Its name with a line break; empty when none is shown.
    std::string shownQueueWindowName() const {
        const std::string window = shownQueueWindow();
        return window.empty() ? std::string() : x("xdotool getwindowname " + window);
    }

    // Makes the folders of a user under `root` and answers the environment that names them.
    Environment userEnvironment(const std::string& root) const {
        for (const char* folder : {"home", "config/Tovrelle", "data", "runtime"})
            std::filesystem::create_directories(root + "/" + folder);
        std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
        return {{"DISPLAY", display_},
                {"HOME", root + "/home"},
                {"XDG_CONFIG_HOME", root + "/config"},
                {"XDG_DATA_HOME", root + "/data"},
                {"XDG_STATE_HOME", root + "/state"},
                {"XDG_RUNTIME_DIR", root + "/runtime"}};
    }

private:
    const std::string display_;
    std::unique_ptr<WindowManager> windowManager_;
    std::unique_ptr<ChildProcess> tray_;
};

} // namespace e2e
