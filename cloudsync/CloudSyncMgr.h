#pragma once

// The application's driver of the sync engine: it owns the sync manager over a sync
// folder, switches the sync server site on and off as the user's switch says, runs the
// repeating sync timer, keeps the zone subscription so that pushes start a sync, deletes
// old tombstones and turns the engine's progress into status texts.
//
//     auto manager = std::make_unique<MyMgr>();           // overrides createLocalAppData
//     manager->setUp(folder, defaults, "Pasteboard", {});  // throws OV::Error
//     manager->start(true);
//     ...
//     manager->shutdownAndWaitAtMost(5);
//
// Settings, all in the defaults object given to setUp:
//   "SPeriod"                      timer period in seconds (15)
//   "MaxTombstoneAge"              seconds after which local tombstones go (7776000)
//   "MaxRemoteChangeSizeAllowed"   largest remote change integrated (0: the engine's own)
//   "IntegrationCommitThreshold"   the engine's integration commit threshold
//   "SLog"                         sync tracing
//   "SyncUploadBatchBytes"         the bytes one upload or download batch carries at most
//                                  (32000000; a larger single record goes alone)
//   "SyncEnabled"                  the user's switch (SyncStatusObserver::kSyncEnabledKey)
// The sync server (the "account"), read when the client is first made:
//   "SyncBackend"                  "embedded" (when unset), "postgres" or "none"
//   "SyncDatabasePath"             embedded: the database file; unset or empty:
//                                  "$XDG_DATA_HOME/Tovrelle/Sync/SyncServer.db"
//   "SyncServerHost", "SyncServerPort", "SyncServerDatabase", "SyncServerUser",
//   "SyncServerPasswordFile", "SyncServerRootCertificate"
//                                  postgres: the server; the password is never a setting
//                                  (a 0600 file or TOVRELLE_CLOUD_PASSWORD)
//   "SyncServerConnectTimeout", "SyncServerStatementTimeout", "SyncServerKeepAliveTimeout"
//                                  postgres: time-outs in seconds (15, 60, 30; 0: none) of
//                                  connecting, of one statement, and of a silent link
// A backend that is not one of these, or "postgres" without a host, is no account: sync
// then reports "not signed in".
//
// Threads: everything runs on the main run loop (RunLoop::main()); the engine's callbacks
// and sync requests from other threads hop there. sync() may be called from any thread.
// Destroying the manager stops the timer and the subscription, cancels the running sync and
// waits for it, then releases the client and the sync manager. A pass that merges into a
// main-queue context needs the main thread, so end activity first (shutdownAndDo, then
// destroy once idle()); the wait in the destructor is bounded.

#include "foundation/runtime/Error.h"
#include "platform/base/ObserverToken.h"
#include "platform/cloud/Configuration.h"
#include "sync/SyncManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Timer;
class UserDefaults;
} // namespace platform

class SyncServerChangeSubscriber;

namespace OV::Sync {

class SyncServerClient;
class RemoteSiteClient;
class SiteInfo;

// Formerly ASMgr.
class CloudSyncMgr {
public:
    using ConfigureClient = std::function<void(SyncServerClient&)>;

    static constexpr const char* kSyncPeriodKey = "SPeriod";
    static constexpr const char* kMaxTombstoneAgeKey = "MaxTombstoneAge";
    static constexpr const char* kMaxRemoteChangeSizeKey = "MaxRemoteChangeSizeAllowed";
    static constexpr const char* kCommitThresholdKey = "IntegrationCommitThreshold";
    static constexpr const char* kSyncLogKey = "SLog";
    static constexpr const char* kRejectUniversalClipboardKey = "RejectUniversalClipboardContents";
    static constexpr const char* kCompletedCurrentSync = "CompletedCurrentSync";
    static constexpr const char* kBackendKey = "SyncBackend";
    static constexpr const char* kDatabasePathKey = "SyncDatabasePath";
    static constexpr const char* kServerHostKey = "SyncServerHost";
    static constexpr const char* kServerPortKey = "SyncServerPort";
    static constexpr const char* kServerDatabaseKey = "SyncServerDatabase";
    static constexpr const char* kServerUserKey = "SyncServerUser";
    static constexpr const char* kServerPasswordFileKey = "SyncServerPasswordFile";
    static constexpr const char* kServerRootCertificateKey = "SyncServerRootCertificate";
    static constexpr const char* kServerConnectTimeoutKey = "SyncServerConnectTimeout";
    static constexpr const char* kServerStatementTimeoutKey = "SyncServerStatementTimeout";
    static constexpr const char* kServerKeepAliveTimeoutKey = "SyncServerKeepAliveTimeout";
    static constexpr const char* kUploadBatchBytesKey = "SyncUploadBatchBytes";
    // How long quitting waits for the server to take the unsubscribe, in seconds on the
    // main loop's clock.
    static constexpr double kQuitUnsubscribeDeadline = 0.8;

    CloudSyncMgr();
    virtual ~CloudSyncMgr();
    CloudSyncMgr(const CloudSyncMgr&) = delete;
    CloudSyncMgr& operator=(const CloudSyncMgr&) = delete;

