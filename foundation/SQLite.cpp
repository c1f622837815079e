#include "foundation/SQLite.h"

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/SQLiteRow.h"
#include "foundation/SQLiteStatement.h"

#include <cassert>
#include <exception>
#include <sqlite3.h>

namespace OV {

namespace {

// An open savepoint that rolls itself back unless released. Rolling back in a destructor
// undoes the work whatever it threw, not only OV::Error. The destructor must not throw
// over the exception in flight, so a failed rollback is logged and the first failure is
// the one the caller sees.
class Savepoint {
public:
    Savepoint(SQLite& db, std::string quotedName) : db_(db), quotedName_(std::move(quotedName)) {
        db_.execute("savepoint " + quotedName_);
    }

    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    ~Savepoint() {
        if (released_) {
            return;
        }
        try {
            // Without a successful rollback, releasing would commit the failed work, so a
            // failed rollback leaves the savepoint open.
            db_.execute("rollback to savepoint " + quotedName_);
            db_.execute("release savepoint " + quotedName_);
        } catch (const std::exception& error) {
            logMessage("Can't roll back transaction %s: %s", quotedName_.c_str(), error.what());
        }
    }

    void release() {
        db_.execute("release savepoint " + quotedName_);
        released_ = true;
    }

private:
    SQLite& db_;
    const std::string quotedName_;
    bool released_ = false;
};

} // namespace

std::unique_ptr<SQLite> SQLite::open(const std::string& path, bool readOnly) {
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX
                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // The message needs the half-open handle, so it is built before the handle goes.
        Error error("Can't open SQLite database at '" + path + "': " + sqlite3_errmsg(db), 0);
        sqlite3_close(db);
        throw error;
    }
    assert(sqlite3_threadsafe() != 0);
    return std::unique_ptr<SQLite>(new SQLite(path, db));
}

SQLite::SQLite(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}

SQLite::~SQLite() {
    for (auto& [sql, statement] : idle_)
        sqlite3_finalize(statement);
    sqlite3_close(db_);
}

bool SQLite::hasTable(const std::string& name) {
    auto statement = prepare("select name from sqlite_master where type = 'table' and name = ?");
    statement->bindText(1, name, false);
    bool found = false;
    statement->forEachRow([&](SQLiteRow&, bool* stop) {
        found = true;
        *stop = true;
    });
    return found;
}

bool SQLite::hasColumn(const std::string& table, const std::string& column) {
    switch (sqlite3_table_column_metadata(db_, nullptr, table.c_str(), column.c_str(), nullptr,
                                          nullptr, nullptr, nullptr, nullptr)) {
    case SQLITE_OK:
        return true;
    case SQLITE_ERROR:
        return false;
    default:
        throw Error("Can't check if table '" + table + "' has column '" + column +
                        "':" + sqlite3_errmsg(db_),
                    0);
    }
}

std::unique_ptr<SQLiteStatement> SQLite::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    {
        std::lock_guard lock(idleMutex_);
        if (auto found = idle_.find(sql); found != idle_.end()) {
            statement = found->second;
            idle_.erase(found);
        }
    }
    if (!statement && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                         &statement, nullptr) != SQLITE_OK) {
        throw Error("Can't create SQLite statement from '" + sql + "': " + sqlite3_errmsg(db_), 0);
    }
    return std::unique_ptr<SQLiteStatement>(new SQLiteStatement(db_, statement, this));
}

void SQLite::recycle(sqlite3_stmt* statement) {
    // Enough for every statement a log or cache runs over and over; SQL made up on the fly
    // is not worth keeping.
    constexpr std::size_t cacheSize = 64;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const char* sql = sqlite3_sql(statement);
    std::lock_guard lock(idleMutex_);
    if (!sql || idle_.size() >= cacheSize) {
        sqlite3_finalize(statement);
        return;
    }
    idle_.emplace(sql, statement);
}

int SQLite::execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw Error("Can't execute SQLite statements '" + sql + "': " + sqlite3_errmsg(db_), 0);
    }
    return sqlite3_changes(db_);
}

void SQLite::inSavepoint(const std::string& name, const std::function<void()>& work) {
    const std::string quotedName = "'" + name + "'";
    try {
        Savepoint savepoint(*this, quotedName);
        work();
        savepoint.release();
    } catch (Error& error) {
        error.setMessage("Error during transaction " + quotedName + ": " + error.message());
        throw;
    }
}

void SQLite::compact() {
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) !=
        SQLITE_OK) {
        throw Error(std::string("Can't compact database: ") + sqlite3_errmsg(db_), 0);
    }
    execute("vacuum");
}

} // namespace OV
