#include "sync/LocalStoreData.h"

#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "foundation/runtime/RunQueue.h"
#include "model/ContextExtras.h"
#include "model/DataIDMap.h"
#include "model/DiskCache.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Store.h"
#include "sync/RemoteChangeIntegrator.h"
#include "sync/RemoteSiteClient.h"
#include "sync/SyncEngine.h"
#include "sync/SyncErrors.h"

#include <algorithm>
#include <exception>

namespace OV::Sync {

namespace {

constexpr std::string_view newObjectPrefix = "sync-new:";

// The received files to write for `object`: only into cache items its own entries name, so
// that a change naming another clipping's file never overwrites it.
DiskCache::DataLocations diskCacheLocations(const Change::DataLocations& locations,
                                            const DiskCache& cache,
                                            platform::store::ManagedObject& object) {
    DiskCache::DataLocations own, pairs;
    cache.getDataLocations(own, object);
    for (const auto& location : locations)
        if (std::ranges::any_of(own,
                                [&](const auto& pair) { return pair.second == location.global; }))
            pairs.emplace_back(location.local, location.global);
    return pairs;
}

} // namespace

LocalStoreData::LocalStoreData(SyncEngine& engine, std::shared_ptr<platform::store::Store> store)
    : engine_(engine),
      // Confined: the engine's calls run on the calling thread (its run queue), not with a
      // hand-over to a queue of the context's own and back for every change.
      context_(platform::store::Context::create(
          std::move(store), platform::store::ConcurrencyType::confined, "SyncMOC")) {
    // Saves are handed to the sync queue, never handled on the saving thread.
    didSaveToken_ =
        context_->addDidSaveObserver([this](const platform::store::ObjectChanges& saved) {
            // Without a receiver the saved objects stay on their own queue.
            if (!contextDidSave_) return;
            engine_.runQueue().async([this, saved] { contextDidSave_(saved); });
        });
    integrationToken_ = engine_.integrationSignal().add(
        [this](RemoteSiteClient* site, Error* error) { onIntegration(site, error); });
}

LocalStoreData::~LocalStoreData() = default;

void LocalStoreData::onSyncContext(const std::function<void()>& work) {
    std::lock_guard lock(contextMutex_);
    work();
}

LocalStoreData::MO LocalStoreData::objectWithLocalDataID(const std::string& localDataID) {
    if (localDataID.empty()) return nullptr;
    if (localDataID.starts_with(newObjectPrefix)) {
        const auto found = newObjects_.find(localDataID);
        return found == newObjects_.end() || found->second.object->isDeleted()
                   ? nullptr
                   : found->second.object;
    }
    return objectWithLocalID(*context_, localDataID);
}

std::string LocalStoreData::localDataIDOfMO(const MO& object) const {
    if (!object->objectID().isTemporary()) return object->localID();
    for (const auto& [localID, entry] : newObjects_)
        if (entry.object == object) return localID;
    return {};
}

std::string LocalStoreData::noteNewObject(const std::string& globalDataID, const MO& object) {
    std::string localID = std::string(newObjectPrefix) + std::to_string(++newObjectCount_);
    newObjects_[localID] = {globalDataID, object};
    return localID;
}

std::string LocalStoreData::writeRemoteData(const std::shared_ptr<Bytes>& data,
                                            const Change::DataLocations& locations,
                                            const std::string& globalDataID,
                                            const std::string& localDataID, bool replacesLiveData) {
    if (willWriteRemoteData) willWriteRemoteData(globalDataID);
    std::string newLocalID;
    try {
        onSyncContext([&] {
            MO existing = objectWithLocalDataID(localDataID);
            // Also when the log names an object no longer there: a deletion that arrived
            // keeps the deleted object's local ID, and data coming back after it may have
            // been saved into a new object before a crash.
            const bool named = existing != nullptr;
            if (!existing && recovers_) existing = moWithGlobalDataID(globalDataID, *context_);
            // The user deleted it after the change was decided: made again, it would undo
            // the deletion everywhere once logged as this change. The deletion's own logging
            // decides; the change waits. An object this integration made and dropped again
            // (a placeholder that went with the clipping it came for) was never the user's:
            // the data makes a new one.
            if (!existing && replacesLiveData && !localDataID.empty() &&
                !localDataID.starts_with(newObjectPrefix)) {
                logSyncTrace("Remote data for %s waits: its object %s was deleted here",
                             globalDataID.c_str(), localDataID.c_str());
                return;
            }
            MO object = moFromBytes(globalDataID, data, *context_, existing);
            if (!object) return;
            if (!locations.empty()) {
                if (auto cache = diskCache(context_->store())) {
                    cache->writeDataLocations(diskCacheLocations(locations, *cache, *object),
                                              *context_);
                }
            }
            // One found by its global ID (saved before a crash) answers its own local ID:
            // the log's is the deleted object's, where later changes would find nothing.
            if (object == existing && named) {
                newLocalID = localDataID;
            } else if (object->objectID().isTemporary()) {
                newLocalID = noteNewObject(globalDataID, object);
            } else {
                newLocalID = object->localID();
            }
        });
    } catch (Error& error) {
        error.setMessage("Unable to write remote data to local data: " + error.message());
        throw;
    }
    return newLocalID;
}

bool LocalStoreData::deleteLocalData(const std::string& localDataID,
                                     const std::string& globalDataID) {
    bool deleted = false;
    onSyncContext([&] {
        MO object = objectWithLocalDataID(localDataID);
        if (!object) return;
        beforeDeletingMO(object);
        // One made in this integration stays noted: the commit takes its ID out of the log.
        context_->deleteObject(object);
        deleted = true;
    });
    return deleted;
}

bool LocalStoreData::keepsReferencedData(const std::string& localDataID,
                                         const std::string& globalDataID) {
    bool kept = false;
    onSyncContext([&] {
        if (MO object = objectWithLocalDataID(localDataID)) kept = isReferencedMO(object);
    });
    return kept;
}

bool LocalStoreData::holdsData(const std::string& localDataID, const std::string& globalDataID,
                               const Bytes& data) {
    bool holds = false;
    onSyncContext([&] {
        MO object = objectWithLocalDataID(localDataID);
        if (!object) return;
        const auto own = bytesFromMO(object);
        holds = own && own->bytes() && data.bytes() && own->length() == data.length() &&
                std::equal(own->bytes(), own->bytes() + own->length(), data.bytes());
    });
    return holds;
}

std::shared_ptr<Bytes> LocalStoreData::readLocalData(const std::string& localDataID,
                                                     const std::string& globalDataID,
                                                     Change::DataLocations& locations) {
    std::shared_ptr<Bytes> data;
    try {
        onSyncContext([&] {
            MO object = objectWithLocalDataID(localDataID);
            if (!object) return;
            data = bytesFromMO(object);
            if (auto cache = diskCache(context_->store())) {
                DiskCache::DataLocations pairs;
                cache->getDataLocations(pairs, *object);
                for (auto& [local, global] : pairs)
                    locations.push_back({std::move(local), std::move(global)});
            }
            // Keeps memory low while an upload reads many objects; what was read ahead goes
            // together when the reads are done.
            if (!readingAhead_) context_->reset();
        });
    } catch (Error& error) {
        error.setMessage("Unable to retrieve local data: " + error.message());
        throw;
    }
    return data;
}

void LocalStoreData::readAhead(const std::vector<DataIDs>& pieces) {
    try {
        onSyncContext([&] {
            readingAhead_ = true;
            std::vector<platform::store::ObjectID> ids;
            ids.reserve(pieces.size());
            for (const DataIDs& piece : pieces) {
                // Objects made by a running integration are in memory already.
                if (piece.localDataID.empty() || piece.localDataID.starts_with(newObjectPrefix))
                    continue;
                auto id = objectIDFromString(context_->store(), piece.localDataID);
                if (!id.isNull() && !id.isTemporary()) ids.push_back(std::move(id));
            }
            if (ids.empty()) return;
            auto objects = context_->prefetch(ids, keyPathsReadWithMO(), readAhead_);
            for (auto& object : objects)
                if (object) readAhead_.push_back(std::move(object));
        });
    } catch (Error& error) {
        error.setMessage("Unable to retrieve local data: " + error.message());
        throw;
    }
}

void LocalStoreData::doneReadingAhead() {
    onSyncContext([&] {
        if (!readingAhead_) return;
        readingAhead_ = false;
        readAhead_.clear();
        context_->reset();
    });
}

LocalAppData::NoData LocalStoreData::whyNoLocalData(const std::string& localDataID,
                                                    const std::string& globalDataID) {
    NoData why = NoData::notReadableNow;
    onSyncContext([&] {
        // Only a stored object whose row is found missing is gone: a new object of an
        // integration may be remote data not saved here yet, whose deletion must not travel.
        if (localDataID.empty() || localDataID.starts_with(newObjectPrefix)) return;
        const auto id = objectIDFromString(context_->store(), localDataID);
        if (id.isNull() || id.isTemporary()) return;
        // A row found missing kills its object as deleted; a read that failed leaves a fault.
        auto object = context_->objectWithID(id);
        if (!object || context_->existingObject(id)) return;
        if (object->isDeleted()) why = NoData::gone;
        context_->reset();
    });
    return why;
}

std::uint64_t LocalStoreData::localDataSize(const std::string& localDataID,
                                            const std::string& globalDataID) {
    std::uint64_t size = 0;
    onSyncContext([&] {
        if (MO object = objectWithLocalDataID(localDataID)) size = estimatedSizeOfMO(object);
    });
    return size;
}

LocalStoreData::MO LocalStoreData::objectForGlobalDataID(const std::string& globalDataID,
                                                         const std::function<MO()>& factory) {
    const std::string localID = engine_.dataIDMap().localIDFromGlobalID(globalDataID);
    if (MO object = objectWithLocalDataID(localID)) {
        // A local save that deletes it before the commit makes the part merge again.
        if (!localID.starts_with(newObjectPrefix))
            engine_.integrator().noteReferencedLocalData(localID);
        return object;
    }
    MO kept = objectWithLocalDataID(engine_.localDataIDKeptByDeletion(globalDataID));
    if (kept && !kept->isDeleted()) return kept;
    // Saved by an integration whose log commit never happened: taken, not made twice.
    if (MO stored = recovers_ ? moWithGlobalDataID(globalDataID, *context_) : nullptr) {
        engine_.logPlaceholderCreation(stored->localID(), globalDataID);
        return stored;
    }
    // The user deleted the data (with the last clipping that named it) in a save whose
    // logging is still to come, while data arriving now names it. The deletion is logged
    // now, at the save's time, and keeps what stands in for the data: the sites that hold
    // the data refuse it for their references and send the data again. A placeholder in its
    // place would leave the deletion unlogged and the data never sent again.
    const auto deletedAt =
        localID.empty() ? std::nullopt : engine_.integrator().unloggedDeletionTime(localID);
    if (deletedAt) engine_.logDataDeletion(localID, *deletedAt);
    // Deleted here, and the log kept its record: made again from it, and sent again. Every
    // site that held the data may have deleted it (each with its last clipping there) while a
    // clipping kept elsewhere names it; a placeholder then would be all any site ever had.
    if (auto record = engine_.recordOfDeletedData(globalDataID)) {
        if (MO revived = moFromBytes(globalDataID, record->data, *context_, nullptr)) {
            const std::string revivedID = revived->objectID().isTemporary()
                                              ? noteNewObject(globalDataID, revived)
                                              : revived->localID();
            engine_.integrator().logRevivalOfDeletedData(globalDataID, revivedID,
                                                         record->physicalTime);
            return revived;
        }
    }
    MO object = factory();
    if (!object) return nullptr;
    const std::string placeholderID =
        object->objectID().isTemporary() ? noteNewObject(globalDataID, object) : object->localID();
    if (deletedAt && engine_.moveLocalDataID(globalDataID, localID, placeholderID)) return object;
    engine_.logPlaceholderCreation(placeholderID, globalDataID);
    return object;
}

void LocalStoreData::onIntegration(RemoteSiteClient* site, Error* error) {
    onSyncContext([&] {
        try {
            if (!error && context_->hasChanges()) {
                if (site && site->isCancelled()) throw CancelledSyncError("");
                finishIntegrationPart();
                takeStoredTwins();
                if (auto saveError = saveOrError(*context_, "Can't save integrated changes")) {
                    throw Error("Can't save integrated changes: " + saveError->description, 0);
                }
            }
            if (!error) moveNewObjectsToStoreIDs();
        } catch (...) {
            forgetIntegrationPart();
            newObjects_.clear();
            context_->reset();
            throw;
        }
        forgetIntegrationPart();
        newObjects_.clear();
        context_->reset();
    });
}

void LocalStoreData::takeStoredTwins() {
    for (const auto& [localID, entry] : newObjects_) {
        if (entry.object->isDeleted() || !entry.object->objectID().isTemporary()) continue;
        // The merge's log entry moves over to the twin; a twin the log knows already keeps its
        // own entry, and the merge's object stays beside it.
        MO stored = storedTwinOfNewMO(entry.object, *context_, [this](const MO& twin) {
            return !engine_.dataChangeOfLocalID(twin->localID());
        });
        if (!stored) continue;
        logSyncTrace("Merged object %s gives way to the one saved here meanwhile",
                     entry.globalDataID.c_str());
        engine_.moveLocalDataID(entry.globalDataID, localID, stored->localID());
    }
}

void LocalStoreData::moveNewObjectsToStoreIDs() {
    for (const auto& [localID, entry] : newObjects_) {
        // Only where the log still names the object by the ID it was given here (a deletion
        // that keeps it too). One dropped again before the save leaves no ID behind: the
        // next integration gives its numbers out anew.
        const bool stored = !entry.object->isDeleted() && !entry.object->objectID().isTemporary();
        engine_.moveLocalDataID(entry.globalDataID, localID,
                                stored ? entry.object->localID() : std::string());
    }
}

} // namespace OV::Sync
