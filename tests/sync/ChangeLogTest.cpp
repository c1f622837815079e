/*
 * Tests ChangeLog's opening, migration of older schemas, writing, replacing and deleting of
 * changes, kept records, stored vector clocks and savepoint behaviour, and, in ChangeLogBatchTest,
 * inserts that wait in a batching savepoint. Each test opens a ChangeLog on the fixture's scratch
 * path and checks its answers through the log's API and through rawQuery. rawQuery opens a
 * connection of its own, so it sees only what the log has committed. Older layouts are built with
 * rawExecute before the log first opens the file. Several tests throw inside inSavepoint to check
 * what a rollback keeps: rows, clock raises and after-commit actions must all follow the
 * savepoint's outcome.
 */
#include "sync/ChangeLog.h"

#include "foundation/runtime/Error.h"
#include "tests/sync/ChangeLogFixture.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

namespace {

using OV::Sync::Change;
using OV::Sync::ChangeLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The Changes table as logs had it before data locations were added.
constexpr const char* oldChangesTable =
    "create table Changes (type integer not null, creatorID text, creatorCount integer, vc "
    "text, physicalTime integer not null, localDataID text unique, globalDataID text unique, "
    "isTombstone integer, isPending integer, serializedData blob, primary key (creatorID, "
    "creatorCount))";

class ChangeLogTest : public ChangeLogFixture {};

// A fresh file gets the Changes and VectorClockComponents tables and the dataLocations column.
TEST_F(ChangeLogTest, CreatesAFreshLogAndReopensIt) {
    {
        ChangeLog log(path_, false);
        EXPECT_EQ(log.path(), path_);
        EXPECT_TRUE(log.db().hasTable("Changes"));
        EXPECT_TRUE(log.db().hasTable("VectorClockComponents"));
        EXPECT_TRUE(log.hasDataLocations());
        log.insertChange(dataChange("S", 1, "G1"));
        // Raises stored clock 1 to S 1 so that the reopened log can show that clocks persist.
        log.mergeVectorClock({{"S", 1}}, 1);
    }
    // Read through a new connection after the log has closed, the file stays in WAL journal mode.
    EXPECT_THAT(rawQuery("pragma journal_mode"), ElementsAre("wal"));

    ChangeLog reopened(path_, false);
    EXPECT_TRUE(reopened.changeOfGlobalDataID(OV::Sync::DataChange, "G1"));
    EXPECT_EQ(reopened.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 1}}));
}

TEST_F(ChangeLogTest, OpeningFailuresNameThePathOnce) {
    // The file now exists with a table but without Changes, so opening it must fail rather than
    // adopt it.
    rawExecute("create table Other (x integer)");
    // The parent folder does not exist, so SQLite itself cannot open the file; SQLite's message
    // names the path, and the outer message does not name it again.
    const std::string missingFolder = folder_ / "missing/ChangeLog.db";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {path_,
         "Can't open or create change log at '" + path_ + "': Missing required 'Changes' table"},
        {missingFolder, "Can't open or create change log: Can't open SQLite database at '" +
                            missingFolder + "': "},
    };
    for (const auto& c : cases) {
        try {
            ChangeLog log(c.path, false);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const OV::Error& error) {
            // StartsWith, because SQLite's own text follows the prefix.
            EXPECT_THAT(error.message(), StartsWith(c.message));
        }
    }
}

// A log written before data locations existed, with its clocks still in the legacy
// "VectorClock" table, made with the statements such logs were made with.
TEST_F(ChangeLogTest, MigratesALegacyLog) {
    // Legacy clocks are rows of text in VectorClock, keyed by rowid; row 3 holds NULL and must
    // read as an empty clock. The single change predates the dataLocations column.
    rawExecute(std::string(oldChangesTable) +
               ";create table VectorClock (vc text);"
               "insert into VectorClock (rowid, vc) values (1, 'A 3'), (2, 'B 5 C 1'), (3, NULL);"
               "insert into Changes (type, creatorID, creatorCount, vc, physicalTime, "
               "localDataID, globalDataID, isTombstone, isPending, serializedData) values "
               "(0, 'A', 3, NULL, 100, 'L1', 'G1', 0, 0, x'6869')");
    {
        ChangeLog log(path_, false);
        // Opening for writing adds the dataLocations column to the old table.
        EXPECT_TRUE(log.hasDataLocations());
        EXPECT_TRUE(log.db().hasColumn("Changes", "dataLocations"));
        EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"A", 3}}));
        EXPECT_EQ(log.vectorClock(2)->components(),
                  (OV::VectorClock::Components{{"B", 5}, {"C", 1}}));
        EXPECT_TRUE(log.vectorClock(3)->isEmpty());

        auto old = log.changeQuery("A", 3, true, false)->next();
        ASSERT_TRUE(old);
        EXPECT_EQ(dataText(*old), "hi");
        // Rows from before the column read with no data locations.
        EXPECT_TRUE(old->dataLocations().empty());

        Change withFiles = dataChange("A", 4, "G2");
        withFiles.dataLocations() = {{"/a", "b"}};
        // New rows keep their locations in the column that was added.
        log.insertChange(withFiles);
        EXPECT_EQ(log.changeQuery("A", 4, true, false)->next()->dataLocations(),
                  withFiles.dataLocations());
        // Raises clock 1 from A 3 to A 8 in the new table.
        log.mergeVectorClock({{"A", 8}}, 1);
    }
    // The legacy table is read at every open but only ever raises the stored clocks.
    ChangeLog again(path_, false);
    // The legacy row still says A 3, yet clock 1 stays at A 8, because reading A 3 again at open
    // cannot lower it.
    EXPECT_EQ(again.vectorClock(1)->components(), (OV::VectorClock::Components{{"A", 8}}));
    EXPECT_THAT(rawQuery("select vc from VectorClock where rowid = 1"), ElementsAre("A 3"));
}

