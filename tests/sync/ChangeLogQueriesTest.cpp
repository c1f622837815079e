/*
 * Tests the read paths of ChangeLog over a small log that SetUp builds anew for each test: walks
 * of one creator's changes in count order, plain and with clocks; neighbour lookups; rebuilding
 * clocks from base histories; listing creators; turning local IDs into global IDs and back; and
 * the error messages of failed reads. The walk helper drains a query, checks every change it
 * yields, and checks that an exhausted query stays exhausted, so the tests compare plain lists of
 * counts. Tests that need long runs add their rows inside one savepoint, and some check with a
 * "vacuum" on the log's own connection that no statement is left stepping between reads.
 */
#include "foundation/runtime/Error.h"
#include "sync/ChangeLog.h"
#include "tests/sync/ChangeLogFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using OV::Sync::Change;
using OV::Sync::ChangeLog;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// log_ is declared in this class, so it is built after the fixture base and path_ already names
// the scratch file when the log opens it.
class ChangeLogQueriesTest : public ChangeLogFixture {
protected:
    // Creator S with counts 3 (pending), 5, 6 (pending), 7 (base history), 9; creator T
    // with 4 and 6.
    void SetUp() override {
        // Four data changes of S with global IDs such as "S5". Counts 3 and 6 are pending, and
        // each change carries text data such as "data of S3", so walks can check flags and data.
        // The gap at 4 and the one at 8 let the cases start between logged counts.
        for (std::uint64_t count : {3, 5, 6, 9}) {
            Change change = dataChange("S", count, "S" + std::to_string(count));
            change.setPending(count == 3 || count == 6);
            change.setSerializedData(bytesOf("data of S" + std::to_string(count)));
            log_.insertChange(change);
        }
        // The only base history sits between data counts 6 and 9, with the clock S 7 T 2. Walks
        // from 5 or 6 therefore pass it, and it is the nearest base history before count 8.
        log_.insertChange(baseHistoryChange("S", 7, {{"S", 7}, {"T", 2}}));
        // T's two changes carry no data and no flags, so a walk of S that yields any of them fails
        // the creator check in walk.
        log_.insertChange(dataChange("T", 4, "T4"));
        log_.insertChange(dataChange("T", 6, "T6"));
    }

    // Collects the counts a changeQuery yields and expects each change to belong to creator. The
    // extra next() after the loop must still answer null, so a finished query must stay finished
    // and must not start over.
    std::vector<std::uint64_t> walk(const std::string& creator, std::uint64_t count, bool inclusive,
                                    bool pendingOnly) {
        std::vector<std::uint64_t> counts;
        auto query = log_.changeQuery(creator, count, inclusive, pendingOnly);
        while (auto change = query->next()) {
            EXPECT_EQ(change->creatorTime().componentID(), creator);
            counts.push_back(change->creatorTime().count());
        }
        EXPECT_EQ(query->next(), nullptr);
        return counts;
    }

    ChangeLog log_{path_, false};
};

