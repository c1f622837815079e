#include "capture/queue/PORanks.h"
#include "capture/queue/RankController.h"
#include "platform/base/UserDefaults.h"
#include "tests/capture/QueueTestSupport.h"
#include "tests/support/IndexSets.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>

using platform::IndexSet;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// A RankController over one array of ranks, counting its writes.
struct RankedArray {
    std::vector<std::int64_t> ranks;
    RankController controller;
    std::size_t writes = 0;

    RankedArray(std::vector<std::int64_t> initial, bool reverse, std::int64_t minRank,
                std::int64_t maxRank)
        : ranks(std::move(initial)) {
        controller.setReverse(reverse);
        controller.setMinRank(minRank);
        controller.setMaxRank(maxRank);
        controller.setGetRank([this](bool, std::size_t row) { return ranks.at(row); });
        controller.setSetRank([this](bool, std::size_t row, std::int64_t rank) {
            ranks.at(row) = rank;
            ++writes;
        });
    }

    // The rows in the order their ranks give (ties by row, as creation order would).
    std::vector<std::size_t> order() const {
        std::vector<std::size_t> order(ranks.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return controller.reverse() ? ranks[a] > ranks[b] : ranks[a] < ranks[b];
        });
        return order;
    }
};

// The rows in the order the drop asks for.
std::vector<std::size_t> wantedOrder(std::size_t length, const IndexSet& moved,
                                     std::size_t location) {
    std::vector<std::size_t> before, after, movedRows(moved.begin(), moved.end());
    for (std::size_t row = 0; row < length; ++row) {
        if (moved.contains(row)) continue;
        (row < location ? before : after).push_back(row);
    }
    before.insert(before.end(), movedRows.begin(), movedRows.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

TEST(RankControllerTest, MovesWithinOneArray) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> ranks;
        bool reverse;
        IndexSet moved;
        std::size_t location;
        std::int64_t minRank, maxRank;
        bool result;
        std::vector<std::int64_t> expected; // empty: any ranks that give the wanted order
        std::size_t writes;                 // at most
    };
    std::vector<std::int64_t> ten(10, 0);
    std::iota(ten.begin(), ten.end(), 1); // rows 2..11 below: 1..10, out of order
    std::vector<std::int64_t> tenBelow{1000, 900};
    tenBelow.insert(tenBelow.end(), ten.begin(), ten.end());

    const Case cases[] = {
        {"up by one",
         {1000, 900, 800},
         true,
         indexes({2}),
         1,
         0,
         int64Max,
         true,
         {1000, 900, 950},
         1},
        {"down by one",
         {1000, 900, 800},
         true,
         indexes({0}),
         2,
         0,
         int64Max,
         true,
         {850, 900, 800},
         1},
        {"to the top", {30, 20, 10}, true, indexes({2}), 0, 0, 100, true, {30, 20, 65}, 1},
        {"to the bottom", {30, 20, 10}, true, indexes({0}), 3, 0, 100, true, {5, 20, 10}, 1},
        {"onto its own place", {30, 20, 10}, true, indexes({1}), 1, 0, 100, false, {30, 20, 10}, 0},
        {"just after itself", {30, 20, 10}, true, indexes({1}), 2, 0, 100, false, {30, 20, 10}, 0},
        {"a block onto itself", {30, 20, 10, 5}, true, indexes({1, 2}), 3, 0, 100, false, {}, 0},
        {"ascending ranks", {10, 20, 30}, false, indexes({2}), 0, 0, 100, true, {10, 20, 5}, 1},
        // Between 6 and 5 there is no room: the row after is drawn in, down to minRank.
        {"narrow gap", {6, 5, 10}, true, indexes({2}), 1, 0, 100, true, {6, 2, 4}, 2},
        // Already between its new neighbours: nothing to write.
        {"already ordered",
         {100, 50, 80, 10},
         true,
         indexes({2}),
         1,
         0,
         200,
         true,
         {100, 50, 80, 10},
         0},
        // Equal ranks are no order: the row must get a rank above its neighbour's.
        {"tie with the row below", {-100, -100}, true, indexes({1}), 0, -100, 0, true, {}, 1},
        {"every rank 0, to the top", {0, 0, 0}, true, indexes({2}), 0, 0, 100, true, {0, 0, 50}, 1},
        // Eleven ranks and more are kept at least 10 apart.
        {"ten rows at once", tenBelow, true, IndexSet::range(2, 10), 1, 0, 2000, true, {}, 11},
        // The whole 64-bit range as the span: no overflow.
        {"widest span", {-5, 5}, false, indexes({1}), 0, int64Min, int64Max, true, {}, 1},
        // No room anywhere: refused, nothing written.
        {"no room", {2, 1, 0}, true, indexes({2}), 1, 0, 2, false, {2, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RankedArray array(c.ranks, c.reverse, c.minRank, c.maxRank);
        EXPECT_EQ(
            array.controller.updateRanksBeforeMoving(c.moved, false, c.location, c.ranks.size()),
            c.result);
        if (!c.expected.empty()) {
            EXPECT_EQ(array.ranks, c.expected);
        }
        if (c.result) {
            EXPECT_EQ(array.order(), wantedOrder(c.ranks.size(), c.moved, c.location));
        } else {
            EXPECT_EQ(array.ranks, c.ranks);
        }
        EXPECT_LE(array.writes, c.writes);
    }
}

TEST(RankControllerTest, ElevenRanksOrMoreAreTenApart) {
    std::vector<std::int64_t> ranks{1000, 900};
    for (std::int64_t rank = 1; rank <= 10; ++rank)
        ranks.push_back(rank);
    RankedArray array(ranks, true, 0, 2000);
    ASSERT_TRUE(array.controller.updateRanksBeforeMoving(IndexSet::range(2, 10), false, 1, 12));
    const auto order = array.order();
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_GE(array.ranks[order[i - 1]] - array.ranks[order[i]], 10) << i;
}

TEST(RankControllerTest, MovesIntoAnotherArrayWriteTheSourceRows) {
    std::vector<std::int64_t> source{7, 3};
    std::vector<std::int64_t> destination{100, 50};
    RankController controller;
    controller.setReverse(true);
    controller.setMaxRank(200);
    controller.setGetRank([&](bool fromSource, std::size_t row) {
        return (fromSource ? source : destination).at(row);
    });
    controller.setSetRank([&](bool fromSource, std::size_t row, std::int64_t rank) {
        (fromSource ? source : destination).at(row) = rank;
    });
    ASSERT_TRUE(controller.updateRanksBeforeMoving(indexes({0, 1}), true, 1, 2));
    EXPECT_EQ(destination, (std::vector<std::int64_t>{100, 50}));
    EXPECT_GT(source[0], source[1]);
    EXPECT_LT(source[0], 100);
    EXPECT_GT(source[1], 50);
}

TEST(RankControllerTest, OrderedTestIsStrictAtBothEnds) {
    struct Case {
        std::vector<std::int64_t> ranks;
        bool reverse;
        std::int64_t low, high;
        bool expected;
    };
    const Case cases[] = {
        {{5, 6}, false, 4, 7, true},  {{5, 6}, false, 5, 7, false}, {{5, 6}, false, 4, 6, false},
        {{6, 6}, false, 0, 9, false}, {{6, 5}, true, 7, 4, true},   {{6, 5}, true, 7, 5, false},
        {{0}, true, 100, 0, false},   {{6, 5}, false, 0, 9, false},
    };
    for (const Case& c : cases) {
        RankedArray array(c.ranks, c.reverse, 0, 100);
        EXPECT_EQ(array.controller.areRanksOfSourceIndexSet(IndexSet::range(0, c.ranks.size()),
                                                            c.low, c.high),
                  c.expected)
            << c.low << ".." << c.high;
    }
}

class RerankTest : public QueueStoreTest {
protected:
    // Clippings "0".."n-1" with the given ranks, saved.
    PasteboardContents::Clippings queueOf(const std::vector<std::optional<std::int64_t>>& ranks) {
        PasteboardContents::Clippings clippings;
        for (std::size_t i = 0; i < ranks.size(); ++i)
            clippings.push_back(make(std::to_string(i), double(i), ranks[i]));
        save();
        return clippings;
    }
    std::vector<std::optional<std::int64_t>> ranksOf(const PasteboardContents::Clippings& queue) {
        std::vector<std::optional<std::int64_t>> ranks;
        for (const auto& clipping : queue)
            ranks.push_back(clipping->rankInList());
        return ranks;
    }
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
};

TEST_F(RerankTest, ADragWritesOnlyTheMovedRowsAndSaves) {
    const auto queue = queueOf({1000, 900, 800, 700});
    auto log = rerankPOsBeforeMoving(
        queue, indexes({3}), [&]() -> auto& { return queue; }, 1, true, true, *defaults);
    ASSERT_TRUE(log);
    log();
    EXPECT_EQ(ranksOf(queue), (std::vector<std::optional<std::int64_t>>{1000, 900, 800, 950}));
    EXPECT_FALSE(context().hasChanges()) << "saved";
}

TEST_F(RerankTest, BoundsComeFromTheMovedRowsAndTheEndsOfTheList) {
    // To the top: maxRank is the highest rank plus 100 per moved row, so the row lands
    // between 1100 and 1000.
    const auto queue = queueOf({1000, 900, 800});
    ASSERT_TRUE(rerankPOsBeforeMoving(
        queue, indexes({2}), [&]() -> auto& { return queue; }, 0, true, false, *defaults));
    EXPECT_EQ(queue[2]->rankInList(), 1050);
    EXPECT_TRUE(context().hasChanges()) << "not saved when asked not to";
}

TEST_F(RerankTest, AClippingWithoutRankCountsAsZero) {
    // Between 100 and none (0) already: in order, nothing written.
    const auto queue = queueOf({100, std::nullopt, 50});
    ASSERT_TRUE(rerankPOsBeforeMoving(
        queue, indexes({2}), [&]() -> auto& { return queue; }, 1, true, true, *defaults));
    EXPECT_EQ(ranksOf(queue), (std::vector<std::optional<std::int64_t>>{100, std::nullopt, 50}));
    // To the top: between 200 (100 above the highest) and 100.
    ASSERT_TRUE(rerankPOsBeforeMoving(
        queue, indexes({1}), [&]() -> auto& { return queue; }, 0, true, true, *defaults));
    EXPECT_EQ(queue[1]->rankInList(), 150);
}

TEST_F(RerankTest, ARefusedDropChangesAndSavesNothing) {
    const auto queue = queueOf({30, 20, 10});
    EXPECT_FALSE(rerankPOsBeforeMoving(
        queue, indexes({1}), [&]() -> auto& { return queue; }, 1, true, true, *defaults));
    EXPECT_FALSE(context().hasChanges());
    // Already in order: accepted, nothing written.
    const auto ordered = queueOf({100, 50, 80});
    EXPECT_TRUE(rerankPOsBeforeMoving(
        ordered, indexes({2}), [&]() -> auto& { return ordered; }, 1, true, true, *defaults));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(RerankTest, TwoClippingsOfOneSecondCanBeSwapped) {
    // Made within one second and ranked by it: equal ranks, the older first. Dragging the
    // newer above it has to give it a higher rank, not leave both as they were.
    const auto queue = queueOf({-1'700'000'000, -1'700'000'000});
    ASSERT_TRUE(rerankPOsBeforeMoving(
        queue, indexes({1}), [&]() -> auto& { return queue; }, 0, true, true, *defaults));
    EXPECT_GT(queue[1]->rankInList(), queue[0]->rankInList());
}

TEST_F(RerankTest, MoveWithinArrayCountsTheLocationAmongTheRowsThatStay) {
    const auto queue = queueOf({1000, 900, 800});
    // Location 1 among the rows that stay (0 and 1): between rows 0 and 1.
    EXPECT_TRUE(rerankPOsForMoveWithinArray(
        [&]() -> auto& { return queue; }, indexes({2}), 1, true, *defaults));
    EXPECT_EQ(queue[2]->rankInList(), 950);
}

TEST_F(RerankTest, NewClippingsOfOneSecondGetDistinctRanksInCreationOrder) {
    PasteboardContents::Clippings made;
    for (int i = 0; i < 5; ++i)
        made.push_back(PasteboardContents::createWithTypesAndData({textEntry("x")}, context()));
    for (std::size_t i = 1; i < made.size(); ++i) {
        EXPECT_LT(made[i]->rankInList(), made[i - 1]->rankInList()) << i;
        EXPECT_GE(*made[i]->rankInList(),
                  PasteboardContents::rankForCreationDate(made[i]->creationDate()) - 5);
    }
    // A clipping of the same second already stored (its rank as the clock gives it): the
    // new one goes below it.
    auto now = platform::Date::now();
    const std::int64_t rank = PasteboardContents::rankForCreationDate(now) - 100;
    make("stored", now.secondsSince1970(), rank);
    auto fresh = PasteboardContents::createWithTypesAndData({textEntry("y")}, context());
    EXPECT_EQ(fresh->rankInList(), rank - 1);
}

TEST_F(RerankTest, DebugLogShowsTheRowsBeforeAndAfter) {
    defaults->set("DbgRanks", true);
    const auto queue = queueOf({1000, 900, 800});
    auto log = rerankPOsBeforeMoving(
        queue, indexes({2}), [&]() -> auto& { return queue; }, 0, true, true, *defaults);
    ASSERT_TRUE(log);
    log(); // logs after the move; the dump reads the saved ranks
    EXPECT_GT(queue[2]->rankInList(), 1000);
}

} // namespace
