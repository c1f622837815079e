#pragma once

#include "platform/sqlite/Statement.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace OV {

class SQLite;
class SQLiteRow;

// One prepared statement of an OV::SQLite connection (made by OV::SQLite::prepare).
// Bind parameters (counted from 1), then run it with forEachRow or step it with nextRow.
// Binding resets a statement that has been stepped, so one statement serves many runs;
// values bound earlier stay bound until replaced.
//
// Failures throw OV::Error quoting the statement's SQL as written, with "?" where values
// go: bound values may be clipboard contents and must not reach the log.
//
// The statement must be destroyed before the OV::SQLite it was prepared on.
class SQLiteStatement {
public:
    // Called for each row; set *stop to true to end the run early.
    using RowFunction = std::function<void(SQLiteRow& row, bool* stop)>;

    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    // Gives the statement back to the connection that prepared it; never throws.
    virtual ~SQLiteStatement();

    // With `copy` false SQLite keeps pointing at the caller's bytes, which must then stay
    // alive until the statement is reset (by the next bind or run) or destroyed.
    void bindText(int index, std::string_view text, bool copy);
    void bindBlob(int index, const void* bytes, std::size_t size, bool copy);
    void bindInt64(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindNull(int index);

    // Runs the statement from its start, handing each row to `rowFunction`.
    void forEachRow(const RowFunction& rowFunction);
    // Steps once without resetting; null when there are no more rows.
    std::unique_ptr<SQLiteRow> nextRow();

    // Rows changed by the connection's most recent insert, update or delete.
    int changes() const;
    // The SQL with the current bound values put in. For debugging only: never log it.
    std::string expandedSQL() const;

    // `value` came from an unsigned 64-bit quantity named `what`; throws when the
    // conversion wrapped it around to a negative number.
    void checkNotWrapped(std::int64_t value, const std::string& what) const;

private:
    friend class SQLite;
    SQLiteStatement(SQLite& owner, platform::sqlite::Statement statement);

    void resetBeforeBinding();
    [[noreturn]] void throwBindFailure(int index, const std::string& what) const;
    [[noreturn]] void throwStepFailure(const char* action);
    std::string sql() const;

    // The connection that keeps the statement for its next prepare().
    SQLite& owner_;
    platform::sqlite::Statement statement_;
    // True while the statement has not been stepped since its last successful reset.
    bool isReset_ = true;
};

} // namespace OV
