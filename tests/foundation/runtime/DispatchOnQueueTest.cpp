/*
 * Checks dispatchAsyncOnQueueObject in both cases. Without a queue, the block runs on the calling
 * thread before the call returns. With a serial queue, it runs later on that queue.
 */
#include "foundation/runtime/DispatchOnQueue.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(DispatchOnQueueTest, WithoutAQueueTheBlockRunsAtOnceOnTheCallersThread) {
    std::thread::id ranOn;
    OV::dispatchAsyncOnQueueObject(nullptr, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DispatchOnQueueTest, WithAQueueTheBlockRunsOnThatQueueAfterTheCallReturns) {
    auto queue = platform::DispatchQueue::serial("DispatchOnQueueTest");
    std::promise<void> release;
    std::promise<bool> ranOnQueue;
    bool returned = false;
    // The queue's first work holds it until the call has returned, so the block can only
    // run later.
    queue->async([future = release.get_future().share()] { future.wait(); });
    OV::dispatchAsyncOnQueueObject(queue,
                                   [&] { ranOnQueue.set_value(queue->isCurrent() && returned); });
    // This write comes before release.set_value, and the queue's wait on the shared future orders
    // it before the block reads the flag.
    returned = true;
    release.set_value();
    auto result = ranOnQueue.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

} // namespace
