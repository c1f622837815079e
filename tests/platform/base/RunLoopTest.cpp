/*
 * Tests the run loops. ManualRunLoop's clock moves only when the test advances it, so ordering and
 * timer schedules can be checked exactly. A loop is also driven from outside through nextDueTime,
 * runDueWork and wakeUp; ThreadedRunLoop runs work on a thread of its own; and the main loop is
 * set or defaulted. Recorder turns each run of posted work or a timer into an Event naming it and
 * the loop time, and tests compare those lists, while Signal lets tests on real threads wait for a
 * condition changed on the loop's thread.
 */
#include "platform/base/ManualRunLoop.h"
#include "platform/base/ThreadedRunLoop.h"
#include "platform/base/Timer.h"
#include "tests/platform/base/Signal.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::ManualRunLoop;
using platform::RunLoop;
using platform::ThreadedRunLoop;
using platform::Timer;
using platform::testsupport::Signal;

// What ran, and the loop time it ran at.
struct Event {
    std::string what;
    double at;
    bool operator==(const Event&) const = default;
};

// gtest calls PrintTo to show an Event in failure messages, as what@time.
void PrintTo(const Event& event, std::ostream* out) {
    *out << event.what << "@" << event.at;
}

class Recorder {
public:
    explicit Recorder(RunLoop& loop) : loop_(loop) {}

    std::function<void()> work(std::string what) {
        // Captures the name by value and the recorder by pointer, so the Recorder must outlive
        // every function it hands out.
        return [this, what] { events.push_back({what, loop_.now()}); };
    }
    std::function<void(Timer&)> timer(std::string what) {
        return [this, what](Timer&) { events.push_back({what, loop_.now()}); };
    }

    std::vector<Event> events;

private:
    RunLoop& loop_;
};

TEST(ManualRunLoop, RunsDueItemsInTimeOrderWithTiesInSchedulingOrder) {
    ManualRunLoop loop;
    Recorder log(loop);
    loop.postAfter(2, log.work("later 2"));
    loop.scheduleTimer(1, false, log.timer("timer 1"));
    loop.postAfter(1, log.work("later 1"));
    loop.post(log.work("now"));
    loop.scheduleTimer(2, false, log.timer("timer 2"));
    // A negative delay runs at time 0 like a plain post, after "now" in scheduling order.
    loop.postAfter(-3, log.work("negative delay"));

    // Only items due by 0.5 run, yet the clock still ends at 0.5 with nothing due then.
    loop.advance(0.5);
    EXPECT_EQ(log.events, (std::vector<Event>{{"now", 0}, {"negative delay", 0}}));
    EXPECT_EQ(loop.now(), 0.5);

    log.events.clear();
    // At 1 the timer, scheduled before "later 1", runs first; at 2 "later 2" precedes "timer 2"
    // for the same reason, so timers and posts share one order.
    loop.advance(2);
    EXPECT_EQ(log.events,
              (std::vector<Event>{{"timer 1", 1}, {"later 1", 1}, {"later 2", 2}, {"timer 2", 2}}));
    EXPECT_EQ(loop.now(), 2.5);
}

TEST(ManualRunLoop, WorkScheduledByWorkRunsAfterItInTheSameSpan) {
    ManualRunLoop loop;
    Recorder log(loop);
    loop.post([&] {
        log.work("first")();
        loop.post(log.work("posted by first"));
        loop.postAfter(1, log.work("delayed by first"));
    });
    loop.post(log.work("second"));
    loop.postAfter(1, log.work("delayed before"));

    // runPending runs everything due now, including work posted while it runs, which goes after
    // the already queued "second"; delayed items wait since the clock doesn't move.
    loop.runPending();
    EXPECT_EQ(log.events,
              (std::vector<Event>{{"first", 0}, {"second", 0}, {"posted by first", 0}}));
    loop.advance(1);
    EXPECT_EQ(log.events.back(), (Event{"delayed by first", 1}));
    // Both delayed items are due at 1; the one scheduled before runPending runs first.
    EXPECT_EQ(log.events.at(3), (Event{"delayed before", 1}));
}

