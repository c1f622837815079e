/*
 * Tests dispatch queues over a replaceable main run loop. Serial queues run work in order on a
 * thread of their own, work on concurrent and global queues can overlap, and the main queue runs
 * work on the main loop. sync waits for its work and rethrows its exception, and asyncAfter counts
 * time on the main loop's clock. A destroyed queue still runs what was submitted to it, and sync
 * from work on its own queue stops the process with a message. SetUp installs a ManualRunLoop as
 * the main loop and TearDown removes it, so time moves only when a test calls advance.
 */
#include "platform/base/DispatchQueue.h"

#include "platform/base/ManualRunLoop.h"
#include "tests/platform/base/Signal.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::DispatchQueue;
using platform::ManualRunLoop;
using platform::RunLoop;
using platform::testsupport::Signal;

// Every test runs with a manual main loop, so delays pass on virtual time.
class DispatchQueueTest : public testing::Test {
protected:
    // The manual loop is installed before any queue is used, so DispatchQueue::main() and every
    // delay run on it.
    void SetUp() override { RunLoop::setMain(loop); }
    // Clearing it stops the fixture's loop from staying installed as the main loop after the test.
    void TearDown() override { RunLoop::setMain(nullptr); }

    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
};

TEST_F(DispatchQueueTest, SerialQueueRunsWorkInOrderOnOneThreadOfItsOwn) {
    auto queue = DispatchQueue::serial("test.serial");
    auto other = DispatchQueue::serial("test.other");
    EXPECT_EQ(queue->label(), "test.serial");
    std::vector<int> order;
    std::thread::id worker;
    bool oneThread = true, current = true, otherCurrent = false;
    // Each item records its thread, and whether its own queue, another queue or the main queue
    // reports as current.
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            if (i == 0) worker = std::this_thread::get_id();
            oneThread &= std::this_thread::get_id() == worker;
            current &= queue->isCurrent();
            // Only the queue running the work may report current; neither another serial queue nor
            // the main queue does.
            otherCurrent |= other->isCurrent() || DispatchQueue::main().isCurrent();
            order.push_back(i);
        });
    }
    queue->sync([] {}); // everything before it has run
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(oneThread);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_TRUE(current);
    EXPECT_FALSE(otherCurrent);
    // Outside its work the queue isn't current, even on the thread that just waited for it.
    EXPECT_FALSE(queue->isCurrent());
}

TEST_F(DispatchQueueTest, SyncReturnsAfterTheWorkAndPassesItsException) {
    struct Case {
        const char* name;
        std::shared_ptr<DispatchQueue> owned;
        // owned keeps each made queue alive for the loop; the global queue needs no owner.
        DispatchQueue* queue;
    };
    auto serial = DispatchQueue::serial("test.serial");
    auto concurrent = DispatchQueue::concurrent("test.concurrent");
    const Case cases[] = {
        {"serial", serial, serial.get()},
        {"concurrent", concurrent, concurrent.get()},
        {"global", nullptr, &DispatchQueue::global()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // value is atomic because the work may run on another thread.
        std::atomic<int> value = 0;
        bool onQueue = false;
        c.queue->sync([&] {
            onQueue = c.queue->isCurrent();
            value = 42;
        });
        EXPECT_EQ(value, 42);
        EXPECT_TRUE(onQueue);
        EXPECT_FALSE(c.queue->isCurrent());
        // The exception thrown inside the work comes out of sync in the caller.
        EXPECT_THROW(c.queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
        // Still usable afterwards.
        c.queue->sync([&] { value = 7; });
        EXPECT_EQ(value, 7);
    }
}

TEST_F(DispatchQueueTest, ConcurrentQueueWorkOverlaps) {
    auto concurrent = DispatchQueue::concurrent("test.concurrent");
    for (DispatchQueue* queue : {concurrent.get(), &DispatchQueue::global()}) {
        SCOPED_TRACE(queue->label());
        // Each piece waits until both have started: they can only finish if they overlap.
        Signal signal;
        int started = 0, sawBoth = 0, finished = 0;
        for (int i = 0; i < 2; ++i) {
            queue->async([&] {
                signal.update([&] { ++started; });
                const bool both = signal.waitFor([&] { return started == 2; });
                signal.update([&] {
                    // sawBoth counts pieces that saw both start and ran with their queue current,
                    // so it must reach 2.
                    sawBoth += both && queue->isCurrent();
                    ++finished;
                });
            });
        }
        EXPECT_TRUE(signal.waitFor([&] { return finished == 2; }));
        EXPECT_EQ(sawBoth, 2);
    }
}

TEST_F(DispatchQueueTest, AsyncAfterWaitsOnTheMainLoopClock) {
    auto queue = DispatchQueue::serial("test.serial");
    std::atomic<bool> ran = false;
    bool onQueue = false;
    queue->asyncAfter(5, [&] {
        onQueue = queue->isCurrent();
        ran = true;
    });
    // 4.9 of the 5 seconds pass. The empty sync then lets any work the loop handed to the queue
    // finish before ran is read.
    loop->advance(4.9);
    queue->sync([] {});
    EXPECT_FALSE(ran);
    // The last 0.1 seconds reach 5, so the work is handed over and runs on the queue.
    loop->advance(0.1);
    queue->sync([] {});
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onQueue);
}

TEST_F(DispatchQueueTest, AsyncAfterKeepsTheQueueUntilTheWorkIsSubmitted) {
    std::atomic<bool> ran = false;
    // The temporary pointer goes at the end of this statement, leaving the pending delay as the
    // only thing that keeps the queue.
    DispatchQueue::serial("test.dropped")->asyncAfter(1, [&] { ran = true; });
    loop->advance(1); // the hop hands the work over and lets the queue go, which drains it
    EXPECT_TRUE(ran);
}

TEST_F(DispatchQueueTest, MainQueueRunsOnTheMainLoopInItsOrder) {
    std::vector<std::string> order;
    // Delayed main-queue work and a loop post with the same delay keep the order they were
    // scheduled in, after the immediate async.
    DispatchQueue::main().asyncAfter(1, [&] { order.push_back("main after 1"); });
    loop->postAfter(1, [&] { order.push_back("loop after 1"); });
    DispatchQueue::main().async([&] {
        order.push_back(DispatchQueue::main().isCurrent() ? "main on main" : "main elsewhere");
    });
    // The test body runs outside any main-queue work, so main isn't current here.
    EXPECT_FALSE(DispatchQueue::main().isCurrent());
    loop->advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"main on main", "main after 1", "loop after 1"}));
}

