#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform::testsupport {

// State that other threads change and a test waits on, always with a deadline. Changes
// happen under the lock and the waiters are woken before it is released, so the test may
// destroy the signal as soon as its wait has returned.
class Signal {
public:
    void update(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    // True once `condition` holds (checked under the lock); false after the deadline.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::seconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, condition);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace platform::testsupport