// Each case is a start count, the inclusive and pending-only flags, and the counts expected for S.
// For example, from 5 inclusive gives 5, 6, 7, 9 and from 5 exclusive drops only the 5. From 0
// exclusive still starts at 3, because nothing is logged at 0. A pending-only walk from 0 gives 3
// and 6 and skips the base history 7, which is not pending. A pending-only walk from 6 exclusive
// is empty, because 9 is not pending.
TEST_F(ChangeLogQueriesTest, WalksOneCreatorInCountOrder) {
    struct Case {
        std::uint64_t from;
        bool inclusive;
        bool pendingOnly;
        std::vector<std::uint64_t> counts;
    };
    const Case cases[] = {
        {5, true, false, {5, 6, 7, 9}},
        {5, false, false, {6, 7, 9}},
        {0, false, false, {3, 5, 6, 7, 9}},
        {0, true, true, {3, 6}},
        {6, true, true, {6}},
        {6, false, true, {}},
        {9, false, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(walk("S", c.from, c.inclusive, c.pendingOnly), ElementsAreArray(c.counts))
            << "from " << c.from << (c.inclusive ? " inclusive" : "")
            << (c.pendingOnly ? " pending only" : "");
    }
    // T's walk yields only T's counts, and a creator with no rows yields an empty walk, not an
    // error.
    EXPECT_THAT(walk("T", 0, false, false), ElementsAre(4, 6));
    EXPECT_TRUE(walk("nobody", 0, true, false).empty());

    // A plain query hands out the full change, with its serialized data and its pending flag.
    auto first = log_.changeQuery("S", 3, true, false)->next();
    EXPECT_EQ(dataText(*first), "data of S3");
    EXPECT_TRUE(first->isPending());
}

// A query walked by the change sequencer while the engine writes the same rows (applying
// pending changes replaces them) must not hold a cursor over them between steps.
TEST_F(ChangeLogQueriesTest, QueryHoldsNoCursorBetweenSteps) {
    // Each step logs the change again with pending cleared. Because the row has the same creator
    // time, the insert replaces the row the walk just read.
    auto query = log_.changeQuery("S", 0, true, true);
    std::vector<std::uint64_t> seen;
    while (auto change = query->next()) {
        seen.push_back(change->creatorTime().count());
        // A statement still stepping would make SQLite refuse this.
        EXPECT_NO_THROW(log_.db().execute("vacuum"));
        // The replaced row is no longer pending, so the second walk at the end finds no pending
        // changes of S.
        change->setPending(false);
        log_.insertChange(*change);
    }
    // Rewriting row 3 in the middle of the walk does not end it or repeat a row: the walk still
    // goes on to 6.
    EXPECT_THAT(seen, ElementsAre(3, 6));
    EXPECT_TRUE(walk("S", 0, true, true).empty());

    // Each single lookup must also leave no statement stepping, which the vacuum after each call
    // checks.
    for (auto lookup : std::initializer_list<std::function<void()>>{
             [&] { log_.changeOfGlobalDataID(OV::Sync::DataChange, "S5"); },
             [&] { log_.nextChangeOfCreator("S", 0); },
             [&] { log_.previousChangeOfCreator("S", 100); },
             [&] { log_.vcOfNearestBHChangeBefore("S", 100); },
             [&] { log_.latestCreatorTimes(); },
         }) {
        lookup();
        EXPECT_NO_THROW(log_.db().execute("vacuum"));
    }
}

// Long walks are read in pieces; every change comes once and in order across them.
TEST_F(ChangeLogQueriesTest, LongWalksGoOnWhereTheyStopped) {
    // 1000 rows, so that a walk runs over more than one piece.
    constexpr std::uint64_t last = 1000;
    std::vector<std::uint64_t> all;
    std::vector<std::uint64_t> pending;
    // All 1000 inserts go into one savepoint.
    log_.inSavepoint("fill", [&] {
        for (std::uint64_t count = 1; count <= last; ++count) {
            Change change = dataChange("W", count, "W" + std::to_string(count));
            // Every third change is pending, so the expected pending walk is 3, 6, …, 999, which
            // is 333 counts.
            change.setPending(count % 3 == 0);
            log_.insertChange(change);
            all.push_back(count);
            if (change.isPending()) pending.push_back(count);
        }
    });
    // Only the first change is fetched here; the vacuum checks that a walk stopped inside its
    // first piece holds no cursor either.
    auto query = log_.changeQuery("W", 0, false, false);
    ASSERT_NE(query->next(), nullptr);
    EXPECT_NO_THROW(log_.db().execute("vacuum"));

    // From 1 inclusive and from 0 exclusive must both give every count from 1 to 1000 exactly
    // once, and from 1000 inclusive gives just 1000.
    EXPECT_THAT(walk("W", 1, true, false), ElementsAreArray(all));
    EXPECT_THAT(walk("W", 0, false, false), ElementsAreArray(all));
    EXPECT_THAT(walk("W", 0, false, true), ElementsAreArray(pending));
    EXPECT_THAT(walk("W", last, true, false), ElementsAre(last));
}

// The walk with clocks follows the base histories it passes instead of looking up each
// change's: every change must get exactly the clock the lookup gives, from wherever the walk
// starts, across batches, and when the pending-only walk hands out no base history.
TEST_F(ChangeLogQueriesTest, WalksWithClocksGiveEachChangeTheClockOfItsBaseHistory) {
    // Base histories sit at each multiple of 97 (97, 194, …, 679) and at 300 and 301, each with
    // the clock W count X count/7; for example, 97 has W 97 X 13. Data changes are pending when
    // their count is a multiple of 5 or lies between 257 and 299, so a pending-only walk from 256
    // meets a long run with no base history in it.
    constexpr std::uint64_t last = 700;
    log_.inSavepoint("fill", [&] {
        for (std::uint64_t count = 1; count <= last; ++count) {
            if (count % 97 == 0 || count == 300 || count == 301) {
                Change base = baseHistoryChange("W", count, {{"W", count}, {"X", count / 7}});
                // Only 301 is pending, so a pending-only walk skips the base history at 300. The
                // clocks of the changes after it must still come from that base history.
                base.setPending(count == 301);
                log_.insertChange(base);
                continue;
            }
            Change change = dataChange("W", count, "W" + std::to_string(count));
            change.setPending(count % 5 == 0 || (count > 256 && count < 300));
            // A change logged with its clock keeps it.
            if (count == 450) change.setVectorClock({{"W", 450}, {"Y", 3}});
            log_.insertChange(change);
        }
    });

    // Start points just before a base history, on it and just after it (96, 97, 98), at the start
    // of the pending run (256), on the base pair (300, 301) and at the end of the log.
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{96},
                                std::uint64_t{97}, std::uint64_t{98}, std::uint64_t{256},
                                std::uint64_t{300}, std::uint64_t{301}, last - 1, last}) {
        for (bool inclusive : {false, true}) {
            for (bool pendingOnly : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "from " << start << " inclusive " << inclusive
                                                  << " pending only " << pendingOnly);
                std::vector<std::uint64_t> counts;
                auto query = log_.changeQueryWithClocks("W", start, inclusive, pendingOnly);
                while (auto change = query->next()) {
                    const auto& time = change->creatorTime();
                    counts.push_back(time.count());
                    // The expected clock is the stored row's own clock when it has one (base
                    // histories and change 450). Otherwise it is the clock
                    // vectorClockOfCreatorTime rebuilds for that creator time.
                    const auto stored = log_.changeQuery("W", time.count(), true, false)->next();
                    const OV::VectorClock expected = stored->vc().isEmpty()
                                                         ? *log_.vectorClockOfCreatorTime(time)
                                                         : stored->vc();
                    EXPECT_EQ(OV::description(change->vc()), OV::description(expected))
                        << "change " << time.count();
                }
                // The walk with clocks must yield the same counts as the plain walk with the same
                // arguments.
                EXPECT_THAT(counts, ElementsAreArray(walk("W", start, inclusive, pendingOnly)));
            }
        }
    }
}

