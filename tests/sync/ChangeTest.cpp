/*
 * Checks how sync changes build, describe and size themselves and how they reject counts of 2^63
 * or more, then checks that sync errors keep their kind when cloned and that the memory tracker
 * keeps its peak. Each test builds its values directly, so the tests share no state and may run in
 * any order.
 */
#include "sync/Change.h"

#include "foundation/data/ByteBuffer.h"
#include "foundation/runtime/Error.h"
#include "sync/SyncErrors.h"
#include "sync/SyncMemTracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using OV::Sync::Change;
using ::testing::HasSubstr;

// Only the length matters: each byte is 7, and dataSize() and the "(N bytes)" part of a
// description read that length back.
std::shared_ptr<OV::Bytes> bytesOfLength(std::size_t length) {
    return std::make_shared<OV::ByteBuffer>(std::vector<std::uint8_t>(length, 7).data(), length);
}

TEST(ChangeTest, ConstructorsFillTheFields) {
    EXPECT_EQ(Change().type(), OV::Sync::BaseHistoryChange);
    EXPECT_EQ(Change(5).type(), 5u);

    // The two-ID constructor gives a DataChange whose creator time stays empty.
    const Change data("local", "global");
    EXPECT_EQ(data.type(), OV::Sync::DataChange);
    EXPECT_EQ(data.localDataID(), "local");
    EXPECT_EQ(data.globalDataID(), "global");
    EXPECT_TRUE(data.creatorTime().isEmpty());

    // Arguments in order: type, creator site, creator count, vector clock, physical time, local
    // ID, global ID, tombstone, pending, data.
    const Change full(OV::Sync::DataChange, "S1", 7, {{"S1", 7}, {"S2", 3}}, 1700000000, "L", "G",
                      true, true, bytesOfLength(3));
    EXPECT_EQ(full.creatorTime().componentID(), "S1");
    EXPECT_EQ(full.creatorTime().count(), 7u);
    EXPECT_EQ(OV::description(full.vc()), "S1 7 S2 3");
    EXPECT_EQ(full.physicalTime(), 1700000000);
    EXPECT_TRUE(full.isTombstone());
    EXPECT_TRUE(full.isPending());
    EXPECT_EQ(full.dataSize(), 3u);
    // Data alone adds no locations; they are filled in separately.
    EXPECT_TRUE(full.dataLocations().empty());
}

TEST(ChangeTest, ClockFallsBackToCreatorTime) {
    // The vector clock is empty here, so vectorClock() answers with the creator time "S 4" while
    // vc() stays empty.
    Change change(OV::Sync::DataChange, "S", 4, {}, 0, "", "G", false, false, nullptr);
    EXPECT_EQ(OV::description(change.vectorClock()), "S 4");
    EXPECT_TRUE(change.vc().isEmpty());

    change.setVectorClock({{"S", 4}, {"T", 1}});
    EXPECT_EQ(OV::description(change.vectorClock()), "S 4 T 1");
    // Passing the change's own clock back in must leave it unchanged.
    change.setVectorClock(change.vc());
    EXPECT_EQ(OV::description(change.vc()), "S 4 T 1");
}

// Fields are joined by ':' in this order: type, <site:count>, [clock], physical time, local ID,
// global ID, TS when a tombstone, P when pending, then the data size. For example, the second case
// gives "0:<S1:8>::5::G:TS:P:".
TEST(ChangeTest, DescribesItselfAndEstimatesItsSize) {
    struct Case {
        Change change;
        Change::DataLocations locations;
        std::string description;
    };
    const Case cases[] = {
        {Change(OV::Sync::DataChange, "S1", 7, {{"S1", 7}, {"S2", 3}}, 1700000000, "L", "G", false,
                false, bytesOfLength(512)),
         {},
         "0:<S1:7>:[S1:7,S2:3]:1700000000:L:G:::(512 bytes)"},
        {Change(OV::Sync::DataChange, "S1", 8, {}, 5, "", "G", true, true, nullptr),
         {},
         "0:<S1:8>::5::G:TS:P:"},
        {Change(), {}, "1:::0:::::"},
        {Change(OV::Sync::DataChange, "S", 1, {}, 2, "L", "G", false, false, nullptr),
         {{"/tmp/a b", "files/a b"}},
         "0:<S:1>::2:L:G:::"
         ":1 location\n[1]\t/tmp/a b (local)\n\tfiles/a b (global)\n"},
        {Change(OV::Sync::DataChange, "S", 1, {}, 2, "L", "G", false, false, nullptr),
         {{"x", "y"}, {"z", "w"}},
         "0:<S:1>::2:L:G:::"
         ":2 locations\n[1]\tx (local)\n\ty (global)\n[2]\tz (local)\n\tw (global)\n"},
    };
    // Each case is taken by value because the array is const and its locations are assigned here.
    // Locations add ":N location" or ":N locations", then one numbered local/global pair per
    // location.
    for (auto c : cases) {
        c.change.dataLocations() = c.locations;
        EXPECT_EQ(c.change.description(), c.description);
    }

    // 512 data + "S1 7 S2 3" + "S1" + "L" + "G" + 22.
    EXPECT_EQ(cases[0].change.estimatedSize(), 512u + 9 + 2 + 1 + 1 + 22);
    // A default change has no strings and no data, so 22 is the fixed part of every estimate.
    EXPECT_EQ(cases[2].change.estimatedSize(), 22u);
}

