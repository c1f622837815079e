/*
 * Exercises the remote change integrator through IntegrationWorld, which pairs a change log with a
 * local data double whose objects map local IDs to text. Each test builds a fresh world, may seed
 * a local entry, hands `integrate` a batch of remote changes, then checks the object text, the
 * entry logged for a global data ID, and the calls of the integration signal. The decision table
 * traces one remote change to "G" against one local state per row. Later tests cover duplicate and
 * out-of-order batches, pending changes, rejected input, commit thresholds, the
 * interrupted-integration flag in the key store, failed commits, and saves noted during an
 * integration.
 */
#include "foundation/runtime/Error.h"
#include "tests/support/LogCapture.h"
#include "tests/sync/IntegrationWorld.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

using OV::VectorClock;
using OV::Sync::Change;

// One row of the decision table: `local` prepares the world, `remote` is integrated, and `text`
// and `restamped` are the expected outcome.
struct IntegrationCase {
    const char* name;
    // What the local site holds of "G" before the remote change comes.
    std::function<void(IntegrationWorld&)> local;
    // The single change the row integrates; the `remote` helper below always aims it at "G".
    Change remote;
    // The text of the object the log maps "G" to afterwards; empty: none (deleted).
    std::string text;
    // Whether the local entry won and was stamped anew to travel again.
    bool restamped = false;
};

// Fixes the global data ID to "G" so every row of the table decides against the same entry that
// `local` prepared.
Change remote(const std::string& site, std::uint64_t count, const VectorClock& clock,
              std::int64_t time, const std::string& text, bool tombstone = false) {
    return IntegrationWorld::remote(site, count, clock, time, "G", text, tombstone);
}

// Local state for rows where the site holds no entry of "G" before the remote change, so `before`
// stays empty and nothing can be restamped.
void nothing(IntegrationWorld&) {}

// Baseline local entry at physical time 100; the concurrent rows compare remote times 50, 100 and
// 200 against it.
void localAt100(IntegrationWorld& world) {
    world.local("G", 100);
}

// Newer or older comes from the vector clocks, and only concurrent changes fall back to time, then
// site ID. E.g. the remote clock {L:1, R:1} covers the local entry, so it wins at time 50; {R:1}
// at 50 is concurrent with the local edit at 100, so the local entry wins and is restamped.
TEST(RemoteChangeIntegrator, decidesEachRemoteChangeAgainstTheLocalEntry) {
    const IntegrationCase cases[] = {
        {"new data", nothing, remote("R", 1, {{"R", 1}}, 100, "theirs"), "theirs"},
        {"newer than local", localAt100, remote("R", 1, {{"L", 1}, {"R", 1}}, 50, "theirs"),
         "theirs"},
        {"equal clocks take the remote",
         [](IntegrationWorld& world) { world.loggedFrom("R", 1, "G", "old"); },
         remote("R", 1, {{"R", 1}}, 50, "theirs"), "theirs"},
        {"older than local",
         [](IntegrationWorld& world) {
             // The local entry has already seen R up to 5, so the remote R:3 is older despite its
             // later time 900: the local text stays, and, not being a conflict, nothing is
             // restamped.
             world.localAfterSeeing({{"R", 5}}, "G", 100);
         },
         remote("R", 3, {{"R", 3}}, 900, "theirs"), "local"},
        {"concurrent, remote later", localAt100, remote("R", 1, {{"R", 1}}, 200, "theirs"),
         "theirs"},
        {"concurrent, local later", localAt100, remote("R", 1, {{"R", 1}}, 50, "theirs"), "local",
         true},
        {"concurrent, same time, larger remote site ID", localAt100,
         remote("Z", 1, {{"Z", 1}}, 100, "theirs"), "theirs"},
        {"concurrent, same time, smaller remote site ID", localAt100,
         remote("A", 1, {{"A", 1}}, 100, "theirs"), "local", true},
        {"local data prefers its own",
         [](IntegrationWorld& world) {
             world.local("G", 100);
             // With this preference the local data double picks its own version in a conflict, so
             // the local entry beats a remote edit that is later by time.
             world.data_.preference = 1;
         },
         remote("R", 1, {{"R", 1}}, 200, "theirs"), "local", true},
        {"tombstone after the local edit", localAt100,
         remote("R", 1, {{"L", 1}, {"R", 1}}, 50, "", true), ""},
        {"tombstone concurrent with a later local edit", localAt100,
         remote("R", 1, {{"R", 1}}, 50, "", true), "local", true},
        {"change without data or tombstone deletes nothing", localAt100,
         remote("R", 1, {{"L", 1}, {"R", 1}}, 500, ""), "local"},
        {"pending: the local data can't take it now",
         [](IntegrationWorld& world) { world.data_.refused.insert("G"); },
         remote("R", 1, {{"R", 1}}, 100, "theirs"), ""},
    };
    for (const IntegrationCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh world per row, so no row sees another's log or objects.
        IntegrationWorld world;
        test.local(world);
        // Kept to compare creator counts; it is empty when the row seeds no local entry.
        const auto before = world.logged("G");
        world.integrate({test.remote});
        EXPECT_EQ(world.objectText("G"), test.text);
        const auto after = world.logged("G");
        ASSERT_TRUE(after);
        // Restamped only when a local entry existed and the entry afterwards is by "L" with a
        // higher count, e.g. L:1 before and L:2 after; a kept entry with the same stamp counts as
        // not restamped.
        const bool restamped = before && after->creatorTime().componentID() == "L" &&
                               after->creatorTime().count() > before->creatorTime().count();
        EXPECT_EQ(restamped, test.restamped);
    }
}

