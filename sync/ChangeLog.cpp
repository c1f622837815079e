/*
 * Keeps the sync change log in an SQLite file: one row per change keyed by creator site and count,
 * site IDs numbered in a Sites table, clocks in their own table, and copies of records kept by
 * global data ID. The constructor creates or upgrades the schema, and public calls go through
 * withPath so that errors name the file. Inside savepoints, clock raises wait in memory, and so do
 * change inserts in a batching savepoint. They are written when the savepoint ends, when a nested
 * one begins, or when statement() needs the file current. A rollback drops them along with every
 * cache they fed, and afterCommit actions run once the outermost savepoint commits.
 */
#include "sync/ChangeLog.h"

#include "foundation/data/ByteBuffer.h"
#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "sync/VectorClockSQLiteTable.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

namespace OV::Sync {

namespace {

// The creator is the number of its site in the table "Sites".
constexpr const char* createSitesSQL =
    "create table Sites (site integer primary key, siteID text not null unique)";
// The primary key makes a creator time unique, and both data IDs are unique too, so the "replace
// into" of insertSQL_ deletes any row that shares one of the three with the change being written.
constexpr const char* createChangesSQL =
    "create table Changes (type integer not null, creatorID integer, creatorCount integer, vc "
    "text, physicalTime integer not null, localDataID text unique, globalDataID text unique, "
    "isTombstone integer, isPending integer, serializedData blob, dataLocations text, primary "
    "key (creatorID, creatorCount))";
// Kept records are keyed by global data ID alone: keeping one again for the same ID replaces it.
constexpr const char* createKeptRecordsSQL =
    "create table if not exists KeptRecords (globalDataID text primary key, physicalTime "
    "integer not null, serializedData blob not null)";
// No row has this site number.
constexpr std::int64_t noSite = -1;
// These are the nine columns a header read returns; serializedData and dataLocations follow them
// as columns 9 and 10 of a full row.
constexpr const char* headerColumns = "type, creatorID, creatorCount, vc, physicalTime, "
                                      "localDataID, globalDataID, isTombstone, isPending";
// Each lookup appends its own condition; the rows come back without data, for changeFromRow with
// full false.
constexpr const char* headerSelect =
    "select type, creatorID, creatorCount, vc, physicalTime, localDataID, globalDataID, "
    "isTombstone, isPending from Changes where ";

// Inserts written with one statement at most; the rest of a batch goes in statements of 32,
// 16, ... 1 rows, so that few statements are ever prepared.
constexpr std::size_t batchRows = 64;

// SQLite keeps the data of a blob in an int; longer data can't be bound.
constexpr std::size_t maxDataLength = std::size_t{1} << 31;

// Steps a statement that returns no rows (an insert, a delete) through, with its errors thrown.
void runToEnd(SQLiteStatement& statement) {
    statement.forEachRow([](SQLiteRow&, bool*) {});
}

// Empty texts are stored as NULL, so rows without an ID never collide on the unique columns.
void bindTextOrNull(SQLiteStatement& statement, int index, const std::string& text) {
    if (text.empty()) {
        statement.bindNull(index);
    } else {
        statement.bindText(index, text, false);
    }
}

// The creator of a row: a number of the log's sites, or without `numbering` the text itself.
std::string creatorOfRow(const SQLiteRow& row, int column, ChangeLog* numbering) {
    // Without numbering, the column holds the site ID text and a NULL reads as empty. With
    // numbering, a NULL also reads as empty, and a number is looked up, which throws when no site
    // has it.
    if (!numbering) {
        const unsigned char* text = row.text(column);
        return text ? reinterpret_cast<const char*>(text) : std::string();
    }
    if (row.isNull(column)) return {};
    return numbering->siteIDOfNumber(row.int64(column));
}

// Counts are unsigned but SQLite's integers signed: one beyond int64 is refused, not wrapped.
void bindCount(SQLiteStatement& statement, int index, std::uint64_t count) {
    statement.checkNotWrapped(static_cast<std::int64_t>(count), "creatorCount");
    statement.bindInt64(index, static_cast<std::int64_t>(count));
}

// A text column with NULL read as empty, as empty texts are stored.
std::string textAt(const SQLiteRow& row, int column) {
    const unsigned char* text = row.text(column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// Asked before SQLite opens (and so makes) the file: a new log gets its tables made.
bool fileExists(const std::string& path) {
    // Only whether the file can be opened for reading is asked, so a file that exists but can't be
    // read counts as absent here.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Reads "<length>:<bytes>" fields up to the end of the text; none unless every byte belongs
// to a field and the fields pair up.
std::optional<Change::DataLocations> lengthPrefixedLocations(std::string_view text) {
    // Example: "3:abc1:x" reads as the fields "abc" and "x", giving one location with local "abc"
    // and global "x". "3:ab" fails because the length runs past the end, "abc" fails because it
    // has no length, and an empty text fails because it holds no field.
    std::vector<std::string> fields;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = 0;
        const char* begin = text.data() + position;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(begin, end, length);
        // from_chars into an unsigned type takes no sign, so a length written with one fails here.
        if (error != std::errc() || stop == end || *stop != ':') return std::nullopt;
        position = static_cast<std::size_t>(stop - text.data()) + 1;
        // The length is compared with the remainder, so a huge length can't overflow position.
        if (length > text.size() - position) return std::nullopt;
        fields.emplace_back(text.substr(position, length));
        position += length;
    }
    if (fields.empty() || fields.size() % 2 != 0) return std::nullopt;
    Change::DataLocations locations;
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        locations.push_back({std::move(fields[i]), std::move(fields[i + 1])});
    }
    return locations;
}

// The form older logs wrote: all locations separated by single blanks, a lone last one
// dropped.
Change::DataLocations blankSeparatedLocations(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    // Example: "a b c" gives the tokens a, b and c and one location {a, b}. "a  b" gives a, an
    // empty token and b, so {a, ""}. A blank at the very end adds no token.
    while (position < text.size()) {
        // find returns npos after the last blank, and min turns that into the end of the text.
        const std::size_t blank = std::min(text.find(' ', position), text.size());
        tokens.push_back(text.substr(position, blank - position));
        position = blank + 1;
    }
    Change::DataLocations locations;
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        locations.push_back({std::string(tokens[i]), std::string(tokens[i + 1])});
    }
    return locations;
}

} // namespace

ChangeLog::ChangeLog(const std::string& path, bool readOnly) : path_(path) {
    const bool existed = fileExists(path);
    try {
        // Its owner serialises every call (see the header): the connection needs no lock.
        db_ = SQLite::open(path, readOnly, true);
        // With WAL, readers of the file can go on while a writer holds it.
        db_->execute("PRAGMA journal_mode=WAL");
        // A statement that writes many rows keeps what it overwrites in a journal of its own
        // until it ends; in a temporary file, each one would open, write and drop that file.
        db_->execute("PRAGMA temp_store=MEMORY");
        // A new log numbers its sites from the start, so numberSites never runs for it.
        if (!existed) {
            db_->inSavepoint("create change log", [&] {
                db_->execute(createSitesSQL);
                db_->execute(createChangesSQL);
            });
        } else if (!db_->hasTable("Changes")) {
            throw Error("Missing required 'Changes' table", 0);
        }
        // columns_ lists the columns in the order changeFromRow reads them; when the dataLocations
        // column can't be added, the log keeps ten columns instead of eleven.
        columns_ = std::string(headerColumns) + ", serializedData, dataLocations";
        if (!db_->hasColumn("Changes", "dataLocations")) {
            try {
                db_->execute("alter table Changes add column dataLocations text");
            } catch (const Error&) {
                // The log still works, only without data locations.
                columns_ = std::string(headerColumns) + ", serializedData";
                hasDataLocations_ = false;
            }
        }
        // With data locations, insertSQL_ ends in eleven placeholders, and without them in ten.
        // writeWaitingInserts repeats this values list to build its batches.
        insertSQL_ = "replace into Changes (" + columns_ +
                     ") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?" + (hasDataLocations_ ? ", ?)" : ")");
        vcTable_ = std::make_unique<VectorClockSQLiteTable>(*db_);
        migrateOldVCTableToNewVCTable();
        // Numbering copies the dataLocations column, so it waits for a writable log that has that
        // column. A log without Sites keeps its creators as text, and numbersSites_ stays false.
        if (!db_->hasTable("Sites") && !readOnly && hasDataLocations_) {
            try {
                numberSites();
            } catch (const Error&) {
                // Another connection of a shared log may have done it first.
                if (!db_->hasTable("Sites")) throw;
            }
        }
        numbersSites_ = db_->hasTable("Sites");
        if (numbersSites_) readSites();
        // A writable log creates KeptRecords just below; a read-only log keeps records only if the
        // table is already there.
        keepsRecords_ = !readOnly || db_->hasTable("KeptRecords");
        // The nearest base history of a creator is looked up for every change whose clock
        // is rebuilt; without this index each lookup walks all the creator's earlier rows.
        // It holds base-history rows only, so logging a data change writes no entry to it
        // (earlier logs indexed every row).
        if (!readOnly) {
            db_->execute(createKeptRecordsSQL);
            db_->execute("drop index if exists ChangesByTypeAndCreator");
            db_->execute("create index if not exists BaseHistoryByCreator on Changes "
                         "(creatorID, creatorCount) where type = 1");
        }
    } catch (Error& error) {
        // When SQLite's message already names the file, the path is not added again.
        if (path.empty() || error.message().find(path) != std::string::npos) {
            error.setMessage("Can't open or create change log: " + error.message());
        } else {
            error.setMessage("Can't open or create change log at '" + path +
                             "': " + error.message());
        }
        throw;
    }
}

ChangeLog::~ChangeLog() = default;

// Adds the path to any OV::Error passing through and rethrows it, so public calls name the file
// they failed on; the work's result is passed through unchanged.
template <class Work> auto ChangeLog::withPath(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (Error& error) {
        error.setMessage("Error with change log at '" + path_ + "': " + error.message());
        throw;
    }
}

SQLite& ChangeLog::db() {
    // Waiting batched rows are written first, so a caller that uses the connection directly sees
    // every change inserted so far.
    withPath([&] { writeWaitingInserts(); });
    return *db_;
}

SQLiteStatement& ChangeLog::statement(std::string_view sql) {
    // Statements taken this way see the waiting rows, because those are written first.
    // preparedStatement skips that step for callers that have checked the waiting rows can't
    // matter.
    writeWaitingInserts();
    return preparedStatement(sql);
}

SQLiteStatement& ChangeLog::preparedStatement(std::string_view sql) {
    // Each SQL text is prepared once, and the same statement object is handed out on every later
    // call with that text.
    auto found = statements_.find(sql);
    if (found == statements_.end())
        found = statements_.emplace(std::string(sql), db_->prepare(std::string(sql))).first;
    return *found->second;
}

// A clock text the legacy table holds is merged into the clock of the same number. Merging
// keeps maxima, so doing it at every open changes nothing after the first time. The rows
// are read before anything is written.
void ChangeLog::migrateOldVCTableToNewVCTable() {
    if (!db_->hasTable("VectorClock")) return;
    std::vector<std::pair<std::int64_t, std::string>> clocks;
    // The legacy row ID serves as the clock's ID in the new table.
    db_->prepare("select rowid, vc from VectorClock")->forEachRow([&](SQLiteRow& row, bool*) {
        clocks.emplace_back(row.int64(0), textAt(row, 1));
    });
    for (const auto& [id, text] : clocks) {
        vcTable_->mergeVectorClock(*VectorClock::fromString(text), id);
    }
}

// One transaction: the file holds either the old table or the new one, never half of each.
void ChangeLog::numberSites() {
    // The table is looked for again inside the savepoint, so a log that is already numbered is
    // left as it is.
    db_->inSavepoint("number sites", [&] {
        if (db_->hasTable("Sites")) return;
        db_->execute(createSitesSQL);
        // Each distinct creator ID gets a row, and the integer primary key gives it its number, in
        // the order of the IDs.
        db_->execute("insert into Sites (siteID) select distinct creatorID from Changes where "
                     "creatorID is not null order by creatorID");
        // Offset 13 and length 7 are where "Changes" stands after "create table ", so the copy
        // gets the same columns and key under the name ChangesBySite.
        db_->execute(std::string(createChangesSQL).replace(13, 7, "ChangesBySite"));
        // A NULL creator maps to a NULL site, since the subquery finds no row for it.
        db_->execute("insert into ChangesBySite (" + columns_ +
                     ") select type, (select site from Sites where siteID = Changes.creatorID), "
                     "creatorCount, vc, physicalTime, localDataID, globalDataID, isTombstone, "
                     "isPending, serializedData, dataLocations from Changes");
        db_->execute("drop table Changes");
        db_->execute("alter table ChangesBySite rename to Changes");
    });
}

void ChangeLog::readSites() {
    siteKeys_.clear();
    siteIDs_.clear();
    // Both directions are cached: siteKeys_ maps ID to number for writes and lookups, and siteIDs_
    // maps number to ID for reading rows.
    db_->prepare("select site, siteID from Sites")->forEachRow([&](SQLiteRow& row, bool*) {
        std::string siteID = textAt(row, 1);
        siteKeys_[siteID] = row.int64(0);
        siteIDs_[row.int64(0)] = std::move(siteID);
    });
}

// Another connection of a shared log may have numbered the site meanwhile: a site not yet
// known here is looked for in the file before it gets a number.
void ChangeLog::forgetSites() {
    siteKeys_.clear();
    siteIDs_.clear();
}

std::optional<std::int64_t> ChangeLog::siteKey(const std::string& siteID, bool add) {
    // On a miss with add true, the site is inserted or ignored and then read back, so a number
    // another connection gave it meanwhile is reused rather than doubled. Both statement() calls
    // write any waiting rows first.
    if (auto found = siteKeys_.find(siteID); found != siteKeys_.end()) return found->second;
    if (add) {
        SQLiteStatement& insert = statement("insert or ignore into Sites (siteID) values (?)");
        insert.bindText(1, siteID, false);
        runToEnd(insert);
    }
    SQLiteStatement& select = statement("select site from Sites where siteID = ?");
    select.bindText(1, siteID, false);
    std::optional<std::int64_t> key;
    select.forEachRow([&](SQLiteRow& row, bool*) { key = row.int64(0); });
    if (!key) {
        // With add true, the number must exist after the insert. With add false, a site never seen
        // yields none, which callers bind as noSite so that it matches no row.
        if (add) throw Error("Can't number site '" + siteID + "'", 0);
        return std::nullopt;
    }
    siteKeys_[siteID] = *key;
    siteIDs_[*key] = siteID;
    return key;
}

const std::string& ChangeLog::siteIDOfNumber(std::int64_t number) {
    auto found = siteIDs_.find(number);
    // A miss rereads the whole table once, picking up numbers another connection added, before it
    // throws.
    if (found == siteIDs_.end()) {
        readSites();
        found = siteIDs_.find(number);
        if (found == siteIDs_.end())
            throw Error("No site has the number " + std::to_string(number), 0);
    }
    return found->second;
}

// An empty site ID binds NULL whether or not sites are numbered, matching how rows without a
// creator are stored.
void ChangeLog::bindCreator(SQLiteStatement& statement, int index, const std::string& siteID,
                            bool add) {
    if (siteID.empty()) {
        statement.bindNull(index);
    } else if (numbersSites_) {
        statement.bindInt64(index, siteKey(siteID, add).value_or(noSite));
    } else {
        statement.bindText(index, siteID, false);
    }
}

void ChangeLog::inSavepoint(const std::string& name, const std::function<void()>& work) {
    // This is the size of the after-commit queue at entry; a rollback drops only the actions
    // queued from here on.
    const std::size_t queued = afterCommit_.size();
    // What the enclosing savepoint wrote goes in before this one can roll back.
    if (savepointDepth_ > 0)
        withPath([&] {
            // Writing these now also means that the inserts and raises waiting when this savepoint
            // fails all belong to it, so the cleanup below can clear them whole.
            writeWaitingInserts();
            writeClockRaises();
        });
    ++savepointDepth_;
    // The mark is made only if no open savepoint already has this name; a nested savepoint of the
    // same name leaves the outer mark alone and erases nothing on exit.
    const bool marks = afterCommitAtStart_.emplace(name, queued).second;
    try {
        db_->inSavepoint(name, [&] {
            work();
            // The waiting rows and raises are written inside the savepoint, before it is released,
            // so they commit or roll back with its work.
            withPath([&] {
                writeWaitingInserts();
                writeClockRaises();
            });
        });
    } catch (...) {
        // Everything derived from work that SQLite has just rolled back goes: the waiting rows,
        // the clock cache and its pending raises, the site numbers, and the actions queued since
        // entry.
        dropWaitingInserts();
        --savepointDepth_;
        if (marks) afterCommitAtStart_.erase(name);
        clocks_.clear();
        unwrittenRaises_.clear();
        // A site numbered in what was rolled back has no number any more: the numbers are
        // read from the file again as they are needed.
        forgetSites();
        afterCommit_.erase(afterCommit_.begin() + static_cast<std::ptrdiff_t>(queued),
                           afterCommit_.end());
        throw;
    }
    if (marks) afterCommitAtStart_.erase(name);
    // Actions run only when the outermost savepoint ends, after its writes are committed.
    if (--savepointDepth_ == 0) runAfterCommitActions();
}

void ChangeLog::inBatchingSavepoint(const std::string& name, const std::function<void()>& work) {
    inSavepoint(name, [&] {
        // While work runs, batchingDepth_ equals this savepoint's depth, so insertChange queues
        // rows here but not in savepoints nested deeper. The outer value comes back on return or
        // throw. Example: opened at depth 0, this savepoint has depth 1, so batchingDepth_ is 1
        // until work ends.
        struct Restore {
            int& depth;
            int outer;
            ~Restore() { depth = outer; }
        } restore{batchingDepth_, std::exchange(batchingDepth_, savepointDepth_)};
        work();
    });
}

void ChangeLog::withinSavepoint(const std::string& name, const std::function<void()>& work) {
    // Inside an open savepoint the work joins it instead of nesting, so it succeeds or fails along
    // with that savepoint.
    if (isInSavepoint()) {
        work();
    } else {
        inSavepoint(name, work);
    }
}

void ChangeLog::releaseAndRenewSavepoint(const std::string& name) {
    // Releasing writes the savepoint's work into the enclosing transaction, or commits it when the
    // savepoint is the outermost. The savepoint is then opened again under the same name, so later
    // work stays in a savepoint of that name. The after-commit mark moves up, so a later rollback
    // keeps the actions queued so far.
    withPath([&] {
        writeWaitingInserts();
        writeClockRaises();
        db_->execute("release savepoint '" + name + "'");
        db_->execute("savepoint '" + name + "'");
    });
    if (auto mark = afterCommitAtStart_.find(name); mark != afterCommitAtStart_.end())
        mark->second = afterCommit_.size();
}

void ChangeLog::rollbackAndRenewSavepoint(const std::string& name) {
    dropWaitingInserts();
    // The clocks cached or raised since may hold what goes: read again from the file.
    clocks_.clear();
    unwrittenRaises_.clear();
    // Actions queued after the mark are dropped, where the mark was set at entry or by the last
    // releaseAndRenewSavepoint; actions queued before it stay.
    if (auto mark = afterCommitAtStart_.find(name); mark != afterCommitAtStart_.end()) {
        if (mark->second < afterCommit_.size())
            afterCommit_.erase(afterCommit_.begin() + static_cast<std::ptrdiff_t>(mark->second),
                               afterCommit_.end());
    }
    withPath([&] {
        forgetSites();
        // In SQLite, rollback to keeps the savepoint open, so the caller goes on inside it with
        // its changes undone.
        db_->execute("rollback to savepoint '" + name + "'");
    });
}

void ChangeLog::writeClockRaises() {
    // Raises are written one clock at a time. On failure the failing clock leaves both the cache
    // and the queue, so the next read reloads it from the file, while the raises not yet reached
    // still wait.
    while (!unwrittenRaises_.empty()) {
        auto first = unwrittenRaises_.begin();
        try {
            vcTable_->mergeVectorClock(first->second, first->first);
        } catch (...) {
            clocks_.erase(first->first);
            unwrittenRaises_.erase(first);
            throw;
        }
        unwrittenRaises_.erase(first);
    }
}

void ChangeLog::afterCommit(const void* tag, std::function<void()> action) {
    // Outside every savepoint there is nothing left to commit, so the action runs at once.
    if (savepointDepth_ == 0) {
        action();
        return;
    }
    // A tag already queued keeps its first action and this one is dropped; a null tag never
    // matches, so untagged actions always queue.
    for (const auto& queued : afterCommit_) {
        if (tag && queued.tag == tag) return;
    }
    afterCommit_.push_back({tag, std::move(action)});
}

void ChangeLog::runAfterCommitActions() {
    // The queue is emptied before any action runs.
    const auto actions = std::exchange(afterCommit_, {});
    for (const auto& queued : actions)
        queued.action();
}

std::unique_ptr<VectorClock> ChangeLog::vectorClock(std::int64_t vectorClockID) {
    return withPath([&] {
        // Each clock is read from its table once and cached; callers get a copy, so changing it
        // leaves the cache alone.
        auto cached = clocks_.find(vectorClockID);
        if (cached == clocks_.end())
            cached = clocks_.emplace(vectorClockID, *vcTable_->vectorClock(vectorClockID)).first;
        return std::make_unique<VectorClock>(cached->second);
    });
}

// Inside a savepoint the raises wait in memory and are written once, when the savepoint ends
// or a nested one begins: a save of a thousand changes writes the clock once, not a thousand
// times.
void ChangeLog::mergeVectorClock(const VectorClock& clock, std::int64_t vectorClockID) {
    withPath([&] {
        auto cached = clocks_.find(vectorClockID);
        if (cached == clocks_.end())
            cached = clocks_.emplace(vectorClockID, *vcTable_->vectorClock(vectorClockID)).first;
        // Only the components that move it are written.
        VectorClock raised;
        // Example: a cache of {A:3, B:5} and a clock of {A:2, B:7, C:1} raise B to 7 and C to 1; A
        // stays, as 2 is not above 3.
        for (const auto& [site, count] : clock.components()) {
            if (cached->second.count(site) < count) raised.components()[site] = count;
        }
        if (raised.isEmpty()) return;
        // Inside a savepoint the raise joins what already waits for this clock. Outside, it is
        // written at once, and the cached clock is dropped if that fails. Either way the cache is
        // raised last, so that it matches what the file will hold.
        if (savepointDepth_ > 0) {
            merge(unwrittenRaises_[vectorClockID], raised);
        } else {
            try {
                vcTable_->mergeVectorClock(raised, vectorClockID);
            } catch (...) {
                clocks_.erase(vectorClockID);
                throw;
            }
        }
        merge(cached->second, raised);
    });
}

void ChangeLog::insertChange(const Change& change) {
    withPath([&] {
        // Counts are checked first, so a count above VectorClock::maxCount never reaches the int64
        // casts below.
        change.checkCounts();
        const std::shared_ptr<Bytes>& data = change.serializedData();
        // The limit is exclusive: data of exactly 2^31 bytes is refused too.
        if (data && data->length() >= maxDataLength) {
            throw Error("Can't insert change with over-sized serialized data of " +
                            std::to_string(data->length()) + " bytes",
                        0);
        }
        // Data that claims a length but has no bytes is refused rather than bound.
        if (data && data->length() > 0 && !data->bytes()) {
            throw Error("Can't insert change " + change.description() +
                            ": its serialized data can't be read",
                        0);
        }
        // Rows wait only when the innermost open savepoint is the batching one; once 64 rows wait,
        // they are written.
        if (batchingDepth_ != 0 && batchingDepth_ == savepointDepth_) {
            keepInsert(change, data);
            if (waitingRows_.size() >= batchRows) writeWaitingInserts();
            return;
        }
        SQLiteStatement& insert = statement(insertSQL_);
        insert.bindInt64(1, change.type());
        // With add true, a creator seen for the first time gets its site number here.
        bindCreator(insert, 2, change.creatorTime().componentID(), true);
        insert.bindInt64(3, static_cast<std::int64_t>(change.creatorTime().count()));
        const std::string vcText = OV::description(change.vc());
        // An empty stored clock binds NULL rather than its description text.
        if (change.vc().isEmpty()) {
            insert.bindNull(4);
        } else {
            insert.bindText(4, vcText, false);
        }
        insert.bindInt64(5, change.physicalTime());
        bindTextOrNull(insert, 6, change.localDataID());
        bindTextOrNull(insert, 7, change.globalDataID());
        insert.bindInt64(8, change.isTombstone() ? 1 : 0);
        insert.bindInt64(9, change.isPending() ? 1 : 0);
        if (data) {
            insert.bindBlob(10, data->bytes(), data->length(), false);
        } else {
            insert.bindNull(10);
        }
        std::string locations;
        // A log without the column has only ten placeholders, so no locations are bound.
        if (hasDataLocations_) {
            locations = dataLocationsText(change.dataLocations());
            bindTextOrNull(insert, 11, locations);
        }
        runToEnd(insert);
        if (insert.changes() == 0) {
            throw Error("No change was inserted/replaced by SQLite statement '" + insertSQL_ + "'",
                        0);
        }
    });
}

void ChangeLog::keepInsert(const Change& change, const std::shared_ptr<Bytes>& data) {
    // Copies everything the row needs: texts are appended to waitingText_ and kept as offset and
    // length ranges, and the data is held by its shared pointer.
    WaitingRow row{};
    // Numbering a new site reads and writes the file: done before the row waits.
    const std::string& creator = change.creatorTime().componentID();
    if (!creator.empty() && numbersSites_) {
        // siteKey goes through statement(), so on a miss the rows waiting so far are written
        // before this one joins them.
        row.creatorKey = siteKey(creator, true).value_or(noSite);
        row.creator.isNull = false;
    }
    const auto keep = [&](std::string_view text) {
        TextRange range;
        // An empty text keeps the default range and adds nothing to the buffer.
        if (text.empty()) return range;
        range = {waitingText_.size(), text.size(), false};
        waitingText_.append(text);
        return range;
    };
    if (!numbersSites_) row.creator = keep(creator);
    row.type = change.type();
    row.creatorCount = static_cast<std::int64_t>(change.creatorTime().count());
    row.physicalTime = change.physicalTime();
    row.isTombstone = change.isTombstone();
    row.isPending = change.isPending();
    if (!change.vc().isEmpty()) row.vc = keep(OV::description(change.vc()));
    row.localDataID = keep(change.localDataID());
    row.globalDataID = keep(change.globalDataID());
    if (hasDataLocations_ && !change.dataLocations().empty())
        row.dataLocations = keep(dataLocationsText(change.dataLocations()));
    // The hashes let waitingRowMatches pass over most rows without comparing text.
    row.localHash = std::hash<std::string_view>()(change.localDataID());
    row.globalHash = std::hash<std::string_view>()(change.globalDataID());
    row.data = data;
    waitingRows_.push_back(std::move(row));
}

void ChangeLog::writeWaitingInserts() {
    if (waitingRows_.empty()) return;
    // Dropped whether or not they are written: an error here must roll the savepoint back.
    struct Drop {
        ChangeLog& log;
        ~Drop() { log.dropWaitingInserts(); }
    } drop{*this};
    // Placeholders run row after row. Example: with 11 columns, row 2 of a batch binds its global
    // data ID at 2*11+7 = 29.
    const int columns = hasDataLocations_ ? 11 : 10;
    const auto bindText = [&](SQLiteStatement& insert, int index, const TextRange& range) {
        if (range.isNull) {
            insert.bindNull(index);
        } else {
            insert.bindText(
                index, std::string_view(waitingText_).substr(range.offset, range.length), false);
        }
    };
    std::size_t done = 0;
    while (done < waitingRows_.size()) {
        // Each batch takes the largest power of two up to 64 that still fits: 100 waiting rows go
        // as 64, 32 and 4, so at most seven statement shapes are ever prepared.
        std::size_t rows = batchRows;
        while (rows > waitingRows_.size() - done)
            rows /= 2;
        // batchInserts_[n-1] holds the statement for n rows, prepared on first use.
        if (batchInserts_.size() < rows) batchInserts_.resize(rows);
        auto& prepared = batchInserts_[rows - 1];
        if (!prepared) {
            std::string sql = insertSQL_;
            // The values list is the text from the last "(" of insertSQL_, repeated once for each
            // further row.
            const std::string values = sql.substr(sql.rfind('('));
            for (std::size_t row = 1; row < rows; ++row)
                sql.append(", ").append(values);
            prepared = db_->prepare(sql);
        }
        SQLiteStatement& insert = *prepared;
        for (std::size_t row = 0; row < rows; ++row) {
            const WaitingRow& waiting = waitingRows_[done + row];
            const int base = static_cast<int>(row) * columns;
            insert.bindInt64(base + 1, waiting.type);
            // Numbered creators bind their site number; a row without a creator, or any row of a
            // log without numbering, binds its text range.
            if (!numbersSites_ || waiting.creator.isNull) {
                bindText(insert, base + 2, waiting.creator);
            } else {
                insert.bindInt64(base + 2, waiting.creatorKey);
            }
            insert.bindInt64(base + 3, waiting.creatorCount);
            bindText(insert, base + 4, waiting.vc);
            insert.bindInt64(base + 5, waiting.physicalTime);
            bindText(insert, base + 6, waiting.localDataID);
            bindText(insert, base + 7, waiting.globalDataID);
            insert.bindInt64(base + 8, waiting.isTombstone ? 1 : 0);
            insert.bindInt64(base + 9, waiting.isPending ? 1 : 0);
            if (waiting.data) {
                insert.bindBlob(base + 10, waiting.data->bytes(), waiting.data->length(), false);
            } else {
                insert.bindNull(base + 10);
            }
            if (hasDataLocations_) bindText(insert, base + 11, waiting.dataLocations);
        }
        runToEnd(insert);
        // Every row must be written; a short count throws, and the Drop guard clears the queue
        // either way.
        if (insert.changes() != static_cast<int>(rows)) {
            throw Error("Only " + std::to_string(insert.changes()) + " of " + std::to_string(rows) +
                            " changes were inserted/replaced by SQLite",
                        0);
        }
        done += rows;
    }
}

void ChangeLog::dropWaitingInserts() {
    waitingRows_.clear();
    waitingText_.clear();
}

bool ChangeLog::waitingRowMatches(const std::string& localDataID, const std::string& globalDataID,
                                  const Change* logged) const {
    // An empty ID never matches, as empty IDs are stored as NULL.
    const std::size_t localHash = std::hash<std::string_view>()(localDataID);
    const std::size_t globalHash = std::hash<std::string_view>()(globalDataID);
    const auto text = [&](const TextRange& range) {
        return range.isNull ? std::string_view()
                            : std::string_view(waitingText_).substr(range.offset, range.length);
    };
    for (const WaitingRow& row : waitingRows_) {
        if (!localDataID.empty() && row.localHash == localHash &&
            text(row.localDataID) == localDataID)
            return true;
        if (!globalDataID.empty() && row.globalHash == globalHash &&
            text(row.globalDataID) == globalDataID)
            return true;
        // Rows of one creator time replace each other; the count alone is enough to be safe.
        if (logged && static_cast<std::uint64_t>(row.creatorCount) == logged->creatorTime().count())
            return true;
    }
    return false;
}

void ChangeLog::removeChange(const Change& change) {
    // Data changes are deleted by global data ID and base histories by creator time; no other type
    // is deleted.
    switch (change.type()) {
    case DataChange:
        deleteDataChange(change.globalDataID());
        break;
    case BaseHistoryChange:
        removeBaseHistoryChange(change.creatorTime().componentID(), change.creatorTime().count());
        break;
    default:
        assert(false && "removeChange of an unsupported change type");
    }
}

void ChangeLog::deleteDataChange(const std::string& globalDataID) {
    withPath([&] {
        // statement() writes the waiting rows first, so a change still queued is deleted too.
        SQLiteStatement& remove =
            statement("delete from Changes where type = ? and globalDataID = ?");
        remove.bindInt64(1, DataChange);
        remove.bindText(2, globalDataID, false);
        runToEnd(remove);
    });
}

void ChangeLog::removeBaseHistoryChange(const std::string& creatorID, std::uint64_t creatorCount) {
    withPath([&] {
        SQLiteStatement& remove =
            statement("delete from Changes where type = ? and creatorID = ? and creatorCount = ?");
        remove.bindInt64(1, BaseHistoryChange);
        // With add false, an unknown creator binds noSite and the delete matches nothing.
        bindCreator(remove, 2, creatorID, false);
        bindCount(remove, 3, creatorCount);
        runToEnd(remove);
    });
}

std::int64_t ChangeLog::deleteTombstonesBefore(std::int64_t time) {
    return withPath([&] {
        // Only data-change tombstones strictly older than time go; live data and base histories
        // stay.
        SQLiteStatement& remove = statement(
            "delete from Changes where type = ? and isTombstone = 1 and physicalTime < ?");
        remove.bindInt64(1, DataChange);
        remove.bindInt64(2, time);
        runToEnd(remove);
        const auto deleted = static_cast<std::int64_t>(remove.changes());
        // Kept records whose global data ID no longer has any change row are deleted with the
        // tombstones; when no tombstone went, this sweep is skipped.
        if (keepsRecords_ && deleted > 0) {
            runToEnd(statement("delete from KeptRecords where not exists (select 1 from "
                               "Changes where Changes.globalDataID = KeptRecords.globalDataID)"));
        }
        return deleted;
    });
}

void ChangeLog::keepRecord(const std::string& globalDataID, std::int64_t physicalTime,
                           const Bytes& data) {
    // Nothing is kept, silently, when the log has no table, the ID is empty or the data has no
    // bytes.
    if (!keepsRecords_ || globalDataID.empty() || !data.bytes() || data.length() == 0) return;
    withPath([&] {
        if (data.length() >= maxDataLength)
            throw Error("Can't keep a record of " + std::to_string(data.length()) + " bytes", 0);
        SQLiteStatement& keep = statement("replace into KeptRecords (globalDataID, physicalTime, "
                                          "serializedData) values (?, ?, ?)");
        keep.bindText(1, globalDataID, false);
        keep.bindInt64(2, physicalTime);
        keep.bindBlob(3, data.bytes(), data.length(), false);
        runToEnd(keep);
    });
}

std::optional<ChangeLog::KeptRecord> ChangeLog::keptRecord(const std::string& globalDataID) {
    if (!keepsRecords_) return std::nullopt;
    return withPath([&] {
        SQLiteStatement& select = statement(
            "select physicalTime, serializedData from KeptRecords where globalDataID = ?");
        select.bindText(1, globalDataID, false);
        std::optional<KeptRecord> kept;
        select.forEachRow([&](SQLiteRow& row, bool*) {
            const auto data = row.blob(1);
            // A row whose data is empty reads as no record.
            if (data.empty()) return;
            kept = KeptRecord{row.int64(0), std::make_shared<ByteBuffer>(data.data(), data.size())};
        });
        return kept;
    });
}

void ChangeLog::deleteAllChanges() {
    withPath([&] {
        writeWaitingInserts();
        // Only changes and kept records go; site numbers and clocks stay.
        db_->execute("delete from Changes");
        if (keepsRecords_) db_->execute("delete from KeptRecords");
    });
}

void ChangeLog::erase() {
    withPath([&] {
        writeWaitingInserts();
        // One explicit transaction clears the clocks, changes and kept records together; the
        // in-memory clocks go first, so nothing cached outlives it.
        db_->execute("begin transaction");
        try {
            clocks_.clear();
            unwrittenRaises_.clear();
            db_->execute("delete from VectorClockComponents");
            db_->execute("delete from Changes");
            if (keepsRecords_) db_->execute("delete from KeptRecords");
            db_->execute("commit");
        } catch (const Error&) {
            // Left open, the transaction would swallow every later write of the connection.
            try {
                db_->execute("rollback");
            } catch (const Error& rollbackError) {
                logMessage("Can't roll back erasing change log at '%s': %s", path_.c_str(),
                           rollbackError.message().c_str());
            }
            throw;
        }
    });
}

void ChangeLog::changeLocalDataID(const std::string& globalDataID,
                                  const std::string& newLocalDataID) {
    withPath([&] {
        // Rows of any type with this global data ID match; an empty new ID is stored as NULL, and
        // finding no row throws.
        const std::string sql = "update Changes set localDataID = ? where globalDataID = ?";
        SQLiteStatement& update = statement(sql);
        bindTextOrNull(update, 1, newLocalDataID);
        update.bindText(2, globalDataID, false);
        runToEnd(update);
        if (update.changes() == 0) {
            throw Error("No record was updated by SQLite statement '" + sql + "'", 0);
        }
    });
}

bool ChangeLog::moveLocalDataID(const std::string& globalDataID, const std::string& from,
                                const std::string& to) {
    return withPath([&] {
        static_assert(DataChange == 0);
        // The local ID moves only while it still equals from: a row whose local ID has changed is
        // left alone and false is returned. An empty from matches no row, since empty IDs are
        // stored as NULL.
        SQLiteStatement& update =
            statement("update Changes set localDataID = ? where type = 0 and globalDataID = ? "
                      "and localDataID = ?");
        bindTextOrNull(update, 1, to);
        update.bindText(2, globalDataID, false);
        update.bindText(3, from, false);
        runToEnd(update);
        return update.changes() != 0;
    });
}

std::unique_ptr<Change> ChangeLog::headerChange(SQLiteStatement& query) {
    // Every lookup matches at most one row; running to the end closes the cursor.
    std::unique_ptr<Change> change;
    query.forEachRow([&](SQLiteRow& row, bool*) {
        // Only the header columns are read (full false), so the change has no data or locations.
        if (!change) change = changeFromRow(row, false, numbering());
    });
    return change;
}

std::unique_ptr<Change> ChangeLog::changeOfGlobalDataID(std::uint32_t type,
                                                        const std::string& globalDataID) {
    return withPath([&] {
        // The SQL is built once; statement() writes the waiting rows first, so changes still
        // queued are found.
        static const std::string sql = std::string(headerSelect) + "type = ? and globalDataID = ?";
        SQLiteStatement& query = statement(sql);
        query.bindInt64(1, type);
        query.bindText(2, globalDataID, false);
        return headerChange(query);
    });
}

std::unique_ptr<Change> ChangeLog::changeOfLocalDataID(std::uint32_t type,
                                                       const std::string& localDataID) {
    return withPath([&] {
        static const std::string sql = std::string(headerSelect) + "type = ? and localDataID = ?";
        SQLiteStatement& query = statement(sql);
        query.bindInt64(1, type);
        query.bindText(2, localDataID, false);
        return headerChange(query);
    });
}

ChangeLog::DataChangesOfIDs ChangeLog::dataChangesOfIDs(const std::string& localDataID,
                                                        const std::string& globalDataID) {
    return withPath([&] {
        static_assert(DataChange == 0);
        // The numbered parameters let readDataChangesOfIDs bind each ID once for both halves.
        static const std::string sql = std::string(headerSelect) +
                                       "type = 0 and localDataID = ?1 union all " + headerSelect +
                                       "type = 0 and globalDataID = ?2";
        // The waiting inserts are left waiting when none of them could change the answer: no
        // waiting row has either ID, nor replaces a row found.
        if (waitingRowMatches(localDataID, globalDataID, nullptr)) writeWaitingInserts();
        // preparedStatement is used rather than statement(), so reading doesn't write the waiting
        // rows.
        DataChangesOfIDs found =
            readDataChangesOfIDs(preparedStatement(sql), localDataID, globalDataID);
        const auto replaced = [&](const std::unique_ptr<Change>& change) {
            return change &&
                   waitingRowMatches(change->localDataID(), change->globalDataID(), change.get());
        };
        // Example: a waiting row with the same creator count as a found change would replace it
        // when written, so the waiting rows are written and the lookup is repeated.
        if (replaced(found.ofLocalID) || replaced(found.ofGlobalID)) {
            writeWaitingInserts();
            found = readDataChangesOfIDs(preparedStatement(sql), localDataID, globalDataID);
        }
        return found;
    });
}

ChangeLog::DataChangesOfIDs ChangeLog::readDataChangesOfIDs(SQLiteStatement& query,
                                                            const std::string& localDataID,
                                                            const std::string& globalDataID) {
    // An empty ID is stored as NULL, which no row matches.
    bindTextOrNull(query, 1, localDataID);
    bindTextOrNull(query, 2, globalDataID);
    DataChangesOfIDs found;
    query.forEachRow([&](SQLiteRow& row, bool*) {
        auto change = changeFromRow(row, false, numbering());
        // A row with both IDs fills both slots, the global one with a copy; once a slot is filled,
        // later rows can't change it.
        const bool ofLocal =
            !found.ofLocalID && !localDataID.empty() && change->localDataID() == localDataID;
        const bool ofGlobal =
            !found.ofGlobalID && !globalDataID.empty() && change->globalDataID() == globalDataID;
        if (ofLocal && ofGlobal) found.ofGlobalID = std::make_unique<Change>(*change);
        if (ofLocal) {
            found.ofLocalID = std::move(change);
        } else if (ofGlobal) {
            found.ofGlobalID = std::move(change);
        }
    });
    return found;
}

std::unique_ptr<Change> ChangeLog::nextChangeOfCreator(const std::string& creatorID,
                                                       std::uint64_t count) {
    return withPath([&] {
        // Rows of any type count, and limit 1 takes the nearest count above.
        static const std::string sql =
            std::string(headerSelect) +
            "creatorID = ? and creatorCount > ? order by creatorCount limit 1";
        SQLiteStatement& query = statement(sql);
        bindCreator(query, 1, creatorID, false);
        bindCount(query, 2, count);
        return headerChange(query);
    });
}

std::unique_ptr<Change> ChangeLog::previousChangeOfCreator(const std::string& creatorID,
                                                           std::uint64_t count) {
    return withPath([&] {
        // Rows of any type count, and limit 1 takes the nearest count below.
        static const std::string sql =
            std::string(headerSelect) +
            "creatorID = ? and creatorCount < ? order by creatorCount desc limit 1";
        SQLiteStatement& query = statement(sql);
        bindCreator(query, 1, creatorID, false);
        bindCount(query, 2, count);
        return headerChange(query);
    });
}

std::unique_ptr<VectorClock> ChangeLog::nearestBaseHistoryClock(const std::string& creatorID,
                                                                std::uint64_t count) {
    SQLiteStatement& query =
        // The type is written out so that the base-history index applies.
        statement("select vc from Changes where type = 1 and creatorID = ? and creatorCount < ? "
                  "order by creatorCount desc limit 1");
    static_assert(BaseHistoryChange == 1);
    bindCreator(query, 1, creatorID, false);
    bindCount(query, 2, count);
    // No row gives null; otherwise the row's clock text is parsed, with NULL read as empty.
    // Callers wrap this call in withPath.
    std::optional<std::string> text;
    query.forEachRow([&](SQLiteRow& row, bool*) { text = textAt(row, 0); });
    return text ? VectorClock::fromString(*text) : nullptr;
}

std::unique_ptr<VectorClock> ChangeLog::vcOfNearestBHChangeBefore(const std::string& creatorID,
                                                                  std::uint64_t count) {
    return withPath([&] { return nearestBaseHistoryClock(creatorID, count); });
}

std::unique_ptr<VectorClock> ChangeLog::vectorClockOfCreatorTime(const VectorClockComponent& time) {
    return withPath([&] {
        // Example: a base history of {A:4, B:2} before creator time A:9 gives {A:9, B:2}; with no
        // base history, the result is the creator time alone.
        auto clock = nearestBaseHistoryClock(time.componentID(), time.count());
        if (!clock) clock = std::make_unique<VectorClock>();
        merge(*clock, time.vectorClock());
        return clock;
    });
}

std::unique_ptr<VectorClock> ChangeLog::latestCreatorTimes() {
    return withPath([&] {
        auto clock = std::make_unique<VectorClock>();
        statement("select creatorID, max(creatorCount) from Changes group by creatorID")
            .forEachRow([&](SQLiteRow& row, bool*) {
                // Rows without a creator are skipped, and each other creator maps to its highest
                // count.
                if (row.isNull(0)) return;
                clock->components()[creatorOfRow(row, 0, numbering())] =
                    static_cast<std::uint64_t>(row.int64(1));
            });
        return clock;
    });
}

std::set<std::string> ChangeLog::allCreatorIDs() {
    return withPath([&] {
        std::set<std::string> creators;
        if (numbersSites_) {
            // Every creator of a row is a numbered site: one look into the creator's index per
            // site, where the distinct creators of the rows would read the whole index (each
            // batch of an upload asks).
            statement("select siteID from Sites where exists (select 1 from Changes where "
                      "creatorID = Sites.site)")
                .forEachRow([&](SQLiteRow& row, bool*) { creators.insert(textAt(row, 0)); });
            return creators;
        }
        // Without numbering, the creator column holds the site ID text, which is read directly.
        statement("select distinct creatorID from Changes").forEachRow([&](SQLiteRow& row, bool*) {
            if (!row.isNull(0)) creators.insert(creatorOfRow(row, 0, nullptr));
        });
        return creators;
    });
}

std::unique_ptr<ChangeQuery> ChangeLog::changeQuery(const std::string& creatorID,
                                                    std::uint64_t count, bool inclusive,
                                                    bool pendingOnly) {
    return withPath([&] {
        // Waiting rows are written first so that the query sees them. Its statement is prepared
        // fresh rather than taken from the cache, because the query keeps it.
        writeWaitingInserts();
        const std::string sql = "select " + columns_ + " from Changes where creatorID = ? and " +
                                (inclusive ? "creatorCount >= ?" : "creatorCount > ?") +
                                (pendingOnly ? " and isPending = 1" : "") +
                                " order by creatorCount";
        return std::make_unique<ChangeQuery>(path_, creatorID, count, inclusive, db_->prepare(sql),
                                             queryCreator(creatorID));
    });
}

std::unique_ptr<ChangeQuery> ChangeLog::changeQueryWithClocks(const std::string& creatorID,
                                                              std::uint64_t count, bool inclusive,
                                                              bool pendingOnly) {
    return withPath([&] {
        writeWaitingInserts();
        // A pending-only walk still reads the base histories, to follow the clock.
        static_assert(BaseHistoryChange == 1);
        const std::string sql = "select " + columns_ + " from Changes where creatorID = ? and " +
                                (inclusive ? "creatorCount >= ?" : "creatorCount > ?") +
                                (pendingOnly ? " and (isPending = 1 or type = 1)" : "") +
                                " order by creatorCount";
        // The nearest base history before the first change the walk can meet.
        const std::uint64_t first = inclusive || count >= VectorClock::maxCount ? count : count + 1;
        // Example: a walk after count 10 starts at 11, so it uses the latest base history below
        // 11; an inclusive walk from 10 looks below 10. At maxCount the count is not raised, so it
        // can't pass the limit.
        auto baseHistory = nearestBaseHistoryClock(creatorID, first);
        return std::make_unique<ChangeQuery>(
            path_, creatorID, count, inclusive, db_->prepare(sql), queryCreator(creatorID),
            baseHistory ? std::move(*baseHistory) : VectorClock(), pendingOnly);
    });
}

std::string ChangeLog::globalIDFromLocalDataID(const std::string& localDataID) {
    return withPath([&] {
        SQLiteStatement& query =
            statement("select globalDataID from Changes where type = ? and localDataID = ?");
        query.bindInt64(1, DataChange);
        query.bindText(2, localDataID, false);
        std::optional<std::string> globalID;
        // The first row wins; no row gives an empty string, and so does a row stored without a
        // global ID.
        query.forEachRow([&](SQLiteRow& row, bool*) {
            if (!globalID) globalID = textAt(row, 0);
        });
        return globalID.value_or("");
    });
}

std::string ChangeLog::localIDFromGlobalDataID(const std::string& globalDataID, bool& isTombstone) {
    return withPath([&] {
        SQLiteStatement& query = statement(
            "select localDataID, isTombstone from Changes where type = ? and globalDataID = ?");
        query.bindInt64(1, DataChange);
        query.bindText(2, globalDataID, false);
        std::optional<std::string> localID;
        // isTombstone is written only when a row is found; otherwise the caller's value stays.
        query.forEachRow([&](SQLiteRow& row, bool*) {
            if (localID) return;
            localID = textAt(row, 0);
            isTombstone = row.int64(1) != 0;
        });
        return localID.value_or("");
    });
}

ChangeQuery::Creator ChangeLog::queryCreator(const std::string& siteID) {
    // Without numbering, the query gets an empty creator. With numbering, a site not yet known
    // gets noSite rather than a new number.
    if (!numbersSites_) return {};
    return {this, siteKey(siteID, false).value_or(noSite)};
}

std::unique_ptr<Change> ChangeLog::changeFromRow(const SQLiteRow& row, bool full,
                                                 ChangeLog* numbering) {
    // Columns 0 to 8 are the header, in the order of headerColumns; a NULL clock text reads as
    // empty and is parsed like any other.
    auto change = std::make_unique<Change>(
        static_cast<std::uint32_t>(row.int64(0)), creatorOfRow(row, 1, numbering),
        static_cast<std::uint64_t>(row.int64(2)), *VectorClock::fromString(textAt(row, 3)),
        row.int64(4), textAt(row, 5), textAt(row, 6), row.int64(7) != 0, row.int64(8) != 0,
        nullptr);
    if (!full) return change;
    const auto data = row.blob(9);
    if (!data.empty())
        change->setSerializedData(std::make_shared<ByteBuffer>(data.data(), data.size()));
    // Locations are read only from an eleventh column that is not NULL.
    if (row.columnCount() >= 11 && row.text(10)) {
        change->dataLocations() = dataLocationsFromText(textAt(row, 10));
    }
    return change;
}

std::string ChangeLog::dataLocationsText(const Change::DataLocations& locations) {
    // Example: {local "a/b", global "x"} becomes "3:a/b1:x", with byte lengths; an empty list
    // gives "", which is stored as NULL.
    std::string text;
    const auto append = [&](const std::string& field) {
        text += std::to_string(field.size());
        text += ':';
        text += field;
    };
    for (const auto& location : locations) {
        append(location.local);
        append(location.global);
    }
    return text;
}

Change::DataLocations ChangeLog::dataLocationsFromText(std::string_view text) {
    // Text that does not parse in full as length-prefixed fields is read in the older
    // blank-separated form.
    if (auto locations = lengthPrefixedLocations(text)) return std::move(*locations);
    return blankSeparatedLocations(text);
}

} // namespace OV::Sync
