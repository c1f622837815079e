/*
 * Merges per-creator streams of changes into one sequence in which no change comes after a change
 * that happened after it. Each creator's stream is sorted by count and comes either from a change
 * query on the log, starting at the base clock's count for that creator, or from a download batch
 * sorted as it is released. nextChange looks at each stream's head, gives a clockless head its
 * clock from the log, and hands out a head that no other head happened before.
 */
#include "sync/ChangeSequencer.h"

#include "sync/ChangeLog.h"
#include "sync/RemoteSiteDownloadBatch.h"

#include <cassert>
#include <list>

namespace OV::Sync {

namespace {

class SortedLogChangesByCreator : public ChangeSequencer::SortedChangesByCreator {
public:
    explicit SortedLogChangesByCreator(std::unique_ptr<ChangeQuery> query)
        : query_(std::move(query)) {}

    // The change is read lazily and held until nextChange moves it out; the moved-from pointer is
    // then null, so the next call reads the following change.
    std::unique_ptr<Change>* front() override {
        if (!current_) current_ = query_->next();
        return current_ ? &current_ : nullptr;
    }

private:
    std::unique_ptr<ChangeQuery> query_;
    std::unique_ptr<Change> current_;
};

class SortedBatchChangesByCreator : public ChangeSequencer::SortedChangesByCreator {
public:
    std::unique_ptr<Change>* front() override {
        // Entries emptied when nextChange moved their change out are dropped here, so the front is
        // always a change still waiting.
        while (!changes_.empty() && !changes_.front())
            changes_.pop_front();
        return changes_.empty() ? nullptr : &changes_.front();
    }

    // After the last change with a count up to the new one's, so equal counts keep their
    // arrival order.
    void addAndSortChange(std::unique_ptr<Change> change) {
        const auto& time = change->creatorTime();
        auto position = changes_.end();
        // Walks back from the end past larger counts only: with counts 3, 5, 5 a new 5 goes last
        // and a new 4 goes before the first 5.
        while (position != changes_.begin()) {
            auto previous = std::prev(position);
            assert((*previous)->creatorTime().componentID() == time.componentID());
            if ((*previous)->creatorTime().count() <= time.count()) break;
            position = previous;
        }
        changes_.insert(position, std::move(change));
    }

private:
    std::list<std::unique_ptr<Change>> changes_;
};

} // namespace

ChangeSequencer::ChangeSequencer(ChangeLog& log, VectorClock& base, bool inclusive,
                                 bool pendingOnly)
    : log_(log) {
    for (const std::string& creator : log.allCreatorIDs()) {
        const std::uint64_t count = base.components()[creator];
        creators_[creator] = std::make_unique<SortedLogChangesByCreator>(
            log.changeQueryWithClocks(creator, count, inclusive, pendingOnly));
    }
}

ChangeSequencer::ChangeSequencer(RemoteSiteDownloadBatch& batch, ChangeLog& log) : log_(log) {
    while (auto change = batch.releaseNextChange()) {
        auto& slot = creators_[change->creatorTime().componentID()];
        if (!slot) slot = std::make_unique<SortedBatchChangesByCreator>();
        static_cast<SortedBatchChangesByCreator&>(*slot).addAndSortChange(std::move(change));
    }
}

ChangeSequencer::~ChangeSequencer() = default;

std::unique_ptr<Change> ChangeSequencer::nextChange() {
    std::unique_ptr<Change>* best = nullptr;
    for (auto entry = creators_.begin(); entry != creators_.end();) {
        std::unique_ptr<Change>* head = entry->second->front();
        // A creator with no changes left is erased, so later calls skip it.
        if (!head) {
            entry = creators_.erase(entry);
            continue;
        }
        Change& change = **head;
        // A change logged with only its creator time gets the clock it has: the nearest
        // base-history clock before it, raised to that time.
        if (change.vc().isEmpty()) {
            change.setVectorClock(*log_.vectorClockOfCreatorTime(change.creatorTime()));
        }
        // The best head is replaced only when this one happened before it, so of two concurrent
        // heads the one met first stays.
        if (!best || happenedBefore(change.vc(), (*best)->vc())) best = head;
        ++entry;
    }
    return best ? std::move(*best) : nullptr;
}

} // namespace OV::Sync