// Both sides are deletions, so there is nothing for the local data to choose between and the
// conflict is settled by time alone.
TEST(RemoteChangeIntegrator, twoTombstonesInConflictGoByTimeWithoutAskingTheLocalData) {
    IntegrationWorld world;
    world.local("G", 100);
    world.integrate({remote("R", 1, {{"L", 1}, {"R", 1}}, 100, "", true)});
    Change deletion("", "G");
    deletion.setTombstone(true);
    // The local deletion is stamped for time 300 and replaces the remote tombstone logged for "G",
    // making it concurrent with S's tombstone at 200.
    world.changes_.prepareNewLocalChange(deletion, 300);
    world.changes_.replaceDataChange(*world.logged("G"), deletion);

    world.integrate({remote("S", 1, {{"S", 1}}, 200, "", true)});
    // Zero shows the local data double was never asked about the conflict.
    EXPECT_EQ(world.data_.conflictQuestions, 0);
    EXPECT_EQ(world.logged("G")->creatorTime().componentID(), "L");
}

// A local edit in the same second as a causally later remote edit, or behind it by clock
// skew, wins here; the site that made the remote edit already has this entry, so only a
// new stamp that comes after its edit brings it there.
TEST(RemoteChangeIntegrator, winningLocalEntryComesAfterTheRemoteChangeItBeat) {
    // The local edit at 100 and the remote one at 97 are concurrent; the local one wins by time
    // and must then be restamped past R:1.
    IntegrationWorld world;
    world.local("G", 100);
    world.integrate({remote("R", 1, {{"R", 1}}, 100 - 3, "theirs")});

    VectorClock base;
    // From an empty base clock the sequencer yields every change of the log; the loop keeps the
    // last data change it sees.
    OV::Sync::ChangeSequencer sequencer(world.log_, base, false, false);
    std::unique_ptr<Change> winner;
    while (auto change = sequencer.nextChange())
        if (change->type() == OV::Sync::DataChange) winner = std::move(change);
    ASSERT_TRUE(winner);
    EXPECT_TRUE(OV::happenedBefore(VectorClock{{"R", 1}}, winner->vectorClock()))
        << OV::debugDescription(winner->vectorClock());
    // The new stamp moves the clock forward but keeps the edit's own physical time.
    EXPECT_EQ(winner->physicalTime(), 100);
}