// Logs of earlier builds indexed every row by type and creator; the index now holds
// base-history rows only. Every entry of such a log stays and is found as before.
TEST_F(ChangeLogTest, ALogWithTheIndexOfEveryRowKeepsItsEntries) {
    // Has the layout of a current log, but with the old index over every row. The rows are a base
    // history S 1, a plain change, a tombstone without a local ID, and a pending change with data
    // and locations.
    rawExecute("pragma journal_mode=wal;"
               "create table Changes (type integer not null, creatorID text, creatorCount "
               "integer, vc text, physicalTime integer not null, localDataID text unique, "
               "globalDataID text unique, isTombstone integer, isPending integer, "
               "serializedData blob, dataLocations text, primary key (creatorID, "
               "creatorCount));"
               "create table VectorClockComponents (vectorClockID integer not null, "
               "componentID text not null, componentCount integer not null, primary key "
               "(vectorClockID, componentID));"
               "create index ChangesByTypeAndCreator on Changes (type, creatorID, "
               "creatorCount);"
               "insert into VectorClockComponents values (1, 'S', 4), (1, 'T', 2);"
               "insert into Changes values "
               "(1, 'S', 1, 'S 1 T 2', 0, NULL, NULL, 0, 0, NULL, NULL),"
               "(0, 'S', 2, NULL, 100, 'L2', 'G2', 0, 0, NULL, NULL),"
               "(0, 'S', 3, NULL, 101, NULL, 'G3', 1, 0, NULL, NULL),"
               "(0, 'T', 2, NULL, 102, 'L4', 'G4', 0, 1, x'6869', '2:/a1:b')");
    ChangeLog log(path_, false);
    // Only BaseHistoryByCreator remains, so the old index was dropped.
    EXPECT_THAT(rawQuery("select name from sqlite_master where type = 'index' and name not "
                         "like 'sqlite_autoindex%' order by name"),
                ElementsAre("BaseHistoryByCreator"));
    // The rows are read in creator-time order through Sites. "NULL" is the base history S 1, which
    // has no global ID.
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("NULL", "G2", "G3", "G4"));
    EXPECT_EQ(OV::description(*log.vcOfNearestBHChangeBefore("S", 3)), "S 1 T 2");
    // T has no base history, so its lookup answers null.
    EXPECT_EQ(log.vcOfNearestBHChangeBefore("T", 9), nullptr);
    EXPECT_EQ(log.globalIDFromLocalDataID("L2"), "G2");
    bool tombstone = false;
    log.localIDFromGlobalDataID("G3", tombstone);
    EXPECT_TRUE(tombstone);
    auto pending = log.changeQuery("T", 2, true, true)->next();
    ASSERT_TRUE(pending);
    EXPECT_EQ(dataText(*pending), "hi");
    EXPECT_EQ(pending->dataLocations(), (Change::DataLocations{{"/a", "b"}}));
    EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 4}, {"T", 2}}));
    // The base-history lookup reads the index, not the table.
    std::string plan;
    // In SQLite's explain query plan output, column 3 is the detail text. The plan names the index
    // regardless of the creator number used.
    log.db()
        .prepare("explain query plan select vc from Changes where type = 1 and creatorID = 1 "
                 "and creatorCount < 3 order by creatorCount desc limit 1")
        ->forEachRow(
            [&](OV::SQLiteRow& row, bool*) { plan += reinterpret_cast<const char*>(row.text(3)); });
    EXPECT_THAT(plan, HasSubstr("BaseHistoryByCreator"));
}

// A read-only open cannot add the column, so it reads the old table as it stands and reports that
// it has no locations.
TEST_F(ChangeLogTest, ReadsAnOldLogItCannotUpgradeWithoutDataLocations) {
    rawExecute("pragma journal_mode=wal;" + std::string(oldChangesTable) +
               ";create table VectorClockComponents (vectorClockID integer not null, "
               "componentID text not null, componentCount integer not null, primary key "
               "(vectorClockID, componentID));"
               "insert into Changes (type, creatorID, creatorCount, vc, physicalTime, "
               "localDataID, globalDataID, isTombstone, isPending, serializedData) values "
               "(0, 'A', 1, 'A 1', 100, NULL, 'G1', 0, 0, NULL)");
    ChangeLog log(path_, true);
    EXPECT_FALSE(log.hasDataLocations());
    auto change = log.changeQuery("A", 0, false, false)->next();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->globalDataID(), "G1");
    EXPECT_TRUE(change->dataLocations().empty());
}

