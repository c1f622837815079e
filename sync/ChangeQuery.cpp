#include "sync/ChangeQuery.h"

#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/Error.h"
#include "sync/ChangeLog.h"

#include <optional>

namespace OV::Sync {

ChangeQuery::ChangeQuery(std::string path, std::string creatorID, std::uint64_t count,
                         bool inclusive, std::unique_ptr<SQLiteStatement> statement,
                         Creator creator)
    : path_(std::move(path)), creatorID_(std::move(creatorID)), creator_(creator),
      inclusive_(inclusive), statement_(std::move(statement)) {
    bindFrom(count);
}

ChangeQuery::ChangeQuery(std::string path, std::string creatorID, std::uint64_t count,
                         bool inclusive, std::unique_ptr<SQLiteStatement> statement,
                         Creator creator, VectorClock baseHistory, bool pendingOnly)
    : ChangeQuery(std::move(path), std::move(creatorID), count, inclusive, std::move(statement),
                  creator) {
    baseHistory_ = std::move(baseHistory);
    pendingOnly_ = pendingOnly;
}

ChangeQuery::~ChangeQuery() = default;

void ChangeQuery::bindFrom(std::uint64_t count) {
    if (creator_.numbering) {
        statement_->bindInt64(1, creator_.key);
    } else {
        statement_->bindText(1, creatorID_, false);
    }
    statement_->checkNotWrapped(static_cast<std::int64_t>(count), "creatorCount");
    statement_->bindInt64(2, static_cast<std::int64_t>(count));
}

std::unique_ptr<Change> ChangeQuery::next() {
    if (batch_.empty() && !exhausted_) readBatch();
    if (batch_.empty()) return nullptr;
    auto change = std::move(batch_.front());
    batch_.pop_front();
    return change;
}

// A batch ends after a number of changes or of data bytes, so that a walk over many
// changes neither starts a read transaction per change nor holds much data at once.
void ChangeQuery::readBatch() {
    constexpr std::size_t batchChanges = 256;
    constexpr std::size_t batchBytes = 8 << 20;
    try {
        std::size_t bytes = 0;
        std::optional<std::uint64_t> last;
        while (batch_.size() < batchChanges && bytes < batchBytes) {
            auto row = statement_->nextRow();
            if (!row) {
                // The statement ran to its end, which closed its cursor.
                exhausted_ = true;
                return;
            }
            auto change = ChangeLog::changeFromRow(*row, true, creator_.numbering);
            last = change->creatorTime().count();
            if (baseHistory_) {
                if (change->type() == BaseHistoryChange) {
                    // It holds for the changes after it, which come later in the walk.
                    baseHistory_ = change->vc();
                } else if (change->vc().isEmpty()) {
                    VectorClock clock = *baseHistory_;
                    merge(clock, change->creatorTime().vectorClock());
                    change->setVectorClock(clock);
                }
                if (pendingOnly_ && !change->isPending()) continue;
            }
            bytes += change->dataSize();
            batch_.push_back(std::move(change));
        }
        // The next batch starts after the last row read, handed out or not.
        if (!inclusive_) {
            bindFrom(*last);
        } else if (*last < VectorClock::maxCount) {
            bindFrom(*last + 1);
        } else {
            exhausted_ = true;
            bindFrom(*last);
        }
    } catch (Error& error) {
        exhausted_ = true;
        error.setMessage("Error with change log at '" + path_ + "': " + error.message());
        throw;
    }
}

} // namespace OV::Sync
