/*
 * Tests DispatchRunQueue and RunQueueTasker. It covers isCurrent, first-in first-out order on a
 * serial queue, and post choosing async or sync. For the tasker, it checks that run calls work at
 * once when already on its queue and queues it otherwise, and that errors reach the handler the
 * task was queued with. QueueGate blocks a queue so a test can tell queued work from work already
 * run, and drain waits for the work queued ahead of it.
 */
#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/RunQueueTasker.h"
#include "tests/support/LogCapture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 10s;

// Blocks a queue until release() so a test can tell "ran before returning" from "queued".
class QueueGate {
public:
    explicit QueueGate(OV::Async::RunQueue& queue) {
        // The work holds its own copy of the shared future, and the queue runs nothing after it
        // until the promise is set.
        queue.async([future = opened_.get_future().share()] { future.wait(); });
    }
    void release() { opened_.set_value(); }

private:
    std::promise<void> opened_;
};

// Waits until everything queued before it has run.
void drain(OV::Async::RunQueue& queue) {
    // The queue is serial, so when this work runs everything before it has run; kDeadline makes a
    // stuck queue fail the test.
    std::promise<void> done;
    queue.async([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kDeadline), std::future_status::ready);
}

TEST(RunQueue, IsCurrentOnlyInsideItsOwnWork) {
    auto queue = OV::Async::DispatchRunQueue::create("test.current");
    EXPECT_FALSE(queue->isCurrent());
    bool inside = false;
    queue->sync([&] { inside = queue->isCurrent(); });
    EXPECT_TRUE(inside);
}

TEST(RunQueue, SerialWorkRunsInSubmissionOrder) {
    auto queue = OV::Async::DispatchRunQueue::create("test.order");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        queue->async([&order, i] { order.push_back(i); });
    drain(*queue);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(RunQueue, PostChoosesAsyncOrSync) {
    auto queue = OV::Async::DispatchRunQueue::create("test.post");
    QueueGate gate(*queue);
    bool ran = false;
    OV::Async::RunQueue::post(*queue, true, [&] { ran = true; });
    EXPECT_FALSE(ran) << "async work waits behind the gate";
    gate.release();
    bool ranSync = false;
    // Sync work waits behind the async work queued first, so both flags are set when post returns.
    OV::Async::RunQueue::post(*queue, false, [&] { ranSync = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranSync);
}

TEST(RunQueueTasker, RunsAtOnceOnItsOwnQueueAndLaterElsewhere) {
    auto queue = OV::Async::DispatchRunQueue::create("test.tasker");
    OV::Async::RunQueueTasker tasker(queue.get());

    bool ranBeforeReturn = false;
    // Inside the queue's own work, run is expected to call the task before returning.
    queue->sync([&] {
        bool ran = false;
        tasker.run([&] { ran = true; }, "inner");
        ranBeforeReturn = ran;
    });
    EXPECT_TRUE(ranBeforeReturn);

    QueueGate gate(*queue);
    bool ran = false;
    tasker.run([&] { ran = true; }, "outer");
    EXPECT_FALSE(ran);
    gate.release();
    drain(*queue);
    EXPECT_TRUE(ran);
}

TEST(RunQueueTasker, NamedTaskErrorsReachTheHandlerWithTheName) {
    LogCapture capture;
    auto queue = OV::Async::DispatchRunQueue::create("test.tasker.errors");
    OV::Async::RunQueueTasker tasker(queue.get());
    std::vector<std::string> messages;
    tasker.errorHandler = [&](OV::Error& error) { messages.push_back(error.message()); };

    tasker.run([] { throw OV::Error("m", 0); }, "t");
    // A name is put in front of the message as "name: "; an empty name leaves the message as it
    // was.
    tasker.run([] { throw OV::Error("m", 0); }, "");
    drain(*queue);
    EXPECT_EQ(messages, (std::vector<std::string>{"t: m", "m"}));
}

TEST(RunQueueTasker, TasksKeepTheHandlerTheyWereQueuedWith) {
    LogCapture capture;
    auto queue = OV::Async::DispatchRunQueue::create("test.tasker.handler");
    OV::Async::RunQueueTasker tasker(queue.get());
    QueueGate gate(*queue);

    // Queued while no handler is set, so the handler set below is not expected to reach it.
    tasker.run([] { throw OV::Error("no handler yet", 0); }, "first");
    int laterCalls = 0;
    tasker.errorHandler = [&](OV::Error&) { ++laterCalls; };
    tasker.run([] { throw OV::Error("handled", 0); }, "second");
    gate.release();
    drain(*queue);
    EXPECT_EQ(laterCalls, 1) << "the first task ends silently without a handler";
}

} // namespace
