#include "cloudsync/CloudSyncMgr.h"

#include "cloudsync/AsyncCloudDatabase.h"
#include "cloudsync/ChangeSubscription.h"
#include "cloudsync/SyncServerClient.h"
#include "foundation/runtime/Log.h"
#include "foundation/runtime/RunQueue.h"
#include "foundation/ui_support/AlertExtras.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/cloud/CloudDatabase.h"
#include "sync/DefaultsSyncStatusReporter.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStatusObserver.h"
#include "sync/UserDefaultsSiteInfo.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace OV::Sync {

namespace {

constexpr const char* kSwitchKey = SyncStatusObserver::kSyncEnabledKey;

// Pending remote changes are applied once per run of the program, by whichever manager
// gets there first.
std::atomic<bool> appliedPendingChanges = false;

std::string defaultDatabasePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (data && *data) {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.local/share";
    }
    return folder + "/Tovrelle/Sync/SyncServer.db";
}

} // namespace

CloudSyncMgr::CloudSyncMgr() = default;

CloudSyncMgr::~CloudSyncMgr() {
    stopAndJoin();
}

platform::cloud::Configuration
CloudSyncMgr::configurationFromDefaults(const platform::UserDefaults& defaults) {
    using platform::cloud::Configuration;
    Configuration configuration;
    const std::string backend = defaults.stringForKey(kBackendKey).value_or("embedded");
    if (backend == "embedded") {
        configuration.backend = Configuration::Backend::embedded;
        // An empty path (a cleared field of the settings) means the default file.
        configuration.databasePath = defaults.stringForKey(kDatabasePathKey).value_or("");
        if (configuration.databasePath.empty()) configuration.databasePath = defaultDatabasePath();
    } else if (backend == "postgres") {
        auto& server = configuration.server;
        server.host = defaults.stringForKey(kServerHostKey).value_or("");
        if (defaults.object(kServerPortKey))
            server.port = static_cast<int>(defaults.integerForKey(kServerPortKey));
        server.database = defaults.stringForKey(kServerDatabaseKey).value_or("");
        server.user = defaults.stringForKey(kServerUserKey).value_or("");
        server.passwordFile = defaults.stringForKey(kServerPasswordFileKey).value_or("");
        server.rootCertificate = defaults.stringForKey(kServerRootCertificateKey).value_or("");
        // Time-outs in seconds; a key that is not set keeps the built-in one, 0 means none.
        const auto seconds = [&](const char* key, double& value) {
            if (defaults.object(key)) value = std::max(0.0, defaults.doubleForKey(key));
        };
        seconds(kServerConnectTimeoutKey, server.connectTimeout);
        seconds(kServerStatementTimeoutKey, server.statementTimeout);
        seconds(kServerKeepAliveTimeoutKey, server.keepAliveTimeout);
        configuration.backend =
            server.host.empty() ? Configuration::Backend::none : Configuration::Backend::postgres;
    }
    return configuration;
}

void CloudSyncMgr::initializeDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
    defaults_ = std::move(defaults);
    defaults_->registerDefaults({{kSyncPeriodKey, 15}, {kMaxTombstoneAgeKey, 7776000}});
}

void CloudSyncMgr::setUp(const std::string& syncFolder,
                         std::shared_ptr<platform::UserDefaults> defaults, std::string zoneName,
                         ConfigureClient configure) {
    syncFolder_ = syncFolder;
    initializeDefaults(std::move(defaults));
    zoneName_ = std::move(zoneName);
    configureClient_ = std::move(configure);

    setSyncLogEnabled(defaults_->boolForKey(kSyncLogKey));
    logToken_ = defaults_->addObserver(kSyncLogKey, [this](const std::string&) {
        setSyncLogEnabled(defaults_->boolForKey(kSyncLogKey));
    });

    auto manager = std::make_unique<SyncManager>(
        makeSiteInfo(), syncFolder_, std::make_unique<DefaultsSyncStatusReporter>(),
        [this](LocalAppDataSet& dataSources, SyncManager::Loggers& loggers, SyncEngine& engine) {
            createLocalAppData(dataSources, loggers, engine);
        });
    std::weak_ptr<Alive> alive = alive_;
    manager->setSyncAll([this, alive] {
        if (alive.lock()) sync();
    });
    SyncEngine& engine = manager->syncEngine();
    if (const auto size = defaults_->integerForKey(kMaxRemoteChangeSizeKey); size != 0)
        engine.setMaxRemoteChangeSize(static_cast<long>(size));
    engine.setIntegrationCommitThreshold(
        static_cast<long>(defaults_->integerForKey(kCommitThresholdKey)));
    // Only a manager built to the end is usable.
    sm_ = std::move(manager);
}

