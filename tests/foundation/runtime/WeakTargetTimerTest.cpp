/*
 * Tests WeakTargetTimer, which wraps a platform Timer on the run loop of the thread that made it.
 * Each firing calls either a target's member function or a block. A ManualRunLoop set as the main
 * loop supplies the clock, so firings happen only inside advance or runPending. The tests cover
 * repeating and one-shot timers, timers made from a calendar date, weak targets that vanish,
 * tolerance, and dropping the last WeakTargetTimer reference to stop the timer.
 */
#include "foundation/runtime/WeakTargetTimer.h"

#include "platform/base/ManualRunLoop.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::ManualRunLoop;
using platform::RunLoop;
using platform::Timer;

class WeakTargetTimerTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::setMain(loop); }
    void TearDown() override { RunLoop::setMain(nullptr); }

    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
};

// A target that notes the loop time of each call in a list that outlives it, so a call
// after its end shows up in the list.
class Ticker {
public:
    explicit Ticker(std::vector<double>& ticks) : ticks_(ticks) {}
    // Reads the main loop's clock, so the recorded times are ManualRunLoop time, not wall time.
    void tick(Timer&) { ticks_.push_back(RunLoop::main().now()); }

    std::vector<double>& ticks_;
};

// A target that owns its timer, as the monitors and controllers do.
class OwningTicker : public Ticker {
public:
    OwningTicker(std::vector<double>& ticks, double interval) : Ticker(ticks) {
        // The target owns the timer, while the timer only points back at it, so destroying the
        // target drops the timer.
        timer_ = WeakTargetTimer::timerWithTimeInterval(interval, this, &Ticker::tick, true);
    }
    std::shared_ptr<WeakTargetTimer> timer_;
};

TEST_F(WeakTargetTimerTest, RepeatingTimerCallsItsTargetEveryInterval) {
    std::vector<double> ticks;
    Ticker ticker(ticks);
    auto timer = WeakTargetTimer::timerWithTimeInterval(0.33, &ticker, &Ticker::tick, true);
    // An interval of 0.33 fires at 0.33, 0.66 and 0.99 within one second.
    loop->advance(1.0);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_DOUBLE_EQ(ticks[0], 0.33);
    EXPECT_DOUBLE_EQ(ticks[2], 0.99);
    EXPECT_TRUE(timer->timer()->isValid());
}

TEST_F(WeakTargetTimerTest, OneShotTimerFiresOnceAndGoesInvalid) {
    std::vector<double> ticks;
    Ticker ticker(ticks);
    auto timer = WeakTargetTimer::timerWithTimeInterval(0.3, &ticker, &Ticker::tick, false);
    loop->advance(5.0);
    EXPECT_EQ(ticks, std::vector<double>{0.3});
    ASSERT_NE(timer->timer(), nullptr);
    // After its single firing the timer still exists but is invalid; only stopTimer drops it.
    EXPECT_FALSE(timer->timer()->isValid());
    timer->stopTimer();
    EXPECT_EQ(timer->timer(), nullptr);
}

