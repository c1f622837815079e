#pragma once

// The status reporter of the application: the status and detail lines go into the standard
// user defaults under "CSProgress" and "CSProgressDetail" (the interface watches them), and
// each failure the user must act on (not signed in, storage full, disk full, a newer data
// format) is shown once per site in a modal alert until that site syncs again; the site's
// next good sync takes away its alerts still up.
//
//     auto reporter = std::make_unique<OV::Sync::DefaultsSyncStatusReporter>();
//     engine.setSyncStatusCallback(reporter->syncStatusCallback());
//     reporter->reportError(site, error.get());   // on the main queue, after a site's sync
//
// The lines are written on the main queue; the sets of excluded sites and shown alerts are
// guarded by a mutex, so any thread may report.

#include "sync/SyncStatusReporter.h"

#include <map>
#include <mutex>
#include <set>

namespace OV::Sync {

// Formerly AppleSyncStatusReporter.
class DefaultsSyncStatusReporter : public SyncStatusReporter {
public:
    // The activity the texts speak of ("Sync failed on ...", "Last synced on ...").
    static constexpr const char* kVerb = "sync";
    // The name of the site that is the user's cloud account; its sign-in hint says where
    // the account is switched on.
    static constexpr const char* kService = "Sync Server";

    void excludeSite(RemoteSiteClient& site) override;
    StatusCallback syncStatusCallback() override;
    void setStatus(const std::string& text, const std::string& detail) override;
    void reportFailure(const std::string& detail) override;
    void reportError(RemoteSiteClient& site, const Error* error) override;
    void forgetAlerts(const std::string& siteName) override;

private:
    bool isExcluded(const RemoteSiteClient& site) const;
    void reportProgress(RemoteSiteClient& site, SyncStatus status, std::uint64_t count);
    // Reports the failure every time, and shows the alert only the first time for the site.
    void alertOnce(const std::string& siteName, const std::string& title,
                   const std::string& detail);
    // Forgets the site's alerts and takes away those still up.
    void withdrawAlerts(const std::string& siteName);

    mutable std::mutex mutex_;
    std::set<const RemoteSiteClient*> excludedSites_;
    // The alerts shown per site: title and detail.
    std::map<std::string, std::map<std::string, std::string>> alerted_;
};

} // namespace OV::Sync
