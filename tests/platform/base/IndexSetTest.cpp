/*
 * Tests IndexSet, a set of size_t indexes kept as runs that adding merges and removing splits or
 * trims. Sets are built with range, add, addRange or the setOf helper and compared in two ways.
 * members lists them from begin to end, and equality with a set built one index at a time also
 * catches runs left unmerged. NotFound is the answer when a search finds nothing and is never
 * stored. The random test replays adds, removes and shifts on a std::set model and checks members,
 * equality, count and both neighbour searches after every step.
 */
#include "platform/base/IndexSet.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

namespace {

using platform::IndexSet;
using platform::NotFound;
using Members = std::vector<std::size_t>;

// Lists the members in iteration order, which every expectation takes to be ascending.
Members members(const IndexSet& set) {
    return Members(set.begin(), set.end());
}

// Adds indexes one at a time, so the result's runs come only from the set's own merging.
IndexSet setOf(const Members& indexes) {
    IndexSet set;
    for (std::size_t index : indexes)
        set.add(index);
    return set;
}

TEST(IndexSet, AddingMergesTouchingAndOverlappingRanges) {
    IndexSet set = IndexSet::range(10, 3); // 10-12
    set.addRange(13, 2);                   // touches on the right
    set.addRange(8, 2);                    // touches on the left
    // 8-9, 10-12 and 13-14 touch end to end and form one run of 7, from 8 through 14.
    EXPECT_EQ(set, IndexSet::range(8, 7));

    set.addRange(20, 1);
    set.addRange(30, 5);
    // 11 for 20 covers 11-30. Joined with 8-14, 20 and 30-34 this gives 8 through 34, which is 27
    // indexes.
    set.addRange(11, 20); // bridges all three runs
    EXPECT_EQ(set, IndexSet::range(8, 27));
    EXPECT_EQ(set.count(), 27u);

    set.addRange(9, 3); // inside: nothing changes
    // A zero length adds nothing.
    set.addRange(5, 0);
    EXPECT_EQ(set, IndexSet::range(8, 27));
}

TEST(IndexSet, RemovingSplitsAndTrimsRuns) {
    IndexSet set = IndexSet::range(0, 10);
    set.removeRange(3, 2);
    EXPECT_EQ(members(set), (Members{0, 1, 2, 5, 6, 7, 8, 9}));
    set.add(20);
    // 1 for 18 covers 1-18. It keeps only 0 of the run 0-2, removes all of 5-9 and leaves 20
    // outside.
    set.removeRange(1, 18); // trims the first run, drops the second
    EXPECT_EQ(members(set), (Members{0, 20}));
    set.remove(7); // absent
    set.remove(20);
    set.remove(0);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set, IndexSet());
}

TEST(IndexSet, Searches) {
    const IndexSet set = setOf({2, 3, 4, 9});
    struct Case {
        std::size_t index;
        bool contains;
        std::size_t greater;
        std::size_t less;
    };
    // greater and less are the nearest members strictly above and below the probe, or NotFound
    // when there is none. Probing with NotFound itself still finds 9 below.
    const Case cases[] = {
        {0, false, 2, NotFound},  {1, false, 2, NotFound},
        {2, true, 3, NotFound},   {4, true, 9, 3},
        {5, false, 9, 4},         {9, true, NotFound, 4},
        {10, false, NotFound, 9}, {NotFound, false, NotFound, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.contains(c.index), c.contains) << c.index;
        EXPECT_EQ(set.indexGreaterThan(c.index), c.greater) << c.index;
        EXPECT_EQ(set.indexLessThan(c.index), c.less) << c.index;
    }
    EXPECT_EQ(set.first(), 2u);
    EXPECT_EQ(set.last(), 9u);
    EXPECT_EQ(set.count(), 4u);

    const IndexSet none;
    EXPECT_EQ(none.first(), NotFound);
    EXPECT_EQ(none.last(), NotFound);
    EXPECT_EQ(none.indexGreaterThan(0), NotFound);
    EXPECT_EQ(none.indexLessThan(5), NotFound);
    EXPECT_EQ(none.begin(), none.end());
}

TEST(IndexSet, NotFoundIsNeverAMember) {
    // Constructing from NotFound gives an empty set, not a set holding it.
    IndexSet set(NotFound);
    EXPECT_TRUE(set.empty());
    // The range would run past NotFound, so only NotFound-2 and NotFound-1 are kept.
    set.addRange(NotFound - 2, 10);
    EXPECT_EQ(members(set), (Members{NotFound - 2, NotFound - 1}));
    EXPECT_EQ(set.last(), NotFound - 1);
    EXPECT_EQ(set.indexGreaterThan(NotFound - 1), NotFound);
    // Removal past the top of the index space is clipped the same way and leaves NotFound-2.
    set.removeRange(NotFound - 1, 10);
    EXPECT_EQ(members(set), (Members{NotFound - 2}));
}

