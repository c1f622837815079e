/*
 * Tests a log whose Changes rows name their creator by site text: opening it for writing numbers
 * the sites through a Sites table, and opening it read-only leaves the text in place. SetUp writes
 * the fixture's SQL through a connection of its own before any ChangeLog opens the file, and it
 * records each entry as one line of quoted columns. The tests compare the log's later state
 * against that record, reading numbers back as text through numberedSite, and check that the API
 * answers the same as before, on one or two connections, through savepoints that roll back.
 */
#include "foundation/runtime/Error.h"
#include "sync/ChangeLog.h"
#include "tests/sync/ChangeLogFixture.h"
#include "tests/sync/fixtures/TextSitesChangeLog.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using OV::Sync::Change;
using OV::Sync::ChangeLog;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every column of every entry, as text, with the creator as `creator` gives it.
std::string entriesQuery(const std::string& creator) {
    // Builds one line per entry, with every column passed through quote() so that NULL, text and
    // blobs stay apart. The creator comes from an expression passed in, so the same query reads
    // the old text column or the numbered column turned back into text. Both forms sort by site
    // text and then by count, so the lines line up.
    return "select quote(type) || ' ' || quote(" + creator +
           ") || ' ' || quote(creatorCount) || ' ' || quote(vc) || ' ' || "
           "quote(physicalTime) || ' ' || quote(localDataID) || ' ' || quote(globalDataID) || ' "
           "' || quote(isTombstone) || ' ' || quote(isPending) || ' ' || quote(serializedData) "
           "|| ' ' || quote(dataLocations) from Changes order by " +
           creator + ", creatorCount";
}
// A correlated subquery that turns a creator number back into its site text. It answers NULL when
// no Sites row has that number.
const std::string numberedSite = "(select siteID from Sites where site = creatorID)";

class ChangeLogSitesTest : public ChangeLogFixture {
protected:
    void SetUp() override {
        rawExecute(fixtures::textSitesChangeLog);
        before_ = rawQuery(entriesQuery("creatorID"));
        // The fixture holds eight entries; the assertion stops a test whose record does not match
        // that.
        ASSERT_EQ(before_.size(), 8u);
    }

    std::vector<std::string> before_;
};

TEST_F(ChangeLogSitesTest, OpeningALogOfSiteTextsNumbersTheSitesAndKeepsEveryEntry) {
    {
        ChangeLog log(path_, false);
        // After numbering, every column of every entry reads back the same through the Sites
        // mapping.
        EXPECT_THAT(rawQuery(entriesQuery(numberedSite)), ElementsAreArray(before_));
        // Creators are now integers, or NULL for the entry without a creator.
        EXPECT_THAT(rawQuery("select distinct typeof(creatorID) from Changes order by 1"),
                    ElementsAre("integer", "null"));
        // One Sites row for each of the three fixture sites, and none for the entry without a
        // creator.
        EXPECT_THAT(rawQuery("select siteID from Sites order by siteID"),
                    ElementsAre(fixtures::siteA, fixtures::siteB, fixtures::siteC));
        // The index of base histories is there again, over the new table.
        EXPECT_THAT(rawQuery("select name from sqlite_master where type = 'index' and name not "
                             "like 'sqlite_autoindex%' order by name"),
                    ElementsAre("BaseHistoryByCreator"));
        // No schema object named ChangesBySite remains.
        EXPECT_THAT(rawQuery("select count(*) from sqlite_master where name = 'ChangesBySite'"),
                    ElementsAre("0"));
    }
    // Opening it again changes nothing.
    ChangeLog again(path_, false);
    EXPECT_THAT(rawQuery(entriesQuery(numberedSite)), ElementsAreArray(before_));
    // A second open finds the log already numbered and adds no sites.
    EXPECT_THAT(rawQuery("select count(*) from Sites"), ElementsAre("3"));
}

