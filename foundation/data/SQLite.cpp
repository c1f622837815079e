#include "foundation/data/SQLite.h"

#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"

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
    return open(path, readOnly, false);
}

std::unique_ptr<SQLite> SQLite::open(const std::string& path, bool readOnly,
                                     bool oneThreadAtATime) {
    std::unique_ptr<SQLite> db(new SQLite(path));
    const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX
                      : oneThreadAtATime
                          ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                          : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (db->connection_.open(path, flags) != SQLITE_OK) {
        throw Error(
            "Can't open SQLite database at '" + path + "': " + db->connection_.errorMessage(), 0);
    }
    assert(sqlite3_threadsafe() != 0);
    return db;
}

// The idle statements, declared after the connection, are finalized before it closes.
SQLite::~SQLite() = default;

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
    switch (sqlite3_table_column_metadata(connection_.handle(), nullptr, table.c_str(),
                                          column.c_str(), nullptr, nullptr, nullptr, nullptr,
                                          nullptr)) {
    case SQLITE_OK:
        return true;
    case SQLITE_ERROR:
        return false;
    default:
        throw Error("Can't check if table '" + table + "' has column '" + column +
                        "':" + connection_.errorMessage(),
                    0);
    }
}

std::unique_ptr<SQLiteStatement> SQLite::prepare(const std::string& sql) {
    platform::sqlite::Statement statement;
    {
        std::lock_guard lock(idleMutex_);
        if (auto found = idle_.find(sql); found != idle_.end()) {
            statement = std::move(found->second);
            idle_.erase(found);
        }
    }
    if (!statement && statement.prepare(connection_.handle(), sql, true) != SQLITE_OK) {
        throw Error(
            "Can't create SQLite statement from '" + sql + "': " + connection_.errorMessage(), 0);
    }
    return std::unique_ptr<SQLiteStatement>(new SQLiteStatement(*this, std::move(statement)));
}

void SQLite::recycle(platform::sqlite::Statement statement) {
    // Enough for every statement a log or cache runs over and over; SQL made up on the fly
    // is not worth keeping.
    constexpr std::size_t cacheSize = 64;
    statement.reset();
    statement.clearBindings();
    const char* sql = statement.sql();
    std::lock_guard lock(idleMutex_);
    if (!sql || idle_.size() >= cacheSize) return; // finalized as it goes
    idle_.emplace(sql, std::move(statement));
}

int SQLite::execute(const std::string& sql) {
    if (connection_.execute(sql) != SQLITE_OK) {
        throw Error("Can't execute SQLite statements '" + sql + "': " + connection_.errorMessage(),
                    0);
    }
    return int(connection_.changes());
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
    if (sqlite3_wal_checkpoint_v2(connection_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr) != SQLITE_OK) {
        throw Error(std::string("Can't compact database: ") + connection_.errorMessage(), 0);
    }
    execute("vacuum");
}

} // namespace OV
