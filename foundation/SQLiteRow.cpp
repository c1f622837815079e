/*
 * Gives read access to the current result row of a platform statement; each accessor passes its
 * column index straight to the statement and returns its answer.
 */
#include "foundation/SQLiteRow.h"

#include "platform/sqlite/Statement.h"

namespace OV {

SQLiteRow::SQLiteRow(const platform::sqlite::Statement& query) : _query(query) {}

int SQLiteRow::columnCount() const {
    return _query.columnCount();
}

const unsigned char* SQLiteRow::text(int column) const {
    return _query.textColumn(column);
}

std::span<const std::uint8_t> SQLiteRow::blob(int column) const {
    return _query.blobColumn(column);
}

std::int64_t SQLiteRow::int64(int column) const {
    return _query.integerColumn(column);
}

} // namespace OV
