#include "sync/SyncEngine.h"

#include "foundation/files/FileLock.h"
#include "foundation/runtime/Log.h"
#include "foundation/runtime/RunQueue.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "sync/ChangeSequencer.h"
#include "sync/LocalAppData.h"
#include "sync/LocalChangeManager.h"
#include "sync/LogDataIDMap.h"
#include "sync/RemoteSiteClient.h"
#include "sync/SiteInfo.h"
#include "sync/SyncErrors.h"
#include "sync/TimeManager.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace OV::Sync {

namespace {

// The process-wide inter-process lock: the first engine makes it in its folder.
std::mutex processLockMutex;
std::unique_ptr<FileLock> processLock;

// Later engines, in this folder or another, share the first one's lock file.
void makeProcessLock(const std::string& folder) {
    std::lock_guard lock(processLockMutex);
    if (!processLock) processLock = createFileLock(folder + "/Sync.lock");
}

// Runs `work` under the process-wide lock when it can be had at once; else throws a
// LockedSyncError with `waitingMessage`.
void underProcessLock(const std::string& action, const std::string& waitingMessage,
                      const std::function<void()>& work) {
    FileLock* lock = nullptr;
    {
        std::lock_guard guard(processLockMutex);
        lock = processLock.get();
    }
    tryRunCodeUnderFileLock(*lock, action, [&](bool locked) {
        if (!locked) throw LockedSyncError(waitingMessage);
        work();
    });
}

// Runs `step` and puts `prefix` before the message of an OV::Error it throws.
template <class Step> auto withPrefix(const std::string& prefix, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (Error& error) {
        error.setMessage(prefix + error.message());
        throw;
    }
}

// What a round that cancel() cut short ends with.
std::unique_ptr<Error> cancelledError() {
    return std::make_unique<CancelledSyncError>("Sync cancelled");
}

// Errors a second try at once can't mend: a login, storage space or another process's lock
// has to change first, or the user cancelled.
bool isNeverRetried(const Error& error) {
    return dynamic_cast<const NotLoggedInSyncError*>(&error) ||
           dynamic_cast<const ExceededRemoteStorageSyncError*>(&error) ||
           dynamic_cast<const ExceededLocalStorageSyncError*>(&error) ||
           dynamic_cast<const CancelledSyncError*>(&error) ||
           dynamic_cast<const LockedSyncError*>(&error);
}

// An owned error inside a copyable function: taken out once.
using SharedError = std::shared_ptr<std::unique_ptr<Error>>;
SharedError share(std::unique_ptr<Error> error) {
    return std::make_shared<std::unique_ptr<Error>>(std::move(error));
}

} // namespace

class SyncEngine::Imp {
public:
    using SiteDone = std::function<void(std::unique_ptr<Error>)>;

    Imp(SyncEngine& engine, LocalAppData& localData, std::unique_ptr<SiteInfo> siteInfo,
        std::unique_ptr<ChangeLog> log, std::unique_ptr<TimeManager> timeManager,
        std::unique_ptr<LocalChangeManager> changeManager, Async::RunQueue& runQueue)
        : engine(engine), siteInfo(std::move(siteInfo)), localData(localData), log(std::move(log)),
          dataIDMap(*this->log), timeManager(std::move(timeManager)),
          changeManager(std::move(changeManager)), runQueue(runQueue),
          integrator(localData, *this->log, *this->changeManager, *this->timeManager) {}

