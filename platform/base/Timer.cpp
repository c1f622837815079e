/*
 * Keeps a timer's changing state behind one mutex and does the outside work (calling the function,
 * removing the loop's schedule entry) only after releasing it. A timer's function can therefore
 * call invalidate() on its own timer without locking the mutex a second time.
 */
#include "platform/base/Timer.h"

#include <algorithm>
#include <utility>

namespace platform {

Timer::Timer(double interval, bool repeats, Function fire)
    : interval_(interval), repeats_(repeats),
      fire_(std::make_shared<const Function>(std::move(fire))) {}

double Timer::tolerance() const {
    std::lock_guard lock(mutex_);
    return tolerance_;
}

void Timer::setTolerance(double seconds) {
    std::lock_guard lock(mutex_);
    tolerance_ = std::max(0.0, seconds);
}

double Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void Timer::fire() {
    std::shared_ptr<const Function> function;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        // Copying the shared pointer keeps the function alive while it runs, even if the function
        // invalidates the timer and fire_ is moved out.
        function = fire_;
    }
    (*function)(*this);
    // A repeating timer keeps its fireDate_ and schedule entry after a manual firing.
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    std::shared_ptr<const Function> function;
    std::optional<std::uint64_t> sequence;
    std::shared_ptr<RunLoop::Schedule> schedule;
    double due;
    {
        std::lock_guard lock(mutex_);
        // A second call returns here, so the entry is unscheduled at most once.
        if (!valid_) return;
        valid_ = false;
        function = std::move(fire_);
        sequence = std::exchange(sequence_, std::nullopt);
        schedule = schedule_.lock();
        due = fireDate_;
    }
    // The schedule's entry may hold the last reference to this timer, so it is released
    // only when this function no longer touches the timer.
    std::shared_ptr<Timer> entry;
    if (schedule && sequence) entry = RunLoop::unscheduleTimer(*schedule, due, *sequence);
}

} // namespace platform
