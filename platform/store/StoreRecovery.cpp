// The road back from a damaged store file: moved aside, never deleted, and what SQLite can
// still read of it copied row by row into a new file.
#include "platform/base/PrivateFiles.h"
#include "platform/base/SystemLog.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/Store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Moves `path` to `aside`, and its -wal and -shm along to the same name; false with errno
// when the file itself can't be moved.
bool moveAside(const std::string& path, const std::string& aside) {
    if (std::rename(path.c_str(), aside.c_str()) != 0) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (std::rename(companion.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT)
            systemLog("Store: can't move \"" + companion + "\" aside: " + std::strerror(errno));
    }
    return true;
}

// Mends in `bytes` (a file's first 100) what SQLite needs of its header to read the pages
// behind it: the magic text, a page size (SQLite's default when the stored one is none),
// the fixed payload fractions, and no recorded page count, so that a cut file's size counts.
void mendHeader(unsigned char* bytes) {
    static constexpr char magic[] = "SQLite format 3";
    std::memcpy(bytes, magic, sizeof magic);
    const unsigned pageSize = unsigned(bytes[16]) << 8 | bytes[17];
    if (pageSize != 1 && (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)) {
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

// A copy of the damaged file (and its -wal) at `reading`, with its header mended, for
// reading without touching the file kept aside; false when there is no file to copy.
bool makeReadableCopy(const std::string& damagedPath, const std::string& reading) {
    namespace fs = std::filesystem;
    std::error_code failure;
    if (!fs::is_regular_file(damagedPath, failure)) return false;
    fs::copy_file(damagedPath, reading, fs::copy_options::overwrite_existing, failure);
    if (failure) return false;
    if (fs::exists(damagedPath + "-wal", failure))
        fs::copy_file(damagedPath + "-wal", reading + "-wal", fs::copy_options::overwrite_existing,
                      failure);
    std::fstream file(reading, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[100] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    if (file.gcount() < std::streamsize(sizeof header)) return true;
    mendHeader(header);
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

} // namespace

bool Store::isDamage(const ErrorInfo& error) {
    if (error.domain == storeErrorDomain) return error.code == std::int64_t(StoreError::damaged);
    if (error.domain != sqliteErrorDomain) return false;
    const int primary = int(error.code & 0xff);
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::shared_ptr<Store> Store::openSQLiteRecovering(std::shared_ptr<const Model> model,
                                                   const std::string& path, StoreRecovery* recovery,
                                                   ErrorInfo* error) {
    ErrorInfo failure;
    if (auto store = openSQLite(model, path, &failure)) return store;
    if (!isDamage(failure)) {
        if (error) *error = failure;
        return nullptr;
    }
    const std::string aside = asideFileName(path, "damaged");
    if (!moveAside(path, aside)) {
        ErrorInfo::set(error, failure.domain, failure.code,
                       failure.description + " It can't be moved aside: " + std::strerror(errno));
        return nullptr;
    }
    auto store = openSQLite(model, path, error);
    if (!store) return nullptr;
    const std::size_t rows = store->copyReadableRows(aside);
    systemLog("Store: \"" + path + "\" was damaged (" + failure.description + "); moved it to \"" +
              aside + "\" and recovered " + std::to_string(rows) + " rows into a new store");
    if (recovery) *recovery = StoreRecovery{aside, failure.description, rows};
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
    if (quickCheck(&check) || !isDamage(check)) return false;
    connection_.reset();
    const std::string aside = asideFileName(path_, "damaged");
    ErrorInfo reopened;
    if (!moveAside(path_, aside)) {
        systemLog("Store: \"" + path_ + "\" is damaged (" + check.description +
                  ") and can't be moved aside: " + std::strerror(errno));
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
    const std::size_t rows = copyRowsLocked(aside, true);
    systemLog("Store: \"" + path_ + "\" was found damaged in use (" + check.description +
              "); moved it to \"" + aside + "\" and recovered " + std::to_string(rows) +
              " rows into a new store");
    recovered_.send(StoreRecovery{aside, check.description, rows});
    return true;
}

std::size_t Store::copyRowsLocked(const std::string& damagedPath, bool keepIdentity) {
    const std::string reading = damagedPath + "-reading";
    if (!makeReadableCopy(damagedPath, reading)) {
        removeReadableCopy(reading);
        return 0;
    }
    struct Removal {
        const std::string& path;
        ~Removal() { removeReadableCopy(path); }
    } removal{reading};
    ErrorInfo ignored;
    auto source = SQLiteConnection::open(reading, false, &ignored);
    if (!source) return 0;
    sqlite3* from = source->handle();
    sqlite3* to = connection_->handle();
    if (!connection_->execute("BEGIN IMMEDIATE", nullptr)) return 0;
    std::size_t copied = 0;
    for (const Entity& entity : model_->entities()) {
        const std::vector<std::string> readable = columnNames(from, entity.name());
        const std::set<std::string> there(readable.begin(), readable.end());
        if (!there.count("Z_PK")) continue;
        std::vector<std::string> shared;
        for (const std::string& column : columnNames(to, entity.name()))
            if (column != "Z_PK" && there.count(column)) shared.push_back(column);
        // The highest row the file knows of: its counter, else its last row.
        const std::int64_t lastKnown = std::max(
            integerOf(from, "SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENTITY = ?", entity.name())
                .value_or(0),
            integerOf(from, "SELECT max(Z_PK) FROM " + quotedName(entity.name())).value_or(0));
        copied += copyTable(from, to, entity.name(), shared, lastKnown);
        // The counter never falls below a row id given out before, so no id is reused.
        const std::int64_t counter = std::max(
            lastKnown,
            integerOf(to, "SELECT max(Z_PK) FROM " + quotedName(entity.name())).value_or(0));
        SQLiteStatement* record = connection_->statement(
            "INSERT OR REPLACE INTO Z_PRIMARYKEY (Z_ENTITY, Z_MAX) VALUES (?, ?)", nullptr);
        if (record && counter > 0) {
            record->bind(1, Value(entity.name()));
            record->bindInteger(2, counter);
            record->step();
            record->reset();
        }
    }
    // A reference to a row that was lost points nowhere rather than at a later object.
    for (const Entity& entity : model_->entities())
        for (int slot = 0; slot < entity.valueSlotCount(); ++slot)
            if (const Relationship* toOne = entity.toOneAtSlot(slot)) {
                const std::string column = quotedName(entity.slotName(slot));
                connection_->execute("UPDATE " + quotedName(entity.name()) + " SET " + column +
                                         " = NULL WHERE " + column + " NOT IN (SELECT Z_PK FROM " +
                                         quotedName(toOne->destination->name()) + ")",
                                     nullptr);
            }
    // The store keeps its identity, so the ids other contexts and machines hold stay true:
    // the damaged file's when a new store was opened on it, else this store's own.
    std::string kept;
    sqlite::Statement uuid;
    if (!keepIdentity &&
        uuid.prepare(from, "SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = 'uuid'", false) ==
            SQLITE_OK &&
        uuid.step() == SQLITE_ROW && sqlite3_column_type(uuid.handle(), 0) == SQLITE_TEXT)
        kept = reinterpret_cast<const char*>(uuid.textColumn(0));
    SQLiteStatement* record = connection_->statement(
        "INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES ('uuid', ?)", nullptr);
    if (!kept.empty() && record) {
        record->bind(1, Value(kept));
        if (record->step() != SQLITE_DONE) kept.clear();
        record->reset();
    }
    if (!connection_->execute("COMMIT", nullptr)) {
        connection_->execute("ROLLBACK", nullptr);
        return 0;
    }
    if (!kept.empty())
        identity_ = std::make_shared<const StoreIdentity>(StoreIdentity{kept, model_});
    return copied;
}

} // namespace platform::store
