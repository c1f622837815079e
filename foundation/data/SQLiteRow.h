#pragma once

#include <cstdint>
#include <span>

struct sqlite3_stmt;

namespace platform::sqlite {
class Statement;
}

namespace OV {

// The current row of an OV::SQLiteStatement, as handed to forEachRow's function or
// returned by nextRow. Columns count from 0. A row and every pointer it returns are valid
// only until the statement steps again, is reset or is destroyed: copy what you keep.
class SQLiteRow {
public:
    // `query` is not owned; it outlives the row.
    explicit SQLiteRow(const platform::sqlite::Statement& query);
    virtual ~SQLiteRow() = default;

    int columnCount() const;
    // UTF-8, NUL-terminated; null for NULL.
    const unsigned char* text(int column) const;
    // Empty (with a null pointer) for NULL and for an empty blob.
    std::span<const std::uint8_t> blob(int column) const;
    std::int64_t int64(int column) const;
    bool isNull(int column) const;

private:
    // The statement's handle, read directly: walks of many rows read every column here.
    sqlite3_stmt* _query;
};

} // namespace OV