    // `siteDone` runs when the site's sync ends, `skipped` instead when the site was syncing
    // already (its running sync goes on).
    void
    syncWithSite(RemoteSiteClient& site, const PerSiteStart& perSiteStart,
                 const std::function<void(std::unique_ptr<Error>, RemoteSiteClient&)>& siteDone,
                 const std::function<void()>& skipped);
    void syncLoop(RemoteSiteClient& site, const SiteDone& done);
    bool shouldRetry(RemoteSiteClient& site, const Error& error);
    void syncPhases(RemoteSiteClient& site, const SiteDone& done);
    void integrateDownloadedBatch(RemoteSiteClient& site, RemoteSiteDownloadBatch& batch);
    void endOfDownload(RemoteSiteClient& site, std::unique_ptr<Error> error, const SiteDone& done);
    void uploadAllNewChanges(RemoteSiteClient& site, const SiteDone& uploadDone);
    // A batch filled for upload, with the site clock it ends at.
    struct FilledBatch {
        std::unique_ptr<RemoteSiteUploadBatch> batch;
        std::shared_ptr<VectorClock> base;
        bool postponed = false;
        // Set instead when the filling failed.
        std::unique_ptr<Error> error;
    };
    // The batch of the changes after `base`; throws OV::Error.
    FilledBatch fillNextBatch(RemoteSiteClient& site, const VectorClock& base);
    // Uploads `filled` and, while it goes up, fills the batch after it, which goes up once
    // this one is stored; then the next, until a batch comes out empty or one fails.
    void uploadFilledBatch(RemoteSiteClient& site, FilledBatch filled, const SiteDone& uploadDone);
    // Fills the batch with the changes after `base`, advancing `base`; true when a change
    // whose data can't be read now stopped it, so the upload ends after this batch.
    bool fillBatch(RemoteSiteClient& site, RemoteSiteUploadBatch& batch, VectorClock& base);
    // Stamps the local change that replaces `existing` and logs it in its place.
    void replaceWithLocalChange(const Change& existing, Change& change, std::int64_t physicalTime);
    void report(RemoteSiteClient& site, SyncStatus status, std::uint64_t count) {
        if (statusCallback) statusCallback(site, status, count);
    }
    // Runs `work` on the run queue with the owned error.
    void post(std::unique_ptr<Error> error, std::function<void(std::unique_ptr<Error>)> work) {
        runQueue.async([shared = share(std::move(error)), work = std::move(work)] {
            work(std::move(*shared));
        });
    }

    SyncEngine& engine;
    std::unique_ptr<SiteInfo> siteInfo;
    LocalAppData& localData;
    std::unique_ptr<ChangeLog> log;
    LogDataIDMap dataIDMap;
    std::unique_ptr<TimeManager> timeManager;
    std::unique_ptr<LocalChangeManager> changeManager;
    Async::RunQueue& runQueue;
    std::mutex sitesMutex;
    std::vector<RemoteSiteClient*> sites;
    std::atomic<std::int32_t> runningSyncs = 0;
    std::map<RemoteSiteClient*, std::set<std::string>> retriedErrors;
    std::atomic<unsigned> maxRetries = 2;
    std::atomic<bool> locksIntegration = false;
    RemoteChangeIntegrator integrator;
    std::map<RemoteSiteClient*, bool> failedIntegration;
    std::map<RemoteSiteClient*, std::unique_ptr<Error>> integrationErrors;
    StatusCallback statusCallback;
    std::map<RemoteSiteClient*, std::uint64_t> downloaded, integrated, uploaded;
    // Rounds in a row whose upload to the site waited on data that can't be read, by global
    // data ID; from the limit on, the site's upload ends with the error noted here.
    static constexpr unsigned unreadableRoundLimit = 3;
    // How many changes an upload batch takes from the log, and reads the data of, at once.
    static constexpr std::size_t readAheadCount = 100;
    std::map<std::pair<RemoteSiteClient*, std::string>, unsigned> unreadableRounds;
    std::map<RemoteSiteClient*, std::string> unreadable;
    // The error of an upload that stopped at data that stayed unreadable; null otherwise.
    std::unique_ptr<Error> takeUnreadableError(RemoteSiteClient& site) {
        auto found = unreadable.find(&site);
        if (found == unreadable.end()) return nullptr;
        auto error = std::make_unique<Error>(found->second, 0);
        unreadable.erase(found);
        return error;
    }
};

SyncEngine::SyncEngine(LocalAppData& localData, std::unique_ptr<SiteInfo> siteInfo,
                       const std::string& syncFolder, Async::RunQueue& runQueue) {
    auto log = std::make_unique<ChangeLog>(syncFolder + "/ChangeLog.db", false);
    auto timeManager = std::make_unique<TimeManager>(*siteInfo, *log);
    auto changeManager = std::make_unique<LocalChangeManager>(*timeManager, *log);
    makeProcessLock(syncFolder);
    imp_ = std::make_unique<Imp>(*this, localData, std::move(siteInfo), std::move(log),
                                 std::move(timeManager), std::move(changeManager), runQueue);
}

