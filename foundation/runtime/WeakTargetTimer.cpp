/*
 * Builds WeakTargetTimers over platform timers scheduled on the caller's run loop and tears them
 * down under a mutex. The factories choose the loop, turn a calendar fire date into that loop's
 * time, and wrap the resulting timer. stopTimer, which the destructor also calls, detaches the
 * timer under the lock and invalidates it outside. After that, setTolerance does nothing and
 * timer() returns null.
 */
#include "foundation/runtime/WeakTargetTimer.h"

#include "platform/base/RunLoop.h"

#include <utility>

namespace {

platform::RunLoop& loopOfCaller() {
    platform::RunLoop* current = platform::RunLoop::current();
    return current ? *current : platform::RunLoop::main();
}

} // namespace

WeakTargetTimer::WeakTargetTimer(std::shared_ptr<platform::Timer> timer)
    : timer_(std::move(timer)) {}

WeakTargetTimer::~WeakTargetTimer() {
    stopTimer();
}

std::shared_ptr<WeakTargetTimer>
WeakTargetTimer::timerWithTimeInterval(double interval, bool repeats, Action block) {
    return scheduled(interval, repeats, std::move(block));
}

std::shared_ptr<WeakTargetTimer> WeakTargetTimer::scheduled(double interval, bool repeats,
                                                            Action action) {
    // The constructor is private, so the object is made with new here; std::make_shared could not
    // reach it.
    return std::shared_ptr<WeakTargetTimer>(
        new WeakTargetTimer(loopOfCaller().scheduleTimer(interval, repeats, std::move(action))));
}

std::shared_ptr<WeakTargetTimer> WeakTargetTimer::scheduledAt(platform::Date fireDate,
                                                              double interval, bool repeats,
                                                              Action action) {
    platform::RunLoop& loop = loopOfCaller();
    // The date's offset from wall-clock now is added to the loop's clock: a date 5 s ahead with
    // loop.now() at 100 gives 105, also on a virtual clock.
    const double fireTime = loop.now() + (fireDate - platform::Date::now());
    return std::shared_ptr<WeakTargetTimer>(
        new WeakTargetTimer(loop.scheduleTimerAt(fireTime, interval, repeats, std::move(action))));
}

void WeakTargetTimer::stopTimer() {
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::exchange(timer_, nullptr);
    }
    // Outside the lock: invalidating releases the action, whose captures may run code.
    if (timer) timer->invalidate();
}

void WeakTargetTimer::setTolerance(double seconds) {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->setTolerance(seconds);
}

std::shared_ptr<platform::Timer> WeakTargetTimer::timer() const {
    std::lock_guard lock(mutex_);
    return timer_;
}
