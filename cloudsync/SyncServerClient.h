#pragma once

// The remote site client of the sync engine over one zone of the user's record-zone
// database (platform::cloud): it downloads the zone's changes since its stored change
// token in batches, commits each batch once the engine integrated it, uploads batches of
// local changes as atomic conditional saves, removes old tombstone records and deletes
// the zone on the user's request.
//
//     OV::Sync::SyncServerClient client(DefaultsSyncStatusReporter::kService, syncFolder,
//                                   configuration, "Sync");
//     client.setShouldRecreatePurgedZone([] { return askUser(); });
//     engine.addRemoteSite(client);
//
// The site's name is what the status texts show; the status reporter knows the sync server
// by DefaultsSyncStatusReporter::kService ("Sync Server").
//
// The configuration is the program's account: no backend, or one whose login fails, ends
// every download and upload with NotLoggedInSyncError. What the client remembers of the
// zone lives in "<sync folder>/<name>/DownloadLog.db"; files of an upload in progress in
// "<sync folder>/<name>/Upload", downloaded files in "<sync folder>/<name>/Assets" (unless
// the configuration names another asset folder).
//
// A zone that disappears after this client synced with it (another machine deleted the
// sync data, or the user purged it) is re-created only when `shouldRecreatePurgedZone`
// says yes; with no one to ask, it is not. The user's own "delete data from the server"
// (deleteAllRemoteData) stops sync with the zone until allowZoneRecreation() (the user
// turned sync on again): until then downloads and uploads fail without touching the
// server, so nothing refills what the user deleted.
//
// Threads: the database calls are synchronous and run on the client's serial queue
// "<name>_client_queue"; callbacks of downloads, uploads and deletions run on it too.
// finishIntegration, cachedVectorClock and mergeCachedVectorClock wait for the queue and
// must not be called from it. Destroying the client cancels the calls running and waits
// for the queued work, whose callbacks end with CancelledSyncError.
//
// cancelDownloads and cancelUploads (any thread) end the download or upload under way with
// the reason given (CancelledSyncError without one): its connection attempt or database
// call, even one just about to start, ends at once.

#include "cloudsync/ChangeRecordConverter.h"
#include "cloudsync/SyncServerDownloadBatch.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/Configuration.h"
#include "sync/RemoteSiteClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::cloud {
class CloudDatabase;
struct ModifyResult;
} // namespace platform::cloud

namespace OV::Async {
class RunQueue;
}

namespace OV::Sync {

class AsyncCloudDatabase;
class SyncServerDownloadLog;
class SyncServerUploadBatch;

// Formerly iCloudClient.
class SyncServerClient : public RemoteSiteClient {
public:
    static constexpr std::uint64_t maxUploadRecords = 400;
    static constexpr std::uint64_t maxUploadBytes = 2'000'000;
    static constexpr std::uint64_t defaultMaxBatchBytes = 32'000'000;
    static constexpr std::size_t maxTombstonesPerDeletion = 400;
    // Below this much free space on the sync folder's volume a failure counts as a full disk.
    static constexpr std::uint64_t defaultMinFreeBytes = 52'428'800;

    // Creates the client folder and opens the download log; throws OV::Error. Connects to
    // the database only when it is first needed.
    SyncServerClient(std::string name, const std::string& syncFolder,
                     platform::cloud::Configuration configuration, std::string zoneName);
    ~SyncServerClient() override;

