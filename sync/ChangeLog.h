#pragma once

// The sync engine's persistent record of changes: one SQLite file with a row per change
// (table "Changes"), the named vector clocks of the site (table "VectorClockComponents") and
// the last records of applications, kept past their deletion (table "KeptRecords").
// It is the one record of what this machine has and has sent, so every write either lands
// whole or fails with an OV::Error.
//
//     OV::Sync::ChangeLog log(syncFolder + "/ChangeLog.db", false);
//     log.insertChange(change);                         // replaces the item's older change
//     auto known = log.changeOfGlobalDataID(OV::Sync::DataChange, globalID);
//     auto query = log.changeQuery(siteID, count, false, false);
//     while (auto next = query->next()) ...
//
// Opening creates the file, or upgrades an older log (adds the dataLocations column, folds
// the clocks of a legacy "VectorClock" table into the clock table, and names the creators
// by number: a table "Sites" maps each number to its site ID, so each change's key and the
// base-history index hold two small integers instead of a UUID text; adds "KeptRecords"). Every
// entry is kept; a log opened read-only stays as it is and is read as it is. Failures carry the
// path: "Error with change log at '<path>': ...".
//
// Empty IDs are stored as NULL, so changes without a local or global ID never collide on
// those unique columns; a change replaces every row with its creator time, its local ID or
// its global ID. Counts of 2^63 or more are refused before they are bound.
//
// A save's changes are logged inside `inBatchingSavepoint`, which writes their rows many to
// a statement as long as no read needs them written first.
//
// Writes that belong together go inside `inSavepoint`; work that may only follow a commit
// (raising counters kept outside the database) goes to `afterCommit`. Use these rather than
// savepoints on `db()` directly, or the after-commit work can't know when the commit is.
//
// The log has no lock: its owner serialises calls. Queries and the clock table keep prepared
// statements on the connection; none of them keeps a cursor open between calls, so the log
// may be written while a ChangeQuery is being walked. A ChangeQuery must be destroyed before
// its log.

#include "sync/Change.h"
#include "sync/ChangeQuery.h"
#include "sync/VectorClock.h"
#include "sync/VectorClockComponent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace OV {
class SQLite;
class SQLiteRow;
class SQLiteStatement;
class VectorClockSQLiteTable;
} // namespace OV

namespace OV::Sync {

class ChangeLog {
public:
    // Opens or creates the log at `path`. Throws OV::Error "Can't open or create change log
    // at '<path>': ..." (without the path when the message already names it).
    ChangeLog(const std::string& path, bool readOnly);
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;
    // Closes the connection.
    virtual ~ChangeLog();

    // The connection, with every change inserted so far written to it.
    SQLite& db();
    const std::string& path() const { return path_; }
    // False when an old log could not gain the dataLocations column (a read-only file):
    // then nothing stores or reads data locations.
    bool hasDataLocations() const { return hasDataLocations_; }

    // Runs `work` inside the savepoint `name` of the connection (see OV::SQLite::inSavepoint).
    // Savepoints nest; the outermost one commits.
    void inSavepoint(const std::string& name, const std::function<void()>& work);
    // The same, with the changes `work` inserts written many rows to a statement: each insert
    // waits in memory until 64 are waiting, the savepoint ends or a nested one begins, or any
    // other statement of the log runs (a lookup of the IDs that no waiting row could change
    // the answer of excepted). For work that uses the log through this class only, not
    // through `db()` or a ChangeQuery made before.
    void inBatchingSavepoint(const std::string& name, const std::function<void()>& work);
    // Whether an `inSavepoint` of this log is running.
    bool isInSavepoint() const { return savepointDepth_ > 0; }
    // Runs `work` so that its writes land whole: inside the running `inSavepoint`, whose
    // commit or rollback covers them (so an error must reach it), else in a savepoint of its
    // own. A savepoint per change of a long run would only make SQLite copy what each one
    // touches.
    void withinSavepoint(const std::string& name, const std::function<void()>& work);
    // Runs `action` once the writes made so far are committed: at once outside any
    // `inSavepoint`, else after the outermost one releases. Dropped when the savepoint it was
    // queued in rolls back. An action queued with a `tag` that is already queued is dropped,
    // so callers that only need "once after commit" can queue on every write.
    void afterCommit(const void* tag, std::function<void()> action);
    // Commits what the savepoint `name`, opened by the running `inSavepoint` of that name,
    // holds so far and opens it again: a long integration commits in parts this way.
    void releaseAndRenewSavepoint(const std::string& name);
    // Rolls back what the savepoint `name`, opened by the running `inSavepoint` of that name,
    // holds since it began or was last renewed, and keeps it open: the part can be written
    // again. What was queued for after the commit meanwhile is dropped.
    void rollbackAndRenewSavepoint(const std::string& name);

