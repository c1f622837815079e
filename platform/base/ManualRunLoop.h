#pragma once

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// A run loop on virtual time, for tests. Nothing runs until the test says so, on the
// test's own thread:
//
//     auto loop = std::make_shared<ManualRunLoop>();
//     RunLoop::setMain(loop);
//     ...code under test schedules a 0.33 s poll timer...
//     loop->advance(1.0);   // the poll fires at 0.33, 0.66 and 0.99, in no real time
//
// advance() moves the clock to each item's due time before running the item, so code
// that reads now() inside a timer sees the time the timer was due. Work that other threads
// post reaches the loop too (post() is thread-safe); runUntil() waits for it, and for
// conditions other threads make true.
//
// It is current() while it runs work. Work that keeps posting new work for now keeps
// runPending() and advance() busy for as long as it does so.
class ManualRunLoop final : public RunLoop {
public:
    explicit ManualRunLoop(double startTime = 0);

    // Runs, in order, every item due within the next `seconds` (not negative), then leaves
    // the clock at the start time plus `seconds`. Items that running work schedules within
    // the span run too.
    void advance(double seconds);
    // Runs what is due now, including work posted meanwhile for now; the clock stays.
    void runPending();
    // For work coming from other threads: runs what is due until `condition` holds,
    // waiting in real time (up to `timeoutSeconds`) between tries, each ended by a post or
    // after 10 ms, so a condition that comes true without a post is seen too. Virtual time
    // does not move. Returns whether the condition held, asked a last time at the deadline.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds = 10);

    // The loop's clock. Moving it without running anything plays a thread that was busy
    // (or a machine that slept) for that long; the next advance() or runPending() catches up.
    ManualClock& manualClock() { return *clock_; }

protected:
    void wakeUp() override;

private:
    explicit ManualRunLoop(std::shared_ptr<ManualClock> clock);

    std::shared_ptr<ManualClock> clock_;
    std::mutex mutex_;
    std::condition_variable posted_;
    bool woken_ = false;
};

} // namespace platform
