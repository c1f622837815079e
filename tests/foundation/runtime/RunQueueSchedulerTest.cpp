/*
 * Tests RunQueueScheduler, which starts scheduled pieces of work on a RunQueue while keeping no
 * more than a set number running, and lets a Selector choose which waiting piece takes a freed
 * place. A piece stays running until its done function is called; that call frees its place for
 * the next piece. Most tests use HeldQueue, so the test decides exactly when queued work runs. The
 * last test uses a concurrent dispatch queue with done called from many threads.
 */
#include "foundation/runtime/RunQueueScheduler.h"

#include "foundation/runtime/DispatchRunQueue.h"
#include "platform/base/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using OV::Async::RunQueueScheduler;

namespace {

// A queue whose work runs only when the test says, so "started" is visible exactly.
class HeldQueue : public OV::Async::RunQueue {
public:
    // Work is only stored here; nothing runs until runHeld.
    void async(const std::function<void()>& work) override { held.push_back(work); }
    void sync(const std::function<void()>& work) override { work(); }
    bool isCurrent() const override { return false; }
    void runHeld() {
        // Taking the list first means work queued while the loop runs lands in a new list for the
        // next runHeld. clear puts the moved-from vector in a known empty state.
        auto work = std::move(held);
        held.clear();
        for (auto& piece : work)
            piece();
    }
    std::vector<std::function<void()>> held;
};

RunQueueScheduler::Selector oldestFirst() {
    // Always offers the front of the pending list, the piece that has waited longest.
    return [](RunQueueScheduler::Pending& pending, const auto& run) { run(pending.begin()); };
}

RunQueueScheduler::Selector newestFirst() {
    return [](RunQueueScheduler::Pending& pending, const auto& run) {
        // Offers the back, the newest waiting piece. On an empty list it passes end, which the
        // scheduler is expected to treat as nothing to start.
        run(pending.empty() ? pending.end() : std::prev(pending.end()));
    };
}

// Pieces that record their start and keep their done function for the test to call.
struct Pieces {
    std::vector<std::string> started;
    std::vector<std::function<void()>> dones;