// Neighbours are strictly after or strictly before the count asked for, and base histories count
// as neighbours. For example, around 7 the next is 9 and the previous is 6; around 6 the next is
// the base history 7. Nothing lies before 3, and nothing lies after 9.
TEST_F(ChangeLogQueriesTest, FindsNeighboursOfACreatorTime) {
    struct Case {
        std::uint64_t count;
        std::optional<std::uint64_t> next;
        std::optional<std::uint64_t> previous;
    };
    const Case cases[] = {
        {7, 9, 6}, {6, 7, 5}, {0, 3, std::nullopt}, {9, std::nullopt, 7}, {3, 5, std::nullopt},
    };
    const auto countOf = [](const std::unique_ptr<Change>& change) {
        return change ? std::optional(change->creatorTime().count()) : std::nullopt;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countOf(log_.nextChangeOfCreator("S", c.count)), c.next) << c.count;
        EXPECT_EQ(countOf(log_.previousChangeOfCreator("S", c.count)), c.previous) << c.count;
    }
    // The neighbour after 6 is the base-history change itself, not the next data change.
    EXPECT_EQ(log_.nextChangeOfCreator("S", 6)->type(), OV::Sync::BaseHistoryChange);
    EXPECT_EQ(log_.nextChangeOfCreator("nobody", 0), nullptr);
}

