#pragma once

#include "platform/base/Value.h"
#include "platform/sqlite/Connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {

class SQLiteStatement;

// The store's hold on one SQLite connection (inside platform/store only; the rest of the
// program talks to the store, never to SQL), on top of platform/sqlite. It keeps a cache of
// prepared statements keyed by their text, and reports failures as ErrorInfo in the domain
// "SQLite" with SQLite's extended result code.
//
// SQL text reaching this class is built from model names that Entity has validated as
// identifiers; every value travels as a bound parameter. Not thread-safe: Store serialises
// all use behind its mutex.
class SQLiteConnection {
public:
    // Opens (creating when `create`) the file at `path`; ":memory:" gives a private
    // in-memory database. Null with *error filled on failure.
    static std::unique_ptr<SQLiteConnection> open(const std::string& path, bool create,
                                                  ErrorInfo* error);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Runs statements without parameters (schema changes, pragmas, transactions).
    bool execute(std::string_view sql, ErrorInfo* error);
    // A prepared statement for `sql`, reset and with its bindings cleared; reused across
    // calls. Null with *error filled when SQLite refuses the text.
    SQLiteStatement* statement(const std::string& sql, ErrorInfo* error);
    // Fills *error from the connection's last failure, prefixed by `what`.
    void reportError(ErrorInfo* error, std::string_view what) const;

    std::int64_t changes() const;
    sqlite3* handle() const { return connection_.handle(); }

private:
    SQLiteConnection() = default;

    sqlite::Connection connection_;
    sqlite::StatementCache<SQLiteStatement> statements_{connection_};
};

// One prepared statement of a SQLiteConnection, with the store's Values. Parameters are
// numbered from 1 and columns from 0, as in SQLite.
class SQLiteStatement : public sqlite::Statement {
public:
    explicit SQLiteStatement(sqlite::Statement&& statement)
        : sqlite::Statement(std::move(statement)) {}

    // Binds a Value: null, integers and booleans as INTEGER, doubles and dates (seconds
    // since 1970) as REAL, strings as TEXT, data as BLOB. Arrays and dictionaries have no
    // column form and bind as NULL.
    void bind(int index, const Value& value) { bind(index, value, true); }
    // bind(), without copying text and data: `value` must stay as it is until the statement
    // has been stepped and reset.
    void bindBorrowed(int index, const Value& value) { bind(index, value, false); }

    // A column read as the Value of the given storage kind: what an attribute of that kind
    // holds in memory (see Attribute.h). NULL reads as a null Value.
    Value integerValueColumn(int column) const;
    Value booleanColumn(int column) const;
    Value realColumn(int column) const;
    Value dateColumn(int column) const;
    Value textColumn(int column) const;
    Value blobColumn(int column) const;

private:
    void bind(int index, const Value& value, bool copy);
};

} // namespace platform::store
