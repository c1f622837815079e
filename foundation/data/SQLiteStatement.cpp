#include "foundation/data/SQLiteStatement.h"

#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/runtime/Error.h"

#include <cassert>
#include <sqlite3.h>
#include <sstream>

namespace OV {

SQLiteStatement::SQLiteStatement(SQLite& owner, platform::sqlite::Statement statement)
    : owner_(owner), statement_(std::move(statement)) {}

SQLiteStatement::~SQLiteStatement() {
    owner_.recycle(std::move(statement_));
}

// SQLite refuses to bind to a statement that is part way through a run. A failed reset
// reports the failure of the last step and leaves isReset_ false, so the next bind tries
// again; the bind itself then says whether the statement is usable.
void SQLiteStatement::resetBeforeBinding() {
    if (!isReset_) {
        isReset_ = statement_.reset() == SQLITE_OK;
    }
}

void SQLiteStatement::throwBindFailure(int index, const std::string& what) const {
    throw Error("Can't bind " + what + " to parameter " + std::to_string(index) +
                    " in SQLite statement '" + sql() + "': " + owner_.connection_.errorMessage(),
                0);
}

// The text is named by its length only: it is often clipboard contents.
void SQLiteStatement::bindText(int index, std::string_view text, bool copy) {
    resetBeforeBinding();
    if (statement_.bindText(index, text, copy) != SQLITE_OK) {
        throwBindFailure(index, "text of " + std::to_string(text.size()) + " bytes");
    }
}

void SQLiteStatement::bindBlob(int index, const void* bytes, std::size_t size, bool copy) {
    resetBeforeBinding();
    if (statement_.bindBlob(index, bytes, size, copy) != SQLITE_OK) {
        throwBindFailure(index, "blob of " + std::to_string(size) + " bytes");
    }
}

void SQLiteStatement::bindInt64(int index, std::int64_t value) {
    resetBeforeBinding();
    if (statement_.bindInteger(index, value) != SQLITE_OK) {
        throwBindFailure(index, std::to_string(value));
    }
}

void SQLiteStatement::bindDouble(int index, double value) {
    resetBeforeBinding();
    if (statement_.bindDouble(index, value) != SQLITE_OK) {
        std::ostringstream text;
        text << value;
        throwBindFailure(index, text.str());
    }
}

void SQLiteStatement::bindNull(int index) {
    resetBeforeBinding();
    if (statement_.bindNull(index) != SQLITE_OK) {
        throwBindFailure(index, "NULL");
    }
}

void SQLiteStatement::forEachRow(const RowFunction& rowFunction) {
    assert(rowFunction);
    resetBeforeBinding();
    isReset_ = false;
    for (;;) {
        switch (statement_.step()) {
        case SQLITE_ROW: {
            SQLiteRow row(statement_);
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
    switch (statement_.step()) {
    case SQLITE_ROW:
        return std::make_unique<SQLiteRow>(statement_);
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
                                "': " + owner_.connection_.errorMessage();
    isReset_ = statement_.reset() == SQLITE_OK;
    throw Error(message, 0);
}

int SQLiteStatement::changes() const {
    return int(owner_.connection_.changes());
}

std::string SQLiteStatement::sql() const {
    const char* text = statement_.sql();
    return text ? text : "(unknown)";
}

std::string SQLiteStatement::expandedSQL() const {
    char* text = sqlite3_expanded_sql(statement_.handle());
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
