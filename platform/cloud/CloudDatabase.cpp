#include "platform/cloud/CloudDatabase.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/FileDescriptorWatcher.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UUID.h"
#include "platform/cloud/RecordCoding.h"
#include "platform/cloud/RecordStorage.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace platform::cloud {

namespace {

// What a call answers once cancel() or closing the client has cut it short.
CloudError cancelledError() {
    return cloudError(CloudErrorCode::operationCancelled, "The operation was cancelled");
}

// Where asset files land when the configuration names no folder: the user's cache folder,
// or /tmp when there is no home to find one in.
std::string defaultAssetFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::string(cache) + "/Tovrelle/CloudAssets";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/Tovrelle/CloudAssets";
    return "/tmp/Tovrelle-CloudAssets";
}

// The error for a zone that is not there to use, or nothing when it is live.
CloudStatus zoneStatus(const std::optional<ZoneRow>& zone, const std::string& name) {
    if (zone && zone->state == ZoneState::live) return std::nullopt;
    if (zone && zone->state == ZoneState::purged)
        return cloudError(CloudErrorCode::userDeletedZone,
                          "The user deleted the zone '" + name + "'");
    return cloudError(CloudErrorCode::zoneNotFound, "There is no zone '" + name + "'");
}

// Refuses a zone name over the length limit before any call takes the connection.
CloudStatus checkZoneName(const std::string& zone) {
    if (zone.size() <= CloudDatabase::maxPlainNameBytes) return std::nullopt;
    return cloudError(CloudErrorCode::limitExceeded, "A zone name is longer than 255 bytes");
}

// A request's rows go to the storage in groups of about this many bytes (a larger row
// alone), each group's asset files read just before it: what a save holds at once.
constexpr std::size_t writeGroupBytes = 4'000'000;

// A row's tag: with the zone's incarnation in it, a tag from a deleted and recreated zone
// of the same name never matches again.
std::string changeTag(const ZoneRow& zone, std::int64_t sequence) {
    return std::to_string(zone.incarnation) + "-" + std::to_string(sequence);
}

using ItemErrors = std::map<std::string, CloudError>;

// The sizes of the saves' encoded fields, measured before the transaction (asset files by
// their size, unread) so that the transaction never waits on them; a save that can't be
// measured or is too large gets its item error here and a size of 0.
std::vector<std::size_t> measureSaves(const std::vector<Record>& saves, ItemErrors& itemErrors) {
    std::vector<std::size_t> sizes(saves.size());
    for (std::size_t i = 0; i < saves.size(); ++i) {
        const Record& record = saves[i];
        std::size_t fieldBytes = 0;
        auto size = encodedSize(record.fields, fieldBytes);
        if (!size.ok())
            itemErrors.emplace(record.name, std::move(*size.error));
        else if (fieldBytes > CloudDatabase::maxRecordBytes)
            itemErrors.emplace(record.name,
                               cloudError(CloudErrorCode::limitExceeded,
                                          "The record '" + record.name +
                                              "' has more than 1,000,000 bytes of fields"));
        else
            sizes[i] = size.value;
    }
    return sizes;
}

// The row keys of a request's names: its saves', then its deletions', in order.
std::vector<std::string> requestKeys(const ModifyRequest& request) {
    std::vector<std::string> keys;
    for (const Record& record : request.saves)
        keys.push_back(recordKey(record.name));
    for (const RecordDeletion& deletion : request.deletes)
        keys.push_back(recordKey(deletion.name));
    return keys;
}

// In an atomic request that failed, every record without an error of its own fails for the
// others' sake.
void failAllOthers(const ModifyRequest& request, ItemErrors& itemErrors) {
    const auto other = [&](const std::string& name) {
        itemErrors.emplace(name, cloudError(CloudErrorCode::batchRequestFailed,
                                            "Another record of the request failed"));
    };
    for (const auto& record : request.saves)
        other(record.name);
    for (const auto& deletion : request.deletes)
        other(deletion.name);
}

// The rows a request writes, planned inside its transaction before any is written: each
// save and deletion is checked against the row of its name as planned so far (so a name
// that comes twice sees its earlier version) and against the quota, and each planned row
// takes the zone's next sequence number. Fields (asset files and all) are read only as
// their rows are written, a group at a time, so a request never holds all its files' bytes.
class ModifyPlan {
public:
    ModifyPlan(const ModifyRequest& request, const std::vector<std::string>& keys,
               const ZoneRow& zone, const StorageUsage& usage,
               const std::map<std::string, StoredRecord>& stored, ItemErrors& itemErrors,
               const std::string& assetFolder)
        : request_(request), keys_(keys), zone_(zone), quota_(usage.quota), stored_(stored),
          itemErrors_(itemErrors), assetFolder_(assetFolder), planned_(stored),
          sequence_(zone.lastSequence), used_(usage.used) {}