TEST_F(ChangeLogTest, StoresEveryFieldAndEmptyValuesAsNull) {
    ChangeLog log(path_, false);
    // Fills every field: a physical time, both IDs, a tombstone flag, a pending flag, data, a
    // clock, and locations with spaces in them and an empty first path.
    Change full = dataChange("S", 5, "G", "L", 1700000000, true);
    full.setPending(true);
    full.setSerializedData(bytesOf("bytes"));
    full.setVectorClock({{"S", 5}, {"T", 2}});
    full.dataLocations() = {{"/home/me/My Files/a b.png", "files/a b.png"}, {"", "x"}};
    log.insertChange(full);
    log.insertChange(dataChange("S", 6, ""));

    auto read = log.changeQuery("S", 5, true, false)->next();
    ASSERT_TRUE(read);
    // The descriptions must match, so every field the description covers must come back as it was
    // stored.
    EXPECT_EQ(read->description(), full.description());
    EXPECT_EQ(read->dataLocations(), full.dataLocations());

    // A header read carries neither data nor locations.
    auto header = log.changeOfGlobalDataID(OV::Sync::DataChange, "G");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->serializedData(), nullptr);
    EXPECT_TRUE(header->dataLocations().empty());
    // A header read still carries the change's clock.
    EXPECT_EQ(OV::description(header->vc()), "S 5 T 2");

    // The change with empty clock, IDs, data and locations stores all five as NULL, so quote()
    // gives NULL five times.
    EXPECT_THAT(rawQuery("select quote(vc) || quote(localDataID) || quote(globalDataID) || "
                         "quote(serializedData) || quote(dataLocations) from Changes where "
                         "creatorCount = 6"),
                ElementsAre("NULLNULLNULLNULLNULL"));
}

