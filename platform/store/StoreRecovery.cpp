// The road back from a damaged store file: moved aside, never deleted, and what SQLite can
// still read of it copied row by row into a new file.
#include "platform/base/ErrorInfo.h"
#include "platform/base/PrivateFiles.h"
#include "platform/base/SystemLog.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/Store.h"
#include "platform/store/WriteAheadLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sqlite3.h>

namespace platform::store {

namespace {

std::string quotedName(const std::string& name) {
    return "\"" + name + "\"";
}

// The column names of `table` in the file; empty when its schema can't be read.
std::vector<std::string> columnNames(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    sqlite::Statement info;
    if (info.prepare(db, "SELECT name FROM pragma_table_info(?)", false) != SQLITE_OK) return names;
    info.bindText(1, table, true);
    while (info.step() == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(info.textColumn(0)));
    return names;
}

// The first integer a one-row query answers; nullopt when it can't be read.
std::optional<std::int64_t> integerOf(sqlite3* db, const std::string& sql,
                                      const std::string& parameter = {}) {
    sqlite::Statement query;
    if (query.prepare(db, sql, false) != SQLITE_OK) return std::nullopt;
    if (!parameter.empty()) query.bindText(1, parameter, true);
    if (query.step() == SQLITE_ROW && !query.isNullColumn(0)) return query.integerColumn(0);
    return std::nullopt;
}

// Copies the rows of `table` that can be read, in the columns both files have, from `from`
// into `to`. A row whose page is damaged stops the scan; it resumes past that row at
// growing distances (1, 2, 4... rows) up to the highest row id the file knows of, so a
// damaged page costs the rows on it and not the rest of the table.
std::size_t copyTable(sqlite3* from, sqlite3* to, const std::string& table,
                      const std::vector<std::string>& columns, std::int64_t lastKnownRow) {
    std::string names = "Z_PK", marks = "?";
    for (const std::string& column : columns) {
        names += ", " + quotedName(column);
        marks += ", ?";
    }
    sqlite::Statement select;
    sqlite::Statement insert;
    std::size_t copied = 0;
    const std::string read =
        "SELECT " + names + " FROM " + quotedName(table) + " WHERE Z_PK > ? ORDER BY Z_PK";
    const std::string write =
        "INSERT OR IGNORE INTO " + quotedName(table) + " (" + names + ") VALUES (" + marks + ")";
    if (select.prepare(from, read, false) != SQLITE_OK ||
        insert.prepare(to, write, false) != SQLITE_OK)
        return copied;
    std::int64_t after = 0;
    std::int64_t skip = 1;
    for (;;) {
        select.bindInteger(1, after);
        int rc;
        while ((rc = select.step()) == SQLITE_ROW) {
            // Rows come in rising order: one that doesn't is read from a damaged page.
            const std::int64_t row = select.integerColumn(0);
            if (row <= after) continue;
            after = row;
            skip = 1;
            for (int column = 0; column <= int(columns.size()); ++column)
                sqlite3_bind_value(insert.handle(), column + 1,
                                   sqlite3_column_value(select.handle(), column));
            if (insert.step() == SQLITE_DONE) ++copied;
            insert.reset();
        }
        select.reset();
        if (rc == SQLITE_DONE || after >= lastKnownRow) break;
        after += skip;
        skip *= 2;
    }
    return copied;
}

// The highest row of `table` the file knows of: its row counter, else its last row.
std::int64_t highestRow(sqlite3* db, const std::string& table) {
    return std::max(
        integerOf(db, "SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENTITY = ?", table).value_or(0),
        integerOf(db, "SELECT max(Z_PK) FROM " + quotedName(table)).value_or(0));
}

// Raises the row counter of `table` to `atLeast` and to its highest row, so that no id
// given out before is given again.
void raiseRowCounter(SQLiteConnection& db, const std::string& table, std::int64_t atLeast) {
    const std::int64_t counter = std::max(
        {atLeast, integerOf(db.handle(), "SELECT max(Z_PK) FROM " + quotedName(table)).value_or(0),
         integerOf(db.handle(), "SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENTITY = ?", table)
             .value_or(0)});
    SQLiteStatement* record = db.statement(
        "INSERT OR REPLACE INTO Z_PRIMARYKEY (Z_ENTITY, Z_MAX) VALUES (?, ?)", nullptr);
    if (!record || counter <= 0) return;
    record->bind(1, Value(table));
    record->bindInteger(2, counter);
    record->step();
    record->reset();
}

// Makes a row of `owner`, with its attributes' initial values, for each row id that rows of
// `entity` name in `column` and that `owner` lacks. False when `owner` has a required
// attribute with no initial value (such a row could never be saved) or nothing was made.
bool makeBareOwners(SQLiteConnection& db, const Entity& entity, const std::string& column,
                    const Entity& owner) {
    std::string names = "Z_PK", values = "missing.id";
    std::vector<const Value*> initial;
    for (const Attribute& attribute : owner.attributes()) {
        if (attribute.options.initialValue.isNull()) {
            if (!attribute.options.optional) return false;
            continue;
        }
        names += ", " + quotedName(owner.slotName(attribute.slot));
        values += ", ?";
        initial.push_back(&attribute.options.initialValue);
    }
    SQLiteStatement* insert = db.statement(
        "INSERT OR IGNORE INTO " + quotedName(owner.name()) + " (" + names + ") SELECT " + values +
            " FROM (SELECT DISTINCT " + column + " AS id FROM " + quotedName(entity.name()) +
            " WHERE " + column + " IS NOT NULL AND " + column + " NOT IN (SELECT Z_PK FROM " +
            quotedName(owner.name()) + ")) AS missing",
        nullptr);
    if (!insert) return false;
    for (std::size_t index = 0; index < initial.size(); ++index)
        insert->bind(int(index + 1), *initial[index]);
    const bool made = insert->step() == SQLITE_DONE && db.changes() > 0;
    insert->reset();
    return made;
}

// Moves `path` to `aside`, and its -wal and -shm along to the same name; false with errno
// when the file itself can't be moved. `shm`, when given, is what the -shm held before this
// opening touched it (SQLite rebuilds its index there when it opens the file), and is what
// is kept.
bool moveAside(const std::string& path, const std::string& aside,
               const std::optional<std::string>& shm = std::nullopt) {
    if (std::rename(path.c_str(), aside.c_str()) != 0) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (std::rename(companion.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT)
            systemLog("Store: can't move \"" + companion + "\" aside: " + std::strerror(errno));
    }
    if (shm) {
        std::ofstream kept(aside + "-shm", std::ios::binary | std::ios::trunc);
        kept.write(shm->data(), std::streamsize(shm->size()));
        if (!kept) systemLog("Store: can't keep \"" + path + "-shm\" as it was found");
    }
    return true;
}

// The bytes of a file that is there and no larger than `limit`.
std::optional<std::string> smallFileBytes(const std::string& path, std::uintmax_t limit) {
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure || size > limit) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::string bytes(size, '\0');
    if (!file.read(bytes.data(), std::streamsize(size))) return std::nullopt;
    return bytes;
}

// The page size the store file's header records; 0 when it records none that can be one.
std::uint32_t storePageSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[18] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    const std::uint32_t stored = std::uint32_t(header[16]) << 8 | header[17];
    const std::uint32_t size = stored == 1 ? 65536 : stored;
    return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

// Mends in `bytes` (a file's first 100) what SQLite needs of its header to read the pages
// behind it: the magic text, a page size (`pageSize` when known, else the stored one, else
// SQLite's default), the fixed payload fractions, and no recorded page count, so that a cut
// file's size counts.
void mendHeader(unsigned char* bytes, std::uint32_t pageSize) {
    static constexpr char magic[] = "SQLite format 3";
    std::memcpy(bytes, magic, sizeof magic);
    if (pageSize) {
        bytes[16] = pageSize == 65536 ? 0 : std::uint8_t(pageSize >> 8);
        bytes[17] = pageSize == 65536 ? 1 : 0;
    }
    const unsigned stored = unsigned(bytes[16]) << 8 | bytes[17];
    if (stored != 1 && (stored < 512 || (stored & (stored - 1)) != 0)) {
        bytes[16] = 0x10;
        bytes[17] = 0x00;
    }
    for (int version : {18, 19})
        if (bytes[version] != 1 && bytes[version] != 2) bytes[version] = 1;
    if (bytes[20] > 32) bytes[20] = 0;
    bytes[21] = 64;
    bytes[22] = 32;
    bytes[23] = 32;
    std::memset(bytes + 28, 0, 4);
    if (bytes[44] != 0 || bytes[45] != 0 || bytes[46] != 0 || bytes[47] < 1 || bytes[47] > 4) {
        std::memset(bytes + 44, 0, 3);
        bytes[47] = 4;
    }
    if (bytes[56] != 0 || bytes[57] != 0 || bytes[58] != 0 || bytes[59] < 1 || bytes[59] > 3) {
        std::memset(bytes + 56, 0, 3);
        bytes[59] = 1;
    }
}

// A copy of the damaged file at `reading`, with the trusted frames of its -wal written in
// (only those SQLite itself would use, with `asSQLiteWould`) and its header mended, for
// reading without touching the files kept aside; false when there is no file to copy.
bool makeReadableCopy(const std::string& damagedPath, const std::string& reading,
                      const WriteAheadLog& log, bool asSQLiteWould) {
    namespace fs = std::filesystem;
    std::error_code failure;
    if (!fs::is_regular_file(damagedPath, failure)) return false;
    fs::copy_file(damagedPath, reading, fs::copy_options::overwrite_existing, failure);
    if (failure) return false;
    if (!log.applyTo(reading, asSQLiteWould))
        systemLog("Store: can't write the log of \"" + damagedPath + "\" into a copy to read");
    const bool logWritten = (asSQLiteWould ? log.framesSQLiteKeeps() : log.recoverableFrames()) > 0;
    std::fstream file(reading, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[100] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    if (file.gcount() < std::streamsize(sizeof header)) return true;
    mendHeader(header, logWritten ? log.pageSize() : 0);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file.close();
    // A page cut short would read as zeros where its rows end: only whole pages are read.
    const unsigned stored = unsigned(header[16]) << 8 | header[17];
    const std::uintmax_t pageSize = stored == 1 ? 65536 : stored;
    const std::uintmax_t size = fs::file_size(reading, failure);
    if (!failure && size % pageSize) fs::resize_file(reading, size - size % pageSize, failure);
    return !file.fail();
}

void removeReadableCopy(const std::string& reading) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(reading + suffix, ignored);
}

// The highest row of each entity, by its name.
using RowsByEntity = std::map<std::string, std::int64_t>;

// The highest row of each entity in a readable copy (at `copy`) of the damaged file with
// `applied` of its log, read as SQLite would read it; empty when the copy can't be had.
RowsByEntity highestRowsReading(const std::string& damagedPath, const std::string& copy,
                                const WriteAheadLog& applied, const Model& model) {
    RowsByEntity rows;
    if (!makeReadableCopy(damagedPath, copy, applied, true)) return rows;
    ErrorInfo ignored;
    if (auto read = SQLiteConnection::open(copy, false, &ignored))
        for (const Entity& entity : model.entities())
            rows[entity.name()] = highestRow(read->handle(), entity.name());
    return rows;
}

// Copies the rows of each entity's table, in the columns both files have, and raises the
// row counters past them; the highest row read of each in `highestKnown`. The rows copied.
std::size_t copyEntities(sqlite3* from, SQLiteConnection& to, const Model& model,
                         RowsByEntity& highestKnown) {
    std::size_t copied = 0;
    for (const Entity& entity : model.entities()) {
        const std::vector<std::string> readable = columnNames(from, entity.name());
        const std::set<std::string> there(readable.begin(), readable.end());
        if (!there.count("Z_PK")) continue;
        std::vector<std::string> shared;
        for (const std::string& column : columnNames(to.handle(), entity.name()))
            if (column != "Z_PK" && there.count(column)) shared.push_back(column);
        const std::int64_t lastKnown = highestRow(from, entity.name());
        highestKnown[entity.name()] = lastKnown;
        copied += copyTable(from, to.handle(), entity.name(), shared, lastKnown);
        raiseRowCounter(to, entity.name(), lastKnown);
    }
    return copied;
}

// Rows their lost owner would have deleted with it (the items of a wrapper) get a bare owner
// under the lost id, so that they stay one group, and whatever else named that owner finds
// it, for the program to mend.
void giveLostOwnersBareRows(SQLiteConnection& db, const Model& model) {
    for (const Entity& entity : model.entities())
        for (int slot = 0; slot < entity.valueSlotCount(); ++slot)
            if (const Relationship* toOne = entity.toOneAtSlot(slot);
                toOne && toOne->inverse && toOne->inverse->toMany &&
                toOne->inverse->options.deleteRule == DeleteRule::cascade &&
                makeBareOwners(db, entity, quotedName(entity.slotName(slot)), *toOne->destination))
                raiseRowCounter(db, toOne->destination->name(), 0);
}

// Any other reference to a row that was lost points nowhere rather than at a later object.
void clearReferencesToLostRows(SQLiteConnection& db, const Model& model) {
    for (const Entity& entity : model.entities())
        for (int slot = 0; slot < entity.valueSlotCount(); ++slot)
            if (const Relationship* toOne = entity.toOneAtSlot(slot)) {
                const std::string column = quotedName(entity.slotName(slot));
                db.execute("UPDATE " + quotedName(entity.name()) + " SET " + column +
                               " = NULL WHERE " + column + " NOT IN (SELECT Z_PK FROM " +
                               quotedName(toOne->destination->name()) + ")",
                           nullptr);
            }
}

// The damaged file's identity recorded in the new one; empty when it has none to give or the
// record fails.
std::string takeOverIdentity(sqlite3* from, SQLiteConnection& to) {
    std::string kept;
    sqlite::Statement uuid;
    if (uuid.prepare(from, "SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = 'uuid'", false) ==
            SQLITE_OK &&
        uuid.step() == SQLITE_ROW && sqlite3_column_type(uuid.handle(), 0) == SQLITE_TEXT)
        kept = reinterpret_cast<const char*>(uuid.textColumn(0));
    SQLiteStatement* record = to.statement(
        "INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES ('uuid', ?)", nullptr);
    if (!kept.empty() && record) {
        record->bind(1, Value(kept));
        if (record->step() != SQLITE_DONE) kept.clear();
        record->reset();
    }
    return kept;
}

// The rows lost (given ids beyond what SQLite alone would have read, and not read back) and
// those recovered from the log (beyond the file without its log), by entity.
void noteLostAndRecoveredRows(sqlite3* to, const RowsByEntity& readBySQLite,
                              const RowsByEntity& inFileAlone, RowsByEntity& highestKnown,
                              StoreRecovery& recovery) {
    // The rows of `entity` in the new file with ids in (after, upTo].
    auto presentBetween = [to](const std::string& entity, std::int64_t after, std::int64_t upTo) {
        return integerOf(to, "SELECT count(*) FROM " + quotedName(entity) + " WHERE Z_PK > " +
                                 std::to_string(after) + " AND Z_PK <= " + std::to_string(upTo))
            .value_or(0);
    };
    for (const auto& [entity, alone] : readBySQLite) {
        const std::int64_t known = highestKnown[entity];
        if (known <= alone) continue;
        const std::int64_t present = presentBetween(entity, alone, known);
        if (known - alone > present)
            recovery.lostRows[entity] = std::size_t(known - alone - present);
    }
    recovery.highestRowInFile = inFileAlone;
    for (const auto& [entity, inFile] : inFileAlone)
        if (const std::int64_t known = highestKnown[entity]; known > inFile)
            if (const std::int64_t present = presentBetween(entity, inFile, known))
                recovery.recoveredFromLog[entity] = std::size_t(present);
}

} // namespace