TEST(ManualRunLoop, RepeatingTimersKeepTheirSchedule) {
    struct Case {
        double interval;
        double tolerance;
        double span;
        std::vector<double> firings;
    };
    const Case cases[] = {
        {1, 0, 3.5, {1, 2, 3}},
        {1, 0.5, 3.5, {1, 2, 3}}, // tolerance never makes the manual loop fire late
        {0.33, 0, 1, {0.33, 0.66, 0.99}},
        {2.5, 0, 2.4, {}},
        {72 * 3600.0, 60, 3 * 72 * 3600.0, {72 * 3600.0, 144 * 3600.0, 216 * 3600.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << ", span " << c.span);
        ManualRunLoop loop;
        std::vector<double> firings, fireDatesSeen;
        // Scheduled at time 0 and repeating, the k-th firing falls at k times the interval; the
        // 2.5 interval over 2.4 never fires.
        auto timer = loop.scheduleTimer(c.interval, true, [&](Timer& t) {
            firings.push_back(loop.now());
            fireDatesSeen.push_back(t.fireDate());
        });
        timer->setTolerance(c.tolerance);
        loop.advance(c.span);
        ASSERT_EQ(firings.size(), c.firings.size());
        for (size_t i = 0; i < firings.size(); ++i) {
            EXPECT_NEAR(firings[i], c.firings[i], 1e-9);
            // Inside the function the timer already names its next firing.
            EXPECT_NEAR(fireDatesSeen[i], c.firings[i] + c.interval, 1e-9);
        }
        EXPECT_EQ(timer->tolerance(), c.tolerance);
        EXPECT_TRUE(timer->isValid());
        EXPECT_DOUBLE_EQ(loop.now(), c.span);
    }
}

TEST(ManualRunLoop, RepeatingTimerRunLateKeepsItsScheduleUntilAWholeIntervalIsMissed) {
    // The loop's thread was busy (or the machine slept) until `busyUntil`.
    struct Case {
        double busyUntil;
        double end;
        std::vector<double> firings;
    };
    // With interval 1 the first firing is due at 1. Busy until 1.4, it runs late and the next
    // stays on the grid at 2. Busy until 2, a whole interval late, so the next counts from 2,
    // giving 3 and 4. Busy until 5.5, one firing runs, then 6.5 and 7.5.
    const Case cases[] = {
        {1.4, 3, {1.4, 2, 3}},       // late, but the schedule holds
        {2, 4, {2, 3, 4}},           // exactly one firing missed: counts from now
        {5.5, 7.5, {5.5, 6.5, 7.5}}, // many missed: one firing, no burst
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "busy until " << c.busyUntil);
        ManualRunLoop loop;
        std::vector<double> firings;
        loop.scheduleTimer(1, true, [&](Timer&) { firings.push_back(loop.now()); });
        // setNow moves the clock without running anything, so the timer is late when runPending
        // runs it.
        loop.manualClock().setNow(c.busyUntil);
        loop.runPending();
        loop.advance(c.end - c.busyUntil);
        EXPECT_EQ(firings, c.firings);
    }
}

TEST(ManualRunLoop, RepeatingTimerWhoseFunctionRunsLongDropsTheFiringItOverran) {
    ManualRunLoop loop;
    std::vector<double> firings;
    loop.scheduleTimer(1, true, [&](Timer&) {
        firings.push_back(loop.now());
        // The first firing at 1 moves the clock to 3.5 from inside the function; the firing due at
        // 2 then runs late at 3.5, the one due at 3 is dropped, and the schedule restarts from
        // 3.5, giving 4.5.
        if (firings.size() == 1) loop.manualClock().advance(2.5);
    });
    loop.advance(5);
    EXPECT_EQ(firings, (std::vector<double>{1, 3.5, 4.5}));
}

TEST(ManualRunLoop, InvalidateStopsATimerFromAnywhere) {
    ManualRunLoop loop;
    Recorder log(loop);

    // From inside its own function, on the second firing.
    int selfCount = 0;
    auto self = loop.scheduleTimer(1, true, [&](Timer& t) {
        if (++selfCount == 2) t.invalidate();
    });
    // One timer stopping another that is due at the very same time, later in order.
    std::shared_ptr<Timer> victim;
    // Both are due at 3 and this one was scheduled first, so it runs first and invalidates the
    // victim before its turn in the same round.
    loop.scheduleTimer(3, false, [&](Timer&) { victim->invalidate(); });
    victim = loop.scheduleTimer(3, true, log.timer("victim"));
    // From outside, before it is due.
    auto outside = loop.scheduleTimer(4, false, log.timer("outside"));
    // Stopped before it is due; the empty event list shows neither victim nor outside ever ran.
    outside->invalidate();

    loop.advance(10);
    EXPECT_EQ(selfCount, 2);
    EXPECT_FALSE(self->isValid());
    EXPECT_FALSE(victim->isValid());
    EXPECT_TRUE(log.events.empty());
}