SyncEngine::~SyncEngine() = default;

// A local change is made on top of the entry it replaces, which may have come from another
// site: a deletion or an edit of what arrived from there must come after that write on
// every site, not tie with it as a concurrent edit whose physical times (in one second, or
// with the other machine's clock ahead) could bring the old data back. A data change is
// logged and sent with its creator time only, and every site rebuilds its clock from the
// creator's nearest base history before it. When that clock would not cover the replaced
// entry, a base history with the site clock, which holds every change integrated so far,
// goes first.
void SyncEngine::Imp::replaceWithLocalChange(const Change& existing, Change& change,
                                             std::int64_t physicalTime) {
    log->withinSavepoint("replace with local change", [&] {
        changeManager->prepareNewLocalChange(change, physicalTime);
        const auto replaced = existing.vc().isEmpty()
                                  ? log->vectorClockOfCreatorTime(existing.creatorTime())
                                  : std::make_unique<VectorClock>(existing.vc());
        if (happenedBefore(*replaced, *log->vectorClockOfCreatorTime(change.creatorTime()))) {
            changeManager->replaceDataChange(existing, change);
            return;
        }
        Change base(BaseHistoryChange);
        changeManager->prepareNewLocalChange(base, change.physicalTime());
        VectorClock clock = base.vc();
        merge(clock, *replaced);
        base.setVectorClock(clock);
        changeManager->addChange(base);
        changeManager->prepareNewLocalChange(change, change.physicalTime());
        changeManager->replaceDataChange(existing, change);
    });
}

// Local changes ---------------------------------------------------------------------------

void SyncEngine::logDataWrite(const std::string& localDataID, const std::string& globalDataID,
                              std::int64_t physicalTime) {
    const auto existing = withPrefix("Failed to log data write: ", [&] {
        return imp_->log->changeOfGlobalDataID(DataChange, globalDataID);
    });
    logDataWrite(localDataID, globalDataID, physicalTime, existing.get());
}

void SyncEngine::logDataWrite(const std::string& localDataID, const std::string& globalDataID,
                              std::int64_t physicalTime, const Change* existing) {
    withPrefix("Failed to log data write: ", [&] {
        Change change(localDataID, globalDataID);
        if (existing) {
            imp_->replaceWithLocalChange(*existing, change, physicalTime);
        } else {
            imp_->changeManager->prepareNewLocalChange(change, physicalTime);
            imp_->changeManager->addChange(change);
        }
    });
}

std::unique_ptr<Change> SyncEngine::dataChangeOfLocalID(const std::string& localDataID) {
    return imp_->log->changeOfLocalDataID(DataChange, localDataID);
}

std::unique_ptr<Change> SyncEngine::dataChangeOfGlobalID(const std::string& globalDataID) {
    return imp_->log->changeOfGlobalDataID(DataChange, globalDataID);
}

ChangeLog::DataChangesOfIDs SyncEngine::dataChangesOfIDs(const std::string& localDataID,
                                                         const std::string& globalDataID) {
    return imp_->log->dataChangesOfIDs(localDataID, globalDataID);
}

void SyncEngine::logPlaceholderCreation(const std::string& localDataID,
                                        const std::string& globalDataID) {
    withPrefix("Failed to log placeholder creation: ", [&] {
        auto existing = imp_->log->changeOfGlobalDataID(DataChange, globalDataID);
        if (existing && existing->isTombstone()) {
            imp_->log->changeLocalDataID(globalDataID, localDataID);
            return;
        }
        Change change(localDataID, globalDataID);
        imp_->changeManager->addChange(change);
    });
}

std::string SyncEngine::localDataIDKeptByDeletion(const std::string& globalDataID) {
    bool tombstone = false;
    std::string localID = imp_->log->localIDFromGlobalDataID(globalDataID, tombstone);
    return tombstone ? localID : std::string();
}

std::optional<ChangeLog::KeptRecord>
SyncEngine::recordOfDeletedData(const std::string& globalDataID) {
    return withPrefix(
        "Failed to read a kept record: ", [&]() -> std::optional<ChangeLog::KeptRecord> {
            auto logged = imp_->log->changeOfGlobalDataID(DataChange, globalDataID);
            if (!logged || !logged->isTombstone()) return std::nullopt;
            return imp_->log->keptRecord(globalDataID);
        });
}

