/*
 * Tests vector clocks: comparison, where a missing site counts as zero; merging, which keeps the
 * larger count for each site; and advance, which only moves counts forward. It also covers the
 * stored and log text forms, the parser's refusal of malformed or overflowing counts, the
 * single-site component, and the SQLite table, whose stored counts only grow and which refuses
 * counts above maxCount.
 */
#include "sync/VectorClock.h"

#include "foundation/data/SQLite.h"
#include "foundation/runtime/Error.h"
#include "sync/VectorClockComponent.h"
#include "sync/VectorClockSQLiteTable.h"
#include "tests/support/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using OV::VectorClock;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each case expects at most one predicate to hold; Concurrent expects none of them.
enum class Order { Equal, Before, After, Concurrent };

struct Comparison {
    VectorClock a;
    VectorClock b;
    Order order;
};

TEST(VectorClockTest, ComparesClocks) {
    const Comparison cases[] = {
        {{}, {}, Order::Equal},
        {{{"A", 1}, {"B", 0}}, {{"A", 1}}, Order::Equal},
        {{}, {{"A", 0}}, Order::Equal},
        {{{"A", 1}}, {{"A", 1}, {"B", 1}}, Order::Before},
        {{}, {{"A", 1}}, Order::Before},
        {{{"A", 1}, {"B", 2}}, {{"A", 2}, {"B", 2}}, Order::Before},
        {{{"B", 3}}, {{"A", 1}, {"B", 3}, {"C", 0}}, Order::Before},
        {{{"A", 2}}, {{"A", 1}}, Order::After},
        {{{"A", 2}}, {{"B", 1}}, Order::Concurrent},
        {{{"A", 2}, {"B", 1}}, {{"A", 1}, {"B", 2}}, Order::Concurrent},
    };
    // Every case is checked in both directions, so a Before case also proves happenedBefore(b, a)
    // false and isEqual false. {A 1, B 0} equals {A 1} because a zero count reads the same as an
    // absent site.
    for (const auto& c : cases) {
        SCOPED_TRACE(debugDescription(c.a) + " vs " + debugDescription(c.b));
        EXPECT_EQ(OV::happenedBefore(c.a, c.b), c.order == Order::Before);
        EXPECT_EQ(OV::happenedBefore(c.b, c.a), c.order == Order::After);
        EXPECT_EQ(OV::isEqual(c.a, c.b), c.order == Order::Equal);
        EXPECT_EQ(OV::isEqual(c.b, c.a), c.order == Order::Equal);
    }
}

TEST(VectorClockTest, MergesAndAdvances) {
    struct Merge {
        VectorClock a;
        VectorClock b;
        VectorClock merged;
    };
    const Merge merges[] = {
        {{{"A", 5}}, {{"A", 9}, {"C", 1}}, {{"A", 9}, {"C", 1}}},
        {{{"A", 9}}, {{"A", 5}}, {{"A", 9}}},
        {{{"A", 1}}, {{"B", 0}}, {{"A", 1}}},
        {{}, {}, {}},
    };
    // The case is copied because merge changes its first clock and the array is const. {A 5}
    // merged with {A 9, C 1} keeps A 9 and gains C 1.
    for (auto m : merges) {
        OV::merge(m.a, m.b);
        EXPECT_EQ(m.a.components(), m.merged.components()) << debugDescription(m.b);
    }

    VectorClock clock{{"A", 3}};
    // Advance returns true only when the count rises: 3 to 4 is true, then 4 again and 2 are
    // false, and a count never moves back.
    EXPECT_TRUE(OV::advance(clock, "A", 4));
    EXPECT_FALSE(OV::advance(clock, "A", 4));
    EXPECT_FALSE(OV::advance(clock, "A", 2));
    // Advancing Z to 0 returns false, yet Z is added with count 0, as the components check below
    // shows.
    EXPECT_FALSE(OV::advance(clock, "Z", 0));
    EXPECT_EQ(clock.components(), (VectorClock::Components{{"A", 4}, {"Z", 0}}));

    OV::VectorClockComponent time;
    time.set("B", 6);
    EXPECT_TRUE(OV::mergeComponent(clock, time));
    // The stored description lists sites sorted by ID, so B lands between A and Z.
    EXPECT_EQ(OV::description(clock), "A 4 B 6 Z 0");
}

TEST(VectorClockTest, WritesAndReadsTextForms) {
    struct Form {
        VectorClock clock;
        const char* stored;
        const char* log;
    };
    // Sites are sorted by byte order, so uppercase comes before lowercase: "A" < "AB" < "a".
    // maxCount prints as 9223372036854775807, the largest 64-bit signed value.
    const Form forms[] = {
        {{}, "", "[]"},
        {{{"B", 2}, {"A", 10}}, "A 10 B 2", "[A:10,B:2]"},
        {{{"AB", 1}, {"A", 3}, {"a", 4}}, "A 3 AB 1 a 4", "[A:3,AB:1,a:4]"},
        {{{"S", VectorClock::maxCount}}, "S 9223372036854775807", "[S:9223372036854775807]"},
    };
    for (const auto& f : forms) {
        EXPECT_EQ(OV::description(f.clock), f.stored);
        EXPECT_EQ(OV::debugDescription(f.clock), f.log);
        EXPECT_EQ(VectorClock::fromString(f.stored)->components(), f.clock.components());
    }

    struct Reading {
        const char* text;
        VectorClock clock;
    };
    // The parser is lenient at the end: it drops a final ID with no count, accepts a trailing
    // space and reads a lone space as empty. A repeated ID ends with its later count, 7.
    const Reading readings[] = {
        {"x 5 y", {{"x", 5}}},
        {"x 5 x 7", {{"x", 7}}},
        {"x 5 ", {{"x", 5}}},
        {" ", {}},
    };
    for (const auto& r : readings) {
        EXPECT_EQ(VectorClock::fromString(r.text)->components(), r.clock.components()) << r.text;
    }
}