    // First step: each save that has no error yet, checked against its change tag (under
    // ifServerRecordUnchanged) and planned; `sizes` are measureSaves()'s.
    void planSaves(const std::vector<std::size_t>& sizes) {
        for (std::size_t i = 0; i < request_.saves.size(); ++i) {
            const Record& record = request_.saves[i];
            if (itemErrors_.count(record.name)) continue;
            const std::string& key = keys_[i];
            const StoredRecord* live = liveRow(key);
            if (request_.policy == SavePolicy::ifServerRecordUnchanged) {
                if (record.changeTag.empty() && live) {
                    conflict(*live, record.name);
                    continue;
                }
                if (!record.changeTag.empty() && !live) {
                    itemErrors_.emplace(
                        record.name, cloudError(CloudErrorCode::unknownItem,
                                                "The server has no record '" + record.name + "'"));
                    continue;
                }
                if (!record.changeTag.empty() && live->changeTag != record.changeTag) {
                    conflict(*live, record.name);
                    continue;
                }
            }
            auto tag =
                write(StoredRecord{key, record.name, record.type, 0, {}, false, {}, sizes[i]});
            if (!tag) continue;
            saveOf_[key] = i;
            Record savedRecord = record;
            savedRecord.changeTag = std::move(*tag);
            saved.push_back(std::move(savedRecord));
        }
    }

    // Second step, after the saves: a deletion of a name saved earlier in the request deletes
    // that planned row; a name with no live row counts as deleted without a write.
    void planDeletes() {
        for (std::size_t i = 0; i < request_.deletes.size(); ++i) {
            const RecordDeletion& deletion = request_.deletes[i];
            if (itemErrors_.count(deletion.name)) continue;
            const std::string& key = keys_[request_.saves.size() + i];
            const StoredRecord* live = liveRow(key);
            if (live && !deletion.ifChangeTag.empty() && live->changeTag != deletion.ifChangeTag) {
                conflict(*live, deletion.name);
                continue;
            }
            if (live && write(StoredRecord{key, deletion.name, live->type, 0, {}, true, {}}))
                saveOf_.erase(key);
            deleted.push_back(deletion.name);
        }
    }

    // Whether any row was planned: only then are rows written and the zone's sequence and
    // listeners told.
    bool writesRows() const { return sequence_ != zone_.lastSequence; }
    std::int64_t lastSequence() const { return sequence_; }

    // Writes the planned rows in groups of about writeGroupBytes, each save's fields read
    // just before its group; `storageFailure` turns a storage error into the call's.
    CloudStatus writeRows(RecordStorage& storage, const std::string& writerID,
                          const std::function<CloudError(CloudError)>& storageFailure) {
        std::vector<StoredRecord> inserts;
        std::vector<StoredRecord> updates;
        std::size_t groupBytes = 0;
        const auto putGroup = [&]() -> CloudStatus {
            auto error = storage.putRecords(zone_.id, inserts, updates, writerID);
            inserts.clear();
            updates.clear();
            groupBytes = 0;
            return error;
        };
        for (auto& [key, row] : planned_) {
            if (row.sequence <= zone_.lastSequence) continue; // not written here
            if (auto save = saveOf_.find(key); save != saveOf_.end()) {
                const Record& record = request_.saves[save->second];
                std::size_t fieldBytes = 0;
                auto blob = encodeFields(record.fields, fieldBytes, row.unreadFieldsSize);
                // A file that changed since it was measured would not be what the quota
                // and the planned size counted: the request fails and writes nothing.
                if (!blob.ok()) return std::move(*blob.error);
                if (blob.value.size() != row.unreadFieldsSize)
                    return cloudError(CloudErrorCode::assetFileNotFound,
                                      "An asset file of the record '" + record.name +
                                          "' changed while it was saved");
                row.fields = std::move(blob.value);
                row.unreadFieldsSize = 0;
            }
            groupBytes += static_cast<std::size_t>(storedSize(row));
            (stored_.count(key) ? updates : inserts).push_back(std::move(row));
            if (groupBytes >= writeGroupBytes)
                if (auto error = putGroup()) return storageFailure(*error);
        }
        if (!inserts.empty() || !updates.empty())
            if (auto error = putGroup()) return storageFailure(*error);
        return std::nullopt;
    }