TEST(ManualRunLoop, InvalidateReleasesTheFunctionAtOnce) {
    ManualRunLoop loop;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    // The function holds the only other reference to captured, so the weak pointer expires only if
    // invalidate destroys the function at once, not at a later round.
    auto timer = loop.scheduleTimer(1, true, [captured](Timer&) {});
    captured.reset();
    EXPECT_FALSE(watch.expired());
    timer->invalidate();
    EXPECT_TRUE(watch.expired());
}

TEST(ManualRunLoop, LoopKeepsTimersUntilTheyAreDone) {
    ManualRunLoop loop;
    Recorder log(loop);
    std::weak_ptr<Timer> once = loop.scheduleTimer(1, false, log.timer("once"));
    std::weak_ptr<Timer> repeating = loop.scheduleTimer(1, true, log.timer("repeating"));
    loop.advance(2);
    EXPECT_EQ(log.events, (std::vector<Event>{{"once", 1}, {"repeating", 1}, {"repeating", 2}}));
    EXPECT_TRUE(once.expired()); // invalidated after firing, then let go by the loop
    ASSERT_FALSE(repeating.expired());
    repeating.lock()->invalidate();
    // The loop lets go of an invalidated repeating timer at once, so it expires with no further
    // advance.
    EXPECT_TRUE(repeating.expired());
}

TEST(ManualRunLoop, FireRunsNowWithoutMovingTheSchedule) {
    ManualRunLoop loop;
    Recorder log(loop);
    auto repeating = loop.scheduleTimer(1, true, log.timer("repeating"));
    auto once = loop.scheduleTimer(1, false, log.timer("once"));
    loop.advance(0.25);
    repeating->fire();
    once->fire();
    EXPECT_FALSE(once->isValid());
    // fire runs the function now but leaves the repeating timer's next date at 1; the one-shot
    // timer is invalidated by firing and doesn't run again at 1.
    EXPECT_EQ(repeating->fireDate(), 1);
    loop.advance(1);
    EXPECT_EQ(log.events,
              (std::vector<Event>{{"repeating", 0.25}, {"once", 0.25}, {"repeating", 1}}));
}

TEST(ManualRunLoop, ScheduleTimerAtAGivenTime) {
    ManualRunLoop loop(100);
    Recorder log(loop);
    loop.scheduleTimerAt(105, 2, true, log.timer("at 105"));
    // A start already in the past runs at the current time, 100; the repeating one fires at 105,
    // then 107, within the 108 reached.
    loop.scheduleTimerAt(50, 0, false, log.timer("in the past"));
    loop.advance(8);
    EXPECT_EQ(log.events,
              (std::vector<Event>{{"in the past", 100}, {"at 105", 105}, {"at 105", 107}}));
}

TEST(ManualRunLoop, ZeroIntervalRepeatingTimerDoesNotSpin) {
    ManualRunLoop loop;
    int firings = 0;
    loop.scheduleTimer(0, true, [&](Timer&) { ++firings; });
    loop.advance(0.01);
    EXPECT_GT(firings, 0);
    // A zero interval must not fire forever within one instant; the count over 0.01 is only
    // bounded, not fixed.
    EXPECT_LE(firings, 101);
}

TEST(ManualRunLoop, ExceptionsReachTheCallerAndTheRestStaysScheduled) {
    ManualRunLoop loop;
    Recorder log(loop);
    loop.postAfter(1, [] { throw std::runtime_error("boom"); });
    loop.postAfter(2, log.work("after"));
    // The exception stops advance at the failing item's time, 1, with no loop left current; the
    // item due at 2 stays queued and runs on the next advance.
    EXPECT_THROW(loop.advance(3), std::runtime_error);
    EXPECT_EQ(loop.now(), 1);
    EXPECT_EQ(RunLoop::current(), nullptr);
    loop.advance(2);
    EXPECT_EQ(log.events, (std::vector<Event>{{"after", 2}}));
}