void SyncEngine::logDataModification(const std::string& localDataID, std::int64_t physicalTime) {
    withPrefix("Failed to log data modification: ", [&] {
        auto existing = imp_->log->changeOfLocalDataID(DataChange, localDataID);
        if (!existing) throw Error("No record matches local data ID '" + localDataID + "'", 0);
        Change change(localDataID, existing->globalDataID());
        imp_->replaceWithLocalChange(*existing, change, physicalTime);
    });
}

void SyncEngine::logDataDeletion(const std::string& localDataID, std::int64_t physicalTime) {
    withPrefix("Failed to log data deletion: ", [&] {
        auto existing = imp_->log->changeOfLocalDataID(DataChange, localDataID);
        if (!existing) return;
        Change change("", existing->globalDataID());
        change.setTombstone(true);
        imp_->replaceWithLocalChange(*existing, change, physicalTime);
    });
}

void SyncEngine::changeLocalDataID(const std::string& localDataID,
                                   const std::string& globalDataID) {
    withPrefix("Failed to change local data ID: ",
               [&] { imp_->log->changeLocalDataID(globalDataID, localDataID); });
}

bool SyncEngine::moveLocalDataID(const std::string& globalDataID, const std::string& from,
                                 const std::string& to) {
    return withPrefix("Failed to change local data ID: ",
                      [&] { return imp_->log->moveLocalDataID(globalDataID, from, to); });
}

bool SyncEngine::hasLoggedGlobalDataID(const std::string& globalDataID, bool& pending) {
    try {
        auto change = imp_->log->changeOfGlobalDataID(DataChange, globalDataID);
        pending = change && change->isPending();
        return change != nullptr;
    } catch (Error& error) {
        error.setMessage("Unable to check if global data ID '" + globalDataID +
                         "' has been logged: " + error.message());
        throw;
    }
}

bool SyncEngine::isGlobalDataIDTombstone(const std::string& globalDataID) {
    try {
        auto change = imp_->log->changeOfGlobalDataID(DataChange, globalDataID);
        return change && change->isTombstone();
    } catch (Error& error) {
        error.setMessage("Unable to check if global data ID '" + globalDataID +
                         "' has been deleted: " + error.message());
        throw;
    }
}

void SyncEngine::inLogSavepoint(const std::string& name, const std::function<void()>& work) {
    imp_->log->inSavepoint(name, work);
}

void SyncEngine::inBatchingLogSavepoint(const std::string& name,
                                        const std::function<void()>& work) {
    imp_->log->inBatchingSavepoint(name, work);
}

void SyncEngine::eraseChangeLog() {
    withPrefix("Failed to erase change log: ", [&] { imp_->log->erase(); });
}

// Accessors and settings --------------------------------------------------------------------

const std::string& SyncEngine::changeLogPath() const {
    return imp_->log->path();
}

Async::RunQueue& SyncEngine::runQueue() {
    return imp_->runQueue;
}

DataIDMap& SyncEngine::dataIDMap() {
    return imp_->dataIDMap;
}

SyncMemTracker& SyncEngine::memTracker() {
    return imp_->integrator.memTracker();
}

RemoteChangeIntegrator::IntegrationSignal& SyncEngine::integrationSignal() {
    return imp_->integrator.integrationSignal();
}

RemoteChangeIntegrator& SyncEngine::integrator() {
    return imp_->integrator;
}

bool SyncEngine::wasDataRestoredFromBackup() {
    return !imp_->timeManager->isSiteCounterInLog();
}

void SyncEngine::addRemoteSite(RemoteSiteClient& site) {
    std::lock_guard lock(imp_->sitesMutex);
    if (std::find(imp_->sites.begin(), imp_->sites.end(), &site) == imp_->sites.end()) {
        imp_->sites.push_back(&site);
    }
}

void SyncEngine::removeRemoteSite(RemoteSiteClient& site) {
    std::lock_guard lock(imp_->sitesMutex);
    std::erase(imp_->sites, &site);
}

