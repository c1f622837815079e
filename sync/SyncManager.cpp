#include "sync/SyncManager.h"

#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/Log.h"
#include "sync/SiteInfo.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStatusReporter.h"

namespace OV::Sync {

namespace {

constexpr const char* kUnregisteredPrefix = "Can't log unregistered local changes";

} // namespace

// Destroyed from the last field up: the run queue first, so that the work queued on it
// still finds everything else, then the reporter, the loggers, the data sources and the
// engine.
struct SyncManager::Private {
    std::unique_ptr<SyncEngine> engine;
    LocalAppDataSet dataSources;
    Loggers loggers;
    std::unique_ptr<SyncStatusReporter> statusReporter;
    std::unique_ptr<Async::RunQueue> runQueue;
    std::atomic<bool> loggedAllUnregisteredData = false;
    std::atomic<bool> declinedUnregisteredData = false;
};

SyncManager::SyncManager(std::unique_ptr<SiteInfo> siteInfo, const std::string& syncFolder,
                         std::unique_ptr<SyncStatusReporter> statusReporter, const SetUp& setUp)
    : private_(std::make_unique<Private>()) {
    private_->runQueue = Async::DispatchRunQueue::create("SyncQueue");
    private_->engine = std::make_unique<SyncEngine>(private_->dataSources, std::move(siteInfo),
                                                    syncFolder, *private_->runQueue);
    private_->engine->setSyncStatusCallback(statusReporter->syncStatusCallback());
    private_->statusReporter = std::move(statusReporter);
    if (setUp) setUp(private_->dataSources, private_->loggers, *private_->engine);
    for (auto& logger : private_->loggers) {
        if (!logger->logError) logger->logError = [this](Error& error) { handleError(error); };
        if (!logger->didLog) logger->didLog = [this] { requestSync(); };
    }
}

SyncManager::~SyncManager() = default;

void SyncManager::handleError(Error& error) {
    logMessage("Sync error: %s", error.message().c_str());
}

void SyncManager::setSyncAll(std::function<void()> syncAll) {
    std::lock_guard lock(syncAllMutex_);
    syncAll_ = std::move(syncAll);
}

void SyncManager::requestSync() {
    std::function<void()> syncAll;
    {
        std::lock_guard lock(syncAllMutex_);
        syncAll = syncAll_;
    }
    if (syncAll) syncAll();
}

void SyncManager::logAllUnregisteredDataAndSyncAll(bool accepted) {
    if (!accepted) {
        private_->declinedUnregisteredData = true;
        return;
    }
    inSyncQueueDo(kUnregisteredPrefix, [this] {
        SyncEngine& engine = *private_->engine;
        if (engine.wasDataRestoredFromBackup()) {
            logMessage("Data restored from backup; re-register them...");
            engine.eraseChangeLog();
        }
    });
    inSyncQueueDo(kUnregisteredPrefix, [this] { runRegistrations(); });
}

// On "SyncQueue", after the check for a restored log.
void SyncManager::runRegistrations() {
    for (auto& logger : private_->loggers) {
        // One logger failing to start its registration must not keep the others from
        // theirs, nor the finish step from running.
        try {
            logger->logNotYetLogged();
        } catch (Error& error) {
            error.setMessage(std::string(kUnregisteredPrefix) + ": " + error.message());
            handleError(error);
        }
    }
    // Queued only now, behind any registration work a logger queued instead of running it
    // here, so the sync is asked for after every registration.
    inSyncQueueDo(kUnregisteredPrefix, [this] {
        private_->loggedAllUnregisteredData = true;
        requestSync();
    });
}

void SyncManager::inSyncQueueDo(const std::string& name, const std::function<void()>& work) {
    private_->runQueue->async([this, name, work] {
        try {
            work();
        } catch (Error& error) {
            error.setMessage(name + ": " + error.message());
            handleError(error);
        }
    });
}

SyncEngine& SyncManager::syncEngine() {
    return *private_->engine;
}

Async::RunQueue& SyncManager::runQueue() {
    return *private_->runQueue;
}

SyncStatusReporter& SyncManager::statusReporter() {
    return *private_->statusReporter;
}

bool SyncManager::loggedAllUnregisteredData() const {
    return private_->loggedAllUnregisteredData;
}

bool SyncManager::declinedUnregisteredData() const {
    return private_->declinedUnregisteredData;
}

} // namespace OV::Sync