TEST_F(ChangeLogTest, InsertReplacesRowsOfTheSameKeyOrID) {
    struct Case {
        const char* what;
        Change first;
        Change second;
        std::vector<std::string> remaining;
    };
    // A second insert replaces the first when they share a global ID, a creator time or a local
    // ID. Empty local IDs are stored as NULL and never collide, so both rows stay. Base histories
    // have no global ID, so two of them stay as well.
    const Case cases[] = {
        {"same global ID, other creator time",
         dataChange("A", 1, "G"),
         dataChange("B", 9, "G"),
         {"G"}},
        {"same creator time", dataChange("A", 1, "G1"), dataChange("A", 1, "G2"), {"G2"}},
        {"same local ID", dataChange("A", 1, "G1", "L"), dataChange("A", 2, "G2", "L"), {"G2"}},
        {"both without local ID", dataChange("A", 1, "G1"), dataChange("A", 2, "G2"), {"G1", "G2"}},
        {"both without global ID",
         baseHistoryChange("A", 1, {{"A", 1}}),
         baseHistoryChange("A", 2, {{"A", 2}}),
         {"NULL", "NULL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reopens the same file and clears it first, so it starts from an empty log.
        ChangeLog log(path_, false);
        log.deleteAllChanges();
        log.insertChange(c.first);
        log.insertChange(c.second);
        EXPECT_EQ(loggedGlobalIDs(), c.remaining);
    }
}

TEST_F(ChangeLogTest, RefusesChangesItCannotStoreWhole) {
    // Reports a length it can't back with bytes, as a file that can't be read would.
    class UnreadableBytes : public OV::Bytes {
    public:
        explicit UnreadableBytes(std::size_t length) : length_(length) {}
        const std::uint8_t* bytes() const override { return nullptr; }
        std::size_t length() const override { return length_; }

    private:
        std::size_t length_;
    };
    const std::uint64_t tooLarge = OV::VectorClock::maxCount + 1;
    struct Case {
        Change change;
        std::string message;
    };
    // The four cases are data reported as 2^31 bytes, which is refused by size and named as
    // 2147483648 bytes; 10 unreadable bytes; a creator count past maxCount; and a clock component
    // past maxCount.
    Case cases[] = {
        {dataChange("S", 1, "G1"), "Can't insert change with over-sized serialized data of "
                                   "2147483648 bytes"},
        {dataChange("S", 2, "G2"), "its serialized data can't be read"},
        {dataChange("S", tooLarge, "G3"), "count 9223372036854775808 of site 'S' is too large"},
        {dataChange("S", 4, "G4"), "count 9223372036854775808 of site 'T' is too large"},
    };
    // The cases hold their changes by value, so these setters change the copies in the array after
    // it is built.
    cases[3].change.setVectorClock({{"T", tooLarge}});
    cases[0].change.setSerializedData(std::make_shared<UnreadableBytes>(std::size_t{1} << 31));
    cases[1].change.setSerializedData(std::make_shared<UnreadableBytes>(10));

    ChangeLog log(path_, false);
    for (const auto& c : cases) {
        try {
            log.insertChange(c.change);
            ADD_FAILURE() << "inserted " << c.message;
        } catch (const OV::Error& error) {
            EXPECT_THAT(error.message(), StartsWith("Error with change log at '" + path_ + "': "));
            EXPECT_THAT(error.message(), HasSubstr(c.message));
        }
    }
    // No refused change left a row behind.
    EXPECT_TRUE(loggedGlobalIDs().empty());
}

TEST_F(ChangeLogTest, DeletesChanges) {
    ChangeLog log(path_, false);
    log.insertChange(dataChange("S", 1, "G1"));
    log.insertChange(baseHistoryChange("S", 2, {{"S", 2}}));
    log.insertChange(dataChange("S", 3, "G3"));
    log.insertChange(baseHistoryChange("S", 4, {{"S", 4}}));

    // Deletes the data change by its global ID.
    log.deleteDataChange("G1");
    log.removeBaseHistoryChange("S", 2);
    // Wrong kind: a data change is not removed as a base-history change and back.
    log.removeBaseHistoryChange("S", 3);
    // Left: G3, which was not removed as a base history, and the base history S 4, whose global ID
    // reads as NULL.
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G3", "NULL"));

    // Nothing is logged at X 99, so G3 goes by its global ID. The base history goes by its creator
    // time, with no clock given.
    log.removeChange(dataChange("X", 99, "G3"));
    log.removeChange(baseHistoryChange("S", 4, {}));
    EXPECT_TRUE(loggedGlobalIDs().empty());
}

TEST_F(ChangeLogTest, DeletesOnlyDataTombstonesOlderThanATime) {
    ChangeLog log(path_, false);
    log.insertChange(dataChange("S", 1, "old tombstone", "", 99, true));
    log.insertChange(dataChange("S", 2, "tombstone at the time", "", 100, true));
    log.insertChange(dataChange("S", 3, "new tombstone", "", 101, true));
    log.insertChange(dataChange("S", 4, "old write", "", 5));
    Change oldBaseHistory(OV::Sync::BaseHistoryChange, "S", 5, {{"S", 5}}, 5, "", "", true, false,
                          nullptr);
    log.insertChange(oldBaseHistory);
    log.insertChange(dataChange("S", 6, "other old tombstone", "", 0, true));

    // The cut is strict: only the tombstones at 99 and 0 go, which makes two rows. The tombstone
    // at 100 stays. The old change that is no tombstone stays, and so does the base history marked
    // as a tombstone, because only data tombstones are deleted.
    EXPECT_EQ(log.deleteTombstonesBefore(100), 2);
    EXPECT_THAT(loggedGlobalIDs(),
                ElementsAre("tombstone at the time", "new tombstone", "old write", "NULL"));
}

TEST_F(ChangeLogTest, DeleteAllKeepsClocksAndEraseRemovesThem) {
    ChangeLog log(path_, false);
    log.insertChange(dataChange("S", 1, "G1"));
    log.mergeVectorClock({{"S", 1}}, 1);

    // deleteAllChanges empties Changes but leaves the stored clocks.
    log.deleteAllChanges();
    EXPECT_TRUE(loggedGlobalIDs().empty());
    EXPECT_FALSE(log.vectorClock(1)->isEmpty());

    log.insertChange(dataChange("S", 2, "G2"));
    // erase clears the changes and the clocks.
    log.erase();
    EXPECT_TRUE(loggedGlobalIDs().empty());
    EXPECT_TRUE(log.vectorClock(1)->isEmpty());
}

// A kept record outlives the deletion of its data, goes with the last change of its ID when
// old tombstones are deleted, follows its savepoint, and is read from no other log than one
// that has the table (an old one opened read-only has none).
TEST_F(ChangeLogTest, KeptRecordsLastAsLongAsAChangeOfTheirID) {
    {
        ChangeLog log(path_, false);
        log.insertChange(dataChange("S", 1, "APP_kept", "", 200, true));
        log.insertChange(dataChange("S", 2, "APP_old", "", 50, true));
        log.insertChange(dataChange("S", 3, "APP_live", "", 40));
        log.keepRecord("APP_kept", 10, *bytesOf("kept record"));
        // A second record for the same ID replaces the first, with its time and its data.
        log.keepRecord("APP_kept", 12, *bytesOf("newer record"));
        log.keepRecord("APP_old", 11, *bytesOf("old record"));
        log.keepRecord("APP_live", 13, *bytesOf("live record"));
        // A record kept inside a rolled-back savepoint is gone afterwards.
        log.inSavepoint("rolled back", [&] {
            log.keepRecord("APP_rolled", 14, *bytesOf("gone"));
            log.rollbackAndRenewSavepoint("rolled back");
        });

        const auto kept = log.keptRecord("APP_kept");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->physicalTime, 12);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(kept->data->bytes()), kept->data->length()),
            "newer record");
        EXPECT_FALSE(log.keptRecord("APP_rolled"));
        EXPECT_FALSE(log.keptRecord("APP_never"));

        // Only APP_old, at time 50, is a tombstone before 100, and its kept record goes with it.
        // APP_kept is a tombstone at 200, and APP_live is not a tombstone, so both keep their
        // records.
        EXPECT_EQ(log.deleteTombstonesBefore(100), 1);
        EXPECT_FALSE(log.keptRecord("APP_old"));
        EXPECT_TRUE(log.keptRecord("APP_kept"));
        EXPECT_TRUE(log.keptRecord("APP_live"));
    }
    {
        // A read-only open of a log that has the table reads the records.
        ChangeLog readOnly(path_, true);
        EXPECT_TRUE(readOnly.keptRecord("APP_kept"));
    }
    {
        ChangeLog log(path_, false);
        // Deleting all changes also drops the kept records, and so does erase.
        log.deleteAllChanges();
        EXPECT_FALSE(log.keptRecord("APP_kept"));
        log.keepRecord("APP_kept", 10, *bytesOf("again"));
        log.erase();
        EXPECT_FALSE(log.keptRecord("APP_kept"));
    }
    // Without the table, a read-only log finds no record. Its keepRecord does not throw and
    // creates no table.
    rawExecute("drop table KeptRecords");
    ChangeLog oldReadOnly(path_, true);
    EXPECT_FALSE(oldReadOnly.keptRecord("APP_kept"));
    oldReadOnly.keepRecord("APP_kept", 10, *bytesOf("not written"));
    EXPECT_EQ(rawQuery("select count(*) from sqlite_master where name = 'KeptRecords'"),
              std::vector<std::string>{"0"});
}

