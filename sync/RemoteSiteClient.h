#pragma once

// One remote site as the sync engine sees it: where changes are downloaded from and
// uploaded to. A transport implements it (and the two batch classes); the engine drives
// it through a sync round.
//
// Threads: the client runs its work on a queue of its own. downloadChanges, uploadBatch,
// the cancel operations and the deletions return at once and call back later;
// finishIntegration, cachedVectorClock and mergeCachedVectorClock run while the caller
// waits and throw OV::Error. The flags below are read and written from several threads.
//
//     site.downloadChanges(std::move(after), onBatch, done);   // batches, then done once
//     site.finishIntegration(batch);                           // the batch's place is durable
//     auto base = site.cachedVectorClock();                    // what the site has seen

#include "foundation/runtime/Error.h"
#include "sync/RemoteSiteDownloadBatch.h"
#include "sync/RemoteSiteUploadBatch.h"
#include "sync/VectorClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OV::Sync {

class RemoteSiteClient {
public:
    using Done = std::function<void(std::unique_ptr<Error>)>;
    // `queueIt` true: the engine queues the integration and returns at once; false: it
    // integrates the batch before returning.
    using OnBatch = std::function<void(std::unique_ptr<RemoteSiteDownloadBatch>, bool queueIt)>;

    explicit RemoteSiteClient(std::string name) : name_(std::move(name)) {}
    RemoteSiteClient(const RemoteSiteClient&) = delete;
    RemoteSiteClient& operator=(const RemoteSiteClient&) = delete;
    virtual ~RemoteSiteClient() = default;

    const std::string& name() const { return name_; }

    // The site only receives: no clock record is uploaded, and nothing is downloaded.
    bool isUploadOnly() const { return uploadOnly_; }
    void setUploadOnly(bool uploadOnly) { uploadOnly_ = uploadOnly; }
    // The site only sends: the engine skips the upload.
    bool isDownloadOnly() const { return downloadOnly_; }
    void setDownloadOnly(bool downloadOnly) { downloadOnly_ = downloadOnly; }
    // Set by the engine when it cancels a running sync with the site.
    bool isCancelled() const { return cancelled_; }
    void setCancelled(bool cancelled) { cancelled_ = cancelled; }
    // Set by the engine while a sync with the site runs.
    bool isSyncing() const { return syncing_; }
    void setSyncing(bool syncing) { syncing_ = syncing; }

    // Hands everything the site holds that this client has not yet committed to `onBatch`,
    // batch by batch in download order, then calls `done` exactly once. `after` is the
    // engine's integrated clock; a client may keep its own place instead.
    virtual void downloadChanges(std::unique_ptr<VectorClock> after, OnBatch onBatch,
                                 Done done) = 0;
    // Stops a running download, which then ends with `done(reason)`.
    virtual void cancelDownloads(std::unique_ptr<Error> reason) = 0;
    // The batch is integrated and committed locally: the next download starts after it.
    virtual void finishIntegration(RemoteSiteDownloadBatch& batch) = 0;
    // Everything this client has seen at the site, downloaded or uploaded.
    virtual std::unique_ptr<VectorClock> cachedVectorClock() = 0;
    virtual void mergeCachedVectorClock(const VectorClock& clock) = 0;
    virtual std::unique_ptr<RemoteSiteUploadBatch> newUploadBatch() = 0;
    // Sends the batch (at least one change) all or nothing.
    virtual void uploadBatch(std::unique_ptr<RemoteSiteUploadBatch> batch, Done done) = 0;
    virtual void cancelUploads(std::unique_ptr<Error> reason) = 0;
    // Removes a bounded number of the oldest tombstones with a physical time before `time`
    // (seconds since 1970); `done(null)` also when there was nothing to remove.
    virtual void deleteSomeOldestRemoteTombstonesCreatedBefore(std::int64_t time, Done done) = 0;
    // Removes everything this program stored at the site.
    virtual void deleteAllRemoteData(Done done) = 0;

private:
    std::atomic<bool> uploadOnly_ = false;
    std::atomic<bool> downloadOnly_ = false;
    std::atomic<bool> cancelled_ = false;
    std::string name_;
    std::atomic<bool> syncing_ = false;
};

} // namespace OV::Sync
