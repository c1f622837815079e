/*
 * Tests the logger that records changes to mapped user-defaults keys into the sync engine's change
 * log. The fixture builds an engine world for site "A", in-memory defaults and a logger that maps
 * "RejectDuplicates" to the global ID "DEF_RejectDuplicates". Its helpers drain the engine queue
 * before they read the log through a fresh ChangeLog. The tests cover the not-yet-logged pass,
 * which logs a never-set key at physical time 1 and a set key at the current time, a real write
 * winning over a remote value, and writes made on the engine queue or to unmapped keys, which are
 * not logged.
 */
#include "sync/LocalUserDefaultsChangeLogger.h"

#include "platform/base/UserDefaults.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "tests/sync/EngineWorld.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

using OV::Sync::LocalUserDefaultsChangeLogger;

class LocalUserDefaultsChangeLoggerTest : public ::testing::Test {
protected:
    LocalUserDefaultsChangeLoggerTest() {
        // Counts the logger's didLog callbacks; the tests show that the not-yet-logged pass never
        // fires it and that a real write fires it once.
        logger_.didLog = [this] { ++didLogCalls_; };
        // Errors are collected rather than failed on, so each test can assert at its end that none
        // came.
        logger_.logError = [this](OV::Error& error) { errors_.push_back(error.message()); };
    }
    // Draining before members are destroyed lets queued blocks that reach the logger or this
    // fixture run while those members still exist.
    ~LocalUserDefaultsChangeLoggerTest() override { drain(); }

    void drain() {
        // An empty block put on the engine queue serves as a barrier: work queued earlier, such as
        // logging set off by a defaults change, has run once it returns.
        world_.onQueue([] {});
    }

    // The logged data change of the global ID, read through a connection of its own.
    std::unique_ptr<OV::Sync::Change> change(const std::string& globalID) {
        // Drains first, because a defaults change is logged through the queue and would otherwise
        // be missing from the read.
        drain();
        OV::Sync::ChangeLog log(world_.engine_.changeLogPath(), true);
        return log.changeOfGlobalDataID(OV::Sync::DataChange, globalID);
    }
    // The largest count this site has logged, which grows with every change it logs.
    std::uint64_t loggedCount() {
        drain();
        OV::Sync::ChangeLog log(world_.engine_.changeLogPath(), true);
        // Starts at 0, so an empty log gives 0, as the unmapped-keys test expects.
        std::uint64_t largest = 0;
        // Takes the largest latest count over every creator in the log, not only this site's.
        for (const auto& creator : log.allCreatorIDs())
            largest = std::max(largest, log.latestCreatorTimes()->count(creator));
        return largest;
    }
    void logNotYetLogged() {
        logger_.logNotYetLogged();
        drain();
    }

    // Members are built in declaration order, so server_ exists before world_ uses it, and world_
    // and defaults_ exist before logger_ takes them.
    OV::Sync::InMemoryRemoteSite server_;
    EngineWorld world_{server_, "A"};
    std::shared_ptr<platform::UserDefaults> defaults_ = platform::UserDefaults::inMemory();
    // Maps only the local key "RejectDuplicates" to the global ID "DEF_RejectDuplicates"; any
    // other key is unmapped.
    LocalUserDefaultsChangeLogger logger_{
        defaults_, {{"RejectDuplicates", "DEF_RejectDuplicates"}}, &world_.engine_};
    int didLogCalls_ = 0;
    std::vector<std::string> errors_;
};