TEST_F(ChangeLogQueriesTest, RebuildsClocksFromBaseHistory) {
    // The bound is strict, so the base history at 7 is not found before 7, but it is found before
    // 8.
    EXPECT_EQ(log_.vcOfNearestBHChangeBefore("S", 7), nullptr);
    EXPECT_EQ(OV::description(*log_.vcOfNearestBHChangeBefore("S", 8)), "S 7 T 2");

    OV::VectorClockComponent time;
    time.set("S", 9);
    // The clock of S 9 is the base clock S 7 T 2 with S raised to 9. S 6 has no base history
    // before it, so its clock holds only S 6. T has no base history at all, and S's base history
    // does not apply to T.
    EXPECT_EQ(OV::description(*log_.vectorClockOfCreatorTime(time)), "S 9 T 2");
    time.set("S", 6);
    EXPECT_EQ(OV::description(*log_.vectorClockOfCreatorTime(time)), "S 6");
    time.set("T", 6);
    EXPECT_EQ(OV::description(*log_.vectorClockOfCreatorTime(time)), "T 6");

    // A base-history change without a clock gives an empty base.
    log_.insertChange(baseHistoryChange("T", 10, {}));
    // A base history with an empty clock gives an empty clock rather than null, so callers can
    // tell an empty base from having no base history.
    ASSERT_NE(log_.vcOfNearestBHChangeBefore("T", 11), nullptr);
    EXPECT_TRUE(log_.vcOfNearestBHChangeBefore("T", 11)->isEmpty());
}

TEST_F(ChangeLogQueriesTest, ListsCreatorsAndTheirLatestCounts) {
    // Rows without a creator are skipped.
    log_.insertChange(
        Change(OV::Sync::DataChange, "", 0, {}, 0, "", "anonymous", false, false, nullptr));
    // A creator whose rows are all gone is no creator any more (its site keeps its number).
    log_.insertChange(baseHistoryChange("V", 1, {}));
    log_.removeBaseHistoryChange("V", 1);
    // The latest counts come from data changes and base histories alike: S's latest is the data
    // change 9, above its base history 7.
    EXPECT_EQ(log_.latestCreatorTimes()->components(),
              (OV::VectorClock::Components{{"S", 9}, {"T", 6}}));
    EXPECT_THAT(log_.allCreatorIDs(), ElementsAre("S", "T"));
}

TEST_F(ChangeLogQueriesTest, TranslatesBetweenLocalAndGlobalIDs) {
    log_.insertChange(dataChange("U", 1, "G-live", "L-live"));
    // This change is a tombstone that keeps its local ID, so a deletion still translates.
    log_.insertChange(dataChange("U", 2, "G-gone", "L-gone", 0, true));
    log_.insertChange(dataChange("U", 3, "G-unsaved"));

    EXPECT_EQ(log_.globalIDFromLocalDataID("L-live"), "G-live");
    // An unknown local ID answers an empty string, not an error.
    EXPECT_EQ(log_.globalIDFromLocalDataID("L-unknown"), "");

    struct Case {
        const char* globalID;
        const char* localID;
        bool tombstone;
    };
    const Case cases[] = {
        {"G-live", "L-live", false},
        {"G-gone", "L-gone", true},
        {"G-unsaved", "", false},
        // Not logged: the flag stays as the caller set it.
        {"G-unknown", "", true},
    };
    for (const auto& c : cases) {
        // The flag starts true, so a change found that is not a tombstone must clear it. An
        // unknown ID must leave it untouched.
        bool tombstone = true;
        EXPECT_EQ(log_.localIDFromGlobalDataID(c.globalID, tombstone), c.localID);
        EXPECT_EQ(tombstone, c.tombstone) << c.globalID;
    }
    EXPECT_EQ(log_.changeOfLocalDataID(OV::Sync::DataChange, "L-gone")->globalDataID(), "G-gone");
    // The lookup also matches the type, and only a data change holds this local ID.
    EXPECT_EQ(log_.changeOfLocalDataID(OV::Sync::BaseHistoryChange, "L-gone"), nullptr);
}

