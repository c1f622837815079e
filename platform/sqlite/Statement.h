#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// One prepared statement, finalized when destroyed. The calls return SQLite's result codes
// and leave the wording of failures to the caller, which knows what it was doing: the
// store, the cloud database and the sync log each report in their own terms.
// Parameters count from 1 and columns from 0, as in SQLite.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    Statement(Statement&& other) noexcept : statement_(other.release()) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Prepares `sql` on `db` into *this (finalizing what it held). `persistent`: the
    // statement is kept for many runs, so SQLite should not take its memory from the
    // lookaside pool meant for short-lived ones.
    int prepare(sqlite3* db, std::string_view sql, bool persistent);

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* handle() const { return statement_; }
    sqlite3_stmt* release();

    // With `copy` false SQLite keeps pointing at the caller's bytes until the statement is
    // reset or bound again.
    int bindText(int index, std::string_view text, bool copy);
    int bindBlob(int index, const void* bytes, std::size_t size, bool copy);
    int bindInteger(int index, std::int64_t value);
    int bindDouble(int index, double value);
    int bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // The code of the last step when it failed, SQLITE_OK otherwise.
    int reset();
    void clearBindings();

    int columnCount() const;
    bool isNullColumn(int column) const;
    std::int64_t integerColumn(int column) const;
    double doubleColumn(int column) const;
    // UTF-8, NUL-terminated; null for NULL.
    const unsigned char* textColumn(int column) const;
    // The column as UTF-8 text, without its NUL; empty for NULL.
    std::string_view textBytes(int column) const;
    // The column's bytes (text or blob) without conversion; empty, with a null pointer, for
    // NULL and for an empty value.
    std::span<const std::uint8_t> blobColumn(int column) const;

    // The SQL as written, with "?" where values go; null when SQLite can't say.
    const char* sql() const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace platform::sqlite
