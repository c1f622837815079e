/*
 * Opens the store's SQLite connection and converts between the store's Values and SQLite's column
 * types. open() builds the object before opening the file, so that a failed open can still read
 * the handle's message. execute() and statement() report failures through reportError(), which
 * reads the connection's extended code and message. bind() and the column readers mirror each
 * other: booleans as 0 or 1, dates as REAL seconds since 1970, and NULL read back as a null Value.
 */
#include "platform/store/SQLiteConnection.h"

#include "platform/base/ErrorInfo.h"
#include "platform/store/Store.h"

#include <sqlite3.h>

namespace platform::store {

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::string& path, bool create,
                                                         ErrorInfo* error) {
    std::unique_ptr<SQLiteConnection> connection(new SQLiteConnection);
    // NOMUTEX leaves all locking to the caller; the store serialises every use of this connection
    // behind its own mutex.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = connection->connection_.open(path, flags);
    if (rc != SQLITE_OK) {
        // When a handle was made, it carries the detailed message; without one, the result code's
        // generic text is all there is.
        ErrorInfo::set(error, sqliteErrorDomain, rc,
                       "The store file \"" + path + "\" could not be opened: " +
                           (connection->handle() ? connection->connection_.errorMessage()
                                                 : sqlite3_errstr(rc)));
        return nullptr;
    }
    // Extended result codes make the codes the connection returns and reports carry the specific
    // kind of failure, not only its primary class.
    sqlite3_extended_result_codes(connection->handle(), 1);
    return connection;
}

SQLiteConnection::~SQLiteConnection() = default;

bool SQLiteConnection::execute(std::string_view sql, ErrorInfo* error) {
    int rc = connection_.execute(std::string(sql));
    if (rc == SQLITE_OK) return true;
    reportError(error, "SQL failed");
    return false;
}

SQLiteStatement* SQLiteConnection::statement(const std::string& sql, ErrorInfo* error) {
    SQLiteStatement* statement = statements_.get(sql);
    // A null statement means SQLite refused to prepare the text, so the connection's last error
    // explains why.
    if (!statement) reportError(error, "SQL could not be prepared");
    return statement;
}

void SQLiteConnection::reportError(ErrorInfo* error, std::string_view what) const {
    ErrorInfo::set(error, sqliteErrorDomain, connection_.extendedErrorCode(),
                   std::string(what) + ": " + connection_.errorMessage());
}

std::int64_t SQLiteConnection::changes() const {
    return connection_.changes();
}

void SQLiteStatement::bind(int index, const Value& value, bool copy) {
    switch (value.type()) {
    case Value::Type::boolean:
        bindInteger(index, value.asBool() ? 1 : 0);
        break;
    case Value::Type::integer:
        bindInteger(index, value.asInteger());
        break;
    case Value::Type::real:
        bindDouble(index, value.asDouble());
        break;
    case Value::Type::date:
        // Stored as REAL seconds, so a date 1.5 seconds after 1970 binds as 1.5, and dateColumn()
        // turns it back into the same date.
        bindDouble(index, value.asDate().secondsSince1970());
        break;
    case Value::Type::string:
        bindText(index, value.asString(), copy);
        break;
    case Value::Type::data:
        bindBlob(index, value.asData().bytes(), value.asData().size(), copy);
        break;
    // Null, arrays and dictionaries all land here as NULL.
    default:
        bindNull(index);
    }
}

Value SQLiteStatement::integerValueColumn(int column) const {
    // NULL is tested first so that a nil value is not read back as the number 0.
    return isNullColumn(column) ? Value() : Value(integerColumn(column));
}

Value SQLiteStatement::booleanColumn(int column) const {
    return isNullColumn(column) ? Value() : Value(integerColumn(column) != 0);
}

Value SQLiteStatement::realColumn(int column) const {
    return isNullColumn(column) ? Value() : Value(doubleColumn(column));
}

Value SQLiteStatement::dateColumn(int column) const {
    return isNullColumn(column) ? Value() : Value(Date::fromSecondsSince1970(doubleColumn(column)));
}

Value SQLiteStatement::textColumn(int column) const {
    if (isNullColumn(column)) return {};
    return Value(std::string(textBytes(column)));
}

Value SQLiteStatement::blobColumn(int column) const {
    if (isNullColumn(column)) return {};
    auto bytes = Statement::blobColumn(column);
    return Value(Data(bytes.data(), bytes.size()));
}

} // namespace platform::store
