#pragma once

// The built program (TOVRELLE_EXECUTABLE) on an X server of its own under openbox, in a
// scratch home: how the benches of a road a person takes start it. problem() says what went
// wrong, empty once the queue window shows.

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace bench {

class ProgramOnDisplay {
public:
    // A screen of `screen` (Xvfb's WxHxD); the program's Defaults.json holds `defaults`;
    // `prepare` may fill the scratch folder (e.g. data/Tovrelle/Pasteboard.storedata) before
    // the program starts, and the queue window then counts `clippings`.
    ProgramOnDisplay(const std::string& screen, const std::string& defaults, int clippings = 0,
                     const std::function<void(const std::filesystem::path&)>& prepare = {})
        : display_(screen) {
        if (!display_.isRunning()) {
            problem_ = display_.problem();
            return;
        }
        windowManager_ = std::make_unique<e2e::WindowManager>(display_.name());
        if (!windowManager_->isServing()) {
            problem_ = "openbox didn't start";
            return;
        }
        std::string pattern = std::filesystem::temp_directory_path() / "tovrelle-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            problem_ = "no scratch folder";
            return;
        }
        root_ = pattern;
        for (const char* folder : {"home", "config/Tovrelle", "data", "state", "runtime"})
            std::filesystem::create_directories(root_ / folder);
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(root_ / "config/Tovrelle/Defaults.json") << defaults;
        if (prepare) prepare(root_);
        program_ = std::make_unique<e2e::ChildProcess>(
            std::vector<std::string>{TOVRELLE_EXECUTABLE},
            e2e::Environment{{"DISPLAY", display_.name()},
                             {"HOME", (root_ / "home").string()},
                             {"XDG_CONFIG_HOME", (root_ / "config").string()},
                             {"XDG_DATA_HOME", (root_ / "data").string()},
                             {"XDG_STATE_HOME", (root_ / "state").string()},
                             {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}});
        if (!waitForCount(clippings, 60)) problem_ = "the program's window didn't show";
    }

    ~ProgramOnDisplay() {
        program_.reset();
        windowManager_.reset();
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    ProgramOnDisplay(const ProgramOnDisplay&) = delete;
    ProgramOnDisplay& operator=(const ProgramOnDisplay&) = delete;

    const std::string& problem() const { return problem_; }
    const std::string& displayName() const { return display_.name(); }
    pid_t process() const { return program_->processIdentifier(); }

    // The output of a command run on the display (its errors dropped).
    std::string x(const std::string& command) const {
        return e2e::output("DISPLAY=" + display_.name() + " " + command + " 2>/dev/null");
    }
    // The queue window's id, empty while it isn't shown.
    std::string queueWindow() const {
        const std::string ids = x("xdotool search --onlyvisible --name '^Tovrelle \\('");
        return ids.substr(0, ids.find('\n'));
    }
    // The queue window's title and a line end, empty while it isn't shown.
    std::string title() const {
        const std::string window = queueWindow();
        return window.empty() ? std::string() : x("xdotool getwindowname " + window);
    }
    // Until the queue window's title counts `count` clippings; false after `seconds`.
    bool waitForCount(int count, double seconds) const {
        const std::string expected = "Tovrelle (" + std::to_string(count) + ")\n";
        return e2e::waitUntil([&] { return title() == expected; }, seconds);
    }

private:
    XvfbDisplay display_;
    std::filesystem::path root_;
    std::string problem_;
    std::unique_ptr<e2e::WindowManager> windowManager_;
    std::unique_ptr<e2e::ChildProcess> program_;
};

} // namespace bench
