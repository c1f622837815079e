/*
 * Keeps the local site's ID and counter in SiteInfo in step with the change log's two stored
 * clocks. The constructor makes sure a site ID exists. newLocalCreatorTime reads the site clock
 * and stamps the next count, starting a new site when the counter can't be trusted.
 * advanceSiteVectorClock merges into the log and defers raising the counter through afterCommit.
 * The integrated clock is merged separately; when it is read, the local site's count is taken from
 * the site clock.
 */
#include "sync/TimeManager.h"

#include "foundation/runtime/Log.h"
#include "sync/ChangeLog.h"
#include "sync/GlobalDataID.h"
#include "sync/SiteInfo.h"

#include <ctime>

namespace OV::Sync {

TimeManager::TimeManager(SiteInfo& siteInfo, ChangeLog& log) : siteInfo_(siteInfo), log_(log) {
    // An empty site ID means no site has been stored yet.
    if (siteInfo_.siteID().empty()) startNewSite();
    if (isSyncLogEnabled()) {
        logMessage("Local site ID: %s, site count: %lld", siteInfo_.siteID().c_str(),
                   static_cast<long long>(siteInfo_.siteCounter()));
    }
}

void TimeManager::startNewSite() {
    siteInfo_.setSiteID(makeNewSiteID());
    siteInfo_.setSiteCounter(0);
    if (isSyncLogEnabled()) {
        logMessage("Started new local site ID: %s, site count: %lld", siteInfo_.siteID().c_str(),
                   static_cast<long long>(siteInfo_.siteCounter()));
    }
}

std::unique_ptr<VectorClock> TimeManager::siteVectorClock() {
    return log_.vectorClock(siteClockID);
}

void TimeManager::advanceSiteVectorClock(const VectorClock& clock) {
    log_.mergeVectorClock(clock, siteClockID);
    log_.afterCommit(this, [this] { raiseSiteCounterToLog(); });
}

// Reads the committed site clock, so a counter raised here is never ahead of the log.
void TimeManager::raiseSiteCounterToLog() {
    const std::string siteID = siteInfo_.siteID();
    if (siteID.empty()) return;
    // The count is 0 when the site is missing from the clock.
    const std::uint64_t count = log_.vectorClock(siteClockID)->count(siteID);
    // The counter only ever rises: a counter of 5 with a log count of 3 stays 5.
    if (siteInfo_.siteCounter() < static_cast<std::int64_t>(count)) {
        siteInfo_.setSiteCounter(static_cast<std::int64_t>(count));
    }
}

bool TimeManager::isSiteCounterInLog() {
    const auto clock = log_.vectorClock(siteClockID);
    if (isSyncLogEnabled()) {
        logMessage("Current site VC in change log: %s", debugDescription(*clock).c_str());
    }
    // With a counter of 7 and a log count of 5 this returns false. A fresh site with counter 0
    // always passes.
    return siteInfo_.siteCounter() <= static_cast<std::int64_t>(clock->count(siteInfo_.siteID()));
}

TimeManager::NewCreatorTime TimeManager::newLocalCreatorTime() {
    NewCreatorTime next{log_.vectorClock(siteClockID), siteInfo_.siteID()};
    const std::uint64_t count = next.clock->count(next.siteID);
    // The next count must still fit the log, which stores counts as signed 64-bit numbers.
    if (next.siteID.empty() || siteInfo_.siteCounter() > static_cast<std::int64_t>(count) ||
        count >= VectorClock::maxCount) {
        startNewSite();
        next.siteID = siteInfo_.siteID();
    }
    // Only the returned copy is raised; the log is untouched. After startNewSite the new ID is
    // missing from the clock, so it gets count 1. Otherwise, for example, 3 becomes 4.
    advance(*next.clock, next.siteID, next.clock->count(next.siteID) + 1);
    return next;
}

std::int64_t TimeManager::physicalTime() {
    const std::time_t now = std::time(nullptr);
    // std::time returns -1 when the time is not available.
    return now == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(now);
}

void TimeManager::advanceIntegratedVectorClock(const VectorClock& clock) {
    log_.mergeVectorClock(clock, integratedClockID);
    if (isSyncLogEnabled()) {
        logMessage("Advanced integrated VC: %s",
                   debugDescription(*log_.vectorClock(integratedClockID)).c_str());
    }
}

std::unique_ptr<VectorClock> TimeManager::integratedVectorClock() {
    auto clock = log_.vectorClock(integratedClockID);
    const std::string siteID = siteInfo_.siteID();
    // Only raises the local entry. With a site clock of A:9 and an integrated clock of A:2, the
    // result holds A:9.
    if (!siteID.empty()) advance(*clock, siteID, siteVectorClock()->count(siteID));
    return clock;
}

} // namespace OV::Sync
