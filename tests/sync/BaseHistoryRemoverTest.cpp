/*
 * Tests that removing creator S's previous change drops only the base-history change just before a
 * given count, and leaves data changes and creator T alone. Each case of the table rebuilds the
 * log, calls the remover for S, then reads back S's remaining changes as kind and count.
 */
#include "sync/BaseHistoryRemover.h"

#include "tests/sync/ChangeLogFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAreArray;

class BaseHistoryRemoverTest : public ChangeLogFixture {
protected:
    // Logs changes of creator S with the counts 1, 2, ... in the kinds given ('D' data, 'B'
    // base history) and of creator T as a neighbour that must never be touched.
    void logChanges(const std::string& kinds) {
        // Clears the log so each case starts from its own changes only.
        log_.deleteAllChanges();
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::uint64_t count = i + 1;
            log_.insertChange(kinds[i] == 'B'
                                  ? baseHistoryChange("S", count, {{"S", count}})
                                  : dataChange("S", count, "D" + std::to_string(count)));
        }
        // T's one change is the neighbour checked after every case.
        log_.insertChange(baseHistoryChange("T", 1, {{"T", 1}}));
    }

    // The kinds of S's changes left, in count order, with the counts.
    std::vector<std::string> left() const {
        // Type 1 reads as 'B' and any other as 'D', so an untouched "BDB" gives B1, D2, B3.
        return rawQuery("select case type when 1 then 'B' else 'D' end || creatorCount from "
                        "Changes where creatorID = (select site from Sites where siteID = 'S') "
                        "order by creatorCount");
    }

    OV::Sync::ChangeLog log_{path_, false};
    OV::Sync::BaseHistoryRemover remover_{log_};
};

TEST_F(BaseHistoryRemoverTest, RemovesSupersededBaseHistoryOnly) {
    struct Case {
        const char* kinds;
        bool ifFollowed;
        std::uint64_t count;
        std::vector<std::string> left;
    };
    // In "BDB" if followed at 2, B1 goes because base history B3 follows; in "BDD" at 2, B1 stays
    // because D3 follows; in "DB" at 2, D1 stays because it is data.
    const Case cases[] = {
        {"BB", false, 2, {"B2"}},       {"DB", false, 2, {"D1", "B2"}},
        {"B", false, 1, {"B1"}},        {"BDB", false, 3, {"B1", "D2", "B3"}},
        {"BDB", true, 2, {"D2", "B3"}}, {"BDD", true, 2, {"B1", "D2", "D3"}},
        {"BD", true, 2, {"B1", "D2"}},  {"DDB", true, 2, {"D1", "D2", "B3"}},
        {"D", true, 1, {"D1"}},
    };
    for (const auto& c : cases) {
        logChanges(c.kinds);
        if (c.ifFollowed) {
            remover_.removePreviousChangeIfFollowed("S", c.count);
        } else {
            remover_.removePreviousChange("S", c.count);
        }
        EXPECT_THAT(left(), ElementsAreArray(c.left))
            << c.kinds << (c.ifFollowed ? " if followed, at " : " at ") << c.count;
        EXPECT_EQ(
            rawQuery("select count(*) from Changes where creatorID = (select site from Sites where "
                     "siteID = 'T')"),
            std::vector<std::string>{"1"});
    }
}

} // namespace
