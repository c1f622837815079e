/*
 * Checks that blocks handed to runAfterDelayOnMainQueue and runAfterDelaysOnMainQueue run on the
 * main dispatch queue at the expected times. A ManualRunLoop is installed as the main loop, so
 * time moves only when a test calls advance. Each block made by note records its name and the loop
 * time it ran at, and the tests compare that record with the expected list.
 */
#include "foundation/runtime/DelayedBlocks.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/ManualRunLoop.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::ManualRunLoop;
using platform::RunLoop;

class DelayedBlocksTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::setMain(loop); }
    void TearDown() override { RunLoop::setMain(nullptr); }

    // A block that notes its name and the loop time it ran at.
    std::function<void()> note(std::string name) {
        // The name is captured by value, so the block still has it when it runs after note has
        // returned.
        return [this, name] {
            EXPECT_TRUE(platform::DispatchQueue::main().isCurrent());
            runs.emplace_back(name, loop->now());
        };
    }

    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    std::vector<std::pair<std::string, double>> runs;
};

using Runs = std::vector<std::pair<std::string, double>>;

TEST_F(DelayedBlocksTest, BlocksRunOnTheMainQueueAtTheirDelays) {
    runAfterDelayOnMainQueue(note("late"), 0.3);
    runAfterDelayOnMainQueue(note("early"), 0.2);
    // A negative delay is expected to run at the first advance, recorded at loop time 0, ahead of
    // the two blocks scheduled before it.
    runAfterDelayOnMainQueue(note("negative"), -1);
    // 0.29 covers the blocks due at 0 and 0.2 but not the one due at 0.3.
    loop->advance(0.29);
    EXPECT_EQ(runs, (Runs{{"negative", 0}, {"early", 0.2}}));
    loop->advance(1);
    EXPECT_EQ(runs.back(), (std::pair<std::string, double>{"late", 0.3}));
}

TEST_F(DelayedBlocksTest, BlockScheduledFromAnotherThreadRunsOnTheMainLoop) {
    // Joining before advancing makes sure the worker has scheduled the block before the main
    // loop's time moves.
    std::thread([this] { runAfterDelayOnMainQueue(note("from worker"), 1.0); }).join();
    loop->advance(0.9);
    EXPECT_TRUE(runs.empty());
    loop->advance(0.2);
    EXPECT_EQ(runs, (Runs{{"from worker", 1.0}}));
}

TEST_F(DelayedBlocksTest, SecondDelayCountsFromTheEndOfTheFirst) {
    struct Case {
        bool withFirst;
        bool withSecond;
        Runs expected;
    };
    const std::vector<Case> cases = {
        {true, true, {{"first", 0.5}, {"second", 2.0}}},
        {false, true, {{"second", 2.0}}},
        {true, false, {{"first", 0.5}}},
        {false, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.withFirst << test.withSecond);
        runs.clear();
        // Each case gets a fresh loop, so its times count from zero again.
        loop = std::make_shared<ManualRunLoop>();
        RunLoop::setMain(loop);
        // The second delay is added to the first's 0.5, so the second block fires at 2.0 whether
        // or not a first block is given.
        runAfterDelaysOnMainQueue(test.withFirst ? note("first") : nullptr, 0.5,
                                  test.withSecond ? note("second") : nullptr, 1.5);
        loop->advance(1.99);
        EXPECT_EQ(runs.size(), test.withFirst ? 1u : 0u);
        loop->advance(10);
        EXPECT_EQ(runs, test.expected);
    }
}

} // namespace