    // The sync server the settings name (see above).
    static platform::cloud::Configuration
    configurationFromDefaults(const platform::UserDefaults& defaults);

    // Builds the sync manager; once, before anything else. Throws OV::Error, leaving the
    // manager unusable (isSetUp() false; start() then does nothing).
    void setUp(const std::string& syncFolder, std::shared_ptr<platform::UserDefaults> defaults,
               std::string zoneName, ConfigureClient configure);
    bool isSetUp() const { return sm_ != nullptr; }
    // Registers "SPeriod" and "MaxTombstoneAge".
    void initializeDefaults(std::shared_ptr<platform::UserDefaults> defaults);

    // Logs what was never logged (or records that the user declined), starts the timer and
    // follows the user's switch.
    void start(bool logUnregisteredData);

    void setSyncEnabled(bool enabled);
    bool syncEnabled() const { return syncEnabled_; }
    // Asks for a sync pass on the main loop; any thread. Requests made while one is
    // scheduled or running are folded into one more pass.
    void sync();
    bool actedOnAllUnregisteredData() const;
    std::int64_t syncPeriod() const;
    int inProgress() const { return inProgress_; }
    // No pass scheduled or running and no activity left.
    bool idle() const;

    // The user's "delete data from the server": the site's zone is deleted and marked as
    // deleted on purpose, and sync is switched off; it starts over only when the user
    // switches it on again. A failure is shown in an alert. `done` (if any) runs on the
    // main loop when the deletion has ended, with whether it succeeded.
    void userDeleteDataFromSite(RemoteSiteClient* client, std::function<void(bool)> done = {});

    // Asked (on the client's queue) whether a zone that someone deleted is to be made again
    // and filled with this machine's data; unset: never.
    void setShouldRecreatePurgedZone(std::function<bool()> ask);

    // Switches sync off and calls `done` (if any) whenever no activity is left. The
    // subscription's removal is activity then, for at most kQuitUnsubscribeDeadline: the
    // server hears of it before destroying the manager cancels the link.
    void shutdownAndDo(std::function<void()> done);
    // The same, then waits up to `seconds` for the engine to end its sync.
    void shutdownAndWaitAtMost(double seconds);

    void setDisablesSubscription(bool disables) { disablesSubscription_ = disables; }
    void setDisablesTombstoneDeletion(bool disables) { disablesTombstoneDeletion_ = disables; }
    bool disablesSubscription() const { return disablesSubscription_; }
    bool disablesTombstoneDeletion() const { return disablesTombstoneDeletion_; }
    bool started() const { return started_; }
    bool shouldSubscribe() const { return syncEnabled_ && !disablesSubscription_; }

    SyncManager* sm() { return sm_.get(); }
    SyncServerClient* serverClient() { return serverClient_.get(); }
    SyncServerChangeSubscriber* changeSubscriber() { return changeSubscriber_.get(); }
    const std::string& syncFolder() const { return syncFolder_; }

protected:
    // Called while the sync manager is built: the place to add data sources and loggers.
    virtual void createLocalAppData(LocalAppDataSet& dataSources, SyncManager::Loggers& loggers,
                                    SyncEngine& engine);
    // The site information; the suite "SiteInfo" unless overridden.
    virtual std::unique_ptr<SiteInfo> makeSiteInfo();

private:
    struct Alive {};

    // Runs `work` on the main loop while this manager lives.
    void onMain(std::function<void()> work);
    void syncNow();
    void passEnded();
    void startTimer();
    void stopTimer();
    void timerFired();
    void switchChanged();
    std::unique_ptr<SyncServerChangeSubscriber> createSubscriber();
    void subscribe();
    void unsubscribe(std::function<void()> done);
    void invokeNotificationCallbacks();
    void activityStarted();
    void activityEnded();
    void stopAndJoin();

    std::atomic<bool> disablesSubscription_ = false;
    std::atomic<bool> disablesTombstoneDeletion_ = false;
    std::atomic<bool> syncEnabled_ = false;
    bool started_ = false;
    int inProgress_ = 0;
    std::string syncFolder_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string zoneName_;
    ConfigureClient configureClient_;
    std::function<bool()> shouldRecreate_;
    std::vector<std::function<void()>> notificationCallbacks_;
    std::shared_ptr<platform::Timer> timer_;
    std::function<void()> whenIdle_;
    // Set by shutdownAndDo: an unsubscribe is activity with a deadline.
    bool quitting_ = false;
    // A pass was asked for while one was scheduled or running.
    std::atomic<bool> passScheduled_ = false;
    bool passRunning_ = false;
    bool passAgain_ = false;
    // The last reason subscribing failed, logged once.
    std::string lastSubscribeFailure_;
    platform::ObserverToken periodToken_;
    platform::ObserverToken switchToken_;
    platform::ObserverToken logToken_;
    // Work posted to the main loop runs only while this lives. Set once, read from any
    // thread, released with the manager.
    const std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    std::unique_ptr<SyncManager> sm_;
    std::unique_ptr<SyncServerClient> serverClient_;
    std::unique_ptr<SyncServerChangeSubscriber> changeSubscriber_;
};

} // namespace OV::Sync
