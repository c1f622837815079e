#pragma once

#include <atomic>
#include <cassert>
#include <chrono>

namespace platform {

// The time source of a run loop: monotonic seconds from an arbitrary origin. It never
// jumps with wall-clock changes, so it measures intervals and due times only; for
// calendar time use platform::Date.
//
// Nothing in this program reads the system clock to wait: it asks its run loop
// (RunLoop::now(), timers, postAfter), whose clock is a SystemClock in the application and
// a ManualClock in tests. That is how a test moves hours of timers forward in no time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// Real time: std::chrono::steady_clock in seconds.
class SystemClock final : public Clock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Virtual time that moves only when told. Starts at the given value (0 by default).
// Reading is safe from any thread; only the owner of the test (usually through
// ManualRunLoop::advance) should move it. It never goes backwards.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0) : now_(start) {}

    double now() const override { return now_.load(); }

    void setNow(double time) {
        assert(time >= now_.load() && "a ManualClock never goes backwards");
        now_.store(time);
    }
    void advance(double seconds) { setNow(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

} // namespace platform
