/*
 * Checks how a companion runs a logger's logging work and reports its failures. Work goes to the
 * sync engine's queue, or runs at once when the caller is already on that queue. An error the work
 * throws reaches the owner's error function with a prefix put before its message.
 */
#include "sync/LocalChangeLoggerCompanion.h"

#include "sync/LocalChangeLogger.h"
#include "tests/sync/EngineWorld.h"

#include <gtest/gtest.h>

namespace {

// An owner as the sync manager sees one: its two callbacks and a companion pointed at them.
struct Owner : OV::Sync::LocalChangeLogger {
    // The companion is given pointers to the base class's didLog and logError, so a function
    // assigned to them later, as the first test does, is still the one it calls.
    explicit Owner(OV::Sync::SyncEngine& engine) : companion(&engine) {
        companion.setDidLogLocalChanges(&didLog);
        companion.setHandleLogError(&logError);
    }
    void logNotYetLogged() override {}
    OV::Sync::LocalChangeLoggerCompanion companion;
};

class LocalChangeLoggerCompanionTest : public ::testing::Test {
protected:
    OV::Sync::InMemoryRemoteSite server_;
    EngineWorld world_{server_, "A"};
    Owner owner_{world_.engine_};
};

TEST_F(LocalChangeLoggerCompanionTest, anErrorReachesTheOwnerWithThePrefix) {
    std::vector<std::string> errors;
    owner_.logError = [&](OV::Error& error) { errors.push_back(error.message()); };
    owner_.companion.runLogChanges([] { throw OV::Error("disk full", 1); }, "Failed to log x");
    // Runs an empty block on the engine queue so the queued logging has finished before the check.
    world_.onQueue([] {});
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to log x: disk full"});
}

TEST_F(LocalChangeLoggerCompanionTest, anEmptyErrorFunctionDropsErrorsQuietly) {
    owner_.companion.runLogChanges([] { throw OV::Error("lost", 1); }, "Failed to log x");
    world_.onQueue([] {});
    // The first run leaves the owner's error function unset and this one clears the companion's
    // pointer to it; in neither case may the thrown error have any effect.
    owner_.companion.setHandleLogError(nullptr);
    owner_.companion.runLogChanges([] { throw OV::Error("lost", 1); }, "Failed to log x");
    world_.onQueue([] {});
    SUCCEED();
}

TEST_F(LocalChangeLoggerCompanionTest, workRunsOnTheEngineQueueAndInlineWhenAlreadyThere) {
    bool onQueue = false;
    owner_.companion.runLogChanges([&] { onQueue = world_.queue_->isCurrent(); }, "x");
    world_.onQueue([] {});
    EXPECT_TRUE(onQueue);

    std::vector<int> order;
    world_.onQueue([&] {
        // Called while already on the queue, the work runs before runLogChanges returns, so 1
        // comes before 2.
        owner_.companion.runLogChanges([&] { order.push_back(1); }, "x");
        order.push_back(2);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