// The log keeps the clocks it read or wrote in memory: what a rolled-back savepoint merged
// is forgotten, and a merge that moves no component writes nothing.
TEST_F(ChangeLogTest, ClocksMergedInARolledBackSavepointAreForgotten) {
    ChangeLog log(path_, false);
    log.mergeVectorClock({{"S", 2}}, 1);
    EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 2}}));
    EXPECT_THROW(log.inSavepoint("lost",
                                 [&] {
                                     // Inside the savepoint, the clock in memory already shows S
                                     // 5. The throw restores S 2 and forgets T.
                                     log.mergeVectorClock({{"S", 5}, {"T", 1}}, 1);
                                     EXPECT_EQ(log.vectorClock(1)->count("S"), 5u);
                                     throw OV::Error("rolled back", 0);
                                 }),
                 OV::Error);
    EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 2}}));

    // S 1 is below the stored S 2, so the merge changes nothing, and only T 3 is added later.
    log.mergeVectorClock({{"S", 1}}, 1);
    log.inSavepoint("kept", [&] { log.mergeVectorClock({{"T", 3}}, 1); });
    EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 2}, {"T", 3}}));
    // A new connection reads S 2 T 3, so the raise made in the savepoint was written.
    ChangeLog reopened(path_, false);
    EXPECT_EQ(reopened.vectorClock(1)->components(),
              (OV::VectorClock::Components{{"S", 2}, {"T", 3}}));
}

// Inside a savepoint the clock is written once at its end, not at every merge; what an
// inner savepoint that rolls back merged is lost, what the outer one merged before it is
// kept, and a partial commit of a long savepoint keeps what it merged so far.
TEST_F(ChangeLogTest, ClockRaisesOfASavepointAreWrittenOnceAndFollowItsOutcome) {
    ChangeLog log(path_, false);
    log.mergeVectorClock({{"S", 1}}, 1);
    // These triggers log one row for each insert into or update of VectorClockComponents, so the
    // test can count clock writes.
    log.db().execute("create table ClockWrites (n integer);"
                     "create trigger CountInserts after insert on VectorClockComponents begin "
                     "insert into ClockWrites values (1); end;"
                     "create trigger CountUpdates after update on VectorClockComponents begin "
                     "insert into ClockWrites values (1); end");
    log.inSavepoint("save", [&] {
        // 999 raises of S inside one savepoint.
        for (std::uint64_t count = 2; count <= 1000; ++count)
            log.mergeVectorClock({{"S", count}}, 1);
        EXPECT_EQ(log.vectorClock(1)->count("S"), 1000u);
    });
    // A single write at the end of the savepoint, an update of S to 1000, not one write per merge.
    EXPECT_THAT(rawQuery("select count(*) from ClockWrites"), ElementsAre("1"));
    EXPECT_THAT(rawQuery("select componentCount from VectorClockComponents"), ElementsAre("1000"));

    // The inner savepoint's S 1005 and T 1 are forgotten, while S 1001, merged by the outer
    // savepoint before them, stays.
    log.inSavepoint("outer", [&] {
        log.mergeVectorClock({{"S", 1001}}, 1);
        EXPECT_THROW(log.inSavepoint("inner",
                                     [&] {
                                         log.mergeVectorClock({{"S", 1005}, {"T", 1}}, 1);
                                         throw OV::Error("inner fails", 0);
                                     }),
                     OV::Error);
        EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 1001}}));
        // Clock 2 is a separate stored clock, committed with the outer savepoint.
        log.mergeVectorClock({{"U", 1}}, 2);
    });
    // Fresh read-only logs read the file, so these checks see only what was written.
    EXPECT_EQ(ChangeLog(path_, true).vectorClock(1)->components(),
              (OV::VectorClock::Components{{"S", 1001}}));
    EXPECT_EQ(ChangeLog(path_, true).vectorClock(2)->components(),
              (OV::VectorClock::Components{{"U", 1}}));

    // The release commits S 1100. The S 1200 merged afterwards is lost with the throw, in memory
    // and in the file.
    EXPECT_THROW(log.inSavepoint("long",
                                 [&] {
                                     log.mergeVectorClock({{"S", 1100}}, 1);
                                     log.releaseAndRenewSavepoint("long");
                                     log.mergeVectorClock({{"S", 1200}}, 1);
                                     throw OV::Error("rest fails", 0);
                                 }),
                 OV::Error);
    EXPECT_EQ(log.vectorClock(1)->count("S"), 1100u);
    EXPECT_EQ(ChangeLog(path_, true).vectorClock(1)->count("S"), 1100u);
}

// A failed erase must not leave its transaction open: every later write of the connection
// would vanish into it, unseen by other connections and lost when the process ends.
TEST_F(ChangeLogTest, FailedEraseRollsBack) {
    ChangeLog log(path_, false);
    log.insertChange(dataChange("S", 1, "G1"));
    log.mergeVectorClock({{"S", 1}}, 1);
    // The trigger aborts every delete from Changes, so erase fails in its first delete.
    log.db().execute("create trigger KeepChanges before delete on Changes begin select "
                     "raise(abort, 'changes are kept'); end");

    EXPECT_THROW(log.erase(), OV::Error);
    // The clock is still there, so erase did not clear the clocks and commit them without the
    // changes.
    EXPECT_FALSE(log.vectorClock(1)->isEmpty());

    log.insertChange(dataChange("S", 2, "G2"));
    // Another connection sees G2, which it could not if erase had left a transaction open.
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1", "G2"));
}

TEST_F(ChangeLogTest, ChangesTheLocalIDOfALoggedChange) {
    ChangeLog log(path_, false);
    log.insertChange(dataChange("S", 1, "G1", "old"));

    log.changeLocalDataID("G1", "new");
    EXPECT_EQ(log.changeOfGlobalDataID(OV::Sync::DataChange, "G1")->localDataID(), "new");
    // An empty local ID is stored as NULL.
    log.changeLocalDataID("G1", "");
    EXPECT_THAT(rawQuery("select quote(localDataID) from Changes"), ElementsAre("NULL"));

    try {
        // No row has this global ID, so the update changes nothing, and that counts as an error
        // that names the path.
        log.changeLocalDataID("unknown", "L");
        ADD_FAILURE() << "changed a change that isn't logged";
    } catch (const OV::Error& error) {
        EXPECT_THAT(error.message(), StartsWith("Error with change log at '" + path_ +
                                                "': No record was updated by SQLite statement '"));
    }
}