// Both changes carry the same creator stamp R:1, so the second is skipped although its text
// differs.
TEST(RemoteChangeIntegrator, changesAlreadyIntegratedAreSkipped) {
    IntegrationWorld world;
    world.integrate({remote("R", 1, {{"R", 1}}, 100, "first")});
    world.integrate({remote("R", 1, {{"R", 1}}, 100, "again")});
    EXPECT_EQ(world.objectText("G"), "first");
}

// Integrating "second" first would let "first" overwrite it; the expected text shows R:1 was
// applied before R:2.
TEST(RemoteChangeIntegrator, batchChangesAreIntegratedInCausalOrder) {
    IntegrationWorld world;
    // An update and the creation it updates, handed out the wrong way round.
    world.integrate(
        {remote("R", 2, {{"R", 2}}, 100, "second"), remote("R", 1, {{"R", 1}}, 100, "first")});
    EXPECT_EQ(world.objectText("G"), "second");
}

TEST(RemoteChangeIntegrator, pendingChangesApplyOnceTheLocalDataTakesThem) {
    IntegrationWorld world;
    // The data double refuses "G", so the integrated change is logged but stays pending.
    world.data_.refused.insert("G");
    world.integrate({remote("R", 1, {{"R", 1}}, 100, "theirs")});
    ASSERT_TRUE(world.logged("G")->isPending());

    world.integrator_.applyPendingRemoteDataChanges();
    // Still refused, so the retry leaves it pending instead of dropping it.
    EXPECT_TRUE(world.logged("G")->isPending());

    world.data_.refused.clear();
    world.integrator_.applyPendingRemoteDataChanges();
    EXPECT_FALSE(world.logged("G")->isPending());
    EXPECT_EQ(world.objectText("G"), "theirs");
}

// Applying pending changes fires the integration signal once even with nothing to apply, with no
// site and no error.
TEST(RemoteChangeIntegrator, applyingWithNothingPendingSucceeds) {
    IntegrationWorld world;
    int commits = 0;
    auto token = world.integrator_.integrationSignal().add([&](auto* site, OV::Error* error) {
        EXPECT_EQ(site, nullptr);
        EXPECT_EQ(error, nullptr);
        ++commits;
    });
    world.integrator_.applyPendingRemoteDataChanges();
    EXPECT_EQ(commits, 1);
}

// Remote changes are outside input: one the log can't hold, or whose data can't be
// converted, must not stop this batch or every later one.
TEST(RemoteChangeIntegrator, badRemoteChangesAreSetAsideAndTheRestIntegrated) {
    LogCapture log;
    IntegrationWorld world;
    // A creator count of 2^63, which the log can't hold; it is dropped.
    Change tooLarge = IntegrationWorld::remote("R", 1, {{"R", 1}}, 100, "H", "x");
    tooLarge.setCreatorTime("R", std::uint64_t{1} << 63);
    // A site ID with a space in it; this change is dropped as well.
    Change blankSite = IntegrationWorld::remote("R S", 1, {{"R S", 1}}, 100, "I", "x");
    // An empty global data ID.
    Change noGlobalID = IntegrationWorld::remote("R", 2, {{"R", 2}}, 100, "", "x");
    // Text the data double can't convert: the change is logged as pending, yet still counted among
    // the four rejected.
    Change unreadable = IntegrationWorld::remote("R", 3, {{"R", 3}}, 100, "J", "unreadable");
    Change good = IntegrationWorld::remote("R", 4, {{"R", 4}}, 100, "G", "fine");

    world.integrate({tooLarge, blankSite, noGlobalID, unreadable, good});
    EXPECT_EQ(world.objectText("G"), "fine");
    EXPECT_FALSE(world.logged("H"));
    EXPECT_FALSE(world.logged("I"));
    ASSERT_TRUE(world.logged("J"));
    EXPECT_TRUE(world.logged("J")->isPending());
    EXPECT_EQ(world.integrator_.rejectedRemoteChangeCount(), 4u);
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("Drop remote change")));
}