    // Asked when the zone is gone after this client synced with it; empty: no.
    void setShouldRecreatePurgedZone(std::function<bool()> ask);
    // The free space (of the client folder's volume) below which a failure of the database
    // is reported as a full local disk.
    void setMinFreeBytes(std::uint64_t bytes) { minFreeBytes_ = bytes; }
    // Where that free space is read, given a path on the volume (the statvfs of the volume
    // unless set; a test plays a full or roomy disk with its own). Set before the first
    // download or upload.
    using FreeSpaceSource = std::function<std::uint64_t(const std::string& path)>;
    void setFreeSpaceSource(FreeSpaceSource source) { freeSpace_ = std::move(source); }
    // The bytes one batch carries at most, a single larger record going alone: the files
    // an upload batch sends, and the records (with their files) a download batch brings.
    void setMaxBatchBytes(std::uint64_t bytes) { maxBatchBytes_ = bytes; }
    // Records per fetch; 0: the database's default.
    void setFetchResultsLimit(std::uint32_t limit) { fetchResultsLimit_ = limit; }
    // Whether the engine kept the change of a downloaded record pending (its data couldn't be
    // taken yet): the record's downloaded files then stay for the engine's later attempt;
    // the files of every other record go once its batch is committed (or, never committed,
    // when the next download starts). Asked on the engine's queue; unset: every downloaded
    // file stays.
    void setIsPendingRemoteChange(std::function<bool(const std::string& recordName)> isPending);
    // Called on the client's queue with the database's error of each failed upload.
    void setUploadErrorHandler(std::function<void(const platform::cloud::CloudError&)> handler);
    // The user turned sync on again after deleting the data on the server: the next
    // download re-creates the zone and starts over.
    void allowZoneRecreation();
    bool isZoneDeletedOnPurpose() const;
    // Downloaded records dropped because they were malformed, since the client was made.
    std::uint64_t droppedRecordCount() const { return droppedRecords_; }
    const std::string& clientFolder() const { return clientFolder_; }
    const std::string& zoneName() const { return zone_; }

    void downloadChanges(std::unique_ptr<VectorClock> after, OnBatch onBatch, Done done) override;
    void cancelDownloads(std::unique_ptr<Error> reason) override;
    void finishIntegration(RemoteSiteDownloadBatch& batch) override;
    std::unique_ptr<VectorClock> cachedVectorClock() override;
    void mergeCachedVectorClock(const VectorClock& clock) override;
    std::unique_ptr<RemoteSiteUploadBatch> newUploadBatch() override;
    void uploadBatch(std::unique_ptr<RemoteSiteUploadBatch> batch, Done done) override;
    void cancelUploads(std::unique_ptr<Error> reason) override;
    void deleteSomeOldestRemoteTombstonesCreatedBefore(std::int64_t time, Done done) override;
    void deleteAllRemoteData(Done done) override;

    // For tests: where a download's fetch or an upload on the client's queue is about to get
    // its connection (connecting when there is none), and to start its database call.
    enum class Step { connect, call };
    // For tests: runs on the client's queue at each step, after the look at whether the
    // download or upload was cancelled that comes before that step.
    void setStepHook(std::function<void(Step)> hook);

private:
    using CloudError = platform::cloud::CloudError;
    // A cancellation of downloads or uploads: requested, with its reason.
    struct Cancellation {
        std::atomic<bool> requested = false;
        std::unique_ptr<Error> reason;
    };

    // Queues work on the client's queue, counted so that the destructor can wait for it.
    void post(std::function<void()> work);
    // Runs `work` on the queue and waits; its OV::Error (or CancelledSyncError) is thrown
    // here.
    void onQueueAndWait(const std::function<void()>& work);
    // The open database, connecting when needed; null with `failure` set when that fails.
    // The connection attempt starts cancelled when `ended` says the work that asks has ended,
    // and is cancelled when it ends meanwhile.
    std::shared_ptr<platform::cloud::CloudDatabase>
    database(std::unique_ptr<Error>& failure, const std::function<bool()>& ended = {});
    // A lost connection is not used again; an unreachable server is tried again only after
    // the wrapper's backoff.
    void forgetDatabaseAfter(const CloudError& error);
    // Logs a cause of failure when it is new.
    void noteFailure(const CloudError& error);
    // The server answered: the outage, if any, is over.
    void noteSuccess();
    void step(Step step);
    void cancelRunningCalls();
    // The cancellation's reason (CancelledSyncError when none was given), clearing the request.
    std::unique_ptr<Error> takeCancellation(Cancellation& cancellation);
    // Whether downloads (uploads) are to end now: the client closes, they were cancelled, or
    // (uploads) the user deleted the server data.
    bool downloadEnded() const;
    bool uploadEnded() const;
    // The error they then end with, taking the cancellation; null while they go on.
    std::unique_ptr<Error> downloadEnd();
    std::unique_ptr<Error> uploadEnd();
    void clearCancellation(Cancellation& cancellation);
    std::unique_ptr<Error> stoppedError() const;