// Everything the log answers about the entries reads as it did before.
TEST_F(ChangeLogSitesTest, ANumberedLogAnswersAsTheLogOfTextsDid) {
    ChangeLog log(path_, false);
    EXPECT_EQ(log.allCreatorIDs(),
              (std::set<std::string>{fixtures::siteA, fixtures::siteB, fixtures::siteC}));
    // siteC's latest count is maxCount, which survives the renumbering intact.
    EXPECT_EQ(log.latestCreatorTimes()->components(),
              (OV::VectorClock::Components{{fixtures::siteA, 3},
                                           {fixtures::siteB, 3},
                                           {fixtures::siteC, OV::VectorClock::maxCount}}));
    // The nearest base history of siteB before 3 still gives its clock with the site texts in it.
    EXPECT_EQ(OV::description(*log.vcOfNearestBHChangeBefore(fixtures::siteB, 3)),
              std::string(fixtures::siteA) + " 2 " + fixtures::siteB + " 2");
    EXPECT_EQ(log.vectorClock(1)->count(fixtures::siteB), 3u);

    const auto list =
        log.changeOfGlobalDataID(OV::Sync::DataChange, "LIST_Work_2024-05-01 10:00:03 +0000");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->creatorTime().componentID(), fixtures::siteB);
    EXPECT_TRUE(list->isPending());

    std::vector<std::string> walked;
    auto query = log.changeQuery(fixtures::siteB, 0, false, false);
    while (auto change = query->next()) {
        EXPECT_EQ(change->creatorTime().componentID(), fixtures::siteB);
        walked.push_back(std::to_string(change->creatorTime().count()) + " " +
                         change->globalDataID() + " " + dataText(*change));
    }
    // siteB's first change carries three bytes of binary data, including a zero byte, and they
    // must come back whole. Its second change has no global ID and no data, so it reads as "2  ".
    EXPECT_THAT(walked, ElementsAre(std::string("1 LIST_Work_2024-05-01 10:00:03 +0000 ") +
                                        std::string("\x00\x01\xff", 3),
                                    "2  ", "3 APP_org.gnome.TextEditor "));
    // The pending-only walk with clocks also returns the data locations of the change.
    auto pending = log.changeQueryWithClocks(fixtures::siteB, 0, false, true)->next();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->dataLocations(), (Change::DataLocations{{"/a b.png", "a.png"}}));

    const auto found = log.dataChangesOfIDs(
        "tovrelle-store://8E6F2A1C-5B3D-4E7F-9A0B-1C2D3E4F5A6B/PasteboardContents/p1",
        "G-without-creator");
    // The two IDs belong to different entries. The global one is the entry without a creator, and
    // its creator reads as "".
    ASSERT_TRUE(found.ofLocalID && found.ofGlobalID);
    EXPECT_EQ(found.ofLocalID->creatorTime().componentID(), fixtures::siteA);
    EXPECT_EQ(found.ofGlobalID->creatorTime().componentID(), "");

    // Entries of a site the log has not met yet get a number of their own; unknown sites
    // match nothing.
    log.insertChange(dataChange("D", 1, "G-of-D", "L-of-D"));
    EXPECT_EQ(log.changeOfLocalDataID(OV::Sync::DataChange, "L-of-D")->creatorTime().componentID(),
              "D");
    EXPECT_EQ(log.nextChangeOfCreator("E", 0), nullptr);
    // The log had eight rows, gained one for D and lost siteA's base history, so eight rows
    // remain.
    log.removeBaseHistoryChange(fixtures::siteA, 1);
    EXPECT_EQ(log.vcOfNearestBHChangeBefore(fixtures::siteA, 3), nullptr);
    EXPECT_THAT(rawQuery("select count(*) from Changes"), ElementsAre("8"));
}