TEST(RemoteChangeIntegrator, commitsAtTheThresholdAndATombstoneCountsWhatItDeleted) {
    IntegrationWorld world;
    // Commits once the data integrated since the last commit reaches this many bytes.
    world.integrator_.setIntegrationCommitThreshold(10);
    int commits = 0;
    auto token = world.integrator_.integrationSignal().add([&](auto*, auto*) { ++commits; });
    world.integrate({IntegrationWorld::remote("R", 1, {{"R", 1}}, 100, "A", "12345"),
                     IntegrationWorld::remote("R", 2, {{"R", 2}}, 100, "B", "1234567890"),
                     IntegrationWorld::remote("R", 3, {{"R", 3}}, 100, "B", "", true),
                     IntegrationWorld::remote("R", 4, {{"R", 4}}, 100, "C", "1")});
    // After B's data (15 bytes), after B's deletion (its 10 bytes), and at the end.
    EXPECT_EQ(commits, 3);
}

// A flag left set from an integration that never finished makes each change commit on its own: one
// commit for A, one for B, and the final one, three in all; the flag is then removed.
TEST(RemoteChangeIntegrator, anInterruptedIntegrationMakesTheNextCommitAfterEveryChange) {
    IntegrationWorld world;
    world.keyStore_->set("IntegratingRChanges", platform::Value(true));
    int commits = 0;
    auto token = world.integrator_.integrationSignal().add([&](auto*, auto*) { ++commits; });
    world.integrate({IntegrationWorld::remote("R", 1, {{"R", 1}}, 100, "A", "a"),
                     IntegrationWorld::remote("R", 2, {{"R", 2}}, 100, "B", "b")});
    EXPECT_EQ(commits, 3);
    EXPECT_FALSE(world.keyStore_->object("IntegratingRChanges"));
}

TEST(RemoteChangeIntegrator, aFailedCommitRollsTheLogBackAndReportsTheError) {
    IntegrationWorld world;
    std::string reported;
    auto token = world.integrator_.integrationSignal().add([&](auto*, OV::Error* error) {
        if (error) {
            reported = error->message();
            return;
        }
        // The first call, without an error, stands for the commit; throwing here makes the save
        // fail, and the integrator then calls the handler again with the error.
        throw OV::Error("Can't save integrated changes: disk full", 0);
    });
    EXPECT_THROW(world.integrate({remote("R", 1, {{"R", 1}}, 100, "theirs")}), OV::Error);
    EXPECT_THAT(reported, ::testing::HasSubstr("disk full"));
    // The rollback leaves no entry for "G", and the interrupted-integration flag is cleared too.
    EXPECT_FALSE(world.logged("G"));
    EXPECT_FALSE(world.keyStore_->object("IntegratingRChanges"));
}

} // namespace