// A write looks up the entry of its local ID and that of its global ID with one read; each
// answer must be the entry of that ID alone, also when one entry holds both.
TEST_F(ChangeLogQueriesTest, FindsTheEntriesOfALocalAndAGlobalIDAtOnce) {
    // Four entries: two with both IDs, one with no local ID, and a tombstone with both.
    log_.insertChange(dataChange("U", 1, "G-one", "L-one"));
    log_.insertChange(dataChange("U", 2, "G-two", "L-two"));
    log_.insertChange(dataChange("U", 3, "G-unsaved"));
    log_.insertChange(dataChange("U", 4, "G-gone", "L-gone", 0, true));

    struct Case {
        const char* localID;
        const char* globalID;
        const char* ofLocal;  // the global ID of the entry found, "" for none
        const char* ofGlobal; // the local ID of the entry found, "-" for none
    };
    const Case cases[] = {
        {"L-one", "G-one", "G-one", "L-one"},
        {"L-one", "G-two", "G-one", "L-two"},
        {"L-one", "G-new", "G-one", "-"},
        {"L-new", "G-two", "", "L-two"},
        {"L-new", "G-unsaved", "", ""},
        {"L-gone", "G-gone", "G-gone", "L-gone"},
        {"L-new", "G-new", "", "-"},
        // Entries without a local ID are never the entry of an empty one.
        {"", "G-new", "", "-"},
        {"", "", "", "-"},
        // Nor are base histories, which have neither ID.
        {"", "S7", "", "-"},
    };
    for (const auto& c : cases) {
        // The two answers are separate pointers. Each one is null when no data change has that ID,
        // as in the case of L-one with G-new, where only the local entry is found. In the case of
        // L-new with G-unsaved, only the global entry is found, and its empty local ID reads as
        // "".
        const auto found = log_.dataChangesOfIDs(c.localID, c.globalID);
        EXPECT_EQ(found.ofLocalID ? found.ofLocalID->globalDataID() : "", c.ofLocal)
            << c.localID << " " << c.globalID;
        EXPECT_EQ(found.ofGlobalID ? found.ofGlobalID->localDataID() : "-", c.ofGlobal)
            << c.localID << " " << c.globalID;
        // The entry found for the global ID must hold that global ID and must not be the entry
        // found for the local ID.
        if (found.ofGlobalID) {
            EXPECT_EQ(found.ofGlobalID->globalDataID(), c.globalID);
        }
    }
    // The entry found is the full change, with its tombstone flag and creator time U 4.
    const auto gone = log_.dataChangesOfIDs("L-gone", "G-gone");
    EXPECT_TRUE(gone.ofLocalID->isTombstone());
    EXPECT_EQ(gone.ofLocalID->creatorTime().count(), 4u);
    EXPECT_EQ(gone.ofLocalID->creatorTime().componentID(), "U");
}

TEST_F(ChangeLogQueriesTest, FailuresCarryThePath) {
    // One past maxCount, which the messages print as 9223372036854775808.
    const std::uint64_t tooLarge = OV::VectorClock::maxCount + 1;
    // The base history at 7 gets clock text that does not parse, written through a separate
    // connection behind the log.
    rawExecute("update Changes set vc = 'S x' where creatorCount = 7");
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Invalid creatorCount 9223372036854775808",
         [&] { log_.nextChangeOfCreator("S", tooLarge); }},
        {"Invalid creatorCount 9223372036854775808",
         [&] { log_.changeQuery("S", tooLarge, false, false); }},
        {"Invalid vector clock text 'S x'", [&] { log_.vcOfNearestBHChangeBefore("S", 8); }},
        {"Invalid vector clock text 'S x'", [&] { walk("S", 6, false, false); }},
    };
    // Each call must throw an OV::Error whose message first names the log's path and then holds
    // the cause.
    for (const auto& [message, run] : cases) {
        try {
            run();
            ADD_FAILURE() << "no failure for " << message;
        } catch (const OV::Error& error) {
            EXPECT_THAT(error.message(), StartsWith("Error with change log at '" + path_ + "': "));
            EXPECT_THAT(error.message(), HasSubstr(message));
        }
    }
}

} // namespace
