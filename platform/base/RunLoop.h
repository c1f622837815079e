#pragma once

#include "platform/base/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class Timer;

// A run loop runs work one item at a time on one thread: work posted from anywhere, work
// posted for later, and timers. It is where everything in this program that waits does its
// waiting, and all of its times come from its Clock.
//
// Which loop runs where:
//   - The application runs the main loop on the main thread, driven by Qt's event loop.
//   - Headless programs use a ThreadedRunLoop (its own thread, real time).
//   - Tests use a ManualRunLoop: virtual time that moves only through advance(), so a
//     0.33 s poll or a 72-hour retention runs in microseconds, with no sleeps.
//   RunLoop::main() is the main loop; tests install a ManualRunLoop with setMain().
//
// Ordering: every item has a due time (post: now; postAfter: now + delay; a timer: its
// fire date). Items run in due-time order, and items due at the same time run in the order
// they were scheduled. Work posted from inside running work runs after the current item.
// A loop never runs an item before its due time; it may run it later when the thread is
// busy (on virtual time, items run exactly at their due time).
//
// Exceptions thrown by work leave the loop: ManualRunLoop::advance()/runPending() pass
// them to their caller (the item that threw has been removed; the rest stays scheduled),
// and on a ThreadedRunLoop an exception ends the program like any uncaught exception on a
// thread.
//
// Driving a loop from another event loop (how the Qt main loop is built): derive from
// RunLoop, implement wakeUp(), and whenever the other loop gets control:
//   1. call runDueWork() when nextDueTime() is at or before now();
//   2. arrange to be called again at nextDueTime() (nothing to wait for when it is empty);
//   3. wakeUp() may be called from any thread whenever something was scheduled; it must
//      make the other loop repeat step 2 soon on its own thread (e.g. a queued call), and
//      do nothing else: it runs with the loop's schedule locked.
// Hold a CurrentScope for the whole life of the loop on its thread so current() answers
// it outside of posted work too (code in UI event handlers schedules timers on it).
class RunLoop {
public:
    virtual ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The program's main loop: the one given to setMain(), or else a ThreadedRunLoop made
    // on first use (so headless programs and tools work without setup).
    static RunLoop& main();
    // Replaces the main loop; nullptr goes back to the default made on first use. The
    // previous loop is released (destroyed when nobody else holds it). Call it at start-up
    // or in a test's set-up, before other threads use main().
    static void setMain(std::shared_ptr<RunLoop> loop);
    // The loop running work on the calling thread, or nullptr. A ThreadedRunLoop is current
    // on its own thread; a ManualRunLoop while it runs work; the application's main loop on
    // the main thread.
    static RunLoop* current();

    const Clock& clock() const { return *clock_; }
    double now() const { return clock_->now(); }

    // Runs `work` on this loop as soon as it gets to it. Safe from any thread.
    void post(std::function<void()> work);
    // Runs `work` on this loop `seconds` from now (a negative delay counts as 0). Safe from
    // any thread.
    void postAfter(double seconds, std::function<void()> work);

    // Schedules a timer whose first firing is `interval` seconds from now; a repeating one
    // then fires every `interval` seconds (at least 0.1 ms apart) until invalidated. `fire`
    // runs on this loop and gets the timer. See Timer.h for how timers keep time.
    //
    // The loop keeps the timer until it is invalidated (a non-repeating timer invalidates
    // itself after firing): dropping the returned pointer does not stop
    // it. Keep the pointer to invalidate it later.
    std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats,
                                         std::function<void(Timer&)> fire);
    // The same with the first firing at `fireTime` on this loop's clock (now() + delay).
    std::shared_ptr<Timer> scheduleTimerAt(double fireTime, double interval, bool repeats,
                                           std::function<void(Timer&)> fire);

protected:
    explicit RunLoop(std::shared_ptr<Clock> clock);

    // Runs, in order, the items that are due now and were scheduled before this call.
    // Items they schedule for now wait for the next call, so a driver gets control back
    // between rounds even when work keeps posting work. The loop is current() meanwhile.
    void runDueWork();
    // The due time of the earliest scheduled item (at or before now() when something is
    // ready), or nothing when nothing is scheduled. Safe from any thread.
    std::optional<double> nextDueTime() const;
    // Called from any thread after work or a timer was scheduled: the earliest due time
    // may have moved closer. It runs with the schedule locked (so the poster is done with
    // the loop once the item can run): only signal the driving thread; never call back
    // into the loop from here.
    virtual void wakeUp() = 0;

    // Makes a loop current() on the calling thread for the life of the scope.
    class CurrentScope {
    public:
        explicit CurrentScope(RunLoop* loop);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        RunLoop* previous_;
    };

private:
    friend class Timer;
    // The due-ordered items; shared with the loop's timers, which may outlive the loop.
    struct Schedule;

    void enqueue(double due, std::function<void()> work);
    // Runs one timer firing; a repeating timer is first put back for its next firing.
    void fireTimer(const std::shared_ptr<Timer>& timer);
    // Takes a timer's entry out of `schedule` (the timer is being invalidated) and hands it
    // back, so the caller decides when the reference it holds is released.
    static std::shared_ptr<Timer> unscheduleTimer(Schedule& schedule, double due,
                                                  std::uint64_t sequence);

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Schedule> schedule_;
};

} // namespace platform
