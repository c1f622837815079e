#pragma once

// Openbox on a test's private display, started and waited for until it serves windows.
//
// Its check window (_NET_SUPPORTING_WM_CHECK) appears early in its start, while it still
// loads its theme; a window mapped from then until its event loop runs is never managed: the
// map request is read while openbox waits for one of its own replies, and its loop, which
// waits on the connection, doesn't look at it again. The window then stays unmapped until
// some other event reaches openbox, which on a quiet test display never happens. So openbox
// runs a command of ours (--startup) once it has started, just before its loop, and that
// command's mark is what is waited for.
//
//     e2e::WindowManager openbox(":5");
//     ASSERT_TRUE(openbox.isServing()) << "openbox didn't start";

#include "tests/e2e/ChildProcess.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace e2e {

class WindowManager {
public:
    explicit WindowManager(const std::string& display, double seconds = 20) {
        std::string folder = std::filesystem::temp_directory_path().string() + "/openbox-XXXXXX";
        if (!mkdtemp(folder.data())) return;
        folder_ = folder;
        const std::string mark = folder_ + "/started";
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"openbox", "--sm-disable", "--startup", "touch " + mark},
            Environment{{"DISPLAY", display}});
        serving_ =
            waitUntil([&] { return std::filesystem::exists(mark) || !process_->isRunning(); },
                      seconds) &&
            process_->isRunning();
    }
    ~WindowManager() {
        process_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether openbox manages the display and runs its event loop.
    bool isServing() const { return serving_; }
    bool isRunning() { return process_ && process_->isRunning(); }

private:
    std::string folder_;
    std::unique_ptr<ChildProcess> process_;
    bool serving_ = false;
};

} // namespace e2e
