#include "foundation/SQLiteStatement.h"

#include "foundation/Error.h"
#include "foundation/SQLite.h"
#include "foundation/SQLiteRow.h"

#include <cassert>
#include <sqlite3.h>
#include <sstream>

namespace OV {

std::unique_ptr<SQLiteStatement> SQLiteStatement::create(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw Error("Can't create SQLite statement from '" + sql + "': " + sqlite3_errmsg(db), 0);
    }
    return std::unique_ptr<SQLiteStatement>(new SQLiteStatement(db, stmt));
}

SQLiteStatement::SQLiteStatement(sqlite3* db, sqlite3_stmt* stmt, SQLite* owner)
    : db_(db), stmt_(stmt), owner_(owner) {}

SQLiteStatement::~SQLiteStatement() {
    if (owner_) {
        owner_->recycle(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

// SQLite refuses to bind to a statement that is part way through a run. A failed reset
// reports the failure of the last step and leaves isReset_ false, so the next bind tries
// again; the bind itself then says whether the statement is usable.
void SQLiteStatement::resetBeforeBinding() {
    if (!isReset_) {
        isReset_ = sqlite3_reset(stmt_) == SQLITE_OK;
    }
}

void SQLiteStatement::throwBindFailure(int index, const std::string& what) const {
    throw Error("Can't bind " + what + " to parameter " + std::to_string(index) +
                    " in SQLite statement '" + sql() + "': " + sqlite3_errmsg(db_),
                0);
}

// The text is named by its length only: it is often clipboard contents.
void SQLiteStatement::bindText(int index, std::string_view text, bool copy) {
    resetBeforeBinding();
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                            copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
        throwBindFailure(index, "text of " + std::to_string(text.size()) + " bytes");
    }
}

void SQLiteStatement::bindBlob(int index, const void* bytes, std::size_t size, bool copy) {
    resetBeforeBinding();
    if (sqlite3_bind_blob64(stmt_, index, bytes, size, copy ? SQLITE_TRANSIENT : SQLITE_STATIC) !=
        SQLITE_OK) {
        throwBindFailure(index, "blob of " + std::to_string(size) + " bytes");
    }
}

void SQLiteStatement::bindInt64(int index, std::int64_t value) {
    resetBeforeBinding();
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        throwBindFailure(index, std::to_string(value));
    }
}

void SQLiteStatement::bindDouble(int index, double value) {
    resetBeforeBinding();
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) {
        std::ostringstream text;
        text << value;
        throwBindFailure(index, text.str());
    }
}

void SQLiteStatement::bindNull(int index) {
    resetBeforeBinding();
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        throwBindFailure(index, "NULL");
    }
}

void SQLiteStatement::forEachRow(const RowFunction& rowFunction) {
    assert(rowFunction);
    resetBeforeBinding();
    isReset_ = false;
    for (;;) {
        switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW: {
            SQLiteRow row(stmt_);
            bool stop = false;
            rowFunction(row, &stop);
            if (stop) {
                return;
            }
            break;
        }
        case SQLITE_DONE:
            return;
        default:
            throwStepFailure("execute");
        }
    }
}

std::unique_ptr<SQLiteRow> SQLiteStatement::nextRow() {
    isReset_ = false;
    switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
        return std::make_unique<SQLiteRow>(stmt_);
    case SQLITE_DONE:
        return nullptr;
    default:
        throwStepFailure("do next step of");
    }
}

// A statement that failed part way stays active until it is reset, and an active write
// keeps the connection from ending its savepoints: every later commit would fail with
// "SQL statements in progress". So the failure is read first, then the statement reset.
void SQLiteStatement::throwStepFailure(const char* action) {
    const std::string message = std::string("Can't ") + action + " SQLite statement '" + sql() +
                                "': " + sqlite3_errmsg(db_);
    isReset_ = sqlite3_reset(stmt_) == SQLITE_OK;
    throw Error(message, 0);
}

int SQLiteStatement::changes() const {
    return sqlite3_changes(db_);
}

std::string SQLiteStatement::sql() const {
    const char* text = sqlite3_sql(stmt_);
    return text ? text : "(unknown)";
}

std::string SQLiteStatement::expandedSQL() const {
    char* text = sqlite3_expanded_sql(stmt_);
    if (!text) {
        return "(unknown)";
    }
    std::string result(text);
    sqlite3_free(text);
    return result;
}

void SQLiteStatement::checkNotWrapped(std::int64_t value, const std::string& what) const {
    if (value >= 0) {
        return;
    }
    const std::string original = std::to_string(static_cast<std::uint64_t>(value));
    throw Error("Invalid " + what + " " + original + " used in SQLite statement '" + sql() + "': " +
                    original + " has been wrapped around to become " + std::to_string(value) +
                    " because SQLite supports signed but not unsigned 64-bit integers",
                0);
}

} // namespace OV