    std::vector<Record> saved;
    std::vector<std::string> deleted;

private:
    // The row of the key as planned so far, unless it is missing or deleted.
    const StoredRecord* liveRow(const std::string& key) const {
        auto it = planned_.find(key);
        return it != planned_.end() && !it->second.deleted ? &it->second : nullptr;
    }

    // The server's version as a conflict reports it.
    void conflict(const StoredRecord& server, const std::string& name) {
        CloudError error = cloudError(CloudErrorCode::serverRecordChanged,
                                      "The record '" + name + "' changed on the server");
        auto fields = decodeFields(server.fields, assetFolder_);
        error.serverRecord =
            Record{server.type, server.name, server.changeTag, std::move(fields.value)};
        itemErrors_.emplace(name, std::move(error));
    }

    // Plans the write of a row, unless it would exceed the quota; the row's new change tag,
    // or nothing.
    std::optional<std::string> write(StoredRecord row) {
        const StoredRecord* live = liveRow(row.key);
        row.changeTag = changeTag(zone_, sequence_ + 1);
        const std::int64_t growth = storedSize(row) - (live ? storedSize(*live) : 0);
        if (growth > 0 && quota_ && used_ + growth > *quota_) {
            itemErrors_.emplace(row.name, cloudError(CloudErrorCode::quotaExceeded,
                                                     "The storage quota is used up"));
            return std::nullopt;
        }
        used_ += growth;
        row.sequence = ++sequence_;
        std::string tag = row.changeTag;
        planned_[row.key] = std::move(row);
        return tag;
    }

    const ModifyRequest& request_;
    const std::vector<std::string>& keys_;
    const ZoneRow& zone_;
    const std::optional<std::int64_t> quota_;
    const std::map<std::string, StoredRecord>& stored_; // the rows before the request
    ItemErrors& itemErrors_;
    const std::string& assetFolder_;
    std::map<std::string, StoredRecord> planned_;
    // By key: the save whose fields its planned row is to be written with.
    std::map<std::string, std::size_t> saveOf_;
    std::int64_t sequence_;
    std::int64_t used_;
};

// The innermost CancelScope of this thread, of any client; each links to the one it is in.
thread_local const CloudDatabase::CancelScope* innermostCancelScope = nullptr;

} // namespace

CloudDatabase::CancelScope::CancelScope(const CloudDatabase& database)
    : database_(database), generation_(database.callGeneration()), outer_(innermostCancelScope) {
    innermostCancelScope = this;
}

CloudDatabase::CancelScope::~CancelScope() {
    innermostCancelScope = outer_;
}

std::uint64_t CloudDatabase::callGeneration() const {
    // An outer scope of this client began no later than an inner one, which took its
    // generation: the innermost of this client holds the outermost's.
    for (const CancelScope* scope = innermostCancelScope; scope; scope = scope->outer_)
        if (&scope->database_ == this) return scope->generation_;
    return cancelGeneration_.load();
}

