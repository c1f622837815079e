#pragma once

// The local site's logical time: hands out creator times for local changes and keeps the
// two stored clocks of the change log, the site clock (1: everything this site logged or
// integrated) and the integrated clock (2: what it integrated from remote sites).
//
//     OV::Sync::TimeManager time(siteInfo, log);     // starts a site when none exists
//     if (!time.isSiteCounterInLog()) ...            // the log is older than the site info
//     auto next = time.newLocalCreatorTime();        // next.siteID, next.clock
//
// The site counter in the site information follows the site clock, but only once the raise
// of the clock is committed: inside a ChangeLog::inSavepoint it waits for the outermost
// savepoint to release, and a rollback leaves it as it was. A counter ahead of the log would
// otherwise look like a log restored from a backup.

#include "sync/VectorClock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace OV::Sync {

class ChangeLog;
class SiteInfo;

class TimeManager {
public:
    // IDs of the stored clocks in the change log.
    static constexpr std::int64_t siteClockID = 1;
    static constexpr std::int64_t integratedClockID = 2;

    // The clock and site ID the next local change is stamped with.
    struct NewCreatorTime {
        std::unique_ptr<VectorClock> clock;
        std::string siteID;
    };

    // Neither argument is owned; both must outlive the manager.
    TimeManager(SiteInfo& siteInfo, ChangeLog& log);
    TimeManager(const TimeManager&) = delete;
    TimeManager& operator=(const TimeManager&) = delete;
    virtual ~TimeManager() = default;

    // A new site ID with counter 0; the counts of the old ID are never used again.
    void startNewSite();
    std::unique_ptr<VectorClock> siteVectorClock();
    // Raises the site clock by `clock`; the counter follows once that is committed.
    void advanceSiteVectorClock(const VectorClock& clock);
    // False when the counter is ahead of the site's count in the site clock.
    bool isSiteCounterInLog();
    // The site clock with the local site's count raised by one. A new site is started when
    // the counter is ahead of the log or the site's counts are used up. The site clock itself
    // is raised only when the change is added.
    NewCreatorTime newLocalCreatorTime();
    // Seconds since 1970; 0 when the clock can't be read.
    static std::int64_t physicalTime();
    void advanceIntegratedVectorClock(const VectorClock& clock);
    // The integrated clock with the local site's count taken from the site clock.
    std::unique_ptr<VectorClock> integratedVectorClock();

private:
    void raiseSiteCounterToLog();

    SiteInfo& siteInfo_;
    ChangeLog& log_;
};

} // namespace OV::Sync
