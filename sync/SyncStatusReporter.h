#pragma once

// What the user is told about syncing: a status line and a detail line while sites sync,
// the result of each site's sync, and failures the user must act on. The sync manager owns
// one and installs its progress callback in the engine.
//
// Every operation may be called from any thread; the results of site syncs
// (`reportError`, `reportFailure`) are reported from the main queue.

#include "sync/SyncStatus.h"

#include <cstdint>
#include <functional>
#include <string>

namespace OV {
class Error;
}

namespace OV::Sync {

class RemoteSiteClient;

class SyncStatusReporter {
public:
    using StatusCallback = std::function<void(RemoteSiteClient&, SyncStatus, std::uint64_t)>;

    SyncStatusReporter() = default;
    SyncStatusReporter(const SyncStatusReporter&) = delete;
    SyncStatusReporter& operator=(const SyncStatusReporter&) = delete;
    virtual ~SyncStatusReporter() = default;

    // From now on nothing of the site's progress and results is shown. The site is not
    // owned; it is only compared with the sites reported.
    virtual void excludeSite(RemoteSiteClient& site) = 0;
    // The engine's progress callback: (site, phase, changes handled so far in the phase).
    // It refers to this reporter, which must outlive the engine's use of it.
    virtual StatusCallback syncStatusCallback() = 0;
    // An empty text or detail clears that line.
    virtual void setStatus(const std::string& text, const std::string& detail) = 0;
    virtual void reportFailure(const std::string& detail) = 0;
    // The result of one site's sync: null on success.
    virtual void reportError(RemoteSiteClient& site, const Error* error) = 0;
    // Lets the alerts already shown for the site show again.
    virtual void forgetAlerts(const std::string& siteName) = 0;
};

} // namespace OV::Sync