bool Store::isDamage(const ErrorInfo& error) {
    if (error.domain == storeErrorDomain) return error.code == std::int64_t(StoreError::damaged);
    if (error.domain != sqliteErrorDomain) return false;
    const int primary = int(error.code & 0xff);
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::shared_ptr<Store> Store::openSQLiteRecovering(std::shared_ptr<const Model> model,
                                                   const std::string& path, StoreRecovery* recovery,
                                                   ErrorInfo* error, StoreCheck check) {
    namespace fs = std::filesystem;
    // SQLite must not see a log that would lose saves: it would drop them unread, and its
    // next write would overwrite them.
    const WriteAheadLog log = WriteAheadLog::read(path, storePageSize(path));
    std::error_code status;
    const bool emptyFile = fs::is_regular_file(path, status) && fs::file_size(path, status) == 0 &&
                           !status && !log.exists();
    ErrorInfo failure;
    std::optional<std::string> shm;
    if (log.isDamaged() || emptyFile) {
        ErrorInfo::set(&failure, storeErrorDomain, std::int64_t(StoreError::damaged),
                       "The store file \"" + path + "\" is damaged: " +
                           (emptyFile ? std::string("it is empty") : log.damage()));
    } else {
        // What the -shm holds before SQLite rebuilds it, to keep as found should the file
        // turn out damaged (it is a small index of the log).
        shm = smallFileBytes(path + "-shm", std::uintmax_t(64) << 20);
        if (auto store = openSQLite(model, path, &failure, check)) return store;
        if (!isDamage(failure)) {
            if (error) *error = failure;
            return nullptr;
        }
    }
    const std::string aside = asideFileName(path, "damaged");
    if (!moveAside(path, aside, shm)) {
        ErrorInfo::set(error, failure.domain, failure.code,
                       failure.description + " It can't be moved aside: " + std::strerror(errno));
        return nullptr;
    }
    auto store = openSQLite(model, path, error);
    if (!store) return nullptr;
    StoreRecovery found;
    found.damagedPath = aside;
    found.reason = failure.description;
    {
        std::lock_guard lock(store->mutex_);
        store->copyRowsLocked(aside, false, &found);
    }
    std::string lost;
    for (const auto& [entity, rows] : found.lostRows)
        lost += ", " + std::to_string(rows) + " " + entity;
    systemLog("Store: \"" + path + "\" was damaged (" + failure.description + "); moved it to \"" +
              aside + "\" and recovered " + std::to_string(found.recoveredRows) +
              " rows into a new store" + (lost.empty() ? "" : "; lost" + lost.substr(1)) +
              (found.mayHaveLostMore ? "; rows saved last may be lost unread" : ""));
    if (recovery) *recovery = found;
    return store;
}

std::size_t Store::copyReadableRows(const std::string& damagedPath) {
    std::lock_guard lock(mutex_);
    return copyRowsLocked(damagedPath, false);
}

ObserverToken Store::addRecoveryObserver(std::function<void(const StoreRecovery&)> observer) {
    return recovered_.add(std::move(observer));
}

bool Store::recoverAfterFailure(const ErrorInfo& failure) {
    if (!connection_ || path_ == ":memory:" || failure.domain != sqliteErrorDomain) return false;
    const int primary = int(failure.code & 0xff);
    if (primary != SQLITE_IOERR && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
        return false;
    ErrorInfo check;
    // A sound file failed for another reason; a check that can't read proves nothing.
    if (quickCheck(&check)) {
        markChecked();
        return false;
    }
    if (!isDamage(check)) return false;
    return replaceDamagedFile(check, "in use");
}

bool Store::replaceDamagedFile(const ErrorInfo& check, const std::string& how) {
    // Closing must not fold the log into the damaged file: both are kept as they are.
    sqlite3_db_config(connection_->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    connection_.reset();
    const std::string aside = asideFileName(path_, "damaged");
    ErrorInfo reopened;
    if (!moveAside(path_, aside)) {
        systemLog("Store: \"" + path_ + "\" is damaged (" + check.description +
                  ") and can't be moved aside: " + std::strerror(errno));
        // It failed the check: each write checks it again first, and closing leaves its log
        // unfolded.
        checked_ = false;
        openConnection(&reopened);
        return false;
    }
    createPrivateFile(path_);
    if (!openConnection(&reopened) ||
        !connection_->execute("PRAGMA journal_mode = WAL", &reopened) ||
        !connection_->execute("BEGIN IMMEDIATE", &reopened) || !migrate(&reopened) ||
        !connection_->execute("COMMIT", &reopened)) {
        systemLog("Store: can't make a new \"" + path_ + "\": " + reopened.description);
        connection_.reset();
        return false;
    }
    // The new file is this store's own.
    markChecked();
    StoreRecovery found;
    found.damagedPath = aside;
    found.reason = check.description;
    copyRowsLocked(aside, true, &found);
    systemLog("Store: \"" + path_ + "\" was found damaged " + how + " (" + check.description +
              "); moved it to \"" + aside + "\" and recovered " +
              std::to_string(found.recoveredRows) + " rows into a new store");
    recovered_.send(found);
    return true;
}

std::size_t Store::copyRowsLocked(const std::string& damagedPath, bool keepIdentity,
                                  StoreRecovery* recovery) {
    const WriteAheadLog log = WriteAheadLog::read(damagedPath, storePageSize(damagedPath));
    if (recovery) {
        recovery->mayHaveLostMore = log.hasUnreadableParts();
        recovery->logDamaged = log.isDamaged();
    }
    const std::string reading = damagedPath + "-reading";
    const std::string before = damagedPath + "-before";
    const std::string fileAlone = damagedPath + "-alone";
    struct Removal {
        const std::string& path;
        ~Removal() { removeReadableCopy(path); }
    } removal{reading}, removalBefore{before}, removalAlone{fileAlone};
    if (!makeReadableCopy(damagedPath, reading, log, false)) return 0;
    ErrorInfo ignored;
    auto source = SQLiteConnection::open(reading, false, &ignored);
    if (!source) return 0;
    sqlite3* from = source->handle();

    // The highest row of each entity that SQLite alone would have read: when the log holds
    // saves it would have dropped, the rows given ids after those and not read back are lost.
    RowsByEntity readBySQLite;
    // And the highest in the file without its log: the rows beyond were saved into the log.
    RowsByEntity inFileAlone;
    if (recovery && log.isDamaged()) {
        readBySQLite = highestRowsReading(damagedPath, before, log, *model_);
        inFileAlone = highestRowsReading(damagedPath, fileAlone, WriteAheadLog(), *model_);
    }

    if (!connection_->execute("BEGIN IMMEDIATE", nullptr)) return 0;
    RowsByEntity highestKnown;
    const std::size_t copied = copyEntities(from, *connection_, *model_, highestKnown);
    giveLostOwnersBareRows(*connection_, *model_);
    clearReferencesToLostRows(*connection_, *model_);
    // The store keeps its identity, so the ids other contexts and machines hold stay true:
    // the damaged file's when a new store was opened on it, else this store's own.
    std::string kept = keepIdentity ? std::string() : takeOverIdentity(from, *connection_);
    if (!connection_->execute("COMMIT", nullptr)) {
        connection_->execute("ROLLBACK", nullptr);
        return 0;
    }
    if (!kept.empty())
        identity_ = std::make_shared<const StoreIdentity>(StoreIdentity{kept, model_});
    if (recovery) {
        recovery->recoveredRows = copied;
        noteLostAndRecoveredRows(connection_->handle(), readBySQLite, inFileAlone, highestKnown,
                                 *recovery);
    }
    return copied;
}

} // namespace platform::store
