#pragma once

// For capture tests against a real X server: the main loop runs on virtual time, but the
// other X clients answer in real time, so the loop's clock is made to keep pace with the
// real one while the test waits for a condition.

#include "platform/base/ManualRunLoop.h"

#include <chrono>
#include <functional>
#include <thread>

// Waits, without running any loop, until `done` holds (another X client did something);
// false when it didn't within the deadline.
inline bool waitInRealTime(const std::function<bool()>& done, double deadlineSeconds = 10) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `loop` with its clock following the real one until `done` holds; false when it didn't
// within the deadline.
inline bool runLoopInRealTime(platform::ManualRunLoop& loop, const std::function<bool()>& done,
                              double deadlineSeconds = 20) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    while (!done()) {
        const auto now = Clock::now();
        if (now - start > std::chrono::duration<double>(deadlineSeconds)) return false;
        loop.advance(std::chrono::duration<double>(now - last).count());
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
