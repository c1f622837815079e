/*
 * Stamps local changes with creator and physical times from the TimeManager and logs them in the
 * ChangeLog. A BaseHistoryRemover drops base-history entries that a newer one supersedes.
 */
#include "sync/LocalChangeManager.h"

#include "foundation/runtime/Log.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "sync/TimeManager.h"

#include <cassert>

namespace OV::Sync {

LocalChangeManager::LocalChangeManager(TimeManager& timeManager, ChangeLog& log)
    : timeManager_(timeManager), log_(log), remover_(std::make_unique<BaseHistoryRemover>(log)) {}

void LocalChangeManager::prepareNewLocalChange(Change& change, std::int64_t physicalTime) {
    // Gives the site and a clock whose count for that site is the new creator count.
    const auto next = timeManager_.newLocalCreatorTime();
    change.setCreatorTime(next.siteID, next.clock->count(next.siteID));
    change.setPhysicalTime(physicalTime == 0 ? TimeManager::physicalTime() : physicalTime);
    // Only base-history changes carry a clock; logChange() clears it on data changes.
    if (change.type() == BaseHistoryChange) change.setVectorClock(*next.clock);
}

// Inside a caller's savepoint the caller's commit or rollback already covers the change; a
// savepoint of its own there would only make SQLite copy every page the change touches.
void LocalChangeManager::addChange(Change& change) {
    log_.withinSavepoint("add change", [&] { logChange(change); });
}

void LocalChangeManager::logChange(Change& change) {
    // Runs before the data-change clearing below, which would otherwise hide the change's clock
    // from the site clock.
    timeManager_.advanceSiteVectorClock(change.vectorClock());
    if (change.type() == DataChange) {
        change.setVectorClock({});
        if (!change.isPending()) {
            change.setSerializedData(nullptr);
            change.dataLocations().clear();
        }
    }
    log_.insertChange(change);
    if (isSyncLogEnabled()) logMessage("+: %s", change.description().c_str());
    if (change.type() == BaseHistoryChange) {
        // Removed only after the insert, so a failing insert leaves the creator's previous
        // base-history entry in place.
        remover_->removePreviousChange(change.creatorTime().componentID(),
                                       change.creatorTime().count());
    }
}

void LocalChangeManager::eraseDataChange(const Change& change) {
    assert(change.type() == DataChange);
    // Deletes by global data ID, so whatever entry that ID holds goes, whichever local ID it
    // names.
    log_.deleteDataChange(change.globalDataID());
    if (isSyncLogEnabled()) logMessage("-: %s", change.description().c_str());
    remover_->removePreviousChangeIfFollowed(change.creatorTime().componentID(),
                                             change.creatorTime().count());
}

void LocalChangeManager::replaceDataChange(const Change& oldChange, Change& newChange) {
    assert(oldChange.type() == DataChange && newChange.type() == DataChange);
    // Both steps share one savepoint: a failing insert also undoes the erase, so the old entry
    // survives.
    log_.withinSavepoint("replace data change", [&] {
        eraseDataChange(oldChange);
        logChange(newChange);
    });
}

} // namespace OV::Sync