    // The stored clock (1 site clock, 2 integrated clock); empty when nothing is stored.
    std::unique_ptr<VectorClock> vectorClock(std::int64_t vectorClockID);
    // Raises the stored clock's counts to the clock's where larger. Inside `inSavepoint` the
    // raise is written when that savepoint ends or a nested one begins.
    void mergeVectorClock(const VectorClock& clock, std::int64_t vectorClockID);

    // Inserts the change, replacing every row with the same creator time, local data ID or
    // global data ID.
    void insertChange(const Change& change);
    // Deletes the change's row: by global data ID for a data change, by creator time for a
    // base-history change.
    void removeChange(const Change& change);
    void deleteDataChange(const std::string& globalDataID);
    void removeBaseHistoryChange(const std::string& creatorID, std::uint64_t creatorCount);
    // Deletes the data-change tombstones older than `time` (seconds since 1970); returns
    // how many.
    std::int64_t deleteTombstonesBefore(std::int64_t time);
    // Deletes every change; the stored clocks stay.
    void deleteAllChanges();
    // Deletes every change and every stored clock, all or nothing.
    void erase();
    // Gives the row of the global data ID (of any type) a new local data ID; throws when
    // there is no such row.
    void changeLocalDataID(const std::string& globalDataID, const std::string& newLocalDataID);
    // Gives the data change of the global ID (a tombstone too) the local ID `to` when its
    // local ID is `from`; false when it has another one or there is none. One statement.
    bool moveLocalDataID(const std::string& globalDataID, const std::string& from,
                         const std::string& to);

    // The last record logged live of data that a later reference may make again after its
    // deletion (an application, see LocalAppData::keepsRecordOfDeletedData), at the time of
    // its change. A record goes once no change of its global ID is left, with the tombstones
    // deleteTombstonesBefore() deletes; deleteAllChanges() and erase() take them all.
    struct KeptRecord {
        std::int64_t physicalTime = 0;
        std::shared_ptr<Bytes> data;
    };
    void keepRecord(const std::string& globalDataID, std::int64_t physicalTime, const Bytes& data);
    // None when the log keeps no record of the ID (or is an old one opened read-only).
    std::optional<KeptRecord> keptRecord(const std::string& globalDataID);

    // Lookups; changes read by them carry no data and no data locations.
    std::unique_ptr<Change> changeOfGlobalDataID(std::uint32_t type,
                                                 const std::string& globalDataID);
    std::unique_ptr<Change> changeOfLocalDataID(std::uint32_t type, const std::string& localDataID);
    // The data changes of a local ID and of a global ID, read with one statement; either is
    // null when there is none, and both may be the same entry.
    struct DataChangesOfIDs {
        std::unique_ptr<Change> ofLocalID;
        std::unique_ptr<Change> ofGlobalID;
    };
    DataChangesOfIDs dataChangesOfIDs(const std::string& localDataID,
                                      const std::string& globalDataID);
    // The creator's change with the smallest count above / largest count below `count`.
    std::unique_ptr<Change> nextChangeOfCreator(const std::string& creatorID, std::uint64_t count);
    std::unique_ptr<Change> previousChangeOfCreator(const std::string& creatorID,
                                                    std::uint64_t count);
    // The clock of the creator's nearest base-history change below `count`; null when
    // there is none.
    std::unique_ptr<VectorClock> vcOfNearestBHChangeBefore(const std::string& creatorID,
                                                           std::uint64_t count);
    // The clock a change of this creator time has when the log keeps only its creator time:
    // the nearest base-history clock before it, raised to the creator time.
    std::unique_ptr<VectorClock> vectorClockOfCreatorTime(const VectorClockComponent& time);
    // Every creator with its largest logged count.
    std::unique_ptr<VectorClock> latestCreatorTimes();
    std::set<std::string> allCreatorIDs();
    // The creator's changes from `count` on (`inclusive`) or after it, in count order, with
    // their data; with `pendingOnly` only the pending ones.
    std::unique_ptr<ChangeQuery> changeQuery(const std::string& creatorID, std::uint64_t count,
                                             bool inclusive, bool pendingOnly);
    // The same, with the clock of each data change that carries only its creator time
    // rebuilt (as `vectorClockOfCreatorTime` would) without a read per change.
    std::unique_ptr<ChangeQuery> changeQueryWithClocks(const std::string& creatorID,
                                                       std::uint64_t count, bool inclusive,
                                                       bool pendingOnly);
    // The data change's global ID of a local ID; empty when there is none.
    std::string globalIDFromLocalDataID(const std::string& localDataID);
    // The data change's local ID of a global ID, and whether it is a tombstone; empty (and
    // `isTombstone` untouched) when there is none.
    std::string localIDFromGlobalDataID(const std::string& globalDataID, bool& isTombstone);