TEST(ManualRunLoop, IsCurrentOnlyWhileRunningWork) {
    ManualRunLoop loop;
    RunLoop* seen = nullptr;
    loop.post([&] { seen = RunLoop::current(); });
    EXPECT_EQ(RunLoop::current(), nullptr);
    loop.runPending();
    EXPECT_EQ(seen, &loop);
    EXPECT_EQ(RunLoop::current(), nullptr);
}

TEST(ManualRunLoop, PostsFromOtherThreadsRunInOrderOnTheLoopThread) {
    ManualRunLoop loop;
    // Four threads each post 200 items while the loop runs here; order must hold within each
    // thread, so seen[t] must read 0 to 199.
    constexpr int threads = 4, perThread = 200;
    std::vector<std::vector<int>> seen(threads);
    bool wrongThread = false;
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                loop.post([&, t, i] {
                    wrongThread |= std::this_thread::get_id() != loopThread;
                    seen[t].push_back(i);
                });
        });
    }
    int total = 0;
    EXPECT_TRUE(loop.runUntil([&] {
        // total is rebuilt from zero on each check, and runUntil returns true once all 800 items
        // have run.
        total = 0;
        for (const auto& s : seen)
            total += static_cast<int>(s.size());
        return total == threads * perThread;
    }));
    for (auto& poster : posters)
        poster.join();
    EXPECT_FALSE(wrongThread);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(s[i], i);
    }
    // runUntil waits in real time without moving the manual clock, which stays at 0.
    EXPECT_EQ(loop.now(), 0);
}

TEST(ManualRunLoop, RunUntilGivesUpAtItsDeadline) {
    ManualRunLoop loop;
    // A condition that never comes true gives false once 0.05 seconds of real time have passed.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
}

// A condition that another thread makes true without posting anything (a flag, a file, a
// server's answer) is seen while waiting, well before the deadline.
TEST(ManualRunLoop, RunUntilSeesAConditionThatComesTrueWithoutAPost) {
    ManualRunLoop loop;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The setter needs 20 ms against a 30-second deadline, so a wait that only checked at its
    // deadline would fail the 10-second bound below.
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 30));
    setter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "the wait lasted until its deadline";
}

// At the deadline the condition is asked once more: what came true by then counts.
TEST(ManualRunLoop, RunUntilAnswersWhatTheConditionSaysAtTheDeadline) {
    ManualRunLoop loop;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(100);
    // The condition becomes true only at the 0.1-second deadline, so runUntil must ask it once
    // more then to answer true.
    EXPECT_TRUE(loop.runUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, 0.1));
}

TEST(ManualRunLoop, DestroyingTheLoopInvalidatesItsTimers) {
    std::shared_ptr<Timer> timer;
    {
        ManualRunLoop loop;
        timer = loop.scheduleTimer(1, true, [](Timer&) {});
    }
    EXPECT_FALSE(timer->isValid());
    // The shared pointer keeps the timer alive past its loop, and invalidate and fire are still
    // called on it.
    timer->invalidate();
    timer->fire();
}

// A loop driven from outside through the protected interface, the way the application's
// Qt event loop drives the main loop.
class DrivenLoop final : public RunLoop {
public:
    // Shares a ManualClock with the test, so the test sets the time the loop sees.
    explicit DrivenLoop(std::shared_ptr<platform::ManualClock> clock) : RunLoop(std::move(clock)) {}
    using RunLoop::nextDueTime;
    using RunLoop::runDueWork;
    std::atomic<int> wakeUps = 0;

protected:
    // Counts each request for the driver to come back, so the test can check when one is made.
    void wakeUp() override { ++wakeUps; }
};

