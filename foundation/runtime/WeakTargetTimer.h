#pragma once

#include "platform/base/Date.h"
#include "platform/base/Timer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

// A run-loop timer that never keeps its target alive and stops as soon as it is let go.
//
// The object a timer calls is nearly always the object that owns the timer. A bare
// platform::Timer lives on in its run loop until someone invalidates it, so an owner that
// forgot to do so in its destructor would be called after its end. A WeakTargetTimer turns
// that around: the owner keeps it in a member, and dropping it (by destruction, reset, or
// replacing it with a new one) stops the timer.
//
//     class PasteboardMonitor {
//         std::shared_ptr<WeakTargetTimer> pollTimer_;
//         void pollPasteboard(platform::Timer& timer);
//     public:
//         void restartPollTimer() {
//             pollTimer_ = WeakTargetTimer::timerWithTimeInterval(
//                 0.33, this, &PasteboardMonitor::pollPasteboard, true);
//             pollTimer_->setTolerance(0.33 * 0.5);
//         }
//     };
//
// Targets:
//   - a plain pointer is never owned or checked: it is right when the target outlives the
//     WeakTargetTimer, as it does when the target itself owns it (the usual case, and the
//     only one that works from a constructor);
//   - a std::weak_ptr is checked at each firing; once the target is gone the timer stops.
// Data the action needs travels in the action itself (a member of the target, or the
// captures of a block), so there is no separate user-info value.
//
// Where timers run: on the calling thread's run loop (platform::RunLoop::current()), or on
// the main loop when the calling thread runs none, which is where the application's and the
// tests' code expects them. The action runs on that loop; stop or drop the WeakTargetTimer
// on that loop's thread too, so that no firing is under way on another thread while the
// target ends. Dropping it from inside its own action is fine.
//
// Copies of the shared_ptr all keep the timer running: give it one owner.
class WeakTargetTimer {
public:
    using Action = std::function<void(platform::Timer&)>;
    // A member function of the target or of one of its bases (the target's type is taken
    // from the target argument alone).
    template <typename Target>
    using Selector = std::type_identity_t<void (Target::*)(platform::Timer&)>;

    ~WeakTargetTimer();
    WeakTargetTimer(const WeakTargetTimer&) = delete;
    WeakTargetTimer& operator=(const WeakTargetTimer&) = delete;

    // Calls `weakTarget->*selector` with the timer `interval` seconds from now and, when
    // `repeats`, every `interval` seconds after that.
    template <typename Target>
    static std::shared_ptr<WeakTargetTimer>
    timerWithTimeInterval(double interval, Target* weakTarget, Selector<Target> selector,
                          bool repeats) {
        return scheduled(interval, repeats, [weakTarget, selector](platform::Timer& timer) {
            (weakTarget->*selector)(timer);
        });
    }
    template <typename Target>
    static std::shared_ptr<WeakTargetTimer>
    timerWithTimeInterval(double interval, std::weak_ptr<Target> weakTarget,
                          Selector<Target> selector, bool repeats) {
        return scheduled(interval, repeats, weakAction(std::move(weakTarget), selector));
    }

    // The same with a block in place of the target and its selector.
    static std::shared_ptr<WeakTargetTimer> timerWithTimeInterval(double interval, bool repeats,
                                                                  Action block);

    // The first firing at a calendar date (a date already past fires at once), then, when
    // `repeats`, every `interval` seconds. The date is turned into run-loop time when the
    // timer is made, so it keeps time with the loop's other timers afterwards.
    template <typename Target>
    static std::shared_ptr<WeakTargetTimer>
    timerWithFireDate(platform::Date fireDate, double interval, Target* weakTarget,
                      Selector<Target> selector, bool repeats) {
        return scheduledAt(
            fireDate, interval, repeats,
            [weakTarget, selector](platform::Timer& timer) { (weakTarget->*selector)(timer); });
    }
    template <typename Target>
    static std::shared_ptr<WeakTargetTimer>
    timerWithFireDate(platform::Date fireDate, double interval, std::weak_ptr<Target> weakTarget,
                      Selector<Target> selector, bool repeats) {
        return scheduledAt(fireDate, interval, repeats,
                           weakAction(std::move(weakTarget), selector));
    }

    // Stops the timer for good and lets go of it (and of what its action holds). Safe to
    // call more than once.
    void stopTimer();

    // Passed on to the timer while there is one; after stopTimer() it has no effect.
    void setTolerance(double seconds);

    // The timer while it has not been stopped (it may have gone invalid by firing once),
    // else null.
    std::shared_ptr<platform::Timer> timer() const;

private:
    explicit WeakTargetTimer(std::shared_ptr<platform::Timer> timer);

    static std::shared_ptr<WeakTargetTimer> scheduled(double interval, bool repeats, Action action);
    static std::shared_ptr<WeakTargetTimer> scheduledAt(platform::Date fireDate, double interval,
                                                        bool repeats, Action action);

    template <typename Target>
    static Action weakAction(std::weak_ptr<Target> weakTarget, Selector<Target> selector) {
        return [weakTarget = std::move(weakTarget), selector](platform::Timer& timer) {
            if (const std::shared_ptr<Target> target = weakTarget.lock())
                ((*target).*selector)(timer);
            else
                timer.invalidate();
        };
    }

    mutable std::mutex mutex_;
    std::shared_ptr<platform::Timer> timer_;
};
