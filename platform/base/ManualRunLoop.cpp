#include "platform/base/ManualRunLoop.h"

#include <algorithm>
#include <cassert>
#include <chrono>

namespace platform {

ManualRunLoop::ManualRunLoop(double startTime)
    : ManualRunLoop(std::make_shared<ManualClock>(startTime)) {}

ManualRunLoop::ManualRunLoop(std::shared_ptr<ManualClock> clock) : RunLoop(clock), clock_(clock) {}

void ManualRunLoop::advance(double seconds) {
    assert(seconds >= 0 && "ManualRunLoop::advance can't go back in time");
    const double end = clock_->now() + seconds;
    for (auto due = nextDueTime(); due && *due <= end; due = nextDueTime()) {
        // Work may have moved the clock past this item already; time never goes back.
        clock_->setNow(std::max(clock_->now(), *due));
        runDueWork();
    }
    clock_->setNow(std::max(clock_->now(), end));
}

void ManualRunLoop::runPending() {
    for (auto due = nextDueTime(); due && *due <= clock_->now(); due = nextDueTime())
        runDueWork();
}

bool ManualRunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        {
            // Cleared before running, so a post that lands after runPending() has looked
            // still ends the wait below at once.
            std::lock_guard lock(mutex_);
            woken_ = false;
        }
        runPending();
        if (condition()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return woken_; })) return false;
    }
}

void ManualRunLoop::wakeUp() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    posted_.notify_all();
}

} // namespace platform