TEST(IndexSet, ShiftsLikeAListThatGainedOrLostElements) {
    struct Case {
        Members before;
        std::size_t index;
        std::ptrdiff_t delta;
        Members after;
    };
    // Every member at or after index moves by delta, and a result below 0 or at NotFound is
    // dropped. A negative delta also drops the members in the gap from index+delta up to index.
    // For example, {0,1,5,6} shifted at 2 by -4 loses 0 and 1 in the gap and moves 5 and 6 to 1
    // and 2.
    const Case cases[] = {
        {{1, 2, 3, 7}, 2, 3, {1, 5, 6, 10}}, // a run split by the insertion point
        {{1, 2, 3, 7}, 0, 1, {2, 3, 4, 8}},
        {{1, 2, 3, 7}, 8, 4, {1, 2, 3, 7}}, // nothing at or after the index
        {{1, 2, 3, 7}, 3, 0, {1, 2, 3, 7}},
        {{0, 1, 2, 3, 4, 7}, 3, -2, {0, 1, 2, 5}}, // 1 and 2 removed; 3 joins 0's run
        {{0, 1, 5, 6}, 2, -4, {1, 2}},             // the gap is cut short at 0
        {{2, 3, 5}, 2, -4, {1}},                   // 2 and 3 would fall below 0
        {{4, 5}, 4, -1, {3, 4}},
        {{NotFound - 3, NotFound - 2}, 0, 2, {NotFound - 1}},
        {{3}, NotFound - 1, -2, {3}},
    };
    for (const Case& c : cases) {
        IndexSet set = setOf(c.before);
        set.shiftIndexesStartingAt(c.index, c.delta);
        EXPECT_EQ(members(set), c.after) << "at " << c.index << " by " << c.delta;
        EXPECT_EQ(set, setOf(c.after)) << "runs not merged, at " << c.index << " by " << c.delta;
    }
}

// Random edits checked against a plain std::set, with the merged form checked through
// equality with a set built one index at a time.
TEST(IndexSet, AgreesWithAPlainSetUnderRandomEdits) {
    std::mt19937 random(20240611);
    // Returns a uniform value in 0..n-1. n must be positive, which every call here satisfies.
    auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    IndexSet set;
    std::set<std::size_t> model;
    for (int step = 0; step < 3000; ++step) {
        // Add and remove edits stay within 0..54, so ranges often overlap, touch and split
        // existing runs.
        std::size_t location = below(48);
        std::size_t length = below(8);
        switch (below(3)) {
        case 0:
            set.addRange(location, length);
            for (std::size_t i = location; i < location + length; ++i)
                model.insert(i);
            break;
        case 1:
            set.removeRange(location, length);
            for (std::size_t i = location; i < location + length; ++i)
                model.erase(i);
            break;
        default: {
            // A delta from -4 to 4, including 0.
            auto delta = static_cast<std::ptrdiff_t>(below(9)) - 4;
            set.shiftIndexesStartingAt(location, delta);
            std::set<std::size_t> shifted;
            for (std::size_t i : model) {
                auto moved = static_cast<std::ptrdiff_t>(i) + delta;
                // Models the gap rule: with a negative delta, members from location+delta up to
                // location are dropped. Members at or after location move and are dropped if they
                // would fall below 0.
                bool inGap = delta < 0 && i < location &&
                             std::ptrdiff_t(i) >= std::ptrdiff_t(location) + delta;
                if (i < location && !inGap) shifted.insert(i);
                if (i >= location && moved >= 0) shifted.insert(std::size_t(moved));
            }
            model = shifted;
        }
        }
        ASSERT_EQ(members(set), Members(model.begin(), model.end())) << "step " << step;
        // Adding in descending order also checks that a run extended downward merges correctly.
        ASSERT_EQ(set, setOf(Members(model.rbegin(), model.rend()))) << "step " << step;
        ASSERT_EQ(set.count(), model.size());
        std::size_t probe = below(60);
        // upper_bound gives the first member above probe, and lower_bound's predecessor the last
        // member below it. Both exclude probe itself, as indexGreaterThan and indexLessThan do.
        auto above = model.upper_bound(probe);
        ASSERT_EQ(set.indexGreaterThan(probe), above == model.end() ? NotFound : *above);
        auto under = model.lower_bound(probe);
        ASSERT_EQ(set.indexLessThan(probe), under == model.begin() ? NotFound : *std::prev(under));
    }
}

} // namespace