// One call of the client: it holds the client's connection for its duration, counts as
// running (so the destructor can wait for it), and notes the cancel generation it started
// under (its CancelScope's, if any), so that a cancel() that comes while it waits for the
// connection cancels it too.
class CloudDatabase::Call {
public:
    explicit Call(CloudDatabase& database) : database_(database) {
        {
            std::lock_guard lock(database_.callsMutex_);
            ++database_.runningCalls_;
        }
        generation_ = database_.callGeneration();
        lock_ = std::unique_lock(database_.mutex_);
        database_.activeGeneration_.store(generation_);
    }
    ~Call() {
        if (inTransaction_) database_.storage_->rollback();
        lock_.unlock();
        std::lock_guard lock(database_.callsMutex_);
        if (--database_.runningCalls_ == 0) database_.callsDone_.notify_all();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool cancelled() const {
        return database_.closing_.load() || database_.cancelGeneration_.load() != generation_;
    }

    // Starts a transaction that is rolled back unless commit() is called.
    CloudStatus begin(bool write) {
        if (cancelled()) return cancelledError();
        if (auto error = database_.storage_->begin(write)) return failure(*error);
        inTransaction_ = true;
        return std::nullopt;
    }
    CloudStatus commit() {
        if (cancelled()) return cancelledError();
        inTransaction_ = false;
        if (auto error = database_.storage_->commit()) {
            database_.storage_->rollback();
            return failure(*error);
        }
        return std::nullopt;
    }
    // A storage failure as the call reports it: a statement interrupted by cancel() (or
    // failing because of it) is a cancellation.
    CloudError failure(CloudError error) const {
        return cancelled() ? cancelledError() : std::move(error);
    }

private:
    CloudDatabase& database_;
    std::uint64_t generation_ = 0;
    std::unique_lock<std::mutex> lock_;
    bool inTransaction_ = false;
};

// Turns the push channel's wake-ups into pushes on the loop: on each, it compares every
// subscribed zone's last sequence number with the one it saw before and asks whether
// anybody but this client made the changes in between.
//
// The channel is opened and asked on a serial queue of the watch's own, so the loop never
// waits for the server; the loop only watches the channel's descriptor (the watcher is
// made again after each look, so that the queue alone touches the connection) and runs the
// timers and the handler. A channel that can't be opened, or whose connection is lost, is
// opened again after pushReconnectDelay seconds on the loop's clock, doubling up to
// maxPushReconnectDelay while it keeps failing; the first look after (re)connecting pushes
// what changed meanwhile. Before the first look nothing was seen: any change by another
// client then counts.
class PushWatch {
public:
    using Open = std::function<CloudResult<std::unique_ptr<PushChannel>>()>;

    PushWatch(RunLoop& loop, Open open, std::function<void(const Push&)> handler,
              std::string writer)
        : loop_(loop), open_(std::move(open)), handler_(std::move(handler)),
          writer_(std::move(writer)), queue_(DispatchQueue::serial("CloudDatabase_push_queue")) {}

    ~PushWatch() {
        stopping_.store(true);
        {
            std::lock_guard lock(channelMutex_);
            if (channel_) channel_->interrupt();
        }
        // Waits for the look under way, which the interrupt ends at once; only then is the
        // token it copies for the main loop let go (the loop's work then finds it gone).
        queue_.reset();
        alive_.reset();
        watcher_.reset();
    }

    void start() {
        queue_->async([this] { connect(); });
    }

private:
    // On the queue.
    void connect() {
        if (stopping_) return;
        auto opened = open_();
        if (!opened.ok()) return reconnectLater();
        {
            std::lock_guard lock(channelMutex_);
            channel_ = std::move(opened.value);
        }
        if (stopping_) channel_->interrupt();
        delay_ = CloudDatabase::pushReconnectDelay;
        look();
    }

    // On the queue: reads the wake-ups and the zones, then watches the descriptor again.
    void look() {
        if (stopping_ || !channel_) return;
        channel_->drain();
        do {
            if (channel_->isBroken()) return dropChannel();
            checkZones();
        } while (channel_->drain());
        if (channel_->isBroken()) return dropChannel();
        const int descriptor = channel_->descriptor();
        loop_.post([this, alive = std::weak_ptr<int>(alive_), descriptor] {
            if (!alive.lock()) return;
            watcher_ = std::make_unique<FileDescriptorWatcher>(loop_, descriptor, [this] {
                // Destroyed inside its own callback: the queue alone reads the channel.
                watcher_.reset();
                queue_->async([this] { look(); });
            });
        });
    }

    // On the queue.
    void dropChannel() {
        std::unique_ptr<PushChannel> lost;
        {
            std::lock_guard lock(channelMutex_);
            lost = std::move(channel_);
        }
        reconnectLater();
    }

    // On the queue.
    void reconnectLater() {
        if (stopping_) return;
        const double delay = delay_;
        delay_ = std::min(delay_ * 2, CloudDatabase::maxPushReconnectDelay);
        loop_.postAfter(delay, [this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) queue_->async([this] { connect(); });
        });
    }

    // On the queue.
    void checkZones() {
        auto zones = channel_->subscribedZones();
        if (!zones.ok()) return;
        for (const auto& zone : zones.value) {
            auto& [zoneID, sequence] = seen_[zone.subscription.id];
            if (zoneID != zone.zoneID) sequence = 0;
            zoneID = zone.zoneID;
            if (zone.lastSequence <= sequence) continue;
            // Up to the number just read and no further: a change committed since is seen
            // by the next look, which would push it a second time had this one counted it.
            auto changed =
                channel_->changedByOthers(zone.zoneID, sequence, zone.lastSequence, writer_);
            if (!changed.ok()) continue;
            sequence = zone.lastSequence;
            if (!changed.value) continue;
            // Posted rather than called, so that a handler may stop the pushes.
            loop_.post([alive = std::weak_ptr<int>(alive_), handler = handler_,
                        push = Push{zone.subscription.id, zone.subscription.zone}] {
                if (alive.lock()) handler(push);
            });
        }
    }

