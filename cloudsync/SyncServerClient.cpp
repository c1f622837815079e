#include "cloudsync/SyncServerClient.h"

#include "cloudsync/AsyncCloudDatabase.h"
#include "cloudsync/SyncServerDownloadLog.h"
#include "cloudsync/SyncServerUploadBatch.h"
#include "foundation/files/Folders.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/Log.h"
#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UUID.h"
#include "platform/cloud/CloudDatabase.h"
#include "sync/SyncErrors.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <variant>

namespace OV::Sync {

using platform::cloud::ChangeToken;
using platform::cloud::CloudDatabase;
using platform::cloud::CloudErrorCode;
using platform::cloud::ModifyRequest;
using platform::cloud::Record;
using platform::cloud::SavePolicy;

namespace {

// `done` once: later calls drop their error.
RemoteSiteClient::Done once(RemoteSiteClient::Done done) {
    auto reported = std::make_shared<std::atomic<bool>>(false);
    return [reported, done = std::move(done)](std::unique_ptr<Error> error) {
        if (!reported->exchange(true)) done(std::move(error));
    };
}

std::unique_ptr<Error> cancelledError() {
    return std::make_unique<CancelledSyncError>("Sync cancelled");
}

// The files the assets of a fetched record were written to.
void addAssetPaths(const Record& record, std::vector<std::string>& paths) {
    for (const auto& [field, value] : record.fields) {
        if (const auto* asset = std::get_if<platform::cloud::Asset>(&value)) {
            paths.push_back(asset->path);
        } else if (const auto* assets = std::get_if<std::vector<platform::cloud::Asset>>(&value)) {
            for (const auto& one : *assets)
                paths.push_back(one.path);
        }
    }
}

} // namespace

// What the engine took of a downloaded record is in the store and the change log once its
// batch is committed, so the record's fetched files go then, except those of a change the
// engine kept pending, which it reads again when it applies the change. Files of batches
// never committed (a failed or cancelled integration, a download that stopped) and of
// records skipped as already cached are settled so when the next download starts. Runs on
// the engine's queue, where the engine answers whether a change is pending.
void SyncServerClient::settleFetchedAssets(const std::set<std::string>* names) {
    std::vector<std::pair<std::string, std::string>> taken;
    std::function<bool(const std::string&)> isPending;
    {
        std::lock_guard lock(mutex_);
        isPending = isPendingRemoteChange_;
        for (auto entry = unsettledAssets_.begin(); entry != unsettledAssets_.end();) {
            if (names && !names->contains(entry->first)) {
                ++entry;
                continue;
            }
            taken.emplace_back(*entry);
            entry = unsettledAssets_.erase(entry);
        }
    }
    if (!isPending) return;
    std::vector<std::string> spent;
    for (const auto& [recordName, path] : taken)
        if (!isPending(recordName)) spent.push_back(path);
    removeFetchedAssets(spent);
}

// Only files the database wrote into the asset folder: never a file a record was saved from.
void SyncServerClient::removeFetchedAssets(const std::vector<std::string>& paths) const {
    const std::filesystem::path folder =
        std::filesystem::path(configuration_.assetFolder).lexically_normal();
    for (const std::string& path : paths) {
        const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
        if (file.parent_path() != folder) continue;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

SyncServerClient::SyncServerClient(std::string name, const std::string& syncFolder,
                                   platform::cloud::Configuration configuration,
                                   std::string zoneName)
    : RemoteSiteClient(name), zone_(std::move(zoneName)), clientFolder_(syncFolder + "/" + name),
      uploadFolder_(clientFolder_ + "/Upload"),
      deletedMarkerPath_(syncFolder + "/" + name + ".deleted"),
      configuration_(std::move(configuration)) {
    if (configuration_.assetFolder.empty()) configuration_.assetFolder = clientFolder_ + "/Assets";
    connection_ = std::make_unique<AsyncCloudDatabase>(configuration_, name);
    createFolderIfNeeded(clientFolder_);
    // Files of uploads that an earlier run did not finish.
    deleteFolder(uploadFolder_);
    log_ = std::make_unique<SyncServerDownloadLog>(clientFolder_ + "/DownloadLog.db");
    zoneDeletedOnPurpose_ = std::filesystem::exists(deletedMarkerPath_);
    queue_ = Async::DispatchRunQueue::create(name + "_client_queue");
}

SyncServerClient::~SyncServerClient() {
    closing_ = true;
    connection_->close();
    // Work that runs re-posts nothing once closing: the count reaches 0.
    do {
        queue_->sync([] {});
    } while (pendingTasks_ > 0);
    queue_.reset();
}

void SyncServerClient::post(std::function<void()> work) {
    ++pendingTasks_;
    queue_->async([this, work = std::move(work)] {
        work();
        --pendingTasks_;
    });
}

void SyncServerClient::onQueueAndWait(const std::function<void()>& work) {
    std::unique_ptr<Error> failure;
    bool cancelled = false;
    queue_->sync([&] {
        try {
            if (!log_) throw Error("Missing download log", 0);
            work();
        } catch (const CancelledSyncError& error) {
            cancelled = true;
            failure = error.clone();
        } catch (const Error& error) {
            failure = error.clone();
        }
    });
    if (cancelled) throw CancelledSyncError(failure->message());
    if (failure) throw Error(failure->message(), failure->code());
}

void SyncServerClient::setShouldRecreatePurgedZone(std::function<bool()> ask) {
    std::lock_guard lock(mutex_);
    shouldRecreatePurgedZone_ = std::move(ask);
}

void SyncServerClient::setIsPendingRemoteChange(
    std::function<bool(const std::string& recordName)> isPending) {
    std::lock_guard lock(mutex_);
    isPendingRemoteChange_ = std::move(isPending);
}

void SyncServerClient::setUploadErrorHandler(std::function<void(const CloudError&)> handler) {
    std::lock_guard lock(mutex_);
    uploadErrorHandler_ = std::move(handler);
}

void SyncServerClient::setStepHook(std::function<void(Step)> hook) {
    std::lock_guard lock(mutex_);
    stepHook_ = std::move(hook);
}

void SyncServerClient::step(Step step) {
    std::function<void(Step)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = stepHook_;
    }
    if (hook) hook(step);
}

bool SyncServerClient::isZoneDeletedOnPurpose() const {
    return zoneDeletedOnPurpose_;
}

void SyncServerClient::allowZoneRecreation() {
    std::error_code ignored;
    std::filesystem::remove(deletedMarkerPath_, ignored);
    mayRecreateZone_ = true;
    zoneDeletedOnPurpose_ = false;
}

std::unique_ptr<Error> SyncServerClient::stoppedError() const {
    return std::make_unique<Error>(
        "The sync data on " + name() + " was deleted; turn sync on again to start over", 0);
}

// The connection of the database wrapper: made when there is none, except while an outage's
// backoff holds, when the pass fails at once with the outage's cause (no wait for a server
// that is away).
std::shared_ptr<CloudDatabase> SyncServerClient::database(std::unique_ptr<Error>& failure,
                                                          const std::function<bool()>& ended) {
    if (closing_) {
        failure = cancelledError();
        return nullptr;
    }
    auto opened = connection_->connection(ended);
    if (opened.ok()) return opened.value;
    CloudError error = *opened.error;
    if (error.code != CloudErrorCode::networkFailure)
        error.description = "Can't connect to " + name() + ": " + error.description;
    if (error.code != CloudErrorCode::operationCancelled) noteFailure(error);
    failure = engineError(error, error.description);
    return nullptr;
}

void SyncServerClient::noteFailure(const CloudError& error) {
    // A cause is logged when it starts, not at every pass it lasts.
    std::lock_guard lock(mutex_);
    if (!lastFailure_ || lastFailure_->description != error.description)
        logMessage("%s", error.description.c_str());
    lastFailure_ = error;
}

void SyncServerClient::noteSuccess() {
    connection_->callSucceeded();
    std::lock_guard lock(mutex_);
    if (lastFailure_) logMessage("%s works again", name().c_str());
    lastFailure_.reset();
}

void SyncServerClient::forgetDatabaseAfter(const CloudError& error) {
    connection_->callFailed(error);
    if (error.code == CloudErrorCode::networkFailure) noteFailure(error);
}

void SyncServerClient::cancelRunningCalls() {
    connection_->cancelCalls();
}

std::unique_ptr<Error> SyncServerClient::takeCancellation(Cancellation& cancellation) {
    std::unique_ptr<Error> reason;
    {
        std::lock_guard lock(mutex_);
        cancellation.requested = false;
        reason = std::move(cancellation.reason);
    }
    // Never null: work that ends without an error counts as done.
    return reason ? std::move(reason) : cancelledError();
}

// A cancel marks its work ended before it cancels the database's calls: work that looks
// inside a CancelScope and finds nothing is ended by that cancel, before its call or during.
bool SyncServerClient::downloadEnded() const {
    return closing_ || downloadCancel_.requested;
}

bool SyncServerClient::uploadEnded() const {
    return closing_ || zoneDeletedOnPurpose_ || uploadCancel_.requested;
}

std::unique_ptr<Error> SyncServerClient::downloadEnd() {
    if (closing_) return cancelledError();
    if (downloadCancel_.requested) return takeCancellation(downloadCancel_);
    return nullptr;
}

std::unique_ptr<Error> SyncServerClient::uploadEnd() {
    if (closing_) return cancelledError();
    if (zoneDeletedOnPurpose_) return stoppedError();
    if (uploadCancel_.requested) return takeCancellation(uploadCancel_);
    return nullptr;
}

void SyncServerClient::clearCancellation(Cancellation& cancellation) {
    std::lock_guard lock(mutex_);
    cancellation.requested = false;
    cancellation.reason.reset();
}

std::unique_ptr<Error> SyncServerClient::engineError(const CloudError& error,
                                                     const std::string& message) {
    switch (error.code) {
    case CloudErrorCode::notAuthenticated:
        return std::make_unique<NotLoggedInSyncError>(message);
    case CloudErrorCode::quotaExceeded:
        return std::make_unique<ExceededRemoteStorageSyncError>(message);
    case CloudErrorCode::internalError:
        // The sync folder's own volume: that is where downloads and the logs are written.
        if ((freeSpace_ ? freeSpace_(clientFolder_)
                        : availableSpaceInVolumeWithPath(clientFolder_)) < minFreeBytes_)
            return std::make_unique<ExceededLocalStorageSyncError>(message);
        [[fallthrough]];
    default:
        return std::make_unique<Error>(message, static_cast<std::int64_t>(error.code));
    }
}

std::unique_ptr<Error> SyncServerClient::resetClientFolder() {
    try {
        log_.reset();
        deleteFolder(clientFolder_);
        createFolderIfNeeded(clientFolder_);
        log_ = std::make_unique<SyncServerDownloadLog>(clientFolder_ + "/DownloadLog.db");
    } catch (const Error& error) {
        return error.clone();
    }
    return nullptr;
}

// Download.

void SyncServerClient::downloadChanges(std::unique_ptr<VectorClock>, OnBatch onBatch, Done done) {
    settleFetchedAssets(nullptr);
    // Cleared here, not when the work starts, so that a cancel that comes in between
    // still reaches this download.
    clearCancellation(downloadCancel_);
    post([this, onBatch = std::move(onBatch), done = once(std::move(done))] {
        startDownload(onBatch, done);
    });
}

void SyncServerClient::startDownload(OnBatch onBatch, Done done) {
    onBatch_ = std::move(onBatch);
    currentBatch_.reset();
    if (closing_) return done(cancelledError());
    if (zoneDeletedOnPurpose_) return done(stoppedError());
    std::optional<ChangeToken> token;
    try {
        if (!log_) throw Error("Missing download log", 0);
        token = log_->serverChangeToken();
    } catch (const Error& error) {
        return done(Error::cloneWithPrefix(error, "Can't read cached server change token: "));
    }
    handedOutToken_ = token;
    hadSynced_ = token.has_value();
    fetch(token, std::move(done), false);
}

void SyncServerClient::fetch(std::optional<ChangeToken> token, Done done, bool refetched) {
    if (auto end = downloadEnd()) return done(std::move(end));
    step(Step::connect);
    std::unique_ptr<Error> failure;
    auto db = database(failure, [this] { return downloadEnded(); });
    if (!db) {
        // A cancel that ended the connection attempt ends the download with its reason.
        auto end = downloadEnd();
        return done(end ? std::move(end) : std::move(failure));
    }
    platform::cloud::CloudResult<platform::cloud::ChangeBatch> result;
    {
        // The fetch counts as started from here: a cancel after the look below, before the
        // fetch starts, still ends it.
        CloudDatabase::CancelScope scope(*db);
        if (auto end = downloadEnd()) return done(std::move(end));
        step(Step::call);
        result = db->fetchChanges(zone_, token, fetchResultsLimit_, maxBatchBytes_);
    }
    if (!result.ok()) return fetchFailed(*result.error, std::move(done), refetched);
    noteSuccess();
    try {
        // One transaction of the log per batch, not one per record.
        log_->inSavepoint("DownloadedBatch", [&] {
            VectorClock clocks;
            for (const auto& change : result.value.changes) {
                if (change.record) {
                    recordChanged(*change.record, clocks);
                } else {
                    recordDeleted(change.name);
                }
            }
            if (!clocks.isEmpty()) log_->mergeVectorClock(clocks, 1);
        });
    } catch (const Error& error) {
        currentBatch_.reset();
        return done(Error::cloneWithPrefix(
            error, "Unable to save downloaded data into the download log: "));
    }
    if (downloadCancel_.requested) {
        currentBatch_.reset();
        return done(takeCancellation(downloadCancel_));
    }
    try {
        endBatch(result.value.token);
    } catch (const Error& error) {
        return done(Error::cloneWithPrefix(
            error, "Error when integrating a downloaded batch of changes: "));
    }
    if (!result.value.moreComing) return done(nullptr);
    post([this, next = result.value.token, done, refetched] { fetch(next, done, refetched); });
}

void SyncServerClient::recordChanged(const Record& record, VectorClock& clocks) {
    {
        std::vector<std::string> paths;
        addAssetPaths(record, paths);
        std::lock_guard lock(mutex_);
        for (std::string& path : paths)
            unsettledAssets_.emplace(record.name, std::move(path));
    }
    if (log_->hasRecord(record.name, record.changeTag)) return;
    if (ChangeRecordConverter::isVectorClockRecord(record)) {
        std::unique_ptr<VectorClock> clock;
        try {
            clock = ChangeRecordConverter::vectorClockFromRecord(record);
        } catch (const Error& error) {
            dropMalformedRecord(record, error.message());
            log_->cacheRecord(Record{record.type, record.name, record.changeTag, {}});
            return;
        }
        if (isSyncLogEnabled())
            logMessage("[%lld] ⬇ %s: %s", ++downloadTraceCounter_, name().c_str(),
                       description(*clock).c_str());
        log_->inSavepoint("VectorClockRecord", [&] {
            log_->mergeVectorClock(*clock, 1);
            log_->cacheRecord(record);
        });
        return;
    }
    if (!ChangeRecordConverter::isChangeRecord(record)) {
        logMessage("Ignored downloaded record of unknown type '%s': %s", record.type.c_str(),
                   record.name.c_str());
        return;
    }
    if (!currentBatch_) currentBatch_ = std::make_unique<SyncServerDownloadBatch>();
    std::unique_ptr<Change> change;
    try {
        change = converter_.changeFromRecord(record);
    } catch (const Error& error) {
        dropMalformedRecord(record, error.message());
        currentBatch_->addDroppedRecord(Record{record.type, record.name, record.changeTag, {}});
        return;
    }
    if (isSyncLogEnabled())
        logMessage("[%lld] ⬇ %s: %s:%llu %s", ++downloadTraceCounter_, name().c_str(),
                   change->creatorTime().componentID().c_str(),
                   static_cast<unsigned long long>(change->creatorTime().count()),
                   record.name.c_str());
    if (!change->creatorTime().isEmpty()) merge(clocks, change->creatorTime().vectorClock());
    // Only the system fields are cached.
    currentBatch_->addRecord(Record{record.type, record.name, record.changeTag,
                                    ChangeRecordConverter::isTombstoneRecord(record)
                                        ? record.fields
                                        : decltype(record.fields){}},
                             std::move(change));
}

void SyncServerClient::dropMalformedRecord(const Record& record, const std::string& why) {
    ++droppedRecords_;
    logMessage("Dropped malformed record '%s' of type '%s' downloaded from %s: %s",
               record.name.c_str(), record.type.c_str(), name().c_str(), why.c_str());
}

void SyncServerClient::recordDeleted(const std::string& recordName) {
    if (isSyncLogEnabled())
        logMessage("[%lld] ⬇ %s: Deleted record: %s", ++downloadTraceCounter_, name().c_str(),
                   recordName.c_str());
    try {
        log_->removeRecord(recordName);
    } catch (Error& error) {
        error.setMessage("Unable to remove a cached record: " + error.message());
        throw;
    }
}

void SyncServerClient::endBatch(const ChangeToken& token) {
    if (!currentBatch_ && handedOutToken_ == token) return;
    auto batch =
        currentBatch_ ? std::move(currentBatch_) : std::make_unique<SyncServerDownloadBatch>();
    batch->setServerChangeToken(token);
    handedOutToken_ = token;
    if (isSyncLogEnabled())
        logMessage("End of download batch %p, token %s", static_cast<void*>(batch.get()),
                   token.data().base64Encoded().c_str());
    onBatch_(std::move(batch), true);
}

void SyncServerClient::fetchFailed(const CloudError& error, Done done, bool refetched) {
    currentBatch_.reset();
    if (closing_) return done(cancelledError());
    forgetDatabaseAfter(error);
    if (handleZoneError(error, done)) return;
    if (error.code == CloudErrorCode::changeTokenExpired) {
        // The zone began a new life: everything is fetched again, and what is cached with
        // the same change tag is skipped.
        try {
            log_->setServerChangeToken(std::nullopt);
        } catch (const Error& failure) {
            return done(failure.clone());
        }
        if (!refetched && !downloadCancel_.requested) {
            handedOutToken_.reset();
            return fetch(std::nullopt, std::move(done), true);
        }
    }
    if (error.code == CloudErrorCode::operationCancelled || downloadCancel_.requested)
        return done(takeCancellation(downloadCancel_));
    done(engineError(error, error.description));
}

bool SyncServerClient::handleZoneError(const CloudError& error, const Done& done) {
    if (error.code != CloudErrorCode::zoneNotFound && error.code != CloudErrorCode::userDeletedZone)
        return false;
    // A zone that was never there is simply made. One this client synced with was taken
    // away by someone: it comes back only when the user wants it back.
    const bool created = !hadSynced_ && error.code == CloudErrorCode::zoneNotFound;
    if (!created && !mayRecreateZone_.exchange(false)) {
        std::function<bool()> ask;
        {
            std::lock_guard lock(mutex_);
            ask = shouldRecreatePurgedZone_;
        }
        if (!ask || !ask()) {
            done(std::make_unique<Error>(
                "The sync data on " + name() +
                    " was deleted, and it is not re-created: " + error.description,
                static_cast<std::int64_t>(error.code)));
            return true;
        }
    }
    if (auto failure = resetClientFolder()) {
        done(std::move(failure));
        return true;
    }
    std::unique_ptr<Error> failure;
    auto db = database(failure);
    if (!db) {
        done(std::move(failure));
        return true;
    }
    platform::cloud::CloudStatus saveError;
    {
        // A close after the look below still ends the save (the destructor waits for it).
        CloudDatabase::CancelScope scope(*db);
        if (closing_) {
            done(cancelledError());
            return true;
        }
        saveError = db->saveZone(zone_);
    }
    if (saveError) {
        done(engineError(*saveError, saveError->description));
        return true;
    }
    if (created) {
        // Nothing was lost: go on with the new, empty zone.
        hadSynced_ = true;
        handedOutToken_.reset();
        fetch(std::nullopt, done, true);
        return true;
    }
    done(std::make_unique<Error>(error.description, static_cast<std::int64_t>(error.code)));
    return true;
}

void SyncServerClient::cancelDownloads(std::unique_ptr<Error> reason) {
    {
        std::lock_guard lock(mutex_);
        downloadCancel_.reason = std::move(reason);
        downloadCancel_.requested = true;
    }
    cancelRunningCalls();
}

void SyncServerClient::finishIntegration(RemoteSiteDownloadBatch& downloaded) {
    auto* batch = dynamic_cast<SyncServerDownloadBatch*>(&downloaded);
    if (!batch) throw Error("Can't finish integration of a batch of another client", 0);
    onQueueAndWait([&] {
        log_->inSavepoint("FinishIntegration", [&] {
            for (const Record& record : batch->records()) {
                if (isCancelled()) throw CancelledSyncError("Sync cancelled");
                log_->cacheRecord(record);
            }
            if (batch->serverChangeToken()) log_->setServerChangeToken(batch->serverChangeToken());
        });
        if (isSyncLogEnabled())
            logMessage("Completed integration of download batch %p", static_cast<void*>(batch));
    });
    std::set<std::string> names;
    for (const Record& record : batch->records())
        names.insert(record.name);
    settleFetchedAssets(&names);
}

std::unique_ptr<VectorClock> SyncServerClient::cachedVectorClock() {
    std::unique_ptr<VectorClock> clock;
    onQueueAndWait([&] { clock = log_->vectorClock(1); });
    return clock;
}

void SyncServerClient::mergeCachedVectorClock(const VectorClock& clock) {
    onQueueAndWait([&] { log_->mergeVectorClock(clock, 1); });
}

// Upload.

std::unique_ptr<RemoteSiteUploadBatch> SyncServerClient::newUploadBatch() {
    auto batch = std::make_unique<SyncServerUploadBatch>(
        maxUploadRecords, maxUploadBytes, maxBatchBytes_.load(), converter_,
        uploadFolder_ + "/" + platform::newUUIDString());
    if (isUploadOnly()) batch->omitVectorClockRecord();
    return batch;
}

void SyncServerClient::uploadBatch(std::unique_ptr<RemoteSiteUploadBatch> batch, Done done) {
    clearCancellation(uploadCancel_);
    std::shared_ptr<RemoteSiteUploadBatch> shared = std::move(batch);
    post([this, shared, done = once(std::move(done))] {
        auto* ours = dynamic_cast<SyncServerUploadBatch*>(shared.get());
        if (!ours)
            return done(std::make_unique<Error>("Can't upload a batch of another client", 0));
        upload(*ours, done);
        std::error_code ignored;
        std::filesystem::remove_all(ours->folder(), ignored);
    });
}

void SyncServerClient::upload(SyncServerUploadBatch& batch, Done done) {
    if (auto end = uploadEnd()) return done(std::move(end));
    if (!log_) return done(std::make_unique<Error>("Missing download log", 0));
    ModifyRequest request;
    try {
        request.saves = batch.takeRecords();
        // One read transaction for the batch.
        log_->inSavepoint("UploadSystemFields", [&] {
            for (Record& record : request.saves) {
                log_->withCachedSystemFields(record);
                if (isSyncLogEnabled())
                    logMessage("[%lld] ⬆ %s: %s", ++uploadTraceCounter_, name().c_str(),
                               record.name.c_str());
            }
        });
    } catch (const Error& error) {
        return done(Error::cloneWithPrefix(error, "Can't batch up site VC to be uploaded: "));
    }
    // Nothing to send: nothing to fail.
    if (request.saves.empty()) return done(nullptr);
    step(Step::connect);
    std::unique_ptr<Error> failure;
    auto db = database(failure, [this] { return uploadEnded(); });
    if (!db) {
        // A cancel that ended the connection attempt ends the upload with its reason.
        auto end = uploadEnd();
        return done(end ? std::move(end) : std::move(failure));
    }
    request.policy = isUploadOnly() ? SavePolicy::allKeys : SavePolicy::ifServerRecordUnchanged;
    request.atomic = true;
    platform::cloud::CloudResult<platform::cloud::ModifyResult> result;
    {
        // The save counts as started from here: a cancel after the look below, before the
        // save starts, still ends it.
        CloudDatabase::CancelScope scope(*db);
        if (auto end = uploadEnd()) return done(std::move(end));
        step(Step::call);
        result = db->modifyRecords(zone_, request);
    }
    if (!result.ok()) return uploadFailed(*result.error, result.value, std::move(done));
    noteSuccess();
    try {
        // Cached as saved: a record stripped of its data would read as a tombstone, and the
        // tombstone remover would then delete it from the server.
        log_->inSavepoint("CacheUploadedRecords", [&] {
            for (const Record& record : result.value.saved)
                log_->cacheRecord(record);
        });
    } catch (const Error& error) {
        return done(Error::cloneWithPrefix(error, "Can't cache record changes: "));
    }
    done(nullptr);
}

void SyncServerClient::uploadFailed(const CloudError& error,
                                    const platform::cloud::ModifyResult& result, Done done) {
    forgetDatabaseAfter(error);
    std::function<void(const CloudError&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = uploadErrorHandler_;
    }
    if (handler) handler(error);
    // The server's versions that came with conflicts are not kept.
    std::vector<std::string> fetched;
    for (const auto& [recordName, item] : result.itemErrors)
        if (item.serverRecord) addAssetPaths(*item.serverRecord, fetched);
    removeFetchedAssets(fetched);
    CloudError reported = error;
    std::string suffix;
    for (const auto& [recordName, item] : result.itemErrors) {
        if (item.code == CloudErrorCode::unknownItem) {
            // The cache holds a record the server lost: start over from nothing.
            logMessage("Resetting entire %s client folder because it contains a record with ID "
                       "'%s' unknown to %s",
                       name().c_str(), recordName.c_str(), name().c_str());
            if (auto failure = resetClientFolder())
                suffix += " Trying to recover from the error by resetting the client folder, but "
                          "got a new error: " +
                          failure->message();
            break;
        }
        if (item.code == CloudErrorCode::serverRecordChanged ||
            item.code == CloudErrorCode::operationCancelled ||
            item.code == CloudErrorCode::quotaExceeded) {
            reported = item;
            suffix = ", involving record ID '" + recordName + "' in zone '" + zone_ + "'";
            break;
        }
    }
    if (reported.code == CloudErrorCode::operationCancelled || uploadCancel_.requested)
        return done(takeCancellation(uploadCancel_));
    done(engineError(reported, reported.description + suffix));
}

void SyncServerClient::cancelUploads(std::unique_ptr<Error> reason) {
    {
        std::lock_guard lock(mutex_);
        uploadCancel_.reason = std::move(reason);
        uploadCancel_.requested = true;
    }
    cancelRunningCalls();
}

// Old tombstones and the user's deletion.

void SyncServerClient::deleteSomeOldestRemoteTombstonesCreatedBefore(std::int64_t time, Done done) {
    post([this, time, done = once(std::move(done))] { deleteTombstones(time, done); });
}

void SyncServerClient::deleteTombstones(std::int64_t time, Done done) {
    if (closing_) return done(cancelledError());
    if (zoneDeletedOnPurpose_) return done(nullptr);
    ModifyRequest request;
    try {
        if (!log_) throw Error("Missing download log", 0);
        log_->findTombstonesCreatedBefore(time, [&](const Record& record) {
            request.deletes.push_back({record.name, record.changeTag});
            return request.deletes.size() < maxTombstonesPerDeletion;
        });
    } catch (const Error& error) {
        return done(Error::cloneWithPrefix(error, "Error in finding tombstones: "));
    }
    if (request.deletes.empty()) return done(nullptr);
    std::unique_ptr<Error> failure;
    auto db = database(failure);
    if (!db) return done(std::move(failure));
    // Each deletion stands alone and happens only while the record is still the tombstone
    // this client saw: a record made live again under the same name stays.
    request.policy = SavePolicy::ifServerRecordUnchanged;
    request.atomic = false;
    platform::cloud::CloudResult<platform::cloud::ModifyResult> result;
    {
        // A close after the look below still ends the deletion (the destructor waits for it).
        CloudDatabase::CancelScope scope(*db);
        if (closing_) return done(cancelledError());
        result = db->modifyRecords(zone_, request);
    }
    std::unique_ptr<Error> error;
    if (result.error) {
        forgetDatabaseAfter(*result.error);
        if (result.error->code != CloudErrorCode::partialFailure) {
            error = engineError(*result.error, result.error->description);
        } else {
            for (const auto& [recordName, item] : result.value.itemErrors) {
                if (item.code == CloudErrorCode::serverRecordChanged) continue;
                error = engineError(item, item.description + ", involving record ID '" +
                                              recordName + "' in zone '" + zone_ + "'");
                break;
            }
        }
    }
    try {
        for (const std::string& deleted : result.value.deleted)
            log_->removeRecord(deleted);
    } catch (const Error& cacheError) {
        if (!error) error = cacheError.clone();
    }
    if (isSyncLogEnabled())
        logMessage("Removed %lld remote tombstones in %s, with error %s",
                   static_cast<long long>(result.value.deleted.size()), name().c_str(),
                   error ? error->message().c_str() : "(null)");
    done(std::move(error));
}

void SyncServerClient::deleteAllRemoteData(Done done) {
    // Sync stops now: what runs is cancelled, and nothing starts again until the user
    // turns sync on.
    { std::ofstream marker(deletedMarkerPath_); }
    zoneDeletedOnPurpose_ = true;
    mayRecreateZone_ = false;
    cancelRunningCalls();
    post([this, done = once(std::move(done))] {
        if (closing_) return done(cancelledError());
        std::unique_ptr<Error> failure;
        auto db = database(failure);
        if (!db) return done(std::move(failure));
        // The sync passes stopped with this delete are cancelled from the engine's thread,
        // and such a cancel may reach the database just as the delete runs, taking it with
        // them. The user's delete is not theirs to end: it is made again; only closing the
        // client ends it.
        for (int attempt = 1;; ++attempt) {
            platform::cloud::CloudStatus error;
            {
                // A close after the look below still ends the attempt (the destructor waits
                // for it); a scope per attempt, so that another one follows a cancel.
                CloudDatabase::CancelScope scope(*db);
                if (closing_) return done(cancelledError());
                error = db->deleteZone(zone_);
            }
            if (!error) return done(nullptr);
            if (error->code == CloudErrorCode::operationCancelled && !closing_ && attempt < 10)
                continue;
            forgetDatabaseAfter(*error);
            return done(engineError(*error, error->description));
        }
    });
}

} // namespace OV::Sync