// Changes built from another machine's records are checked before they reach the log,
// where a count of 2^63 or more would fail every insert and so every later sync.
TEST(ChangeTest, CheckCountsRefusesCountsAbove63Bits) {
    // The error message prints this value as 9223372036854775808.
    const std::uint64_t tooLarge = OV::VectorClock::maxCount + 1;
    const Change good(OV::Sync::DataChange, "S", OV::VectorClock::maxCount,
                      {{"T", OV::VectorClock::maxCount}}, 0, "", "G", false, false, nullptr);
    EXPECT_NO_THROW(good.checkCounts());

    const Change badCreator(OV::Sync::DataChange, "S", tooLarge, {}, 0, "", "G", false, false,
                            nullptr);
    const Change badClock(OV::Sync::DataChange, "S", 1, {{"S", 1}, {"T", tooLarge}}, 0, "", "G",
                          false, false, nullptr);
    // A bad creator count and a bad clock entry must each throw an OV::Error. If either call
    // returns, the test fails and shows that change's description.
    for (const Change* change : {&badCreator, &badClock}) {
        try {
            change->checkCounts();
            ADD_FAILURE() << change->description();
        } catch (const OV::Error& error) {
            EXPECT_THAT(error.message(), HasSubstr("count 9223372036854775808 of site '"));
            EXPECT_THAT(error.message(), HasSubstr(change->description()));
        }
    }
}

TEST(SyncErrorsTest, CloneKeepsTheKind) {
    const OV::Sync::LockedSyncError locked("Waiting to merge changes");
    // As a completion callback would pass it on: owned, typed as the base.
    std::unique_ptr<OV::Error> passed = static_cast<const OV::Error&>(locked).clone();
    EXPECT_NE(dynamic_cast<OV::Sync::LockedSyncError*>(passed.get()), nullptr);
    EXPECT_EQ(dynamic_cast<OV::Sync::CancelledSyncError*>(passed.get()), nullptr);
    EXPECT_EQ(passed->message(), "Waiting to merge changes");
    EXPECT_EQ(passed->code(), 0);

    // The clone keeps the derived type, and the prefix goes in front of the message.
    auto prefixed =
        OV::Error::cloneWithPrefix(OV::Sync::NotLoggedInSyncError("no account"), "Download: ");
    EXPECT_NE(dynamic_cast<OV::Sync::NotLoggedInSyncError*>(prefixed.get()), nullptr);
    EXPECT_EQ(prefixed->message(), "Download: no account");
}

TEST(SyncMemTrackerTest, KeepsTheFirstLargestPeak) {
    OV::Sync::SyncMemTracker tracker;
    const auto snapshot = [&] {
        std::string label, context;
        // The starting value 99 shows that report() overwrites size.
        std::uint64_t size = 99;
        tracker.report([&](const std::string& l, std::uint64_t s, const std::string& c) {
            label = l;
            size = s;
            context = c;
        });
        return std::tuple(label, size, context);
    };

    tracker.setContext("converting");
    EXPECT_TRUE(tracker.updatePeak("a", 10));
    // Only a strictly larger size replaces the peak, so "b" at an equal 10 leaves "a" in place.
    EXPECT_FALSE(tracker.updatePeak("b", 10));
    EXPECT_FALSE(tracker.updatePeak("c", 3));
    EXPECT_EQ(snapshot(), std::tuple("a", 10u, "converting"));
    EXPECT_TRUE(tracker.updatePeak("d", 11));
    EXPECT_EQ(snapshot(), std::tuple("d", 11u, "converting"));

    tracker.reset();
    // reset() clears the context as well as the label and size.
    EXPECT_EQ(snapshot(), std::tuple("", 0u, ""));
}

} // namespace