TEST_F(DispatchQueueTest, WorkHopsFromAWorkerToTheMainQueueAndSyncWaitsForIt) {
    auto queue = DispatchQueue::serial("test.serial");
    std::atomic<int> step = 0;
    queue->async([&] {
        // A worker's sync to main blocks until the manual loop runs it, so runUntil below must
        // drive the loop. step becomes 1 only if the work ran on that loop.
        DispatchQueue::main().sync([&] { step = RunLoop::current() == loop.get() ? 1 : -1; });
        DispatchQueue::main().async([&] { step = step == 1 ? 2 : -1; });
    });
    EXPECT_TRUE(loop->runUntil([&] { return step == 2; }));
}

TEST_F(DispatchQueueTest, DestroyingAQueueLetsSubmittedWorkFinish) {
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "concurrent");
        std::atomic<int> done = 0;
        auto queue =
            serial ? DispatchQueue::serial("test.drain") : DispatchQueue::concurrent("test.drain");
        // done is read right after reset, so reset must wait for all 64 items to run.
        for (int i = 0; i < 64; ++i)
            queue->async([&] { ++done; });
        queue.reset();
        EXPECT_EQ(done, 64);
    }
}

TEST_F(DispatchQueueTest, LastReferenceDroppedInsideItsOwnWork) {
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "concurrent");
        auto queue =
            serial ? DispatchQueue::serial("test.self") : DispatchQueue::concurrent("test.self");
        Signal signal;
        bool go = false, released = false, rest = false;
        // keep is a second reference held by the work; once queue.reset() below runs, it is the
        // last one.
        queue->async([&, keep = queue]() mutable {
            // Waits for go, which is set only after the test's own reference is gone.
            signal.waitFor([&] { return go; });
            keep.reset(); // the queue's destructor runs here, on the queue
            signal.update([&] { released = true; });
        });
        // Work queued behind must still run, though the queue is destroyed from within its own
        // work.
        queue->async([&] { signal.update([&] { rest = true; }); });
        queue.reset();
        signal.update([&] { go = true; });
        EXPECT_TRUE(signal.waitFor([&] { return released && rest; }));
    }
}

using DispatchQueueDeathTest = DispatchQueueTest;

TEST_F(DispatchQueueDeathTest, SyncFromWorkOfTheSameQueueStopsWithAMessage) {
    // The threadsafe style re-runs the test binary for each death check, because queues in the
    // test process have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::serial("test.self-sync");
            queue->sync([&] { queue->sync([] {}); });
        },
        "sync called from work running on queue 'test.self-sync': it would wait for itself");
    // The same check for the main queue: work posted by async calls main().sync on the loop that
    // is running it, and runPending starts that work.
    EXPECT_DEATH(
        {
            DispatchQueue::main().async([] { DispatchQueue::main().sync([] {}); });
            loop->runPending();
        },
        "sync called from work running on queue 'main': it would wait for itself");
}

} // namespace