bool SyncEngine::hasRemoteSite(RemoteSiteClient& site) {
    std::lock_guard lock(imp_->sitesMutex);
    return std::find(imp_->sites.begin(), imp_->sites.end(), &site) != imp_->sites.end();
}

void SyncEngine::setMaxRetries(unsigned retries) {
    imp_->maxRetries = retries;
}

void SyncEngine::setLocksIntegration(bool locks) {
    imp_->locksIntegration = locks;
}

void SyncEngine::setMaxRemoteChangeSize(long size) {
    imp_->runQueue.async([this, size] { imp_->integrator.setMaxRemoteChangeSize(size); });
}

void SyncEngine::setIntegrationCommitThreshold(long bytes) {
    imp_->runQueue.async([this, bytes] { imp_->integrator.setIntegrationCommitThreshold(bytes); });
}

void SyncEngine::setSyncStatusCallback(StatusCallback callback) {
    imp_->runQueue.async([this, callback] { imp_->statusCallback = callback; });
}

// Sync rounds -----------------------------------------------------------------------------

void SyncEngine::sync(PerSiteStart perSiteStart, PerSiteDone perSiteDone,
                      std::function<void()> done) {
    std::lock_guard lock(imp_->sitesMutex);
    if (imp_->sites.empty()) {
        if (done && imp_->runningSyncs == 0) done();
        return;
    }
    // The round is done once each of its sites has ended or was found syncing already: a
    // site that ends before the next one starts must not end the round.
    auto left = std::make_shared<std::atomic<std::size_t>>(imp_->sites.size());
    auto siteEnded = [this, left, done] {
        if (--*left == 0 && done && imp_->runningSyncs == 0) done();
    };
    for (RemoteSiteClient* site : imp_->sites) {
        imp_->syncWithSite(
            *site, perSiteStart,
            [perSiteDone, siteEnded](std::unique_ptr<Error> error, RemoteSiteClient& site) {
                if (perSiteDone) perSiteDone(std::move(error), site);
                siteEnded();
            },
            siteEnded);
    }
}

bool SyncEngine::isSyncing() const {
    return imp_->runningSyncs != 0;
}

void SyncEngine::cancelSync(RemoteSiteClient& site) {
    if (!site.isSyncing()) return;
    site.cancelDownloads(cancelledError());
    site.cancelUploads(cancelledError());
    site.setCancelled(true);
}

void SyncEngine::cancelAllSyncs() {
    std::lock_guard lock(imp_->sitesMutex);
    for (RemoteSiteClient* site : imp_->sites)
        cancelSync(*site);
}

void SyncEngine::Imp::syncWithSite(
    RemoteSiteClient& site, const PerSiteStart& perSiteStart,
    const std::function<void(std::unique_ptr<Error>, RemoteSiteClient&)>& siteDone,
    const std::function<void()>& skipped) {
    runQueue.async([this, &site, perSiteStart, siteDone, skipped] {
        site.setCancelled(false);
        if (site.isSyncing()) return skipped();
        logSyncTrace("~~~~~ Start sync with %s ~~~~~\n", site.name().c_str());
        site.setSyncing(true);
        ++runningSyncs;
        retriedErrors[&site].clear();
        uploaded[&site] = integrated[&site] = downloaded[&site] = 0;
        if (perSiteStart) perSiteStart(site);
        syncLoop(site, [this, &site, siteDone](std::unique_ptr<Error> error) {
            site.setSyncing(false);
            --runningSyncs;
            logSyncTrace("----- End sync with %s -----\n", site.name().c_str());
            siteDone(std::move(error), site);
        });
    });
}

void SyncEngine::Imp::syncLoop(RemoteSiteClient& site, const SiteDone& done) {
    syncPhases(site, [this, &site, done](std::unique_ptr<Error> error) {
        post(std::move(error), [this, &site, done](std::unique_ptr<Error> error) {
            if (error && shouldRetry(site, *error)) {
                syncLoop(site, done);
            } else {
                done(std::move(error));
            }
        });
    });
}