// An integration moves its new objects to their store IDs only where the log still names
// them by the ID they were made with: a live change or a deletion that keeps it.
TEST_F(ChangeLogTest, MovesALocalIDOnlyFromTheOneGiven) {
    struct Case {
        const char* name;
        const char* globalID;
        const char* from;
        bool moved;
        const char* localIDAfter;
    };
    const Case cases[] = {
        {"live change of the ID", "G1", "sync-new:1", true, "store:1"},
        {"deletion that keeps it", "G2", "sync-new:2", true, "store:1"},
        {"another ID since", "G3", "sync-new:3", false, "store:9"},
        {"nothing logged", "G4", "sync-new:4", false, nullptr},
    };
    // Each case deletes the file and writes the three changes again, so no case sees another
    // case's move.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(path_);
        ChangeLog log(path_, false);
        log.insertChange(dataChange("S", 1, "G1", "sync-new:1"));
        Change deletion = dataChange("S", 2, "G2", "sync-new:2");
        deletion.setTombstone(true);
        log.insertChange(deletion);
        log.insertChange(dataChange("S", 3, "G3", "store:9"));

        // Answers whether it moved the ID. G3 now holds store:9, not sync-new:3, so it stays. G4
        // is not logged, so there is nothing to move and it stays absent.
        EXPECT_EQ(log.moveLocalDataID(test.globalID, test.from, "store:1"), test.moved);
        auto change = log.changeOfGlobalDataID(OV::Sync::DataChange, test.globalID);
        ASSERT_EQ(change != nullptr, test.localIDAfter != nullptr);
        if (change) {
            EXPECT_EQ(change->localDataID(), test.localIDAfter);
        }
    }
}

TEST_F(ChangeLogTest, DataLocationsKeepTheirPairsAndOldTextsStillRead) {
    // Paths and names with spaces, empty strings, colons and bytes that are not UTF-8 must come
    // back the same through the text form.
    const Change::DataLocations lists[] = {
        {{"/home/me/My Files/a b.png", "files/a b.png"}},
        {{"", ""}, {" ", "  "}},
        {{"12:34", "5:"}, {"file:///x%20y", "\xff\xfe not UTF-8"}},
    };
    for (const auto& locations : lists) {
        const std::string text = ChangeLog::dataLocationsText(locations);
        EXPECT_EQ(ChangeLog::dataLocationsFromText(text), locations) << text;
    }
    EXPECT_EQ(ChangeLog::dataLocationsText({}), "");

    struct Old {
        const char* text;
        Change::DataLocations locations;
    };
    // The old form is pairs separated by spaces. A trailing path without a name is dropped, and
    // "3:abc 1:x" reads as one pair in that form.
    const Old oldTexts[] = {
        {"/a/x.png x.png /a/y.png y.png", {{"/a/x.png", "x.png"}, {"/a/y.png", "y.png"}}},
        {"/a/x.png x.png /a/lone", {{"/a/x.png", "x.png"}}},
        {"3:abc 1:x", {{"3:abc", "1:x"}}},
    };
    for (const auto& old : oldTexts) {
        EXPECT_EQ(ChangeLog::dataLocationsFromText(old.text), old.locations) << old.text;
    }

    // As a row written in the old form reads.
    ChangeLog log(path_, false);
    log.insertChange(dataChange("S", 1, "G1"));
    // A row written in the old form by another connection reads through the same parser.
    rawExecute("update Changes set dataLocations = '/a/x.png x.png'");
    EXPECT_EQ(log.changeQuery("S", 1, true, false)->next()->dataLocations(),
              (Change::DataLocations{{"/a/x.png", "x.png"}}));
}

TEST_F(ChangeLogTest, AfterCommitWaitsForTheOutermostSavepoint) {
    ChangeLog log(path_, false);
    std::vector<std::string> ran;
    const auto note = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    const int tag = 0;

    // Outside any savepoint, the action runs at once.
    log.afterCommit(nullptr, note("outside"));
    EXPECT_THAT(ran, ElementsAre("outside"));
    ran.clear();

    log.inSavepoint("outer", [&] {
        log.insertChange(dataChange("S", 1, "G1"));
        log.afterCommit(&tag, note("tagged"));
        // A second action with the same tag while the first still waits is not added: only
        // "tagged" runs.
        log.afterCommit(&tag, note("tagged again"));
        EXPECT_THROW(log.inSavepoint("inner",
                                     [&] {
                                         // The action of a rolled-back inner savepoint is dropped.
                                         // That of a committed inner savepoint waits for the
                                         // outermost one.
                                         log.afterCommit(nullptr, note("rolled back"));
                                         throw OV::Error("inner fails", 0);
                                     }),
                     OV::Error);
        log.inSavepoint("inner", [&] { log.afterCommit(nullptr, note("inner")); });
        EXPECT_TRUE(ran.empty());
    });
    EXPECT_THAT(ran, ElementsAre("tagged", "inner"));
    ran.clear();

    // Rolling back the outermost savepoint drops its waiting actions and its row G2.
    EXPECT_THROW(log.inSavepoint("outer",
                                 [&] {
                                     log.insertChange(dataChange("S", 2, "G2"));
                                     log.afterCommit(&tag, note("rolled back"));
                                     throw OV::Error("outer fails", 0);
                                 }),
                 OV::Error);
    EXPECT_TRUE(ran.empty());
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1"));
}

