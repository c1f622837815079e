/*
 * Keeps vector clocks in one SQLite table keyed by clock ID and site ID, through two statements
 * prepared once in the constructor. Reading binds the clock ID and collects the rows into a fresh
 * clock. Merging runs the upsert once per entry of the given clock, and the upsert's where clause
 * makes the database keep the larger count. An error during merging gets the clock and its ID
 * prefixed to its message and is rethrown.
 */
#include "sync/VectorClockSQLiteTable.h"

#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/Error.h"

namespace OV {

VectorClockSQLiteTable::VectorClockSQLiteTable(SQLite& db) {
    // "if not exists" lets each open reuse a table that already exists.
    db.execute("create table if not exists VectorClockComponents (vectorClockID integer not "
               "null, componentID text not null, componentCount integer not null, primary key "
               "(vectorClockID, componentID))");
    select_ = db.prepare(
        "select componentID, componentCount from VectorClockComponents where vectorClockID = ?");
    // An existing row is updated only when the new count is larger: merging {A:3} into a stored
    // A:5 leaves 5, while {A:7} raises it to 7. A site without a row is inserted with any count, 0
    // included.
    upsert_ = db.prepare("insert into VectorClockComponents (vectorClockID, componentID, "
                         "componentCount) values (?, ?, ?) on conflict (vectorClockID, "
                         "componentID) do update set componentCount = excluded.componentCount "
                         "where excluded.componentCount > VectorClockComponents.componentCount");
}

VectorClockSQLiteTable::~VectorClockSQLiteTable() = default;

std::unique_ptr<VectorClock> VectorClockSQLiteTable::vectorClock(std::int64_t vectorClockID) {
    auto clock = std::make_unique<VectorClock>();
    select_->bindInt64(1, vectorClockID);
    select_->forEachRow([&](SQLiteRow& row, bool*) {
        // A null text pointer is skipped rather than turned into a string.
        if (const unsigned char* site = row.text(0)) {
            // The stored signed value is read back as unsigned; counts up to maxCount keep their
            // value.
            clock->components()[reinterpret_cast<const char*>(site)] =
                static_cast<std::uint64_t>(row.int64(1));
        }
    });
    return clock;
}

void VectorClockSQLiteTable::mergeVectorClock(const VectorClock& clock,
                                              std::int64_t vectorClockID) {
    try {
        for (const auto& [site, count] : clock.components()) {
            upsert_->bindInt64(1, vectorClockID);
            upsert_->bindText(2, site, false);
            upsert_->checkNotWrapped(static_cast<std::int64_t>(count), "componentCount");
            upsert_->bindInt64(3, static_cast<std::int64_t>(count));
            // Stepping the statement executes the upsert; the body is empty because the statement
            // yields no rows.
            upsert_->forEachRow([](SQLiteRow&, bool*) {});
        }
    } catch (Error& error) {
        error.setMessage("Can't merge vector clock " + debugDescription(clock) +
                         " to the one with ID " + std::to_string(vectorClockID) +
                         " in database: " + error.message());
        // The error was caught by reference, so the bare rethrow carries the extended message.
        throw;
    }
}

} // namespace OV