    RunLoop& loop_;
    const Open open_;
    std::function<void(const Push&)> handler_;
    const std::string writer_;
    std::atomic<bool> stopping_{false};
    // Used on the queue; the pointer is guarded so that the destructor can interrupt it.
    std::mutex channelMutex_;
    std::unique_ptr<PushChannel> channel_;
    double delay_ = CloudDatabase::pushReconnectDelay;
    // By subscription: the zone and the sequence number last seen.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> seen_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // On the loop.
    std::unique_ptr<FileDescriptorWatcher> watcher_;
    // Last: drained first.
    std::shared_ptr<DispatchQueue> queue_;
};

OpenCancellation::OpenCancellation() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OpenCancellation::~OpenCancellation() {
    if (descriptor_ >= 0) close(descriptor_);
}

void OpenCancellation::cancel() {
    cancelled_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(descriptor_, &one, sizeof one);
}

CloudResult<std::unique_ptr<CloudDatabase>>
CloudDatabase::open(const Configuration& configuration, const OpenCancellation* cancellation) {
    if (cancellation && cancellation->isCancelled()) return {nullptr, cancelledError()};
    CloudResult<std::unique_ptr<RecordStorage>> storage;
    switch (configuration.backend) {
    case Configuration::Backend::none:
        return {nullptr, cloudError(CloudErrorCode::notAuthenticated,
                                    "No record-zone database is configured")};
    case Configuration::Backend::embedded:
        storage = openEmbeddedStorage(configuration.databasePath, cancellation);
        break;
    case Configuration::Backend::postgres:
        storage = openPostgresStorage(configuration.server, cancellation);
        break;
    }
    if (!storage.ok()) return {nullptr, std::move(storage.error)};
    Configuration settled = configuration;
    if (settled.assetFolder.empty()) settled.assetFolder = defaultAssetFolder();
    return {std::unique_ptr<CloudDatabase>(
                new CloudDatabase(std::move(storage.value), std::move(settled))),
            std::nullopt};
}

CloudDatabase::CloudDatabase(std::unique_ptr<RecordStorage> storage, Configuration configuration)
    : configuration_(std::move(configuration)), writerID_(newUUIDString()),
      storage_(std::move(storage)) {
    storage_->setStopCheck(
        [this] { return closing_.load() || cancelGeneration_.load() != activeGeneration_.load(); });
}