// A long savepoint's part can be rolled back and written again: the part's rows, clock
// raises and after-commit actions go, what earlier parts committed stays, and the savepoint
// goes on.
TEST_F(ChangeLogTest, RollingBackAPartKeepsTheEarlierPartsAndTheSavepointOpen) {
    ChangeLog log(path_, false);
    std::vector<std::string> ran;
    const auto note = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    log.inSavepoint("long", [&] {
        log.insertChange(dataChange("S", 1, "G1"));
        log.mergeVectorClock({{"S", 1}}, 1);
        log.afterCommit(nullptr, note("first part"));
        // The release commits G1, S 1 and "first part" at once, and the savepoint goes on.
        log.releaseAndRenewSavepoint("long");

        log.insertChange(dataChange("S", 2, "G2"));
        log.mergeVectorClock({{"S", 2}, {"T", 4}}, 1);
        log.afterCommit(nullptr, note("rolled back"));
        // This drops G2, the raise to S 2 T 4 and the "rolled back" action, but keeps what the
        // release committed.
        log.rollbackAndRenewSavepoint("long");
        EXPECT_EQ(log.vectorClock(1)->components(), (OV::VectorClock::Components{{"S", 1}}));

        log.insertChange(dataChange("S", 3, "G3"));
        log.afterCommit(nullptr, note("written again"));
    });
    EXPECT_THAT(ran, ElementsAre("first part", "written again"));
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1", "G3"));
    EXPECT_EQ(ChangeLog(path_, true).vectorClock(1)->components(),
              (OV::VectorClock::Components{{"S", 1}}));
}

class ChangeLogBatchTest : public ChangeLogFixture {
protected:
    // Every column of every row, in creator-time order.
    std::vector<std::string> rows() const {
        return rawQuery(
            "select type || ' ' || quote((select siteID from Sites where site = creatorID)) || "
            "' ' || creatorCount || ' ' || quote(vc) || ' ' || physicalTime || ' ' || "
            "quote(localDataID) || ' ' || quote(globalDataID) || ' ' || isTombstone || ' ' || "
            "isPending || ' ' || quote(serializedData) || ' ' || quote(dataLocations) from "
            "Changes order by (select siteID from Sites where site = creatorID), creatorCount");
    }

    // Changes of every kind of value, some replacing earlier ones by creator time, local ID
    // or global ID, more than one statement's worth.
    static std::vector<Change> manyChanges() {
        std::vector<Change> changes;
        // Changes 1 to 150 belong to S unless i is a multiple of 3, in which case they belong to
        // T. Each has a local ID unless i is a multiple of 5, and is a tombstone when i is a
        // multiple of 7. Every fourth change is pending, with data and locations. Each tenth is
        // followed by a base history of S at 1000 + i; for example, i = 10 gives S 1010 with the
        // clock S 10 T 5.
        for (std::uint64_t i = 1; i <= 150; ++i) {
            const std::string n = std::to_string(i);
            Change change = dataChange(i % 3 ? "S" : "T", i, "G" + n, i % 5 ? "L" + n : "",
                                       1700000000 + static_cast<std::int64_t>(i), i % 7 == 0);
            if (i % 4 == 0) {
                change.setPending(true);
                change.setSerializedData(bytesOf("data " + n));
                change.dataLocations() = {{"/home/me/file " + n, "files/" + n}};
            }
            changes.push_back(std::move(change));
            if (i % 10 == 0)
                changes.push_back(baseHistoryChange("S", 1000 + i, {{"S", i}, {"T", i / 2}}));
        }
        changes.push_back(dataChange("S", 1, "G-new-at-S1", "L-new")); // same creator time
        changes.push_back(dataChange("T", 2000, "G2", "L-other"));     // same global ID
        changes.push_back(dataChange("U", 1, "G-of-L4", "L4"));        // same local ID
        changes.push_back(dataChange("U", 2, "", ""));                 // no IDs
        return changes;
    }
};