// A site numbered in a savepoint that rolls back has no number afterwards; the log must not
// go on writing the number it had.
TEST_F(ChangeLogSitesTest, ASiteNumberedInARolledBackSavepointIsNumberedAgain) {
    ChangeLog log(path_, false);
    // Inserting N numbers the site inside the savepoint. The throw rolls back both the row and
    // that numbering.
    EXPECT_THROW(log.inSavepoint("doomed",
                                 [&] {
                                     log.insertChange(dataChange("N", 1, "G-N1"));
                                     throw OV::Error("stop", 0);
                                 }),
                 OV::Error);
    // M is committed by the release, while O, inserted after it, is rolled back along with its new
    // number.
    log.inSavepoint("kept", [&] {
        log.insertChange(dataChange("M", 1, "G-M1"));
        log.releaseAndRenewSavepoint("kept");
        log.insertChange(dataChange("O", 1, "G-O1"));
        log.rollbackAndRenewSavepoint("kept");
    });
    // N and O are met again and need numbers that exist after the rollbacks.
    log.insertChange(dataChange("N", 2, "G-N2"));
    log.insertChange(dataChange("O", 2, "G-O2"));
    for (const auto& [globalID, site] :
         {std::pair{"G-N2", "N"}, std::pair{"G-M1", "M"}, std::pair{"G-O2", "O"}}) {
        const auto change = log.changeOfGlobalDataID(OV::Sync::DataChange, globalID);
        ASSERT_TRUE(change) << globalID;
        EXPECT_EQ(change->creatorTime().componentID(), site);
    }
    EXPECT_EQ(log.changeOfGlobalDataID(OV::Sync::DataChange, "G-N1"), nullptr);
    // No row may hold a creator number that has no Sites row, which would happen if a number kept
    // from a rolled-back savepoint were written again.
    EXPECT_THAT(rawQuery("select count(*) from Changes where " + numberedSite +
                         " is null and "
                         "creatorID is not null"),
                ElementsAre("0"));
}

// Two connections share one log: a site one of them numbers is read and written by the other
// under the same number.
TEST_F(ChangeLogSitesTest, ConnectionsOfASharedLogAgreeOnTheNumbers) {
    ChangeLog first(path_, false);
    ChangeLog second(path_, false);
    // The first connection numbers X, and the second one must read X's row and write X again under
    // that same number.
    first.insertChange(dataChange("X", 1, "G-X1"));
    const auto read = second.changeOfGlobalDataID(OV::Sync::DataChange, "G-X1");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->creatorTime().componentID(), "X");
    second.insertChange(dataChange("X", 2, "G-X2"));
    second.insertChange(dataChange("Y", 1, "G-Y1"));
    // The first connection sees X 2, written by the second, and Y, which the second numbered.
    EXPECT_EQ(first.latestCreatorTimes()->count("X"), 2u);
    EXPECT_EQ(first.nextChangeOfCreator("Y", 0)->globalDataID(), "G-Y1");
    // Each site has exactly one Sites row, so the second connection did not number X again.
    EXPECT_THAT(rawQuery("select count(*) from Sites where siteID in ('X', 'Y')"),
                ElementsAre("2"));
}

// Opened read-only, a log of texts stays as it is and reads as before.
TEST_F(ChangeLogSitesTest, ALogOfSiteTextsOpenedReadOnlyStaysAsItIs) {
    // A read-only open creates no Sites table and reads the creators as text.
    ChangeLog log(path_, true);
    EXPECT_FALSE(log.db().hasTable("Sites"));
    EXPECT_EQ(log.latestCreatorTimes()->count(fixtures::siteA), 3u);
    EXPECT_EQ(OV::description(*log.vcOfNearestBHChangeBefore(fixtures::siteB, 3)),
              std::string(fixtures::siteA) + " 2 " + fixtures::siteB + " 2");
    auto walk = log.changeQuery(fixtures::siteA, 1, false, false);
    auto first = walk->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->globalDataID(), "CLIP_ab12cd34ef5678_2024-05-01 10:00:00 +0000");
    // The file still matches the record SetUp took.
    EXPECT_THAT(rawQuery(entriesQuery("creatorID")), ElementsAreArray(before_));
}

} // namespace