void CloudSyncMgr::createLocalAppData(LocalAppDataSet&, SyncManager::Loggers&, SyncEngine&) {}

std::unique_ptr<SiteInfo> CloudSyncMgr::makeSiteInfo() {
    return std::make_unique<UserDefaultsSiteInfo>("SiteInfo");
}

void CloudSyncMgr::onMain(std::function<void()> work) {
    std::weak_ptr<Alive> alive = alive_;
    platform::RunLoop::main().post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

void CloudSyncMgr::start(bool logUnregisteredData) {
    if (!sm_) {
        logMessage("Error: the sync manager was not set up; sync stays off");
        return;
    }
    sm_->logAllUnregisteredDataAndSyncAll(logUnregisteredData);
    startTimer();
    if (!started_) {
        periodToken_ = defaults_->addObserver(kSyncPeriodKey, [this](const std::string&) {
            onMain([this] {
                stopTimer();
                startTimer();
            });
        });
    }
    setSyncEnabled(defaults_->boolForKey(kSwitchKey));
    if (!started_) {
        switchToken_ = defaults_->addObserver(
            kSwitchKey, [this](const std::string&) { onMain([this] { switchChanged(); }); });
    }
    started_ = true;
}

// The user flipped the switch. Turning sync on is also the user's word that a zone deleted
// on purpose may be made again.
void CloudSyncMgr::switchChanged() {
    const bool on = defaults_->boolForKey(kSwitchKey);
    if (on && !syncEnabled_ && serverClient_) serverClient_->allowZoneRecreation();
    setSyncEnabled(on);
}

bool CloudSyncMgr::actedOnAllUnregisteredData() const {
    return sm_ && (sm_->loggedAllUnregisteredData() || sm_->declinedUnregisteredData());
}

bool CloudSyncMgr::idle() const {
    return !passScheduled_ && !passRunning_ && inProgress_ == 0 &&
           (!sm_ || !sm_->syncEngine().isSyncing());
}

std::int64_t CloudSyncMgr::syncPeriod() const {
    return defaults_ ? defaults_->integerForKey(kSyncPeriodKey) : 15;
}

void CloudSyncMgr::startTimer() {
    if (timer_) return;
    const double period = static_cast<double>(std::max<std::int64_t>(syncPeriod(), 1));
    std::weak_ptr<Alive> alive = alive_;
    timer_ = platform::RunLoop::main().scheduleTimer(period, true, [this, alive](platform::Timer&) {
        if (alive.lock()) timerFired();
    });
    timer_->setTolerance(1.0);
}

void CloudSyncMgr::stopTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void CloudSyncMgr::timerFired() {
    sync();
    if (disablesTombstoneDeletion_ || !sm_) return;
    onMain([this] {
        sm_->syncEngine().deleteSomeTombstonesOlderThan(
            defaults_->integerForKey(kMaxTombstoneAgeKey), [](std::unique_ptr<Error> error) {
                if (error) logMessage("Error: %s", error->message().c_str());
            });
    });
}

void CloudSyncMgr::setSyncEnabled(bool enabled) {
    if (!sm_) return;
    SyncStatusReporter& reporter = sm_->statusReporter();
    const std::string verb = DefaultsSyncStatusReporter::kVerb;
    if (!actedOnAllUnregisteredData()) {
        reporter.setStatus(enabled ? "Preparing data for " + verb + "ing..." : "Not " + verb + "ed",
                           "");
    }
    SyncEngine& engine = sm_->syncEngine();
    if (enabled) {
        if (!serverClient_) {
            try {
                auto client = std::make_unique<SyncServerClient>(
                    DefaultsSyncStatusReporter::kService, syncFolder_,
                    configurationFromDefaults(*defaults_), zoneName_);
                if (shouldRecreate_) client->setShouldRecreatePurgedZone(shouldRecreate_);
                // A downloaded file stays while the change it came with is pending.
                client->setIsPendingRemoteChange([&engine](const std::string& recordName) {
                    bool pending = false;
                    try {
                        engine.hasLoggedGlobalDataID(recordName, pending);
                    } catch (const Error&) {
                        return true;
                    }
                    return pending;
                });
                if (const auto bytes = defaults_->integerForKey(kUploadBatchBytesKey); bytes > 0)
                    client->setMaxBatchBytes(static_cast<std::uint64_t>(bytes));
                if (configureClient_) configureClient_(*client);
                serverClient_ = std::move(client);
            } catch (Error& error) {
                reporter.reportFailure(error.message());
                return;
            }
        }
        engine.addRemoteSite(*serverClient_);
        syncEnabled_ = true;
        sync();
    } else {
        if (serverClient_) {
            engine.cancelSync(*serverClient_);
            engine.removeRemoteSite(*serverClient_);
            reporter.forgetAlerts(serverClient_->name());
        }
        syncEnabled_ = false;
    }
    platform::UserDefaults::standard().registerDefaults({{kRejectUniversalClipboardKey, enabled}});
    if (!changeSubscriber_) changeSubscriber_ = createSubscriber();
    if (shouldSubscribe()) {
        subscribe();
    } else if (!disablesSubscription_ && changeSubscriber_->isSubscribed()) {
        unsubscribe({});
    }
}

void CloudSyncMgr::setShouldRecreatePurgedZone(std::function<bool()> ask) {
    shouldRecreate_ = ask;
    if (serverClient_) serverClient_->setShouldRecreatePurgedZone(std::move(ask));
}

void CloudSyncMgr::sync() {
    // One pass scheduled at a time; what is asked for meanwhile rides on it.
    if (passScheduled_.exchange(true)) return;
    onMain([this] {
        passScheduled_ = false;
        syncNow();
    });
}

void CloudSyncMgr::syncNow() {
    if (!sm_) return;
    SyncEngine& engine = sm_->syncEngine();
    if (passRunning_ || engine.isSyncing()) {
        // A change or push that came during a pass may have missed it: one more follows.
        passAgain_ = true;
        return;
    }
    if (!actedOnAllUnregisteredData()) {
        invokeNotificationCallbacks();
        return;
    }
    if (syncEnabled_ && serverClient_ && !serverClient_->isUploadOnly() &&
        !appliedPendingChanges.exchange(true)) {
        activityStarted();
        engine.applyPendingRemoteChanges([this](std::unique_ptr<Error> error) {
            std::shared_ptr<Error> shared = std::move(error);
            onMain([this, shared] {
                if (shared) sm_->statusReporter().reportFailure(shared->message());
                activityEnded();
            });
        });
    }
    passRunning_ = true;
    passAgain_ = false;
    engine.sync([this](RemoteSiteClient&) { onMain([this] { activityStarted(); }); },
                [this](std::unique_ptr<Error> error, RemoteSiteClient& site) {
                    std::shared_ptr<Error> shared = std::move(error);
                    onMain([this, shared, &site] {
                        sm_->statusReporter().reportError(site, shared.get());
                        activityEnded();
                    });
                },
                [this] { onMain([this] { passEnded(); }); });
}

void CloudSyncMgr::passEnded() {
    passRunning_ = false;
    invokeNotificationCallbacks();
    platform::NotificationCenter::defaultCenter().post(kCompletedCurrentSync, this);
    if (passAgain_ && syncEnabled_) {
        passAgain_ = false;
        sync();
    }
}

void CloudSyncMgr::activityStarted() {
    ++inProgress_;
}

void CloudSyncMgr::activityEnded() {
    if (inProgress_ > 0) --inProgress_;
    if (inProgress_ == 0 && whenIdle_) whenIdle_();
}

std::unique_ptr<SyncServerChangeSubscriber> CloudSyncMgr::createSubscriber() {
    notificationCallbacks_.clear();
    // Connects on its own queue when first used: the main thread never waits for the server.
    auto database = std::make_shared<AsyncCloudDatabase>(configurationFromDefaults(*defaults_),
                                                         DefaultsSyncStatusReporter::kService);
    std::weak_ptr<Alive> alive = alive_;
    // A manager that never subscribes takes no pushes either, and needs no subscription ID.
    platform::RunLoop* pushLoop = disablesSubscription_ ? nullptr : &platform::RunLoop::main();
    std::string subscriptionID =
        disablesSubscription_ ? "" : SyncServerChangeSubscriber::machineSubscriptionID(syncFolder_);
    return std::make_unique<SyncServerChangeSubscriber>(
        database, zoneName_, std::move(subscriptionID), pushLoop,
        [this, alive](const platform::cloud::Push&, std::function<void()> done) {
            // Delivered on the main loop.
            if (!alive.lock()) return;
            if (disablesSubscription_) {
                // The subscription is the account's, kept by the other machines: one that
                // never subscribes never deletes it either.
                if (done) done();
                return;
            }
            if (!shouldSubscribe()) {
                unsubscribe(std::move(done));
                return;
            }
            notificationCallbacks_.push_back(std::move(done));
            sync();
        });
}

void CloudSyncMgr::invokeNotificationCallbacks() {
    auto callbacks = std::move(notificationCallbacks_);
    notificationCallbacks_.clear();
    for (auto& callback : callbacks)
        if (callback) callback();
}

void CloudSyncMgr::subscribe() {
    std::weak_ptr<Alive> alive = alive_;
    changeSubscriber_->subscribeToChangesAndDo([this,
                                                alive](const platform::cloud::CloudStatus& error) {
        if (!error) {
            if (isSyncLogEnabled()) logMessage("Subscribed to sync server changes");
            platform::RunLoop::main().post([this, alive] {
                if (alive.lock()) lastSubscribeFailure_.clear();
            });
            return;
        }
        platform::RunLoop::main().post([this, alive, why = error->description] {
            if (!alive.lock()) return;
            // Each cause once, not at every try while it lasts.
            if (why != lastSubscribeFailure_)
                logMessage("Error: Unable to subscribe to sync server changes: %s", why.c_str());
            lastSubscribeFailure_ = why;
        });
        platform::RunLoop::main().post([this, alive] {
            if (!alive.lock()) return;
            platform::RunLoop::main().postAfter(static_cast<double>(syncPeriod()), [this, alive] {
                if (alive.lock() && shouldSubscribe() && !changeSubscriber_->isSubscribed())
                    subscribe();
            });
        });
    });
}

void CloudSyncMgr::unsubscribe(std::function<void()> done) {
    // Whichever comes first, the answer or (while quitting) the deadline, ends it and is
    // logged; the other then says nothing.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Alive> alive = alive_;
    const bool counted = quitting_;
    if (counted) {
        activityStarted();
        platform::RunLoop::main().postAfter(kQuitUnsubscribeDeadline, [this, alive, ended] {
            if (!alive.lock() || ended->exchange(true)) return;
            logMessage("Error: Unable to unsubscribe from sync server: no answer within %.1f "
                       "seconds",
                       kQuitUnsubscribeDeadline);
            activityEnded();
        });
    }
    changeSubscriber_->unsubscribeFromChangesAndDo(
        [this, alive, ended, counted,
         done = std::move(done)](const platform::cloud::CloudStatus& error) {
            if (!ended->exchange(true)) {
                if (error) {
                    logMessage("Error: Unable to unsubscribe from sync server: %s",
                               error->description.c_str());
                } else if (isSyncLogEnabled()) {
                    logMessage("Unsubscribed from sync server");
                }
                if (counted) {
                    platform::RunLoop::main().post([this, alive] {
                        if (alive.lock()) activityEnded();
                    });
                }
            }
            if (done) done();
        });
}

void CloudSyncMgr::userDeleteDataFromSite(RemoteSiteClient* client,
                                          std::function<void(bool)> done) {
    if (!client) return;
    // Nothing refills the zone while it goes: sync with the site stops first.
    if (client == serverClient_.get()) {
        if (defaults_->boolForKey(kSwitchKey)) {
            // The switch's observer would take the switching on again as consent: the
            // switch is set off first, then followed here at once.
            defaults_->set(kSwitchKey, false);
        }
        setSyncEnabled(false);
    }
    const std::string name = client->name();
    client->deleteAllRemoteData([this, name, done](std::unique_ptr<Error> error) {
        std::shared_ptr<Error> shared = std::move(error);
        onMain([name, shared, done] {
            if (shared) alertWithMessage("Unable to delete " + name + " data!", shared->message());
            if (done) done(!shared);
        });
    });
}

void CloudSyncMgr::shutdownAndDo(std::function<void()> done) {
    quitting_ = true;
    setSyncEnabled(false);
    whenIdle_ = std::move(done);
    if (inProgress_ == 0 && whenIdle_) whenIdle_();
}

void CloudSyncMgr::shutdownAndWaitAtMost(double seconds) {
    shutdownAndDo({});
    if (!sm_ || seconds <= 0) return;
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
    while (sm_->syncEngine().isSyncing() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Stops everything that could start new work, cancels the running sync and waits for the
// engine to let go of the client before the client and the manager are released.
void CloudSyncMgr::stopAndJoin() {
    stopTimer();
    periodToken_.reset();
    switchToken_.reset();
    logToken_.reset();
    changeSubscriber_.reset();
    if (!sm_) return;
    SyncEngine& engine = sm_->syncEngine();
    if (serverClient_) {
        // Once removed, no new pass is queued for the client; one queued before may still
        // start on the engine's queue, so cancelling and waiting repeat until the queue is
        // drained with nothing running.
        engine.removeRemoteSite(*serverClient_);
        // A cancelled pass ends soon; one that waits for the main thread (a merge into a
        // main-queue context) cannot while we wait here, so owners end activity first
        // (shutdownAndDo) and the wait is bounded.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            engine.cancelSync(*serverClient_);
            while (engine.isSyncing() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (engine.isSyncing()) {
                logMessage("Error: the sync engine did not stop in time");
                break;
            }
            // The engine's last steps of a pass run on its queue after it stopped syncing.
            sm_->runQueue().sync([] {});
            if (!engine.isSyncing()) break;
        }
    }
    // The client's destructor joins its queue; its cancelled callbacks still find the
    // engine's queue, which the sync manager drains as it goes.
    serverClient_.reset();
    sm_.reset();
}

} // namespace OV::Sync
