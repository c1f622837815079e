/*
 * Thin wrappers over sqlite3_stmt calls. statement_ is the only state: it is finalized whenever it
 * is replaced (by prepare or move assignment) or the Statement is destroyed, while release() hands
 * it to the caller without finalizing it. Each call returns SQLite's own code or value unchanged.
 */
#include "platform/sqlite/Statement.h"

#include <sqlite3.h>
#include <utility>

namespace platform::sqlite {

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this check a self-move would finalize the handle and then keep the finalized
    // pointer.
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = other.release();
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

int Statement::prepare(sqlite3* db, std::string_view sql, bool persistent) {
    sqlite3_finalize(statement_);
    // Cleared before preparing, so that a failed prepare leaves a null handle rather than a
    // finalized one.
    statement_ = nullptr;
    // The byte count is passed, so the view need not end in a NUL.
    return sqlite3_prepare_v3(db, sql.data(), int(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement_, nullptr);
}

sqlite3_stmt* Statement::release() {
    return std::exchange(statement_, nullptr);
}

int Statement::bindText(int index, std::string_view text, bool copy) {
    // With SQLITE_TRANSIENT SQLite copies the bytes before returning; with SQLITE_STATIC it keeps
    // the caller's pointer. The 64-bit call takes the full size_t length.
    return sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                               copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
}

int Statement::bindBlob(int index, const void* bytes, std::size_t size, bool copy) {
    return sqlite3_bind_blob64(statement_, index, bytes, size,
                               copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int Statement::bindInteger(int index, std::int64_t value) {
    return sqlite3_bind_int64(statement_, index, value);
}

int Statement::bindDouble(int index, double value) {
    return sqlite3_bind_double(statement_, index, value);
}

int Statement::bindNull(int index) {
    return sqlite3_bind_null(statement_, index);
}

int Statement::step() {
    return sqlite3_step(statement_);
}

int Statement::reset() {
    return sqlite3_reset(statement_);
}

void Statement::clearBindings() {
    sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}

bool Statement::isNullColumn(int column) const {
    // The type is the column's before any conversion, so ask for it before another accessor reads
    // the same column.
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::integerColumn(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::doubleColumn(int column) const {
    return sqlite3_column_double(statement_, column);
}

const unsigned char* Statement::textColumn(int column) const {
    return sqlite3_column_text(statement_, column);
}

std::string_view Statement::textBytes(int column) const {
    // The text must be fetched before the length, as for blobColumn.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // A NULL column gives a null pointer and so an empty view; empty text gives a non-null pointer
    // of length 0, also an empty view.
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement_, column)))
                : std::string_view();
}

std::span<const std::uint8_t> Statement::blobColumn(int column) const {
    // The pointer must be fetched before the length: asking for the pointer may convert
    // the value, which changes its length.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    // For NULL or an empty value the pointer is null and the length 0.
    return {bytes, std::size_t(sqlite3_column_bytes(statement_, column))};
}

const char* Statement::sql() const {
    return sqlite3_sql(statement_);
}

} // namespace platform::sqlite
