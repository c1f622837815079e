#include "foundation/data/SQLiteRow.h"

#include "platform/sqlite/Statement.h"

#include <sqlite3.h>

namespace OV {

SQLiteRow::SQLiteRow(const platform::sqlite::Statement& query) : _query(query.handle()) {}

int SQLiteRow::columnCount() const {
    return sqlite3_column_count(_query);
}

const unsigned char* SQLiteRow::text(int column) const {
    return sqlite3_column_text(_query, column);
}

std::span<const std::uint8_t> SQLiteRow::blob(int column) const {
    // The pointer must be fetched before the length: asking for the pointer may convert
    // the value, which changes its length.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(_query, column));
    const int size = sqlite3_column_bytes(_query, column);
    return {bytes, static_cast<std::size_t>(size)};
}

std::int64_t SQLiteRow::int64(int column) const {
    return sqlite3_column_int64(_query, column);
}

bool SQLiteRow::isNull(int column) const {
    return sqlite3_column_type(_query, column) == SQLITE_NULL;
}

} // namespace OV