namespace {

// The user saves an edit or a deletion of the object after the integrator decided a remote
// change to it (its logging waits behind the integration): anywhere before the commit, the
// change is decided again against the save, and the newer of the two wins.
TEST(RemoteChangeIntegrator, aSaveNotedAfterTheDecisionIsMetBeforeTheCommit) {
    // Where the save happens: when a change has been decided, while the data double writes, or
    // just before the commit.
    enum class Point { decided, inWrite, beforeCommit };
    struct Case {
        const char* name;
        Point point;
        bool deletes;
        std::int64_t savedAt; // the remote edit is from 100
        // The creator of the entry the log keeps, and (where the double can show it, as its
        // writes are not rolled back) the text of the object then.
        const char* winner;
        // Empty where the text is not checked: the double's write of "edited here" is not rolled
        // back, so it can't show who won.
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"edit after the decision, newer", Point::decided, false, 200, "L", "edited here"},
        {"edit after the decision, older", Point::decided, false, 50, "R", "theirs"},
        {"deletion after the decision, newer", Point::decided, true, 200, "L", ""},
        {"deletion after the decision, older", Point::decided, true, 50, "R", "theirs"},
        {"edit in the write, newer", Point::inWrite, false, 200, "L", std::nullopt},
        {"deletion in the write, newer", Point::inWrite, true, 200, "L", ""},
        {"deletion in the write, older", Point::inWrite, true, 50, "R", "theirs"},
        {"edit before the commit, newer", Point::beforeCommit, false, 200, "L", std::nullopt},
        {"deletion before the commit, newer", Point::beforeCommit, true, 200, "L", ""},
        {"edit before the commit, older", Point::beforeCommit, false, 50, "R", "theirs"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        IntegrationWorld world;
        // The local entry is at time 10, older than both save times, so only the save's time
        // decides against the remote 100.
        const Change local = world.local("G", 10);
        std::vector<std::uint64_t> notes;
        const auto save = [&] {
            // Notes the save only once, even when the hook fires again on a second pass.
            if (!notes.empty()) return;
            if (test.deletes) {
                world.data_.objects.erase(local.localDataID());
            } else {
                world.data_.objects[local.localDataID()] = "edited here";
            }
            notes.push_back(world.integrator_.noteUnloggedLocalChanges(
                {{local.localDataID(), test.deletes
                                           ? OV::Sync::RemoteChangeIntegrator::Saved::deleted
                                           : OV::Sync::RemoteChangeIntegrator::Saved::written}},
                test.savedAt, nullptr));
        };
        switch (test.point) {
        case Point::decided:
            world.integrator_.didDecideChange = [&](const Change&) { save(); };
            break;
        case Point::inWrite:
            world.data_.willWrite = [&](const std::string&) { save(); };
            break;
        case Point::beforeCommit:
            world.integrator_.willCommitIntegration = [&] { save(); };
            break;
        }
        world.integrate({remote("R", 1, {{"R", 1}}, 100, "theirs")});
        ASSERT_EQ(notes.size(), 1u);
        const auto logged = world.logged("G");
        ASSERT_TRUE(logged);
        EXPECT_EQ(logged->creatorTime().componentID(), test.winner);
        // A tombstone is expected only when the local deletion won.
        EXPECT_EQ(logged->isTombstone(), test.deletes && std::string(test.winner) == "L");
        EXPECT_FALSE(logged->isPending());
        if (test.text) {
            EXPECT_EQ(world.objectText("G"), *test.text);
        }
    }
}

// A part that met a save is rolled back whole and integrated again: nothing of the first
// pass stays in the log, and what was committed before the part stays.
TEST(RemoteChangeIntegrator, aPartIntegratedAgainLeavesNothingOfTheFirstPass) {
    IntegrationWorld world;
    // A threshold of 1 byte makes each change commit as its own part.
    world.integrator_.setIntegrationCommitThreshold(1);
    const Change local = world.local("G", 10);
    int commits = 0;
    world.integrator_.willCommitIntegration = [&] {
        // The first part ("F") commits; the user saves "G" before the second part commits.
        if (++commits == 2)
            world.integrator_.noteUnloggedLocalChanges(
                {{local.localDataID(), OV::Sync::RemoteChangeIntegrator::Saved::written}}, 200,
                nullptr);
    };
    world.integrate({IntegrationWorld::remote("R", 1, {{"R", 1}}, 100, "F", "first"),
                     IntegrationWorld::remote("R", 2, {{"R", 2}}, 100, "G", "theirs")});
    EXPECT_EQ(commits, 4) << "the first part, the second one refused and again, the end";
    ASSERT_TRUE(world.logged("G"));
    EXPECT_EQ(world.logged("G")->creatorTime().componentID(), "L");
    std::vector<std::string> creators;
    VectorClock base;
    OV::Sync::ChangeSequencer sequencer(world.log_, base, false, false);
    // Collects each data change's global ID and creator; a leftover "G by R" from the refused pass
    // would fail the match.
    while (auto change = sequencer.nextChange())
        if (change->type() == OV::Sync::DataChange)
            creators.push_back(change->globalDataID() + " by " +
                               change->creatorTime().componentID());
    EXPECT_THAT(creators, testing::UnorderedElementsAre("G by L", "F by R"));
}

} // namespace