bool SyncEngine::Imp::shouldRetry(RemoteSiteClient& site, const Error& error) {
    if (isNeverRetried(error)) return false;
    std::set<std::string>& retried = retriedErrors[&site];
    if (retried.contains(error.message()) || retried.size() >= maxRetries) return false;
    retried.insert(error.message());
    logMessage("Retry sync after error: %s\n", error.message().c_str());
    return true;
}

void SyncEngine::Imp::syncPhases(RemoteSiteClient& site, const SiteDone& done) {
    if (site.isCancelled()) {
        done(cancelledError());
        return;
    }
    if (!site.isUploadOnly()) report(site, downloadingSyncStatus, downloaded[&site]);
    failedIntegration[&site] = false;
    integrationErrors.erase(&site);
    std::unique_ptr<VectorClock> after;
    try {
        after = timeManager->integratedVectorClock();
    } catch (const Error& error) {
        done(error.clone());
        return;
    }
    if (site.isUploadOnly()) {
        endOfDownload(site, nullptr, done);
        return;
    }
    site.downloadChanges(
        std::move(after),
        [this, &site](std::unique_ptr<RemoteSiteDownloadBatch> batch, bool queueIt) {
            std::shared_ptr<RemoteSiteDownloadBatch> shared = std::move(batch);
            Async::RunQueue::post(runQueue, queueIt, [this, &site, shared] {
                downloaded[&site] += shared->count();
                report(site, downloadingSyncStatus, downloaded[&site]);
                integrateDownloadedBatch(site, *shared);
            });
        },
        [this, &site, done](std::unique_ptr<Error> error) {
            post(std::move(error), [this, &site, done](std::unique_ptr<Error> error) {
                endOfDownload(site, std::move(error), done);
            });
        });
}

void SyncEngine::Imp::integrateDownloadedBatch(RemoteSiteClient& site,
                                               RemoteSiteDownloadBatch& batch) {
    if (failedIntegration[&site]) return;
    try {
        if (site.isCancelled()) throw CancelledSyncError("Sync cancelled");
        if (locksIntegration) {
            underProcessLock("integrate remote changes", "Waiting to merge changes",
                             [&] { integrator.integrateRemoteChanges(site, batch); });
        } else {
            integrator.integrateRemoteChanges(site, batch);
        }
        site.finishIntegration(batch);
        integrated[&site] += batch.count();
        report(site, mergingSyncStatus, integrated[&site]);
    } catch (const Error& error) {
        site.cancelDownloads(error.clone());
        failedIntegration[&site] = true;
        integrationErrors[&site] = error.clone();
    }
}

void SyncEngine::Imp::endOfDownload(RemoteSiteClient& site, std::unique_ptr<Error> error,
                                    const SiteDone& done) {
    if (error) {
        error->setMessage("Couldn't download changes from " + site.name() + ": " +
                          error->message());
        done(std::move(error));
        return;
    }
    if (auto found = integrationErrors.find(&site); found != integrationErrors.end()) {
        std::unique_ptr<Error> integrationError = std::move(found->second);
        integrationErrors.erase(found);
        integrationError->setMessage("Couldn't integrate changes from " + site.name() + ": " +
                                     integrationError->message());
        done(std::move(integrationError));
        return;
    }
    if (site.isDownloadOnly()) {
        done(nullptr);
        return;
    }
    report(site, uploadingSyncStatus, uploaded[&site]);
    uploadAllNewChanges(site, [&site, done](std::unique_ptr<Error> error) {
        if (error) {
            error->setMessage("Couldn't upload changes to " + site.name() + ": " +
                              error->message());
        }
        done(std::move(error));
    });
}

void SyncEngine::Imp::uploadAllNewChanges(RemoteSiteClient& site, const SiteDone& uploadDone) {
    if (site.isCancelled()) {
        uploadDone(cancelledError());
        return;
    }
    FilledBatch first;
    try {
        first = fillNextBatch(site, *site.cachedVectorClock());
    } catch (const Error& error) {
        uploadDone(error.clone());
        return;
    }
    uploadFilledBatch(site, std::move(first), uploadDone);
}

