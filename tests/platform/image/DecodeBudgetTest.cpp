// The budget the decodings under way share: a worker waits for its share, a loop's thread
// (the main thread's) never does.
#include "platform/image/DecodeBudget.h"

#include "platform/base/ThreadedRunLoop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using platform::DecodeShare;

TEST(DecodeBudgetTest, AWorkerWaitsForItsShareAndALoopsThreadTakesItsOwnAtOnce) {
    const std::uint64_t before = DecodeShare::held();
    auto whole = std::make_unique<DecodeShare>(DecodeShare::budget);
    EXPECT_EQ(DecodeShare::held(), before + DecodeShare::budget);
    {
        // Small decodings neither wait nor count.
        const DecodeShare icon(DecodeShare::smallShare - 1);
        EXPECT_EQ(DecodeShare::held(), before + DecodeShare::budget);
    }

    // On a loop's thread the share is taken past the budget, without waiting.
    std::promise<std::uint64_t> heldThere;
    auto seen = heldThere.get_future();
    {
        platform::ThreadedRunLoop loop;
        loop.post([&heldThere] {
            const DecodeShare share(DecodeShare::budget / 2);
            heldThere.set_value(DecodeShare::held());
        });
        const bool ready = seen.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Had it waited, freeing the budget lets it end (and the loop be ended).
        if (!ready) whole.reset();
        ASSERT_TRUE(ready) << "the loop's thread waited for its share";
    }
    EXPECT_EQ(seen.get(), before + DecodeShare::budget + DecodeShare::budget / 2);

    // A worker has its share only once the budget is given back.
    std::atomic<bool> workerHasIt{false};
    std::thread worker([&workerHasIt] {
        const DecodeShare share(DecodeShare::budget / 2);
        workerHasIt = true;
    });
    EXPECT_FALSE(workerHasIt.load());
    whole.reset();
    worker.join();
    EXPECT_TRUE(workerHasIt.load());
    EXPECT_EQ(DecodeShare::held(), before);
}

} // namespace
