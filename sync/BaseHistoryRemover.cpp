/*
 * Looks up a creator's neighbouring changes in the change log by count and deletes the earlier one
 * when it is a base-history change. The "IfFollowed" form also needs the later neighbour to be a
 * base history.
 */
#include "sync/BaseHistoryRemover.h"

#include "sync/ChangeLog.h"

namespace OV::Sync {

void BaseHistoryRemover::removePreviousChangeIfFollowed(const std::string& creatorID,
                                                        std::uint64_t count) {
    const auto previous = log_.previousChangeOfCreator(creatorID, count);
    if (!previous || previous->type() != BaseHistoryChange) return;
    const auto next = log_.nextChangeOfCreator(creatorID, count);
    if (!next || next->type() != BaseHistoryChange) return;
    log_.removeChange(*previous);
}

void BaseHistoryRemover::removePreviousChange(const std::string& creatorID, std::uint64_t count) {
    const auto previous = log_.previousChangeOfCreator(creatorID, count);
    if (previous && previous->type() == BaseHistoryChange) log_.removeChange(*previous);
}

} // namespace OV::Sync
