#pragma once

// Named vector clocks kept in a SQLite database, one row per (clock ID, site) in the table
// "VectorClockComponents". The change log keeps its site clock and integrated clock here.
//
//     OV::VectorClockSQLiteTable table(db);          // creates the table when missing
//     table.mergeVectorClock(clock, 1);              // stored counts only ever grow
//     auto stored = table.vectorClock(1);
//
// Merging opens no transaction of its own: run it inside the caller's savepoint when the
// entries must land together. The table keeps prepared statements on the connection, so it
// must be destroyed before the connection.

#include "sync/VectorClock.h"

#include <cstdint>
#include <memory>

namespace OV {

class SQLite;
class SQLiteStatement;

class VectorClockSQLiteTable {
public:
    // `db` is not owned and must outlive the table.
    explicit VectorClockSQLiteTable(SQLite& db);
    VectorClockSQLiteTable(const VectorClockSQLiteTable&) = delete;
    VectorClockSQLiteTable& operator=(const VectorClockSQLiteTable&) = delete;
    virtual ~VectorClockSQLiteTable();

    // The stored clock; empty when nothing is stored under the ID.
    std::unique_ptr<VectorClock> vectorClock(std::int64_t vectorClockID);
    // Raises each stored count of the clock to the clock's count where that is larger.
    void mergeVectorClock(const VectorClock& clock, std::int64_t vectorClockID);

private:
    std::unique_ptr<SQLiteStatement> select_;
    std::unique_ptr<SQLiteStatement> upsert_;
};

} // namespace OV