// Clock texts come from other machines: a bad one must end as an OV::Error that the sync
// round reports, not as a standard-library exception nobody catches, and a count SQLite
// can't hold must not get into a clock at all.
TEST(VectorClockTest, RefusesMalformedAndOverflowingTexts) {
    struct Bad {
        const char* text;
        const char* complaint;
    };
    // A doubled space leaves an empty token, so in "A 3  B 4" the token read as a count is "B".
    // Signs are refused, and 9223372036854775808, one above maxCount, is already too large.
    const Bad cases[] = {
        {"A x", "'x' is not a count"},
        {"A 3  B 4", "'B' is not a count"},
        {"A  ", "'' is not a count"},
        {"A 12abc", "'12abc' is not a count"},
        {"A -1", "'-1' is not a count"},
        {"A +1", "'+1' is not a count"},
        {"A 9223372036854775808", "count 9223372036854775808 is too large"},
        {"A 18446744073709551615", "count 18446744073709551615 is too large"},
        {"A 99999999999999999999999", "count 99999999999999999999999 is too large"},
    };
    for (const auto& c : cases) {
        try {
            VectorClock::fromString(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const OV::Error& error) {
            EXPECT_THAT(error.message(),
                        StartsWith("Invalid vector clock text '" + std::string(c.text) + "': "));
            EXPECT_THAT(error.message(), HasSubstr(c.complaint));
        }
    }
}

// A component holds one site: a second set replaces the first, so after A 3 and then S 7 only S 7
// remains. An empty component happened before a non-empty one, while components of different sites
// are neither before nor after each other.
TEST(VectorClockComponentTest, HoldsOneSiteAndCompares) {
    OV::VectorClockComponent empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.componentID(), "");
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.debugDescription(), "<:0>");

    OV::VectorClockComponent a;
    a.set("A", 3);
    a.set("S", 7);
    EXPECT_EQ(a.componentID(), "S");
    EXPECT_EQ(a.count(), 7u);
    EXPECT_EQ(a.vectorClock().components().size(), 1u);
    EXPECT_EQ(a.debugDescription(), "<S:7>");

    OV::VectorClockComponent later;
    later.set("S", 9);
    OV::VectorClockComponent other;
    other.set("T", 1);
    EXPECT_TRUE(a.happenedBefore(later));
    EXPECT_TRUE(later.happenedAfter(a));
    EXPECT_FALSE(a.happenedAfter(later));
    EXPECT_FALSE(a.happenedBefore(other));
    EXPECT_FALSE(a.happenedAfter(other));
    EXPECT_TRUE(empty.happenedBefore(a));
    EXPECT_FALSE(a.isEqual(later));
    later.set("S", 7);
    EXPECT_TRUE(a.isEqual(later));
}

// Each test gets a new database file in a scratch folder of its own.
class VectorClockSQLiteTableTest : public ::testing::Test {
protected:
    ScratchFolder folder_;
    std::unique_ptr<OV::SQLite> db_ = OV::SQLite::open(folder_ / "clocks.db", false);
};

// Merges keep the larger count per site within each clock ID: {A 9} and then {A 5, C 1} store {A
// 9, C 1}, while clock 2 is kept separately.
TEST_F(VectorClockSQLiteTableTest, StoredCountsOnlyGrow) {
    OV::VectorClockSQLiteTable table(*db_);
    EXPECT_TRUE(table.vectorClock(1)->isEmpty());

    table.mergeVectorClock({{"A", 9}}, 1);
    table.mergeVectorClock({{"A", 5}, {"C", 1}}, 1);
    table.mergeVectorClock({{"A", 2}}, 2);
    EXPECT_EQ(table.vectorClock(1)->components(), (VectorClock::Components{{"A", 9}, {"C", 1}}));
    EXPECT_EQ(table.vectorClock(2)->components(), (VectorClock::Components{{"A", 2}}));

    // A second table over the same file finds what the first stored.
    OV::VectorClockSQLiteTable again(*db_);
    EXPECT_EQ(again.vectorClock(1)->components(), (VectorClock::Components{{"A", 9}, {"C", 1}}));
}

TEST_F(VectorClockSQLiteTableTest, RefusesCountsSQLiteCantHold) {
    OV::VectorClockSQLiteTable table(*db_);
    // maxCount + 1 is 2^63, the first count a signed 64-bit SQLite integer cannot hold. A is
    // merged before the failure, and C, which comes after, never is.
    VectorClock clock{{"A", 4}, {"B", VectorClock::maxCount + 1}, {"C", 6}};
    try {
        table.mergeVectorClock(clock, 1);
        ADD_FAILURE() << "merged a wrapped count";
    } catch (const OV::Error& error) {
        EXPECT_THAT(error.message(),
                    StartsWith("Can't merge vector clock " + OV::debugDescription(clock) +
                               " to the one with ID 1 in database: Invalid componentCount "
                               "9223372036854775808"));
    }
    // Entries before the failing one stay: the caller's transaction decides about them.
    EXPECT_EQ(table.vectorClock(1)->components(), (VectorClock::Components{{"A", 4}}));
}

} // namespace