// Rows written many to a statement are the rows written one by one: every value, NULL for
// empty ones, and each row replacing the earlier ones it meets, in the order inserted.
TEST_F(ChangeLogBatchTest, BatchedInsertsWriteWhatSingleInsertsWrite) {
    // 169 changes are inserted, and three of them replace earlier rows, leaving 166.
    const auto changes = manyChanges();
    {
        ChangeLog log(path_, false);
        log.inSavepoint("one by one", [&] {
            for (const auto& change : changes)
                log.insertChange(change);
        });
    }
    // The rows as single inserts inside one savepoint leave them form the expected result.
    const auto expected = rows();
    ASSERT_GT(expected.size(), 140u);
    // Deletes the database and its WAL and shared-memory files, so the batched run starts from an
    // empty log.
    std::filesystem::remove_all(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
    {
        ChangeLog log(path_, false);
        log.inBatchingSavepoint("batched", [&] {
            for (const auto& change : changes)
                log.insertChange(change);
        });
    }
    // Every column of every row must match, in the same order.
    EXPECT_EQ(rows(), expected);
}

// Inside the batch every read answers as if each row had been written at once: lookups of
// IDs a waiting row has, of rows a waiting row replaces, and every other read.
TEST_F(ChangeLogBatchTest, ReadsSeeTheWaitingRows) {
    ChangeLog log(path_, false);
    log.insertChange(dataChange("A", 1, "G-stored", "L-stored"));
    log.insertChange(dataChange("A", 2, "G-timed", "L-timed"));
    log.insertChange(dataChange("A", 3, "G-kept", "L-kept"));
    // The second takes the global ID of a stored row, the third the creator time of another.
    const std::vector<Change> waiting = {dataChange("B", 1, "G-new", "L-new"),
                                         dataChange("B", 2, "G-stored", "L-moved"),
                                         dataChange("A", 2, "G-other", "L-other")};
    log.inBatchingSavepoint("batch", [&] {
        for (const auto& change : waiting)
            log.insertChange(change);

        // Each lookup first, while the rows still wait.
        const auto lookUp = [&](const std::string& localID, const std::string& globalID) {
            auto found = log.dataChangesOfIDs(localID, globalID);
            log.rollbackAndRenewSavepoint("batch");
            for (const auto& change : waiting)
                log.insertChange(change);
            return found;
        };
        // A 1 held L-stored, but B 2 takes its global ID and replaces it, so L-stored has no
        // entry.
        auto found = lookUp("L-stored", "");
        EXPECT_FALSE(found.ofLocalID) << "the row was replaced by global ID";
        // A 2 is replaced by the waiting change at the same creator time, so neither of its IDs is
        // found.
        found = lookUp("L-timed", "G-timed");
        EXPECT_FALSE(found.ofLocalID) << "the row was replaced by creator time";
        EXPECT_FALSE(found.ofGlobalID);
        found = lookUp("L-kept", "G-absent");
        ASSERT_TRUE(found.ofLocalID);
        EXPECT_EQ(found.ofLocalID->globalDataID(), "G-kept");
        EXPECT_FALSE(found.ofGlobalID);
        // G-stored now belongs to B 2, with the local ID L-moved.
        found = lookUp("", "G-stored");
        ASSERT_TRUE(found.ofGlobalID);
        EXPECT_EQ(found.ofGlobalID->localDataID(), "L-moved");
        found = lookUp("L-new", "G-new");
        ASSERT_TRUE(found.ofLocalID);
        ASSERT_TRUE(found.ofGlobalID);
        EXPECT_EQ(found.ofLocalID->creatorTime().componentID(), "B");

        log.insertChange(dataChange("B", 3, "G-last", "L-last"));
        EXPECT_TRUE(log.changeOfLocalDataID(OV::Sync::DataChange, "L-last"));
        log.insertChange(dataChange("B", 4, "G-queried", ""));
        // The walk of B yields the three waiting changes and the one just added, in count order.
        auto query = log.changeQuery("B", 0, false, false);
        std::vector<std::string> walked;
        while (auto change = query->next())
            walked.push_back(change->globalDataID());
        EXPECT_THAT(walked, ElementsAre("G-new", "G-stored", "G-last", "G-queried"));
    });
    // After the batch commits, A 1 is gone, A 2 holds G-other, and A 3 and B 1 to B 4 remain.
    EXPECT_THAT(loggedGlobalIDs(),
                ElementsAre("G-other", "G-kept", "G-new", "G-stored", "G-last", "G-queried"));
}

// A row that can't be written fails the batch's savepoint, which then keeps nothing, even of
// rows written before it; the log goes on. A nested savepoint writes directly and rolls back
// alone; a part rolled back drops the rows waiting in it, a part committed keeps them.
TEST_F(ChangeLogBatchTest, WaitingRowsFollowTheOutcomeOfTheirSavepoint) {
    // The tables are made beforehand so that a trigger on Changes can refuse the row whose global
    // ID is "bad".
    rawExecute("create table Changes (type integer not null, creatorID integer, creatorCount "
               "integer, vc text, physicalTime integer not null, localDataID text unique, "
               "globalDataID text unique, isTombstone integer, isPending integer, "
               "serializedData blob, dataLocations text, primary key (creatorID, creatorCount))");
    rawExecute("create table Sites (site integer primary key, siteID text not null unique)");
    rawExecute("create trigger refuse before insert on Changes when new.globalDataID = 'bad' "
               "begin select raise(abort, 'refused'); end");
    ChangeLog log(path_, false);
    try {
        log.inBatchingSavepoint("failing", [&] {
            for (std::uint64_t i = 1; i <= 100; ++i)
                log.insertChange(dataChange("S", i, "G" + std::to_string(i)));
            // The 101st insert is refused, and the whole savepoint keeps none of the 100 rows
            // before it.
            log.insertChange(dataChange("S", 101, "bad"));
        });
        ADD_FAILURE() << "a refused row was kept";
    } catch (const OV::Error& error) {
        EXPECT_THAT(error.message(), HasSubstr("Error with change log at '" + path_ + "'"));
        EXPECT_THAT(error.message(), HasSubstr("refused"));
    }
    // The log is still usable after the failure, as the next savepoint shows.
    EXPECT_TRUE(loggedGlobalIDs().empty());

    log.inBatchingSavepoint("parts", [&] {
        log.insertChange(dataChange("S", 1, "G1"));
        // A nested savepoint writes directly and rolls back alone: G2 goes and G1 stays.
        EXPECT_THROW(log.inSavepoint("nested",
                                     [&] {
                                         log.insertChange(dataChange("S", 2, "G2"));
                                         throw OV::Error("rolled back", 0);
                                     }),
                     OV::Error);
        log.insertChange(dataChange("S", 3, "G3"));
        log.releaseAndRenewSavepoint("parts");
        log.insertChange(dataChange("S", 4, "G4"));
        // G4, inserted after the release, is dropped; G3, committed by the release, stays; and G5
        // is written afterwards.
        log.rollbackAndRenewSavepoint("parts");
        log.insertChange(dataChange("S", 5, "G5"));
    });
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1", "G3", "G5"));
}

} // namespace
