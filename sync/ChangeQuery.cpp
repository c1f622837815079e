#include "sync/ChangeQuery.h"

#include "foundation/Error.h"
#include "foundation/SQLiteRow.h"
#include "foundation/SQLiteStatement.h"
#include "sync/ChangeLog.h"

namespace OV::Sync {

ChangeQuery::ChangeQuery(std::string path, std::string creatorID, std::uint64_t count,
                         bool inclusive, std::unique_ptr<SQLiteStatement> statement)
    : path_(std::move(path)), creatorID_(std::move(creatorID)), inclusive_(inclusive),
      statement_(std::move(statement)) {
    bindFrom(count);
}

ChangeQuery::~ChangeQuery() = default;

void ChangeQuery::bindFrom(std::uint64_t count) {
    statement_->bindText(1, creatorID_, false);
    statement_->checkNotWrapped(static_cast<std::int64_t>(count), "creatorCount");
    statement_->bindInt64(2, static_cast<std::int64_t>(count));
}

std::unique_ptr<Change> ChangeQuery::next() {
    if (exhausted_) return nullptr;
    try {
        auto row = statement_->nextRow();
        if (!row) {
            exhausted_ = true;
            return nullptr;
        }
        auto change = ChangeLog::changeFromRow(*row, true);
        row.reset();
        // Start the next call after this change; binding resets the statement, so no cursor
        // is left open over the rows while the caller works with the change.
        const std::uint64_t count = change->creatorTime().count();
        if (!inclusive_) {
            bindFrom(count);
        } else if (count < VectorClock::maxCount) {
            bindFrom(count + 1);
        } else {
            exhausted_ = true;
            bindFrom(count);
        }
        return change;
    } catch (Error& error) {
        error.setMessage("Error with change log at '" + path_ + "': " + error.message());
        throw;
    }
}

} // namespace OV::Sync
