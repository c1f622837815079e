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
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    // A condition can come true with nothing posted (another thread's flag, a file, a
    // server's answer): without a post it is looked at again this often.
    constexpr auto lookAgain = std::chrono::milliseconds(10);
    for (;;) {
        {
            // Cleared before running, so a post that lands after runPending() has looked
            // still ends the wait below at once.
            std::lock_guard lock(mutex_);
            woken_ = false;
        }
        runPending();
        // Asked once more at the deadline: what came true by then counts.
        if (condition()) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::unique_lock lock(mutex_);
        posted_.wait_until(lock, std::min(deadline, now + lookAgain), [&] { return woken_; });
    }
}

void ManualRunLoop::wakeUp() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    posted_.notify_all();
}

} // namespace platform
