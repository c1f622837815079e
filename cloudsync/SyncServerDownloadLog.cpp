/*
 * Keeps the download log in SQLite: a single-row ServerChangeToken table and a CKRecords table
 * keyed by record name with change tag, record bytes and an optional tombstone time. The
 * constructor creates the tables and migrates older formats, and must succeed before any other
 * call. Each public method runs its query inside withPrefix, so a failing SQLite call surfaces as
 * an Error naming the operation and the log's file.
 */
#include "cloudsync/SyncServerDownloadLog.h"

#include "cloudsync/ChangeRecordConverter.h"
#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/Error.h"

namespace OV::Sync {

using platform::cloud::ChangeToken;

namespace {

// The format of the log, kept in its user_version.
constexpr std::int64_t logFormat = 1;

// Every statement uses "if not exists", so reopening an existing log runs them again without
// error; the partial index covers only tombstone rows, the ones findTombstonesCreatedBefore reads.
const char* const createStatements[] = {
    "create table if not exists ServerChangeToken (token blob)",
    "create table if not exists CKRecords (recordName text not null primary key, "
    "recordChangeTag text, recordBytes blob not null, tombstoneTime integer)",
    "create index if not exists TombstoneTimeIndex on CKRecords(tombstoneTime) where "
    "tombstoneTime is not null",
};

// The record of a row "recordName, recordChangeTag, recordBytes": the bytes hold the type.
SyncServerDownloadLog::Record recordOfRow(const SQLiteRow& row) {
    SyncServerDownloadLog::Record record;
    // The name column is "not null", so column 0 always has text here; a NULL tag column leaves
    // changeTag empty.
    record.name = reinterpret_cast<const char*>(row.text(0));
    if (const unsigned char* tag = row.text(1))
        record.changeTag = reinterpret_cast<const char*>(tag);
    const auto bytes = row.blob(2);
    record.type.assign(bytes.begin(), bytes.end());
    return record;
}

} // namespace

template <class Work>
auto SyncServerDownloadLog::withPrefix(const char* prefix, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (Error& error) {
        // The caught Error is edited in place and `throw;` rethrows that same object, so the
        // caller sees the prefixed message, e.g. "Can't remove record from '<path>': <SQLite
        // message>".
        error.setMessage(prefix + path() + "': " + error.message());
        throw;
    }
}

SyncServerDownloadLog::SyncServerDownloadLog(const std::string& path) try : ChangeLog(path, false) {
    for (const char* sql : createStatements)
        db().execute(sql);
    // Logs of format 0 cached uploaded records without their data, so that live records read
    // as tombstones there: their tombstone times are dropped rather than trusted (a real
    // tombstone then merely stays on the server).
    std::int64_t format = 0;
    {
        auto version = db().prepare("pragma user_version");
        // A fresh database reports user_version 0, so a new log also takes the branch below; the
        // update then touches no rows and only stamps format 1.
        if (auto row = version->nextRow()) format = row->int64(0);
    }
    if (format < logFormat) {
        db().execute("update CKRecords set tombstoneTime = null");
        db().execute("pragma user_version = " + std::to_string(logFormat));
    }
} catch (Error& error) {
    // The message may already contain the path; the path is then left out rather than repeated.
    if (error.message().find(path) == std::string::npos)
        error.setMessage("Can't open or create download log at '" + path + "': " + error.message());
    else
        error.setMessage("Can't open or create download log: " + error.message());
    throw;
}

std::optional<ChangeToken> SyncServerDownloadLog::serverChangeToken() {
    return withPrefix("Can't get server change token from '", [&]() -> std::optional<ChangeToken> {
        auto statement = db().prepare("select token from ServerChangeToken");
        auto row = statement->nextRow();
        if (!row) return std::nullopt;
        const auto bytes = row->blob(0);
        // An empty blob is read as no token, the same as a missing row.
        if (bytes.empty()) return std::nullopt;
        return ChangeToken::fromData(platform::Data(bytes.data(), bytes.size()));
    });
}

void SyncServerDownloadLog::setServerChangeToken(const std::optional<ChangeToken>& token) {
    if (!token) {
        withPrefix("Can't remove server change token from '",
                   [&] { db().execute("delete from ServerChangeToken"); });
        return;
    }
    withPrefix("Can't save server change token in '", [&] {
        // The fixed rowid 1 makes "replace" overwrite the earlier token, so the table never holds
        // more than one row.
        const std::string sql = "replace into ServerChangeToken(rowid, token) values (1, ?)";
        auto statement = db().prepare(sql);
        const platform::Data bytes = token->data();
        statement->bindBlob(1, bytes.bytes(), bytes.size(), false);
        // Stepping with an empty visitor runs the statement to completion; changes() then tells
        // whether a row was written.
        statement->forEachRow([](SQLiteRow&, bool*) {});
        if (statement->changes() == 0)
            throw Error("No server change token was saved by SQLite statement '" + sql + "'", 0);
    });
}

void SyncServerDownloadLog::cacheRecord(const Record& record) {
    withPrefix("Can't insert/replace record in '", [&] {
        // Checked before any SQL runs, so an unnamed record never reaches the table.
        if (record.name.empty()) throw Error("Record has missing record name", 0);
        const std::string sql = "replace into CKRecords (recordName, recordChangeTag, recordBytes, "
                                "tombstoneTime) values (?, ?, ?, ?)";
        auto statement = db().prepare(sql);
        statement->bindText(1, record.name, false);
        // An empty tag is stored as NULL; hasRecord reads NULL back as "", so the two stay
        // equivalent.
        if (record.changeTag.empty())
            statement->bindNull(2);
        else
            statement->bindText(2, record.changeTag, false);
        statement->bindBlob(3, record.type.data(), record.type.size(), false);
        // A nonzero tombstone time marks a deletion record; zero stores NULL, leaving the row out
        // of the tombstone index and search.
        if (const std::int64_t time = ChangeRecordConverter::isTombstoneRecord(record))
            statement->bindInt64(4, time);
        else
            statement->bindNull(4);
        statement->forEachRow([](SQLiteRow&, bool*) {});
        if (statement->changes() == 0)
            throw Error("No change was inserted/replaced by SQLite statement '" + sql + "'", 0);
    });
}

void SyncServerDownloadLog::removeRecord(const std::string& recordName) {
    withPrefix("Can't remove record from '", [&] {
        auto statement = db().prepare("delete from CKRecords where recordName = ?");
        statement->bindText(1, recordName, false);
        // Deleting a name that is not cached changes no rows and raises no error.
        statement->forEachRow([](SQLiteRow&, bool*) {});
    });
}

std::optional<SyncServerDownloadLog::Record>
SyncServerDownloadLog::cachedRecord(const std::string& recordName) {
    return withPrefix("Can't get record from '", [&]() -> std::optional<Record> {
        auto statement = db().prepare(
            "select recordName, recordChangeTag, recordBytes from CKRecords where recordName = ?");
        statement->bindText(1, recordName, false);
        auto row = statement->nextRow();
        if (!row) return std::nullopt;
        return recordOfRow(*row);
    });
}

void SyncServerDownloadLog::withCachedSystemFields(Record& record) {
    auto cached = cachedRecord(record.name);
    // The tag is copied only when a row of the name exists and its type bytes equal the record's;
    // a missing row or a different type leaves the record with an empty tag.
    record.changeTag = cached && cached->type == record.type ? cached->changeTag : std::string();
}

bool SyncServerDownloadLog::hasRecord(const std::string& recordName, const std::string& changeTag) {
    return withPrefix("Can't get record change tag from '", [&] {
        auto statement = db().prepare("select recordChangeTag from CKRecords where recordName = ?");
        statement->bindText(1, recordName, false);
        auto row = statement->nextRow();
        if (!row) return false;
        const unsigned char* tag = row->text(0);
        const std::string cached = tag ? reinterpret_cast<const char*>(tag) : "";
        // With no row the result is false even for an empty tag.
        return cached == changeTag;
    });
}

void SyncServerDownloadLog::findTombstonesCreatedBefore(
    std::int64_t time, const std::function<bool(const Record&)>& visitor) {
    withPrefix("Failed to find cached tombstone records from '", [&] {
        auto statement = db().prepare(
            "select recordName, recordChangeTag, recordBytes from CKRecords where tombstoneTime "
            "is not null and tombstoneTime < ? order by tombstoneTime");
        statement->bindInt64(1, time);
        statement->forEachRow([&](SQLiteRow& row, bool* stop) {
            // Setting stop ends the stepping, so rows after the visitor's false are never read.
            if (!visitor(recordOfRow(row))) *stop = true;
        });
    });
}

} // namespace OV::Sync
