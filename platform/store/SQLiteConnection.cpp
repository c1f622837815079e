#include "platform/store/SQLiteConnection.h"

#include "platform/store/Store.h"

#include <sqlite3.h>

namespace platform::store {

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::string& path, bool create,
                                                         ErrorInfo* error) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        ErrorInfo::set(error, sqliteErrorDomain, rc,
                       "The store file \"" + path + "\" could not be opened: " +
                           (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SQLiteConnection>(new SQLiteConnection(db));
}

SQLiteConnection::~SQLiteConnection() {
    statements_.clear(); // statements first: the connection closes only once they are gone
    sqlite3_close_v2(db_);
}

bool SQLiteConnection::execute(std::string_view sql, ErrorInfo* error) {
    int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    reportError(error, "SQL failed");
    return false;
}

SQLiteStatement* SQLiteConnection::statement(const std::string& sql, ErrorInfo* error) {
    if (auto found = statements_.find(sql); found != statements_.end()) {
        found->second->reset();
        sqlite3_clear_bindings(found->second->handle());
        return found->second.get();
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &prepared,
                           nullptr) != SQLITE_OK) {
        reportError(error, "SQL could not be prepared");
        return nullptr;
    }
    auto& slot = statements_[sql];
    slot = std::make_unique<SQLiteStatement>(prepared);
    return slot.get();
}

void SQLiteConnection::reportError(ErrorInfo* error, std::string_view what) const {
    ErrorInfo::set(error, sqliteErrorDomain, sqlite3_extended_errcode(db_),
                   std::string(what) + ": " + sqlite3_errmsg(db_));
}

std::int64_t SQLiteConnection::changes() const {
    return sqlite3_changes64(db_);
}

SQLiteStatement::~SQLiteStatement() {
    sqlite3_finalize(statement_);
}

void SQLiteStatement::bind(int index, const Value& value) {
    bind(index, value, SQLITE_TRANSIENT);
}

void SQLiteStatement::bindBorrowed(int index, const Value& value) {
    bind(index, value, SQLITE_STATIC);
}

void SQLiteStatement::bind(int index, const Value& value, void (*lifetime)(void*)) {
    switch (value.type()) {
    case Value::Type::boolean:
        sqlite3_bind_int64(statement_, index, value.asBool() ? 1 : 0);
        break;
    case Value::Type::integer:
        sqlite3_bind_int64(statement_, index, value.asInteger());
        break;
    case Value::Type::real:
        sqlite3_bind_double(statement_, index, value.asDouble());
        break;
    case Value::Type::date:
        sqlite3_bind_double(statement_, index, value.asDate().secondsSince1970());
        break;
    case Value::Type::string:
        sqlite3_bind_text64(statement_, index, value.asString().data(), value.asString().size(),
                            lifetime, SQLITE_UTF8);
        break;
    case Value::Type::data:
        sqlite3_bind_blob64(statement_, index, value.asData().bytes(), value.asData().size(),
                            lifetime);
        break;
    default:
        sqlite3_bind_null(statement_, index);
    }
}

void SQLiteStatement::bindInteger(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
}

int SQLiteStatement::step() {
    return sqlite3_step(statement_);
}

void SQLiteStatement::reset() {
    sqlite3_reset(statement_);
}

std::int64_t SQLiteStatement::integerColumn(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool SQLiteStatement::isNullColumn(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Value SQLiteStatement::integerValueColumn(int column) const {
    return isNullColumn(column) ? Value() : Value(sqlite3_column_int64(statement_, column));
}

Value SQLiteStatement::booleanColumn(int column) const {
    return isNullColumn(column) ? Value() : Value(sqlite3_column_int64(statement_, column) != 0);
}

Value SQLiteStatement::realColumn(int column) const {
    return isNullColumn(column) ? Value() : Value(sqlite3_column_double(statement_, column));
}

Value SQLiteStatement::dateColumn(int column) const {
    return isNullColumn(column)
               ? Value()
               : Value(Date::fromSecondsSince1970(sqlite3_column_double(statement_, column)));
}

Value SQLiteStatement::textColumn(int column) const {
    if (isNullColumn(column)) return {};
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return Value(std::string(text, std::size_t(sqlite3_column_bytes(statement_, column))));
}

Value SQLiteStatement::blobColumn(int column) const {
    if (isNullColumn(column)) return {};
    const void* bytes = sqlite3_column_blob(statement_, column);
    return Value(Data(bytes, std::size_t(sqlite3_column_bytes(statement_, column))));
}

} // namespace platform::store
