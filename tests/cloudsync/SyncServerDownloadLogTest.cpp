// The download log: which cached records count as tombstones, and a log written by a build
// that cached live records as tombstones.

#include "cloudsync/SyncServerDownloadLog.h"

#include "cloudsync/ChangeRecordConverter.h"
#include "foundation/data/ByteBuffer.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace OV::Sync::testing {
namespace {

using platform::cloud::Record;

std::vector<std::string> tombstonesBefore(SyncServerDownloadLog& log, std::int64_t time) {
    std::vector<std::string> names;
    log.findTombstonesCreatedBefore(time, [&](const Record& record) {
        names.push_back(record.name);
        return true;
    });
    return names;
}

Record changeRecord(const std::string& name, std::int64_t time, const char* dataField) {
    Record record{ChangeRecordConverter::changeRecordType, name, "1-1", {}};
    record.fields["type"] = std::int64_t{0};
    record.fields["creatorID"] = std::string("A");
    record.fields["creatorCount"] = std::int64_t{1};
    record.fields["physicalTime"] = time;
    if (dataField && std::string(dataField) == "serializedData")
        record.fields["serializedData"] = platform::Data::fromString("text");
    else if (dataField)
        record.fields["serializedAsset"] = platform::cloud::Asset{"/nonexistent/file"};
    return record;
}

TEST(SyncServerDownloadLogTest, OnlyDeletionRecordsAreCachedAsTombstones) {
    ScratchFolder folder;
    SyncServerDownloadLog log(folder / "DownloadLog.db");
    struct Case {
        Record record;
        bool tombstone;
    };
    const Case cases[] = {
        {changeRecord("inline", 100, "serializedData"), false},
        {changeRecord("file", 100, "serializedAsset"), false},
        {changeRecord("deleted", 100, nullptr), true},
        // A record with its system fields only (as a batch keeps a live one) says nothing.
        {Record{ChangeRecordConverter::changeRecordType, "systemFieldsOnly", "1-2", {}}, false},
        {Record{ChangeRecordConverter::vectorClockRecordType, "iCloudVectorClock", "1-3", {}},
         false},
    };
    for (const Case& c : cases)
        log.cacheRecord(c.record);
    const auto found = tombstonesBefore(log, INT64_MAX);
    for (const Case& c : cases)
        EXPECT_EQ(std::count(found.begin(), found.end(), c.record.name), c.tombstone ? 1 : 0)
            << c.record.name;
    EXPECT_TRUE(tombstonesBefore(log, 100).empty());
}

// Earlier builds cached every uploaded record without its data, which reads as a tombstone:
// such a log's tombstone times are not trusted.
TEST(SyncServerDownloadLogTest, TombstoneTimesOfALogFromEarlierBuildsAreDropped) {
    ScratchFolder folder;
    const std::string path = folder / "DownloadLog.db";
    {
        SyncServerDownloadLog log(path);
        log.cacheRecord(changeRecord("uploadedLive", 100, nullptr));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "pragma user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    SyncServerDownloadLog reopened(path);
    EXPECT_TRUE(tombstonesBefore(reopened, INT64_MAX).empty());
    EXPECT_TRUE(reopened.cachedRecord("uploadedLive").has_value());
    // Tombstones cached from now on count again, also after the next opening.
    reopened.cacheRecord(changeRecord("deletedLater", 100, nullptr));
    EXPECT_EQ(tombstonesBefore(reopened, INT64_MAX), std::vector<std::string>{"deletedLater"});
}

} // namespace
} // namespace OV::Sync::testing
