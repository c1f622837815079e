#pragma once

#include "platform/sqlite/Connection.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace OV {

class SQLiteStatement;

// One open SQLite database file, on platform/sqlite's connection. Every failure throws OV::Error
// with a message that quotes the SQL (as written, never with bound values) and SQLite's own error
// text.
//
//     auto db = OV::SQLite::open(path, false);
//     if (!db->hasTable("log")) db->execute("create table log (id integer, body blob)");
//     auto insert = db->prepare("insert into log values (?, ?)");
//     db->inSavepoint("copy log records", [&] { ...bind, then insert->nextRow()... });
//
// The wrapper adds no locks: keep a connection and its statements on one run queue.
// Statements prepared on a connection must be destroyed before the connection.
class SQLite {
public:
    // Opens `path`. Read-only connections use full-mutex mode; read-write ones create the
    // file when it is missing and take the library's default threading mode.
    static std::unique_ptr<SQLite> open(const std::string& path, bool readOnly);
    // The same; with `oneThreadAtATime` a read-write connection takes no lock of its own in
    // each call (SQLite's multi-thread mode): for an owner that never uses it, nor its
    // statements, from two threads at once.
    static std::unique_ptr<SQLite> open(const std::string& path, bool readOnly,
                                        bool oneThreadAtATime);

    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;
    // Closes the connection; never throws.
    virtual ~SQLite();

    const std::string& path() const { return path_; }

    bool hasTable(const std::string& name);
    // False when the table or the column is missing; throws only when SQLite can't look.
    bool hasColumn(const std::string& table, const std::string& column);

    // A statement of `sql`. Statements go back to the connection when destroyed (reset, with
    // their bindings cleared) and serve the next prepare() of the same SQL, so code that
    // prepares in a loop parses each statement once.
    std::unique_ptr<SQLiteStatement> prepare(const std::string& sql);
    // Runs one or more statements; returns the rows changed by the last of them.
    int execute(const std::string& sql);

    // Runs `work` inside the savepoint `name`. Whatever `work` throws rolls the savepoint
    // back and propagates; an OV::Error first gets "Error during transaction '<name>': "
    // put before its message. Savepoints nest: an inner rollback keeps the outer work.
    void inSavepoint(const std::string& name, const std::function<void()>& work);

    // Moves the write-ahead log into the database as far as readers allow, then vacuums.
    void compact();

private:
    friend class SQLiteStatement;

    explicit SQLite(std::string path) : path_(std::move(path)) {}
    // Takes back a statement prepare() gave out; finalizes it when the cache is full.
    void recycle(platform::sqlite::Statement statement);

    std::string path_;
    platform::sqlite::Connection connection_;
    // Idle statements by their SQL; a read-only connection may be shared between threads.
    std::mutex idleMutex_;
    std::multimap<std::string, platform::sqlite::Statement> idle_;
};

} // namespace OV