CloudDatabase::~CloudDatabase() {
    stopPushes();
    closing_.store(true);
    // A statement that starts just after an interrupt is not interrupted by it, so the
    // interrupt is repeated until the running calls have returned.
    std::unique_lock lock(callsMutex_);
    while (runningCalls_ > 0) {
        storage_->interrupt();
        callsDone_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void CloudDatabase::cancel() {
    ++cancelGeneration_;
    storage_->interrupt();
}

CloudStatus CloudDatabase::saveZone(const std::string& name) {
    if (auto error = checkZoneName(name)) return error;
    Call call(*this);
    if (auto error = call.begin(true)) return error;
    auto zone = storage_->zone(name, true);
    if (!zone.ok()) return call.failure(*zone.error);
    if (!zone.value) {
        if (auto inserted = storage_->insertZone(name); !inserted.ok())
            return call.failure(*inserted.error);
    } else if (zone.value->state != ZoneState::live) {
        ZoneRow revived = *zone.value;
        revived.state = ZoneState::live;
        ++revived.incarnation;
        if (auto error = storage_->updateZone(revived)) return call.failure(*error);
    }
    return call.commit();
}

CloudStatus CloudDatabase::fetchZone(const std::string& name) {
    if (auto error = checkZoneName(name)) return error;
    Call call(*this);
    if (auto error = call.begin(false)) return error;
    auto zone = storage_->zone(name, false);
    if (!zone.ok()) return call.failure(*zone.error);
    return zoneStatus(zone.value, name);
}

CloudStatus CloudDatabase::deleteZone(const std::string& zone) {
    return changeZone(zone, static_cast<int>(ZoneState::deleted));
}

CloudStatus CloudDatabase::purgeZone(const std::string& zone) {
    return changeZone(zone, static_cast<int>(ZoneState::purged));
}

CloudStatus CloudDatabase::changeZone(const std::string& name, int newState) {
    if (auto error = checkZoneName(name)) return error;
    Call call(*this);
    if (auto error = call.begin(true)) return error;
    auto zone = storage_->zone(name, true);
    if (!zone.ok()) return call.failure(*zone.error);
    if (!zone.value) return std::nullopt;
    if (auto error = storage_->deleteRecords(zone.value->id)) return call.failure(*error);
    ZoneRow changed = *zone.value;
    changed.state = static_cast<ZoneState>(newState);
    if (auto error = storage_->updateZone(changed)) return call.failure(*error);
    return call.commit();
}

CloudResult<ModifyResult> CloudDatabase::modifyRecords(const std::string& zoneName,
                                                       const ModifyRequest& request) {
    CloudResult<ModifyResult> result;
    const auto fail = [&](CloudError error) {
        result.value = {};
        result.error = std::move(error);
        return result;
    };
    if (auto error = checkZoneName(zoneName)) return fail(*error);
    if (request.saves.size() + request.deletes.size() > maxRecordsPerRequest)
        return fail(
            cloudError(CloudErrorCode::limitExceeded, "A request holds more than 400 records"));

    auto& itemErrors = result.value.itemErrors;
    const std::vector<std::size_t> sizes = measureSaves(request.saves, itemErrors);

    Call call(*this);
    if (auto error = call.begin(true)) return fail(*error);
    auto zone = storage_->zone(zoneName, true);
    if (!zone.ok()) return fail(call.failure(*zone.error));
    if (auto error = zoneStatus(zone.value, zoneName)) return fail(*error);
    auto usage = storage_->usage();
    if (!usage.ok()) return fail(call.failure(*usage.error));
    const std::vector<std::string> keys = requestKeys(request);
    auto stored = storage_->records(zone.value->id, keys);
    if (!stored.ok()) return fail(call.failure(*stored.error));

    ModifyPlan plan(request, keys, *zone.value, usage.value, stored.value, itemErrors,
                    configuration_.assetFolder);
    plan.planSaves(sizes);
    plan.planDeletes();
    if (call.cancelled()) return fail(cancelledError());

    if (!itemErrors.empty() && request.atomic) {
        failAllOthers(request, itemErrors);
        result.error = cloudError(CloudErrorCode::partialFailure, "Some records failed");
        return result; // The Call rolls the transaction back.
    }
    if (plan.writesRows()) {
        const auto storageFailure = [&call](CloudError error) {
            return call.failure(std::move(error));
        };
        if (auto error = plan.writeRows(*storage_, writerID_, storageFailure))
            return fail(std::move(*error));
        ZoneRow changed = *zone.value;
        changed.lastSequence = plan.lastSequence();
        if (auto error = storage_->updateZone(changed)) return fail(call.failure(*error));
        if (auto error = storage_->announce(changed.id)) return fail(call.failure(*error));
    }
    if (auto error = call.commit()) return fail(*error);
    if (plan.writesRows()) storage_->notifyCommitted();
    result.value.saved = std::move(plan.saved);
    result.value.deleted = std::move(plan.deleted);
    if (!itemErrors.empty())
        result.error = cloudError(CloudErrorCode::partialFailure, "Some records failed");
    return result;
}

CloudResult<Record> CloudDatabase::fetchRecord(const std::string& zoneName,
                                               const std::string& name) {
    CloudResult<Record> result;
    if (auto error = checkZoneName(zoneName)) return {{}, error};
    Call call(*this);
    if (auto error = call.begin(false)) return {{}, error};
    auto zone = storage_->zone(zoneName, false);
    if (!zone.ok()) return {{}, call.failure(*zone.error)};
    if (auto error = zoneStatus(zone.value, zoneName)) return {{}, error};
    const std::string key = recordKey(name);
    auto rows = storage_->records(zone.value->id, {key});
    if (!rows.ok()) return {{}, call.failure(*rows.error)};
    auto row = rows.value.find(key);
    if (row == rows.value.end() || row->second.deleted)
        return {{}, cloudError(CloudErrorCode::unknownItem, "There is no record '" + name + "'")};
    auto fields = decodeFields(row->second.fields, configuration_.assetFolder);
    if (!fields.ok()) return {{}, fields.error};
    return {
        Record{row->second.type, row->second.name, row->second.changeTag, std::move(fields.value)},
        std::nullopt};
}

CloudResult<ChangeBatch> CloudDatabase::fetchChanges(const std::string& zoneName,
                                                     const std::optional<ChangeToken>& token,
                                                     std::uint32_t resultsLimit,
                                                     std::uint64_t maxBytes) {
    CloudResult<ChangeBatch> result;
    const auto fail = [&](CloudError error) {
        result.value = {};
        result.error = std::move(error);
        return result;
    };
    if (auto error = checkZoneName(zoneName)) return fail(*error);
    const std::size_t limit = resultsLimit == 0 ? defaultResultsLimit : resultsLimit;
    Call call(*this);
    // One snapshot: the rows and the zone's last sequence number agree.
    if (auto error = call.begin(false)) return fail(*error);
    auto zone = storage_->zone(zoneName, false);
    if (!zone.ok()) return fail(call.failure(*zone.error));
    if (auto error = zoneStatus(zone.value, zoneName)) return fail(*error);
    std::int64_t after = 0;
    if (token) {
        if (token->zoneID() != zone.value->id || token->incarnation() != zone.value->incarnation ||
            token->sequence() > zone.value->lastSequence || token->sequence() < 0)
            return fail(cloudError(CloudErrorCode::changeTokenExpired,
                                   "The change token of zone '" + zoneName + "' has expired"));
        after = token->sequence();
    }
    // Each row is decoded (its files written) as it is read, so the batch's bytes are never
    // held at once; a failure on the way removes the files written for the batch.
    auto& batch = result.value;
    std::vector<std::string> written;
    std::int64_t lastSequence = after;
    auto more = storage_->changesAfter(
        zone.value->id, after, limit, maxBytes, [&](StoredRecord&& row) -> CloudStatus {
            lastSequence = row.sequence;
            RecordChange change{std::move(row.name), std::nullopt};
            if (!row.deleted) {
                auto fields = decodeFields(row.fields, configuration_.assetFolder);
                row.fields = Data();
                if (!fields.ok()) return fields.error;
                for (auto& path : assetPaths(fields.value))
                    written.push_back(std::move(path));
                change.record = Record{std::move(row.type), change.name, std::move(row.changeTag),
                                       std::move(fields.value)};
            }
            batch.changes.push_back(std::move(change));
            return std::nullopt;
        });
    if (!more.ok()) {
        for (const auto& path : written)
            unlink(path.c_str());
        return fail(call.failure(*more.error));
    }
    batch.moreComing = more.value;
    // The last row's sequence number covers everything up to it, since sequence numbers are
    // taken in commit order; without more to come, the zone's own covers the rest too.
    const std::int64_t covered = batch.moreComing ? lastSequence : zone.value->lastSequence;
    batch.token = ChangeToken(zone.value->id, zone.value->incarnation, covered);
    return result;
}

CloudStatus CloudDatabase::saveSubscription(const Subscription& subscription) {
    Call call(*this);
    if (auto error = call.begin(true)) return error;
    if (auto error = storage_->putSubscription(subscription)) return call.failure(*error);
    return call.commit();
}

CloudStatus CloudDatabase::deleteSubscription(const std::string& id) {
    Call call(*this);
    if (auto error = call.begin(true)) return error;
    if (auto error = storage_->removeSubscription(id)) return call.failure(*error);
    return call.commit();
}

CloudResult<std::vector<Subscription>> CloudDatabase::fetchSubscriptions() {
    Call call(*this);
    if (auto error = call.begin(false)) return {{}, error};
    auto subscriptions = storage_->subscriptions();
    if (!subscriptions.ok()) return {{}, call.failure(*subscriptions.error)};
    return subscriptions;
}

CloudStatus CloudDatabase::startPushes(RunLoop& loop, std::function<void(const Push&)> handler) {
    stopPushes();
    // The storage's push channel needs nothing of the client's connection: no Call.
    auto open = [this]() -> CloudResult<std::unique_ptr<PushChannel>> {
        return storage_->openPushChannel();
    };
    pushes_ = std::make_unique<PushWatch>(loop, open, std::move(handler), writerID_);
    pushes_->start();
    return std::nullopt;
}

void CloudDatabase::stopPushes() {
    pushes_.reset();
}

} // namespace platform::cloud
