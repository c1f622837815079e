#pragma once

// Waiting, with a deadline, for another thread to remove a file or folder. The wait sleeps
// on inotify events of the parent folder, so it returns as soon as the item is gone.

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

// True once nothing is left at `path`; false when the deadline passes first.
inline bool waitUntilRemoved(const std::string& path,
                             std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    namespace fs = std::filesystem;
    const auto gone = [&] {
        std::error_code ignored;
        return !fs::exists(fs::symlink_status(path, ignored));
    };
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return gone();
    // Watching before looking: a removal between the look and the wait still wakes us.
    inotify_add_watch(watch, fs::path(path).parent_path().c_str(),
                      IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF);
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool removed = gone();
    while (!removed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd events{watch, POLLIN, 0};
        if (poll(&events, 1, static_cast<int>(left.count())) > 0) {
            char buffer[4096];
            while (read(watch, buffer, sizeof buffer) > 0) {
            }
        }
        removed = gone();
    }
    close(watch);
    return removed;
}