TEST(DrivenRunLoop, TellsItsDriverWhenToRunAndRunsOneRoundAtATime) {
    auto clock = std::make_shared<platform::ManualClock>();
    DrivenLoop loop(clock);
    Recorder log(loop);
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);

    loop.postAfter(2, log.work("later"));
    // Scheduling into an empty loop asks its driver to wake once.
    EXPECT_EQ(loop.wakeUps, 1);
    EXPECT_EQ(loop.nextDueTime(), 2);
    loop.post([&] {
        log.work("first")();
        EXPECT_EQ(RunLoop::current(), &loop);
        loop.post(log.work("posted by first"));
    });
    std::thread([&] { loop.scheduleTimer(1, false, log.timer("timer")); }).join();
    // The post and the timer scheduled from another thread each add a wake-up, making 3; the
    // earliest item is the post, due now.
    EXPECT_EQ(loop.wakeUps, 3);
    EXPECT_EQ(loop.nextDueTime(), 0);

    // Work posted by work waits for the next round, so the driver gets control back.
    loop.runDueWork();
    EXPECT_EQ(log.events, (std::vector<Event>{{"first", 0}}));
    // "posted by first" is due now, so nextDueTime stays 0 until the second round runs it.
    EXPECT_EQ(loop.nextDueTime(), 0);
    loop.runDueWork();
    // After that round the timer due at 1 is next.
    EXPECT_EQ(loop.nextDueTime(), 1);
    loop.runDueWork(); // nothing due yet
    EXPECT_EQ(log.events.size(), 2u);

    // At 2 both the timer and "later" are due; they run in one round in time order, each recording
    // 2 since the clock jumped there.
    clock->setNow(2);
    loop.runDueWork();
    EXPECT_EQ(log.events, (std::vector<Event>{
                              {"first", 0}, {"posted by first", 0}, {"timer", 2}, {"later", 2}}));
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);
    EXPECT_EQ(RunLoop::current(), nullptr);
}

TEST(ThreadedRunLoop, RunsTimersAndPostsOnItsOwnThread) {
    ThreadedRunLoop loop;
    Signal signal;
    int firings = 0;
    bool onLoop = true;
    std::vector<double> fireTimes;
    const double start = loop.now();
    loop.scheduleTimer(0.002, true, [&](Timer& timer) {
        // Each change is made inside signal.update, which the test thread's waitFor waits on.
        signal.update([&] {
            onLoop &= RunLoop::current() == &loop;
            fireTimes.push_back(loop.now());
            // The timer stops itself on its third firing, so firings ends at 3.
            if (++firings == 3) timer.invalidate();
        });
    });
    bool posted = false;
    loop.post([&] { signal.update([&] { posted = RunLoop::current() == &loop; }); });

    EXPECT_TRUE(signal.waitFor([&] { return firings == 3 && posted; }));
    EXPECT_TRUE(onLoop);
    // Never early: the k-th firing comes k intervals after scheduling or later.
    for (size_t k = 0; k < fireTimes.size(); ++k)
        EXPECT_GE(fireTimes[k], start + 0.002 * static_cast<double>(k + 1));
}

TEST(ThreadedRunLoop, StopsFromItsOwnWorkAndDropsTheRest) {
    auto loop = std::make_unique<ThreadedRunLoop>();
    Signal signal;
    bool stopped = false, ranAfterStop = false;
    // Due an hour away, this runs only if stopping the loop doesn't drop pending work.
    loop->postAfter(3600, [&] { ranAfterStop = true; });
    loop->post([&] {
        // stop is called from work on the loop's own thread; destroying the loop afterwards must
        // not run the hour-delayed item.
        loop->stop();
        signal.update([&] { stopped = true; });
    });
    EXPECT_TRUE(signal.waitFor([&] { return stopped; }));
    loop.reset();
    EXPECT_FALSE(ranAfterStop);
}

class MainRunLoop : public testing::Test {
protected:
    // Clears the main loop after each test so a loop set here can't carry into later tests.
    void TearDown() override { RunLoop::setMain(nullptr); }
};

TEST_F(MainRunLoop, IsTheLoopSetOrAThreadedDefault) {
    auto manual = std::make_shared<ManualRunLoop>();
    RunLoop::setMain(manual);
    EXPECT_EQ(&RunLoop::main(), manual.get());

    RunLoop::setMain(nullptr);
    // With none set, main() supplies a loop of its own, the same one on each call, which runs
    // posted work on its own thread as checked below.
    RunLoop& fallback = RunLoop::main();
    EXPECT_NE(&fallback, manual.get());
    EXPECT_EQ(&RunLoop::main(), &fallback);
    Signal signal;
    bool ran = false;
    fallback.post([&] { signal.update([&] { ran = RunLoop::current() == &fallback; }); });
    EXPECT_TRUE(signal.waitFor([&] { return ran; }));
}

} // namespace
