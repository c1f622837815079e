#pragma once

// One creator's changes in count order, read one at a time with their data (made by
// ChangeLog::changeQuery):
//
//     auto query = log.changeQuery(siteID, fromCount, inclusive, pendingOnly);
//     while (auto change = query->next()) ...
//
// The changes are read a batch at a time and the statement is reset after each batch, so no
// cursor is open between two `next` calls and the log may be written in between. A batch
// hands out the changes as they were when it was read; the next batch starts after the
// last change of the one before. The query must be destroyed before its log.
//
// A query made with clocks (ChangeLog::changeQueryWithClocks) gives every data change that
// carries only its creator time the clock it has: the clock of the creator's nearest base
// history before it, raised to its creator time. It follows the base histories as it walks,
// so this costs no read per change.

#include "sync/Change.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace OV {
class SQLiteStatement;
}

namespace OV::Sync {

class ChangeLog;

class ChangeQuery {
public:
    // In a log that names creators by number: the log, and the creator's number (one no row
    // has when it has none).
    struct Creator {
        ChangeLog* numbering = nullptr;
        std::int64_t key = 0;
    };

    // Takes over `statement`, whose parameters are (creator ID, count) and whose rows are
    // the log's full change rows in count order. `path` names the log in error messages.
    ChangeQuery(std::string path, std::string creatorID, std::uint64_t count, bool inclusive,
                std::unique_ptr<SQLiteStatement> statement, Creator creator);
    // With clocks: `baseHistory` is the clock of the creator's nearest base history before
    // the first change the walk can meet (empty when there is none). The statement's rows
    // also hold the base histories when `pendingOnly` leaves them out of what is handed out.
    ChangeQuery(std::string path, std::string creatorID, std::uint64_t count, bool inclusive,
                std::unique_ptr<SQLiteStatement> statement, Creator creator,
                VectorClock baseHistory, bool pendingOnly);
    ChangeQuery(const ChangeQuery&) = delete;
    ChangeQuery& operator=(const ChangeQuery&) = delete;
    virtual ~ChangeQuery();

    // The next change; null after the last.
    virtual std::unique_ptr<Change> next();

private:
    // Reads the next batch into `batch_`.
    void readBatch();
    // Binds both parameters, which also resets the statement and so closes its cursor.
    void bindFrom(std::uint64_t count);

    std::string path_;
    std::string creatorID_;
    Creator creator_;
    bool inclusive_;
    // True once the statement has run to its end.
    bool exhausted_ = false;
    std::unique_ptr<SQLiteStatement> statement_;
    std::deque<std::unique_ptr<Change>> batch_;
    // With clocks: the clock of the last base history read.
    std::optional<VectorClock> baseHistory_;
    bool pendingOnly_ = false;
};

} // namespace OV::Sync