// Which state the key's global ID and the key itself are in before the not-yet-logged pass,
// and what the pass leaves in the log.
TEST_F(LocalUserDefaultsChangeLoggerTest, theNotYetLoggedPassLogsOnlyWhatTheLogLacks) {
    enum class Prior { none, written, deleted };
    enum class Value { none, stored, registeredOnly };
    enum class Expect { writeAtOne, writeNow, unchanged, relinkedTombstone };
    struct Case {
        const char* name;
        Prior prior;
        Value value;
        Expect expect;
    };
    // An ID the log lacks gets a write at time 1 when the key has no stored value (a registered
    // default doesn't count) and at the current time when it has one. A live entry is left alone.
    // A tombstone from elsewhere is relinked to the local key when the key is unset here, and
    // overwritten by a fresh write when it is set.
    const Case cases[] = {
        {"never logged, never set", Prior::none, Value::none, Expect::writeAtOne},
        {"never logged, only a registered default", Prior::none, Value::registeredOnly,
         Expect::writeAtOne},
        {"never logged, set", Prior::none, Value::stored, Expect::writeNow},
        {"logged", Prior::written, Value::stored, Expect::unchanged},
        {"logged, since unset", Prior::written, Value::none, Expect::unchanged},
        {"deleted elsewhere, unset here", Prior::deleted, Value::none, Expect::relinkedTombstone},
        {"deleted elsewhere, set here", Prior::deleted, Value::stored, Expect::writeNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, world and defaults, so no log state carries from one case
        // to the next.
        OV::Sync::InMemoryRemoteSite server;
        EngineWorld world(server, "A");
        auto defaults = platform::UserDefaults::inMemory();
        // A registered default gives the key a value without storing one, and the pass treats it
        // like a never-set key.
        if (c.value == Value::registeredOnly)
            defaults->registerDefaults({{"Key", platform::Value(true)}});
        LocalUserDefaultsChangeLogger logger(defaults, {{"Key", "DEF_Key"}}, &world.engine_);
        std::vector<std::string> errors;
        logger.logError = [&](OV::Error& error) { errors.push_back(error.message()); };

        world.onQueue([&] {
            if (c.prior == Prior::none) return;
            // The prior entries use the explicit times 1000 and 1001, so the checks can tell them
            // apart from time 1 and from the current time.
            world.engine_.logDataWrite("Key", "DEF_Key", 1000);
            if (c.prior == Prior::deleted) world.engine_.logDataDeletion("Key", 1001);
        });
        // Set on the queue: the engine's own writes are not logged, so the log stays as made.
        if (c.value == Value::stored)
            world.onQueue([&] { defaults->set("Key", platform::Value(true)); });
        // Drains the queue, then reads the entry through a new connection, so the read sees what
        // the pass logged.
        const auto read = [&] {
            world.onQueue([] {});
            OV::Sync::ChangeLog log(world.engine_.changeLogPath(), true);
            return log.changeOfGlobalDataID(OV::Sync::DataChange, "DEF_Key");
        };
        // Null when the case has no prior entry; it is dereferenced only in the unchanged and
        // relinked cases, which always have one.
        const auto before = read();
        // Taken before the pass, so a write logged at the current time is at least this value.
        const std::int64_t start = std::time(nullptr);

        logger.logNotYetLogged();
        const auto after = read();
        // The streamed message is evaluated only when the check fails, that is when errors is not
        // empty, so front() is safe to call there.
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_NE(after, nullptr);
        switch (c.expect) {
        case Expect::writeAtOne:
            // Time 1 puts the registration below any real write, so a value written on another
            // machine wins over it.
            EXPECT_EQ(after->physicalTime(), 1);
            EXPECT_EQ(after->localDataID(), "Key");
            EXPECT_FALSE(after->isTombstone());
            break;
        case Expect::writeNow:
            EXPECT_GE(after->physicalTime(), start);
            EXPECT_EQ(after->localDataID(), "Key");
            EXPECT_FALSE(after->isTombstone());
            break;
        case Expect::unchanged:
            // An equal creator count shows that the pass logged no new change for this ID.
            EXPECT_EQ(after->creatorTime().count(), before->creatorTime().count());
            EXPECT_EQ(after->physicalTime(), 1000);
            break;
        case Expect::relinkedTombstone:
            // The count is the same and the deletion time 1001 is kept; only the local ID the
            // tombstone points to changes to "Key".
            EXPECT_EQ(after->creatorTime().count(), before->creatorTime().count());
            EXPECT_TRUE(after->isTombstone());
            EXPECT_EQ(after->physicalTime(), 1001);
            EXPECT_EQ(after->localDataID(), "Key");
            break;
        }
    }
}

TEST_F(LocalUserDefaultsChangeLoggerTest, aNeverSetKeyIsLoggedOnceThenARealWriteLogsNow) {
    // The key was never set, so the pass logs it at time 1.
    logNotYetLogged();
    const std::uint64_t registered = loggedCount();
    EXPECT_EQ(change("DEF_RejectDuplicates")->physicalTime(), 1);
    // A second pass finds the ID already logged and adds nothing, so the largest count stays the
    // same.
    logNotYetLogged();
    EXPECT_EQ(loggedCount(), registered);
    EXPECT_EQ(didLogCalls_, 0);

    const std::int64_t start = std::time(nullptr);
    // Set off the queue, so the logger records it; change() drains before it reads.
    defaults_->set("RejectDuplicates", platform::Value(true));
    const auto written = change("DEF_RejectDuplicates");
    EXPECT_GE(written->physicalTime(), start);
    EXPECT_EQ(written->localDataID(), "RejectDuplicates");
    EXPECT_GT(loggedCount(), registered);
    EXPECT_EQ(didLogCalls_, 1);
    EXPECT_TRUE(errors_.empty());
}

// The registration at time 1 gives way to a value set on another machine; a later local
// write wins over a value the other machine sets meanwhile.
TEST_F(LocalUserDefaultsChangeLoggerTest, theRegistrationLosesAndARealWriteWinsOverRemote) {
    EngineWorld other(server_, "B");
    // Gives the key's local object the text "A" on this machine before it is registered.
    world_.data_.objects["RejectDuplicates"] = "A";
    logNotYetLogged();
    // B writes at time 1000 and syncs, then A syncs. A's registration at time 1 loses, so A takes
    // B1.
    other.write("DEF_RejectDuplicates", "B1", 1000);
    ASSERT_EQ(other.round(), nullptr);
    ASSERT_EQ(world_.round(), nullptr);
    EXPECT_EQ(world_.text("DEF_RejectDuplicates"), "B1");

    // B's second value is left unsynced. The local object is changed on the queue, which logs
    // nothing, and then the defaults write logs a change at the current time, which is later than
    // B's 1000.
    other.write("DEF_RejectDuplicates", "B2", 1000);
    world_.onQueue([&] { world_.data_.objects["RejectDuplicates"] = "A2"; });
    defaults_->set("RejectDuplicates", platform::Value(true));
    drain();
    // Rounds B, A, B carry each side's change to the other, so both end up with A's later "A2".
    ASSERT_EQ(other.round(), nullptr);
    ASSERT_EQ(world_.round(), nullptr);
    ASSERT_EQ(other.round(), nullptr);
    EXPECT_EQ(world_.text("DEF_RejectDuplicates"), "A2");
    EXPECT_EQ(other.text("DEF_RejectDuplicates"), "A2");
}

TEST_F(LocalUserDefaultsChangeLoggerTest, theEnginesOwnWritesAndUnmappedKeysAreNotLogged) {
    // Set on the engine queue: the engine's own writes are not logged.
    world_.onQueue([&] { defaults_->set("RejectDuplicates", platform::Value(true)); });
    // No mapping exists for this key, so the logger ignores it.
    defaults_->set("SomethingElse", platform::Value(3));
    EXPECT_EQ(change("DEF_RejectDuplicates"), nullptr);
    EXPECT_EQ(loggedCount(), 0u);
    EXPECT_EQ(didLogCalls_, 0);

    logNotYetLogged();
    // Even after the pass, the unmapped key has no global ID in the engine's map.
    world_.onQueue(
        [&] { EXPECT_EQ(world_.engine_.dataIDMap().globalIDFromLocalID("SomethingElse"), ""); });
}

} // namespace