// Whatever form a timer takes, letting go of its last reference before the first firing
// means it never fires.
TEST_F(WeakTargetTimerTest, DroppedBeforeFiringNeverFires) {
    struct Case {
        std::string name;
        // make gets both a plain Ticker and a shared one, so each form can pick the target it
        // needs.
        std::function<std::shared_ptr<WeakTargetTimer>(Ticker&, std::shared_ptr<Ticker>&)> make;
    };
    const std::vector<Case> cases = {
        {"plain target",
         [](Ticker& target, auto&) {
             return WeakTargetTimer::timerWithTimeInterval(1.0, &target, &Ticker::tick, true);
         }},
        {"weak target",
         [](Ticker&, std::shared_ptr<Ticker>& shared) {
             return WeakTargetTimer::timerWithTimeInterval(1.0, std::weak_ptr<Ticker>(shared),
                                                           &Ticker::tick, true);
         }},
        {"block",
         [](Ticker& target, auto&) {
             return WeakTargetTimer::timerWithTimeInterval(
                 1.0, true, [&target](Timer& timer) { target.tick(timer); });
         }},
        {"fire date",
         [](Ticker& target, auto&) {
             // Date::now is wall time; the timer is expected to turn it into a loop time one
             // second ahead.
             return WeakTargetTimer::timerWithFireDate(platform::Date::now().adding(1.0), 1.0,
                                                       &target, &Ticker::tick, true);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<double> ticks;
        Ticker target(ticks);
        auto shared = std::make_shared<Ticker>(ticks);
        std::shared_ptr<WeakTargetTimer> timer = test.make(target, shared);
        // A weak pointer watches the platform timer without keeping it alive.
        std::weak_ptr<Timer> scheduled = timer->timer();
        timer.reset();
        loop->advance(10.0);
        EXPECT_TRUE(ticks.empty());
        // The loop let go of the timer and of what its action held.
        EXPECT_TRUE(scheduled.expired());
    }
}

TEST_F(WeakTargetTimerTest, TargetThatDropsItsTimerOnDestructionIsNotCalledAfterwards) {
    std::vector<double> ticks;
    auto ticker = std::make_unique<OwningTicker>(ticks, 0.5);
    loop->advance(1.2);
    EXPECT_EQ(ticks.size(), 2u);
    // Destroying the owner destroys its timer_, which stops it before the firing due at 1.5.
    ticker.reset();
    loop->advance(5.0);
    EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(WeakTargetTimerTest, WeakTargetThatIsGoneStopsTheTimer) {
    std::vector<double> ticks;
    auto ticker = std::make_shared<Ticker>(ticks);
    auto timer = WeakTargetTimer::timerWithTimeInterval(0.5, std::weak_ptr<Ticker>(ticker),
                                                        &Ticker::tick, true);
    loop->advance(0.6);
    // Only the firing at 0.5 has happened.
    EXPECT_EQ(ticks.size(), 1u);
    ticker.reset(); // the WeakTargetTimer stays, held elsewhere
    loop->advance(5.0);
    EXPECT_EQ(ticks.size(), 1u);
    // The next firing is expected to find the target gone and invalidate the timer, while the
    // wrapper itself remains.
    EXPECT_FALSE(timer->timer()->isValid());
}

TEST_F(WeakTargetTimerTest, BlockCanDropItsOwnTimer) {
    std::shared_ptr<WeakTargetTimer> timer;
    int calls = 0;
    timer = WeakTargetTimer::timerWithTimeInterval(0.2, true, [&](Timer& fired) {
        ++calls;
        EXPECT_EQ(&fired, timer->timer().get());
        // Dropping the wrapper from inside its own block stops the timer; otherwise a 0.2 interval
        // would give 10 calls in 2 seconds.
        if (calls == 2) timer.reset();
    });
    loop->advance(2.0);
    EXPECT_EQ(calls, 2);
}

TEST_F(WeakTargetTimerTest, FiresAtTheCalendarDateOnTheLoopClock) {
    std::vector<double> ticks;
    Ticker ticker(ticks);
    auto timer = WeakTargetTimer::timerWithFireDate(platform::Date::now().adding(60), 10, &ticker,
                                                    &Ticker::tick, true);
    loop->advance(59);
    EXPECT_TRUE(ticks.empty());
    // Time reaches 81, so with a first firing near 60 and an interval of 10 it fires near 60, 70
    // and 80.
    loop->advance(22);
    ASSERT_EQ(ticks.size(), 3u);
    // The date became loop time once; later firings count from the first.
    EXPECT_NEAR(ticks[0], 60, 0.5);
    EXPECT_DOUBLE_EQ(ticks[2] - ticks[0], 20);

    // A date already past, with interval 0 and no repeat, is expected to fire once at the next
    // pass of the loop.
    auto past = WeakTargetTimer::timerWithFireDate(platform::Date::now().adding(-60), 0, &ticker,
                                                   &Ticker::tick, false);
    loop->runPending();
    EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(WeakTargetTimerTest, RunsOnTheLoopOfTheThreadThatMadeIt) {
    auto other = std::make_shared<ManualRunLoop>();
    std::shared_ptr<WeakTargetTimer> timer;
    int calls = 0;
    other->post([&] {
        // Made inside work run by the other loop, so the timer belongs to that loop.
        timer = WeakTargetTimer::timerWithTimeInterval(1.0, false, [&](Timer&) { ++calls; });
    });
    other->runPending();
    // Advancing the main loop leaves the timer on the other loop untouched.
    loop->advance(2.0);
    EXPECT_EQ(calls, 0);
    other->advance(2.0);
    EXPECT_EQ(calls, 1);
}

TEST_F(WeakTargetTimerTest, ToleranceGoesToTheTimerUntilStopped) {
    auto timer = WeakTargetTimer::timerWithTimeInterval(1.0, true, [](Timer&) {});
    std::shared_ptr<Timer> scheduled = timer->timer();
    timer->setTolerance(0.5);
    EXPECT_DOUBLE_EQ(scheduled->tolerance(), 0.5);
    timer->stopTimer();
    EXPECT_FALSE(scheduled->isValid());
    // Once stopped, a new tolerance no longer reaches the old timer, and a second stopTimer call
    // is accepted.
    timer->setTolerance(2.0);
    EXPECT_DOUBLE_EQ(scheduled->tolerance(), 0.5);
    timer->stopTimer();
}

} // namespace
