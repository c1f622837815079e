#pragma once

// The one object through which the program reaches the sync machinery of the local site.
// It owns the change log ("<sync folder>/ChangeLog.db"), the site time, the local change
// manager, the data-ID map and the remote change integrator; turns local writes,
// modifications and deletions into change-log entries; keeps the list of remote sites;
// and runs sync rounds with them, the application of pending remote changes and the
// deletion of old tombstones, all as tasks on its run queue.
//
//     OV::Sync::SyncEngine engine(localData, std::move(siteInfo), folder, *syncQueue);
//     engine.logDataWrite(clipping->localID(), globalID, 0);      // on the run queue
//     engine.addRemoteSite(site);
//     engine.sync({}, [](auto error, auto& site) { ... }, [] { ...round over... });
//
// The local-change operations run on the caller's thread (callers run them on the run
// queue) and throw OV::Error with a prefix naming the operation. The remote-site list is
// guarded by a mutex; the flags read across threads are atomic.

#include "foundation/runtime/Error.h"
#include "sync/ChangeLog.h"
#include "sync/RemoteChangeIntegrator.h"
#include "sync/SyncStatus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace OV::Async {
class RunQueue;
}

namespace OV::Sync {

class DataIDMap;
class LocalAppData;
class RemoteSiteClient;
class SiteInfo;
class SyncMemTracker;

class SyncEngine {
public:
    using PerSiteStart = std::function<void(RemoteSiteClient&)>;
    using PerSiteDone = std::function<void(std::unique_ptr<Error>, RemoteSiteClient&)>;
    using Done = std::function<void(std::unique_ptr<Error>)>;
    using StatusCallback = std::function<void(RemoteSiteClient&, SyncStatus, std::uint64_t)>;

    // Opens or creates the change log in `syncFolder`; the first engine of the process
    // also makes the process-wide lock "<sync folder>/Sync.lock". Throws OV::Error. The
    // local data and the run queue are not owned and must outlive the engine.
    SyncEngine(LocalAppData& localData, std::unique_ptr<SiteInfo> siteInfo,
               const std::string& syncFolder, Async::RunQueue& runQueue);
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;
    virtual ~SyncEngine();

    // Local changes. A physical time of 0 means now.
    void logDataWrite(const std::string& localDataID, const std::string& globalDataID,
                      std::int64_t physicalTime);
    // The same with the global ID's logged data change already looked up (null: none), so
    // that a caller who read it doesn't make the log look again.
    void logDataWrite(const std::string& localDataID, const std::string& globalDataID,
                      std::int64_t physicalTime, const Change* existing);
    // The logged data change of the ID (without data); null when there is none.
    std::unique_ptr<Change> dataChangeOfLocalID(const std::string& localDataID);
    std::unique_ptr<Change> dataChangeOfGlobalID(const std::string& globalDataID);
    // Both at once, with one read of the log.
    ChangeLog::DataChangesOfIDs dataChangesOfIDs(const std::string& localDataID,
                                                 const std::string& globalDataID);
    // A placeholder for a global ID logged as deleted keeps the deletion (which may not be
    // uploaded yet) and only lends it its local ID: the sites still naming the data answer
    // the deletion by sending the data again, which then fills the placeholder.
    void logPlaceholderCreation(const std::string& localDataID, const std::string& globalDataID);
    // The local ID a logged deletion of the global ID still names (a placeholder kept for
    // references to deleted data); empty when none.
    std::string localDataIDKeptByDeletion(const std::string& globalDataID);
    // The record the log kept of data whose logged change is a deletion (see
    // LocalAppData::keepsRecordOfDeletedData); none when it is live, unknown or kept no record.
    std::optional<ChangeLog::KeptRecord> recordOfDeletedData(const std::string& globalDataID);
    void logDataModification(const std::string& localDataID, std::int64_t physicalTime);
    void logDataDeletion(const std::string& localDataID, std::int64_t physicalTime);
    void changeLocalDataID(const std::string& localDataID, const std::string& globalDataID);
    // Gives the global ID's data change (a deletion too) the local ID `to` when it names
    // `from`; false when it names another one or there is none.
    bool moveLocalDataID(const std::string& globalDataID, const std::string& from,
                         const std::string& to);
    bool hasLoggedGlobalDataID(const std::string& globalDataID, bool& pending);
    // True when the global ID's data change is a deletion; false also when none is logged.
    bool isGlobalDataIDTombstone(const std::string& globalDataID);
    void eraseChangeLog();
    // Runs `work` in one savepoint of the change log, so that the local changes it logs
    // commit together; an exception it lets out rolls them all back and passes on.
    void inLogSavepoint(const std::string& name, const std::function<void()>& work);
    // The same, with the changes logged written to the file many to a statement (see
    // ChangeLog::inBatchingSavepoint): for work that logs through the engine's calls only.
    void inBatchingLogSavepoint(const std::string& name, const std::function<void()>& work);

    const std::string& changeLogPath() const;
    Async::RunQueue& runQueue();
    DataIDMap& dataIDMap();
    SyncMemTracker& memTracker();
    RemoteChangeIntegrator::IntegrationSignal& integrationSignal();
    // The integrator, for its limits and counts.
    RemoteChangeIntegrator& integrator();
    // True when the site counter is ahead of the change log: the log came from a backup.
    bool wasDataRestoredFromBackup();

    void addRemoteSite(RemoteSiteClient& site);
    void removeRemoteSite(RemoteSiteClient& site);
    bool hasRemoteSite(RemoteSiteClient& site);

    void setMaxRetries(unsigned retries);
    void setLocksIntegration(bool locks);
    void setMaxRemoteChangeSize(long size);
    void setIntegrationCommitThreshold(long bytes);
    // Takes effect in order with the sync steps.
    void setSyncStatusCallback(StatusCallback callback);

    // Syncs with every site; `perSiteDone` after each site's sync, `done` after the last
    // one running. Any may be empty. Returns at once.
    void sync(PerSiteStart perSiteStart, PerSiteDone perSiteDone, std::function<void()> done);
    bool isSyncing() const;
    // Stops the site's running sync, which ends with CancelledSyncError; one whose last step
    // is done already ends as that step did. Any thread.
    void cancelSync(RemoteSiteClient& site);
    void cancelAllSyncs();

    // Applies the remote changes integration had to keep pending. Returns at once.
    void applyPendingRemoteChanges(Done done);
    // Deletes local tombstones older than `age` seconds, then asks every site to delete
    // its old ones; `done` only receives errors. Returns at once.
    void deleteSomeTombstonesOlderThan(std::int64_t age, Done done);

private:
    class Imp;
    std::unique_ptr<Imp> imp_;
};

} // namespace OV::Sync