SyncEngine::Imp::FilledBatch SyncEngine::Imp::fillNextBatch(RemoteSiteClient& site,
                                                            const VectorClock& base) {
    FilledBatch filled;
    filled.base = std::make_shared<VectorClock>(base);
    filled.batch = site.newUploadBatch();
    // The log is read in one transaction per batch, not one per query.
    filled.postponed = withPrefix("Can't batch up changes to be uploaded: ", [&] {
        bool result = false;
        log->inSavepoint("FillUploadBatch",
                         [&] { result = fillBatch(site, *filled.batch, *filled.base); });
        return result;
    });
    return filled;
}

void SyncEngine::Imp::uploadFilledBatch(RemoteSiteClient& site, FilledBatch filled,
                                        const SiteDone& uploadDone) {
    if (filled.error) {
        uploadDone(std::move(filled.error));
        return;
    }
    if (filled.batch->recordCount() == 0) {
        uploadDone(takeUnreadableError(site));
        return;
    }
    const std::uint64_t changeCount = filled.batch->changeCount();
    // Filled below before the upload's answer is handled, which is posted to this queue.
    auto next = std::make_shared<FilledBatch>();
    site.uploadBatch(std::move(filled.batch),
                     [this, &site, base = filled.base, changeCount, postponed = filled.postponed,
                      next, uploadDone](std::unique_ptr<Error> error) {
                         post(std::move(error), [this, &site, base, changeCount, postponed, next,
                                                 uploadDone](std::unique_ptr<Error> error) {
                             // A failed upload drops the batch filled after it; the next round
                             // fills it again.
                             if (error) {
                                 uploadDone(std::move(error));
                                 return;
                             }
                             if (site.isCancelled()) {
                                 uploadDone(cancelledError());
                                 return;
                             }
                             try {
                                 withPrefix("Can't update locally cached vector clock: ",
                                            [&] { site.mergeCachedVectorClock(*base); });
                             } catch (const Error& mergeError) {
                                 uploadDone(mergeError.clone());
                                 return;
                             }
                             uploaded[&site] += changeCount;
                             report(site, uploadingSyncStatus, uploaded[&site]);
                             if (postponed) {
                                 uploadDone(takeUnreadableError(site));
                             } else if (next->batch || next->error) {
                                 uploadFilledBatch(site, std::move(*next), uploadDone);
                             } else {
                                 uploadAllNewChanges(site, uploadDone);
                             }
                         });
                     });
    if (filled.postponed || site.isCancelled()) return;
    try {
        *next = fillNextBatch(site, *filled.base);
    } catch (const Error& fillError) {
        next->error = fillError.clone();
    }
}