    // The change in a row of "type, creatorID, creatorCount, vc, physicalTime, localDataID,
    // globalDataID, isTombstone, isPending", followed with `full` by serializedData and,
    // when present, dataLocations. With `numbering` the creator is a site number of that log.
    static std::unique_ptr<Change> changeFromRow(const SQLiteRow& row, bool full,
                                                 ChangeLog* numbering = nullptr);
    // The site ID of a site number; throws when the file has no such number.
    const std::string& siteIDOfNumber(std::int64_t number);
    // The stored text of data locations, and back. The text holds each location as its
    // byte length in decimal, ":" and its bytes, so no byte of a path or URL can shift the
    // pairs. The blank-separated text of older logs is still read.
    static std::string dataLocationsText(const Change::DataLocations& locations);
    static Change::DataLocations dataLocationsFromText(std::string_view text);

private:
    // Runs `work`, putting "Error with change log at '<path>': " before an OV::Error.
    template <class Work> auto withPath(Work&& work) -> decltype(work());
    // The statement of `sql`, prepared once per log; the waiting inserts are written first.
    SQLiteStatement& statement(std::string_view sql);
    SQLiteStatement& preparedStatement(std::string_view sql);
    // Keeps the change's row for the next `writeWaitingInserts`.
    void keepInsert(const Change& change, const std::shared_ptr<Bytes>& data);
    // Writes the waiting rows, in the order they came, with as few statements as can. They
    // are dropped when that fails: the error must roll the savepoint back.
    void writeWaitingInserts();
    void dropWaitingInserts();
    // Whether a waiting row has the local or global ID, or the creator time of the row.
    bool waitingRowMatches(const std::string& localDataID, const std::string& globalDataID,
                           const Change* logged) const;
    std::unique_ptr<Change> headerChange(SQLiteStatement& statement);
    DataChangesOfIDs readDataChangesOfIDs(SQLiteStatement& query, const std::string& localDataID,
                                          const std::string& globalDataID);
    std::unique_ptr<VectorClock> nearestBaseHistoryClock(const std::string& creatorID,
                                                         std::uint64_t count);
    void migrateOldVCTableToNewVCTable();
    // Names the creators of a log that names them by text by number instead.
    void numberSites();
    void readSites();
    void forgetSites();
    // Binds the creator: its number in a log that numbers them (with `add` a site not yet
    // numbered gets one, else one that matches no row), else its text; NULL when empty.
    void bindCreator(SQLiteStatement& statement, int index, const std::string& siteID, bool add);
    std::optional<std::int64_t> siteKey(const std::string& siteID, bool add);
    ChangeLog* numbering() { return numbersSites_ ? this : nullptr; }
    // How a change query names the creator.
    ChangeQuery::Creator queryCreator(const std::string& siteID);
    void runAfterCommitActions();
    void writeClockRaises();

    struct AfterCommit {
        const void* tag;
        std::function<void()> action;
    };

    std::string path_;
    // Declared before everything that holds statements, so it is closed after them.
    std::unique_ptr<SQLite> db_;
    std::unique_ptr<VectorClockSQLiteTable> vcTable_;
    // The clocks as committed or written in the open savepoints: every local change reads
    // the site clock and advances it. Dropped when a savepoint rolls back.
    std::map<std::int64_t, VectorClock> clocks_;
    // Raises of the clocks merged in the innermost open savepoint and not yet written.
    std::map<std::int64_t, VectorClock> unwrittenRaises_;
    bool hasDataLocations_ = true;
    // Whether the creators are numbers of the table "Sites" (every log but an old one
    // opened read-only).
    bool numbersSites_ = false;
    bool keepsRecords_ = false;
    std::unordered_map<std::string, std::int64_t> siteKeys_;
    std::unordered_map<std::int64_t, std::string> siteIDs_;
    std::string columns_;
    std::string insertSQL_;
    // Looked up by the SQL text without making a string of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>, TextHash, std::equal_to<>>
        statements_;
    int savepointDepth_ = 0;
    // The savepoint depth of the running `inBatchingSavepoint` (0: none); inserts wait only
    // at that depth, not in a savepoint nested in it.
    int batchingDepth_ = 0;
    // A waiting row: its values, the texts as ranges of `waitingText_`.
    struct TextRange {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool isNull = true;
    };
    struct WaitingRow {
        std::int64_t type;
        std::int64_t creatorKey; // in a log that numbers its sites
        std::int64_t creatorCount;
        std::int64_t physicalTime;
        bool isTombstone;
        bool isPending;
        TextRange creator; // in a log that doesn't
        TextRange vc;
        TextRange localDataID;
        TextRange globalDataID;
        TextRange dataLocations;
        std::size_t localHash;
        std::size_t globalHash;
        std::shared_ptr<Bytes> data;
    };
    std::vector<WaitingRow> waitingRows_;
    std::string waitingText_;
    // The insert of n rows at n - 1, prepared as first needed.
    std::vector<std::unique_ptr<SQLiteStatement>> batchInserts_;
    std::vector<AfterCommit> afterCommit_;
    // Of each running savepoint, how many after-commit actions were queued when it began or
    // was last renewed.
    std::map<std::string, std::size_t> afterCommitAtStart_;
};

} // namespace OV::Sync
