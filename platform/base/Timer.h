#pragma once

#include "platform/base/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A timer of a run loop. Made by RunLoop::scheduleTimer(), it calls its
// function on that loop at its fire date, and a repeating one every `interval` seconds
// after that, until invalidated.
//
// How it keeps time:
//   - Fire dates are on the loop's clock (RunLoop::now()), not the wall clock.
//   - A repeating timer's next fire date is its previous fire date plus the interval, so
//     it does not drift when the loop runs it a little late.
//   - A repeating timer that has fallen behind by a whole interval or more (the loop was
//     busy, or the machine slept) fires once and then counts its next interval from that
//     moment: missed firings are dropped, never run in a burst.
//   - The tolerance is a hint that the timer may fire up to that much late, so a loop may
//     group wake-ups. Our loops fire on the fire date; the value is kept for callers.
//   - The next fire date is set before the function runs, so fireDate() inside the
//     function already names the next firing.
//
// The loop keeps a scheduled timer alive until it is invalidated; invalidate() may be
// called from any thread and from inside the timer's own function, and releases the
// function (with what it captured) at once. A timer whose loop is destroyed is invalidated.
class Timer {
public:
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Seconds between firings (as given, clamped at 0.1 ms for a repeating timer).
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    double tolerance() const;
    // Negative values count as 0.
    void setTolerance(double seconds);

    // The run-loop time of the next firing. Meaningless once the timer is invalid.
    double fireDate() const;

    // Calls the function now, on the calling thread, without changing the schedule of a
    // repeating timer; a non-repeating timer is invalidated afterwards. Does nothing on an
    // invalid timer.
    void fire();

    // Stops the timer for good and releases its function.
    void invalidate();
    bool isValid() const;

private:
    friend class RunLoop;
    using Function = std::function<void(Timer&)>;

    Timer(double interval, bool repeats, Function fire);

    const double interval_;
    const bool repeats_;

    mutable std::mutex mutex_;
    bool valid_ = true;
    double fireDate_ = 0;
    double tolerance_ = 0;
    // Shared so a firing in progress keeps its function alive through invalidate().
    std::shared_ptr<const Function> fire_;
    // Where the timer waits for its next firing: its loop's schedule and its entry there
    // (no entry while it is being fired or once invalid).
    std::weak_ptr<RunLoop::Schedule> schedule_;
    std::optional<std::uint64_t> sequence_;
};

} // namespace platform