bool SyncEngine::Imp::fillBatch(RemoteSiteClient& site, RemoteSiteUploadBatch& batch,
                                VectorClock& base) {
    unreadable.erase(&site);
    ChangeSequencer sequencer(*log, base, false, false);
    // The changes are taken from the log a window at a time, and the data of a window read
    // ahead together: one read of the store for many clippings rather than one each. What
    // a window holds beyond a full batch is read again for the next one.
    std::deque<std::unique_ptr<Change>> window;
    struct ReadingAhead {
        LocalAppData& data;
        bool reading = false;
        void done() {
            if (reading) data.doneReadingAhead();
            reading = false;
        }
        ~ReadingAhead() { done(); }
    } ahead{localData};
    const auto needsData = [&](const Change& change) {
        return change.type() == DataChange && !change.isTombstone() && !change.isPending() &&
               !localData.ignoresGlobalDataID(change.globalDataID());
    };
    for (;;) {
        if (window.empty()) {
            ahead.done();
            std::vector<LocalAppData::DataIDs> pieces;
            while (window.size() < readAheadCount) {
                auto next = sequencer.nextChange();
                if (!next) break;
                if (needsData(*next)) pieces.push_back({next->localDataID(), next->globalDataID()});
                window.push_back(std::move(next));
            }
            if (window.empty()) return false;
            if (!pieces.empty()) {
                ahead.reading = true;
                localData.readAhead(pieces);
            }
        }
        std::unique_ptr<Change> change = std::move(window.front());
        window.pop_front();
        if (change->type() == DataChange && localData.ignoresGlobalDataID(change->globalDataID())) {
            logSyncTrace("Skip upload of data '%s' to %s", change->globalDataID().c_str(),
                         site.name().c_str());
            continue;
        }
        if (change->type() == DataChange && !change->isTombstone() && !change->isPending()) {
            change->dataLocations().clear();
            change->setSerializedData(localData.readLocalData(
                change->localDataID(), change->globalDataID(), change->dataLocations()));
            const auto key = std::pair(&site, change->globalDataID());
            if (!change->serializedData()) {
                if (localData.whyNoLocalData(change->localDataID(), change->globalDataID()) ==
                    LocalAppData::NoData::gone) {
                    // Deleted while nothing logged it: its deletion goes instead, later in
                    // this walk or the next, at the time of the save that deleted it when
                    // that save's logging is still to come (it waits behind this round).
                    logSyncTrace("Log deletion of data '%s': it is gone",
                                 change->globalDataID().c_str());
                    Change tombstone("", change->globalDataID());
                    tombstone.setTombstone(true);
                    replaceWithLocalChange(
                        *change, tombstone,
                        integrator.unloggedDeletionTime(change->localDataID()).value_or(0));
                    unreadableRounds.erase(key);
                    continue;
                }
                // Without data the change would tell the site nothing, yet the site's clock
                // would cover it for good: it waits for the next round instead, and after
                // a few the round fails, so that nobody is told all is well.
                logSyncTrace("Postpone upload of data '%s' to %s: it can't be read now",
                             change->globalDataID().c_str(), site.name().c_str());
                if (++unreadableRounds[key] >= unreadableRoundLimit) {
                    const std::string message =
                        "The data of '" + change->globalDataID() + "' has not been readable for " +
                        std::to_string(unreadableRounds[key]) +
                        " rounds: it and the changes after it wait to be uploaded";
                    logMessage("Sync: %s\n", message.c_str());
                    unreadable[&site] = message;
                }
                return true;
            }
            unreadableRounds.erase(key);
            // What other sites now know of it, should a reference to it outlive its deletion.
            if (localData.keepsRecordOfDeletedData(change->globalDataID()))
                log->keepRecord(change->globalDataID(), change->physicalTime(),
                                *change->serializedData());
        }
        change->setLocalDataID("");
        const VectorClock before = base;
        merge(base, change->vectorClock());
        if (change->type() == DataChange) change->setVectorClock({});
        if (!batch.addChange(*change, base)) {
            base = before;
            return false;
        }
    }
}

// Maintenance -----------------------------------------------------------------------------

void SyncEngine::applyPendingRemoteChanges(Done done) {
    imp_->runQueue.async([this, done] {
        try {
            if (imp_->locksIntegration) {
                underProcessLock("apply pending changes", "Waiting to merge pending changes",
                                 [&] { imp_->integrator.applyPendingRemoteDataChanges(); });
            } else {
                imp_->integrator.applyPendingRemoteDataChanges();
            }
        } catch (const Error& error) {
            if (done) done(error.clone());
            return;
        }
        if (done) done(nullptr);
    });
}

void SyncEngine::deleteSomeTombstonesOlderThan(std::int64_t age, Done done) {
    imp_->runQueue.async([this, age, done] {
        std::optional<std::int64_t> cutoff;
        try {
            withPrefix("Can't delete old tombstones: ", [&] {
                const std::time_t now = std::time(nullptr);
                if (now == static_cast<std::time_t>(-1)) {
                    throw Error("Unable to get the current time from time()", 0);
                }
                if (now < age) return;
                cutoff = static_cast<std::int64_t>(now) - age;
                const std::int64_t count = imp_->log->deleteTombstonesBefore(*cutoff);
                if (count != 0) {
                    logSyncTrace("Deleted %d local tombstone(s) older than %ld secs\n",
                                 static_cast<int>(count), static_cast<long>(age));
                }
            });
        } catch (const Error& error) {
            if (done) done(error.clone());
            return;
        }
        if (!cutoff) return;
        std::vector<RemoteSiteClient*> sites;
        {
            std::lock_guard lock(imp_->sitesMutex);
            sites = imp_->sites;
        }
        for (RemoteSiteClient* site : sites) {
            site->deleteSomeOldestRemoteTombstonesCreatedBefore(
                *cutoff, [done](std::unique_ptr<Error> error) {
                    if (error && done) done(std::move(error));
                });
        }
    });
}

} // namespace OV::Sync
