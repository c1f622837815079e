/*
 * Checks that ChangeSequencer hands out changes one by one in causal order, reading either a batch
 * or the change log. Batch cases build changes with explicit clocks through withClock and drain
 * the sequencer with order, comparing creator times as debug strings. Log cases fill the fixture's
 * log and pass a base clock, which the sequencer reads and extends.
 */
#include "sync/ChangeSequencer.h"

#include "tests/sync/ChangeLogFixture.h"
#include "tests/sync/VectorBatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using OV::VectorClock;
using OV::Sync::Change;
using OV::Sync::ChangeSequencer;
using ::testing::ElementsAreArray;

// Builds a data change with the given clock, so a case can set causal links without a log; the
// text argument joins site and count, such as "A1".
Change withClock(const std::string& site, std::uint64_t count, const VectorClock& clock) {
    return Change(OV::Sync::DataChange, site, count, clock, 0, "", site + std::to_string(count),
                  false, false, nullptr);
}

std::vector<std::string> order(ChangeSequencer& sequencer) {
    std::vector<std::string> names;
    while (auto change = sequencer.nextChange())
        names.push_back(change->creatorTime().debugDescription());
    // A sequencer that has run out must keep returning null.
    EXPECT_EQ(sequencer.nextChange(), nullptr);
    return names;
}

class ChangeSequencerTest : public ChangeLogFixture {
protected:
    OV::Sync::ChangeLog log_{path_, false};
};

TEST_F(ChangeSequencerTest, batchChangesComeOutInCausalOrder) {
    struct Case {
        const char* name;
        std::vector<Change> batch;
        std::vector<std::string> expected;
    };
    // Where one clock includes the other, that clock decides the order whatever the batch order;
    // with no link, site ID breaks the tie, and one site's changes go by count.
    const Case cases[] = {
        {"a head that happened before another goes first",
         {withClock("B", 1, {{"A", 1}, {"B", 1}}), withClock("A", 1, {{"A", 1}})},
         {"<A:1>", "<B:1>"}},
        {"the later creator waits for what it saw",
         {withClock("A", 1, {{"A", 1}, {"B", 1}}), withClock("B", 1, {{"B", 1}})},
         {"<B:1>", "<A:1>"}},
        {"concurrent heads go by site ID",
         {withClock("B", 2, {{"B", 2}}), withClock("A", 2, {{"A", 2}})},
         {"<A:2>", "<B:2>"}},
        {"one creator's changes by count",
         {withClock("A", 3, {{"A", 3}}), withClock("A", 1, {{"A", 1}}),
          withClock("A", 2, {{"A", 2}})},
         {"<A:1>", "<A:2>", "<A:3>"}},
        {"nothing", {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        VectorBatch batch(test.batch);
        ChangeSequencer sequencer(batch, log_);
        EXPECT_THAT(order(sequencer), ElementsAreArray(test.expected));
    }
}

TEST_F(ChangeSequencerTest, logChangesAfterTheBaseWithTheirClocksRebuilt) {
    log_.insertChange(baseHistoryChange("Z", 1, {{"Y", 4}, {"Z", 1}}));
    log_.insertChange(dataChange("Z", 2, "G"));
    log_.insertChange(dataChange("Y", 1, "H"));
    VectorClock base{{"Y", 1}};
    // Y:1 is already in the base, so H never comes out; G's clock takes [Y:4,Z:1] from the history
    // change and raises Z to 2.
    ChangeSequencer sequencer(log_, base, false, false);
    auto first = sequencer.nextChange();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->creatorTime().debugDescription(), "<Z:1>");
    auto second = sequencer.nextChange();
    ASSERT_TRUE(second);
    EXPECT_EQ(OV::debugDescription(second->vc()), "[Y:4,Z:2]");
    EXPECT_EQ(sequencer.nextChange(), nullptr);
    // Creators the base did not know join it at 0.
    EXPECT_EQ(OV::debugDescription(base), "[Y:1,Z:0]");
}

TEST_F(ChangeSequencerTest, pendingOnlyFromTheBaseCountOn) {
    Change pending = dataChange("A", 1, "G");
    pending.setPending(true);
    log_.insertChange(pending);
    log_.insertChange(dataChange("A", 2, "H"));
    VectorClock base;
    // A:1 is pending and A:2 is not, so with an empty base only A:1 comes out.
    ChangeSequencer sequencer(log_, base, true, true);
    EXPECT_THAT(order(sequencer), ElementsAreArray({"<A:1>"}));
}

} // namespace