    RunQueueScheduler::Work piece(std::string name) {
        // The piece only records itself; it stays running until the test calls its saved done
        // function.
        return [this, name](const std::function<void()>& done) {
            started.push_back(name);
            dones.push_back(done);
        };
    }
};

// The tags are compared by address. As distinct objects they have distinct addresses, even though
// every value is 0.
const int tagA = 0, tagB = 0, tagC = 0, tagD = 0, tagE = 0;

TEST(RunQueueScheduler, LimitHoldsBackTheFourthUntilOneEnds) {
    HeldQueue queue;
    RunQueueScheduler scheduler(&queue, 3, oldestFirst());
    Pieces pieces;
    for (auto [tag, name] : {std::pair{&tagA, "a"}, {&tagB, "b"}, {&tagC, "c"}, {&tagD, "d"}})
        scheduler.scheduleAsync(tag, pieces.piece(name));
    // With a limit of 3, a, b and c start and d waits.
    queue.runHeld();
    EXPECT_EQ(pieces.started, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(scheduler.runningCount(), 3u);
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    // Ending b frees one place, which d takes on the next runHeld.
    pieces.dones[1]();
    queue.runHeld();
    EXPECT_EQ(pieces.started, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(scheduler.runningCount(), 3u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // dones[3] belongs to d, the fourth piece to start.
    for (int i : {0, 2, 3})
        pieces.dones[i]();
    EXPECT_EQ(scheduler.runningCount(), 0u);
}

TEST(RunQueueScheduler, SelectorChoosesTheOrderOfWaitingPieces) {
    struct Case {
        const char* name;
        RunQueueScheduler::Selector selector;
        std::vector<std::string> order;
    };
    // By tag: the selector recognises D and prefers it, then takes the oldest.
    auto preferD = [](RunQueueScheduler::Pending& pending, const auto& run) {
        // Picks the first waiting piece tagged D, or the oldest one when none is.
        auto found = std::find_if(pending.begin(), pending.end(),
                                  [](const auto& block) { return block->tag == &tagD; });
        run(found != pending.end() ? found : pending.begin());
    };
    // Every expected order starts with a: with a limit of 1, a is expected to be running already,
    // so the selectors only decide the order of b to e.
    for (const Case& test : {Case{"oldest", oldestFirst(), {"a", "b", "c", "d", "e"}},
                             Case{"newest", newestFirst(), {"a", "e", "d", "c", "b"}},
                             Case{"by tag", preferD, {"a", "d", "b", "c", "e"}}}) {
        SCOPED_TRACE(test.name);
        HeldQueue queue;
        RunQueueScheduler scheduler(&queue, 1, test.selector);
        Pieces pieces;
        for (auto [tag, name] :
             {std::pair{&tagA, "a"}, {&tagB, "b"}, {&tagC, "c"}, {&tagD, "d"}, {&tagE, "e"}})
            scheduler.scheduleAsync(tag, pieces.piece(name));
        queue.runHeld();
        for (std::size_t i = 0; i < 5; ++i) {
            // Each round checks that exactly one more piece has started, then ends the running
            // one.
            ASSERT_EQ(pieces.started.size(), i + 1) << "one at a time";
            pieces.dones[i]();
            queue.runHeld();
        }
        EXPECT_EQ(pieces.started, test.order);
    }
}

TEST(RunQueueScheduler, SelectorPassingTheEndLeavesThePlaceFree) {
    HeldQueue queue;
    bool skip = true;
    RunQueueScheduler scheduler(&queue, 1,
                                [&](RunQueueScheduler::Pending& pending, const auto& run) {
                                    // Passing end while a place is free starts nothing, so the
                                    // place stays free and b keeps waiting.
                                    run(skip ? pending.end() : pending.begin());
                                });
    Pieces pieces;
    scheduler.scheduleAsync(&tagA, pieces.piece("a"));
    scheduler.scheduleAsync(&tagB, pieces.piece("b"));
    queue.runHeld();
    pieces.dones[0]();
    queue.runHeld();
    EXPECT_EQ(pieces.started, (std::vector<std::string>{"a"}));
    EXPECT_EQ(scheduler.runningCount(), 0u);
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "b still waits";

    // c is expected to start in the free place as soon as it is scheduled, even though b has
    // waited longer.
    scheduler.scheduleAsync(&tagC, pieces.piece("c"));
    queue.runHeld();
    EXPECT_EQ(pieces.started, (std::vector<std::string>{"a", "c"}))
        << "the new piece takes the free place while the older one waits";
    skip = false;
    pieces.dones[1]();
    queue.runHeld();
    EXPECT_EQ(pieces.started, (std::vector<std::string>{"a", "c", "b"}));
}

TEST(RunQueueScheduler, PieceThatNeverEndsKeepsItsPlace) {
    HeldQueue queue;
    RunQueueScheduler scheduler(&queue, 1, oldestFirst());
    Pieces pieces;
    scheduler.scheduleAsync(&tagA, pieces.piece("a"));
    scheduler.scheduleAsync(&tagB, pieces.piece("b"));
    for (int round = 0; round < 3; ++round)
        queue.runHeld();
    EXPECT_EQ(pieces.started, (std::vector<std::string>{"a"}));
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(RunQueueScheduler, EmptySelectorThrows) {
    HeldQueue queue;
    // An empty selector is accepted here, and the first piece still starts.
    RunQueueScheduler scheduler(&queue, 1, {});
    Pieces pieces;
    scheduler.scheduleAsync(&tagA, pieces.piece("a"));
    queue.runHeld();
    // Ending that piece asks the selector for the next one, and calling the empty std::function
    // throws std::bad_function_call.
    EXPECT_THROW(pieces.dones[0](), std::bad_function_call);
}

TEST(RunQueueScheduler, AdaptersEndTheirPiecesAndKeepTheTagUntilThen) {
    HeldQueue queue;
    RunQueueScheduler scheduler(&queue, 1, oldestFirst());
    auto tag = std::make_shared<int>(7);
    std::weak_ptr<int> watched = tag;
    std::function<void()> finishCode;
    // scheduleCode's work receives a done function to call when it finishes. scheduleBlock's block
    // gets none and is expected to end its piece when it returns.
    OV::Async::scheduleCode(scheduler, tag, [&](std::function<void()> done) { finishCode = done; });
    bool blockRan = false;
    OV::Async::scheduleBlock(scheduler, std::make_shared<int>(8), [&] { blockRan = true; });
    // From here on, only what the scheduler and queue hold can keep the tag alive.
    tag.reset();
    queue.runHeld();
    EXPECT_FALSE(watched.expired()) << "the running piece keeps its tag";
    EXPECT_FALSE(blockRan);
    // Ending the code piece frees the single place for the block.
    finishCode();
    // Drops the test's own copy of done, so it cannot keep what it captured alive.
    finishCode = nullptr;
    queue.runHeld();
    EXPECT_TRUE(blockRan);
    EXPECT_EQ(scheduler.runningCount(), 0u) << "a block's piece ends when it returns";
    // Clearing the queue's stored work releases what it still held, after which the tag is
    // expected to be gone.
    queue.held.clear();
    EXPECT_TRUE(watched.expired());
}

// Done functions called on many threads at once keep the count right and the limit held.
TEST(RunQueueScheduler, DoneFromManyThreadsOnAConcurrentQueue) {
    OV::Async::DispatchRunQueue queue(platform::DispatchQueue::concurrent("test.scheduler"));
    RunQueueScheduler scheduler(&queue, 3, oldestFirst());
    std::mutex mutex;
    std::condition_variable finished;
    // running counts pieces started but not yet ended, highest is its peak, and ended counts done
    // calls.
    int running = 0, highest = 0, ended = 0;
    constexpr int total = 200;
    for (int i = 0; i < total; ++i)
        scheduler.scheduleAsync(&tagA, [&](const std::function<void()>& done) {
            {
                std::lock_guard lock(mutex);
                highest = std::max(highest, ++running);
            }
            std::thread([&, done] {
                {
                    std::lock_guard lock(mutex);
                    // Lowering running before done keeps a piece that done starts from being
                    // counted alongside this one.
                    --running;
                }
                done();
                std::lock_guard lock(mutex);
                ++ended;
                finished.notify_all();
            }).detach();
        });
    std::unique_lock lock(mutex);
    // Waits until every piece has called done. The deadline makes a stuck scheduler fail the test
    // instead of hanging it.
    ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(20), [&] { return ended == total; }));
    EXPECT_LE(highest, 3);
    EXPECT_EQ(scheduler.runningCount(), 0u);
}

} // namespace