    void startDownload(OnBatch onBatch, Done done);
    void fetch(std::optional<platform::cloud::ChangeToken> token, Done done, bool refetched);
    // `clocks` gathers the creator times of the batch's changes, merged into the log's
    // clock once per batch.
    void recordChanged(const platform::cloud::Record& record, VectorClock& clocks);
    void recordDeleted(const std::string& name);
    void dropMalformedRecord(const platform::cloud::Record& record, const std::string& why);
    void endBatch(const platform::cloud::ChangeToken& token);
    void fetchFailed(const CloudError& error, Done done, bool refetched);
    // Answers a missing or purged zone; false when the error is about something else.
    bool handleZoneError(const CloudError& error, const Done& done);
    // An error of the database as the engine understands it.
    std::unique_ptr<Error> engineError(const CloudError& error, const std::string& message);

    void upload(SyncServerUploadBatch& batch, Done done);
    void uploadFailed(const CloudError& error, const platform::cloud::ModifyResult& result,
                      Done done);
    void deleteTombstones(std::int64_t time, Done done);

    // Removes the files fetched for the records of these names (all when null) that no
    // pending change needs.
    void settleFetchedAssets(const std::set<std::string>* names);
    // Removes the files the database wrote for fetched records.
    void removeFetchedAssets(const std::vector<std::string>& paths) const;

    // Closes the download log, deletes the client folder and starts both afresh; the first
    // failure, or null.
    std::unique_ptr<Error> resetClientFolder();

    const std::string zone_;
    const std::string clientFolder_;
    const std::string uploadFolder_;
    const std::string deletedMarkerPath_;
    platform::cloud::Configuration configuration_;
    ChangeRecordConverter converter_;

    // Used on the queue only.
    std::unique_ptr<SyncServerDownloadLog> log_;
    OnBatch onBatch_;
    std::unique_ptr<SyncServerDownloadBatch> currentBatch_;
    std::optional<platform::cloud::ChangeToken> handedOutToken_;
    bool hadSynced_ = false;
    long long downloadTraceCounter_ = 0;
    long long uploadTraceCounter_ = 0;

    std::atomic<std::uint32_t> fetchResultsLimit_ = 0;
    std::atomic<std::uint64_t> maxBatchBytes_ = defaultMaxBatchBytes;
    std::atomic<std::uint64_t> minFreeBytes_ = defaultMinFreeBytes;
    FreeSpaceSource freeSpace_;
    std::atomic<std::uint64_t> droppedRecords_ = 0;
    std::atomic<bool> closing_ = false;
    std::atomic<bool> zoneDeletedOnPurpose_ = false;
    std::atomic<bool> mayRecreateZone_ = false;
    std::atomic<int> pendingTasks_ = 0;

    mutable std::mutex mutex_;
    // The connection, with its backoff while the server is away (the database wrapper).
    std::unique_ptr<AsyncCloudDatabase> connection_;
    // The last failure logged (cleared by a success).
    std::optional<CloudError> lastFailure_;
    Cancellation downloadCancel_;
    Cancellation uploadCancel_;
    std::function<bool()> shouldRecreatePurgedZone_;
    std::function<void(const CloudError&)> uploadErrorHandler_;
    std::function<bool(const std::string&)> isPendingRemoteChange_;
    std::function<void(Step)> stepHook_;
    // Files fetched for records whose batch was not committed yet, by record name.
    std::multimap<std::string, std::string> unsettledAssets_;

    // Last: made once everything above is set up, destroyed first.
    std::unique_ptr<Async::RunQueue> queue_;
};

} // namespace OV::Sync
