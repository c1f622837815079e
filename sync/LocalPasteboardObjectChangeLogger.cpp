#include "sync/LocalPasteboardObjectChangeLogger.h"

#include "foundation/Log.h"
#include "model/ContextExtras.h"
#include "model/DataIDMap.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardObjectGlobalID.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/Store.h"
#include "sync/GlobalDataID.h"
#include "sync/SyncEngine.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

using platform::store::Context;
using platform::store::ManagedObject;
using platform::store::ObjectChanges;

namespace OV::Sync {

namespace {

using MO = std::shared_ptr<ManagedObject>;

bool isEntity(const ManagedObject& object, const char* entityName) {
    return object.entity().name() == entityName;
}

// Clippings, lists and applications are what the log knows; wrappers and items belong to
// their clipping.
bool isPasteboardObject(const ManagedObject& object) {
    return isEntity(object, PasteboardContents::entityName) ||
           isEntity(object, PasteboardContentsList::entityName) ||
           isEntity(object, PasteboardContentsApp::entityName);
}

bool objectHasSyncRelevantChanges(ManagedObject& object) {
    const auto keys = object.changedKeys();
    if (keys.empty()) return false;
    if (isEntity(object, PasteboardContents::entityName))
        return !(keys.size() == 1 && keys.front() == "rowHeight");
    if (isEntity(object, PasteboardContentsApp::entityName))
        return !(keys.size() == 1 && keys.front() == "entries");
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object))
        return list->hasSyncRelevantChanges();
    return true;
}

// The clipping whose wrapper this is; null when none holds it.
std::shared_ptr<PasteboardContents> clippingOfWrapper(ManagedObject& wrapper) {
    Context* context = wrapper.context();
    if (!context) return nullptr;
    using platform::store::key;
    auto request = platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                       .where(key("itemsWrapper") == wrapper.objectID())
                       .limit(1);
    auto found = context->fetch<PasteboardContents>(request);
    return found.empty() ? nullptr : found.front();
}

std::string localIDsText(const ObjectSet& objects) {
    std::string text;
    for (const auto& object : objects)
        text += object->entity().name() + " " + object->localID() + "\n";
    return text;
}

} // namespace

LocalPasteboardObjectChangeLoggerImpl::LocalPasteboardObjectChangeLoggerImpl(
    std::shared_ptr<Context> localMOC, SyncEngine* engine)
    : LocalAppleChangeLogger(engine), localMOC_(std::move(localMOC)) {
    willSaveToken_ =
        localMOC_->addWillSaveObserver([this](Context& context) { willSaveToLocalMOC(context); });
    didSaveToken_ = localMOC_->addDidSaveObserver(
        [this](const ObjectChanges& changes) { didSaveToLocalMOC(changes); });
}

LocalPasteboardObjectChangeLoggerImpl::~LocalPasteboardObjectChangeLoggerImpl() = default;

void LocalPasteboardObjectChangeLoggerImpl::ignoreObjectInNextSave(const MO& object) {
    objectsToIgnoreInNextSave_.insert(object);
}

void LocalPasteboardObjectChangeLoggerImpl::willSaveToLocalMOC(Context& context) {
    if (!context.hasChanges()) return;
    irrelevantUpdates_.clear();
    updatedMetadataContents_.clear();
    for (const auto& object : context.updatedObjects()) {
        if (!objectHasSyncRelevantChanges(*object)) {
            irrelevantUpdates_.insert(object);
        } else if (isEntity(*object, PasteboardContents::entityName)) {
            updatedMetadataContents_.insert(object);
        }
    }
}

void LocalPasteboardObjectChangeLoggerImpl::didSaveToLocalMOC(const ObjectChanges& changes) {
    ObjectSet inserted, updated, deleted;
    const bool any =
        changesInNotification(changes, &inserted, &updated, &deleted, objectsToIgnoreInNextSave_);
    objectsToIgnoreInNextSave_.clear();
    ObjectSet irrelevant = std::exchange(irrelevantUpdates_, {});
    ObjectSet metadata = std::exchange(updatedMetadataContents_, {});
    if (!any) return;

    for (const auto& object : irrelevant)
        updated.erase(object);
    // Only what this save wrote: an ignored clipping stays out.
    std::erase_if(metadata, [&](const MO& object) { return !updated.contains(object); });
    logLocalMetadataUpdates(metadata);
    for (const auto& object : metadata)
        updated.erase(object);
    const std::size_t logged = logLocallyInserted(inserted, updated, deleted);

    DidLog* didLog = didLogLocalChanges();
    if (didLog && *didLog && (logged > 0 || !metadata.empty())) {
        tasker()->run([this] { notifyDidLog(); }, "Failed to report logged local changes");
    }
}

void LocalPasteboardObjectChangeLoggerImpl::logLocalMetadataUpdates(const ObjectSet& clippings) {
    SyncEngine* engine = syncEngine();
    for (const auto& clipping : clippings) {
        const std::string localID = clipping->localID();
        const void* address = clipping.get();
        runLogChanges(
            [engine, localID, address] {
                const std::string globalID = engine->dataIDMap().globalIDFromLocalID(localID);
                if (globalID.empty()) return;
                engine->logDataModification(localID, 0);
                if (isSyncLogEnabled())
                    logMessage("Local metadata update: %p %s", address, globalID.c_str());
            },
            "Failed to log metadata update");
    }
}

// Inserted objects first, then updated ones, then deletions. Answers how many objects were
// logged; what could not be placed is traced.
std::size_t LocalPasteboardObjectChangeLoggerImpl::logLocallyInserted(ObjectSet& inserted,
                                                                      ObjectSet& updated,
                                                                      ObjectSet& deleted) {
    std::size_t logged = 0;
    while (logLocalWrite(inserted))
        ++logged;
    while (logLocalWrite(updated))
        ++logged;
    while (logLocalDeletion(deleted))
        ++logged;
    if (isSyncLogEnabled()) {
        if (!inserted.empty())
            logMessage("Didn't log unknown insertions:\n%s\n", localIDsText(inserted).c_str());
        if (!updated.empty())
            logMessage("Didn't log unknown updates:\n%s\n", localIDsText(updated).c_str());
        if (!deleted.empty())
            logMessage("Didn't log unknown deletions:\n%s\n", localIDsText(deleted).c_str());
    }
    return logged;
}

// Logs one object of the set as written: a clipping, list or application, else the
// clipping of a wrapper or item of the set. The object, and for a clipping its wrapper and
// items, leave the set. False when the set holds nothing that leads to a logged object.
bool LocalPasteboardObjectChangeLoggerImpl::logLocalWrite(ObjectSet& objects) {
    MO object;
    for (const auto& candidate : objects)
        if (isPasteboardObject(*candidate)) {
            object = candidate;
            break;
        }
    // A wrapper or item that leads to no clipping is left for the trace.
    for (auto candidate = objects.begin(); !object && candidate != objects.end(); ++candidate) {
        if (isEntity(**candidate, PasteboardContentsItemsWrapper::entityName)) {
            object = clippingOfWrapper(**candidate);
        } else if (isEntity(**candidate, PasteboardContentsItem::entityName)) {
            if (auto wrapper = (*candidate)->object("wrapper"))
                object = clippingOfWrapper(*wrapper);
        }
    }
    if (!object) return false;

    std::string computedGlobalID;
    if (gidsForNewObjects_) {
        const auto found = gidsForNewObjects_->find(object);
        if (found != gidsForNewObjects_->end()) computedGlobalID = found->second;
    }
    if (computedGlobalID.empty()) computedGlobalID = deriveGlobalIDFromPasteboardObject(*object);

    SyncEngine* engine = syncEngine();
    const std::string localID = object->localID();
    const std::string className = object->entity().name();
    const void* address = object.get();
    runLogChanges(
        [engine, localID, computedGlobalID, className, address] {
            std::string globalID = engine->dataIDMap().globalIDFromLocalID(localID);
            if (globalID.empty()) globalID = computedGlobalID;
            engine->logDataWrite(localID, globalID, 0);
            if (isSyncLogEnabled())
                logMessage("Local write: %s %p %s", className.c_str(), address, globalID.c_str());
        },
        "Failed to log local data write");

    if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
        clipping->removeWrapperAndItemsFromSet(objects);
    objects.erase(object);
    return true;
}

// Logs the deletion of one clipping, list or application of the set. A deleted clipping
// takes every wrapper and item of the set with it: once gone it no longer tells which were
// its own.
bool LocalPasteboardObjectChangeLoggerImpl::logLocalDeletion(ObjectSet& objects) {
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [](const MO& object) { return isPasteboardObject(*object); });
    if (found == objects.end()) return false;
    const MO object = *found;

    SyncEngine* engine = syncEngine();
    const std::string localID = object->localID();
    const std::string className = object->entity().name();
    const void* address = object.get();
    runLogChanges(
        [engine, localID, className, address] {
            if (isSyncLogEnabled()) {
                const std::string globalID = engine->dataIDMap().globalIDFromLocalID(localID);
                logMessage("Local deletion: %s %p %s", className.c_str(), address,
                           globalID.c_str());
            }
            engine->logDataDeletion(localID, 0);
        },
        "Failed to log local data deletion");

    if (isEntity(*object, PasteboardContents::entityName)) {
        std::erase_if(objects, [](const MO& candidate) {
            return isEntity(*candidate, PasteboardContentsItemsWrapper::entityName) ||
                   isEntity(*candidate, PasteboardContentsItem::entityName);
        });
    }
    objects.erase(object);
    return true;
}

void LocalPasteboardObjectChangeLoggerImpl::logNotYetLoggedPasteboardObjects() {
    runLogChanges([this] { logUnregisteredPOsAsLocalChanges(); },
                  "Failed to log not-yet-logged pasteboard objects");
}

std::int64_t LocalPasteboardObjectChangeLoggerImpl::physicalTimeOfObject(ManagedObject& object) {
    std::optional<platform::Date> latest;
    const auto consider = [&](const std::optional<platform::Date>& date) {
        if (date && (!latest || latest->secondsSince1970() < date->secondsSince1970()))
            latest = date;
    };
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object)) {
        consider(clipping->creationDate());
        consider(clipping->lastUseDate());
        consider(clipping->trashDate());
    } else if (auto* list = dynamic_cast<PasteboardContentsList*>(&object)) {
        consider(list->creationDate());
        consider(list->trashDate());
    } else if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object)) {
        consider(app->trashDate());
    }
    // 0 would mean "now" to the engine.
    const double seconds = latest ? std::floor(latest->secondsSince1970()) : 0;
    return std::isfinite(seconds) && seconds >= 1 ? static_cast<std::int64_t>(seconds) : 1;
}

// Runs on the engine's run queue. Applications and lists come before the clippings that
// refer to them. An object is logged with the times it carries, not now: after a restore
// from a backup the log is erased and everything registers again, and an old clipping must
// not win over edits other sites made since.
//
// Two objects never share a log entry: an object whose computed global ID is logged for
// another live object, or was given to another object of this pass, gets an ID of its own
// (the computed one + "_" + its localID). An ID logged for an object that no longer exists
// is taken over: that is the same data under a new localID (the store was rebuilt).
void LocalPasteboardObjectChangeLoggerImpl::logUnregisteredPOsAsLocalChanges() {
    SyncEngine& engine = *syncEngine();
    DataIDMap& map = engine.dataIDMap();
    auto context = Context::create(localMOC_->store().shared_from_this(),
                                   platform::store::ConcurrencyType::confined, "RegisterPOs");
    std::unordered_set<std::string> newlyRegistered;
    long count = 0;

    const auto isTaken = [&](const std::string& globalID, const std::string& localID) {
        if (newlyRegistered.contains(globalID)) return true;
        const std::string owner = map.localIDFromGlobalID(globalID);
        return !owner.empty() && owner != localID && objectWithLocalID(*context, owner);
    };

    for (const char* entity :
         {PasteboardContentsApp::entityName, PasteboardContentsList::entityName,
          PasteboardContents::entityName}) {
        for (const auto& object : allOfEntity(*context, entity)) {
            const std::string localID = object->localID();
            if (!map.globalIDFromLocalID(localID).empty()) continue;
            const std::string computed = deriveGlobalIDFromPasteboardObject(*object);
            std::string globalID = computed;
            if (isTaken(globalID, localID)) globalID = computed + "_" + localID;
            if (isTaken(globalID, localID)) globalID = computed + "_" + makeNewSiteID();

            bool pending = false;
            if (engine.hasLoggedGlobalDataID(globalID, pending)) {
                engine.changeLocalDataID(localID, globalID);
            } else {
                engine.logDataWrite(localID, globalID, physicalTimeOfObject(*object));
            }
            newlyRegistered.insert(globalID);
            ++count;
        }
    }
    if (count != 0) logMessage("Registered %ld missed pasteboard objects", count);
}

LocalPasteboardObjectChangeLogger::LocalPasteboardObjectChangeLogger(
    std::shared_ptr<Context> mainContext, SyncEngine& engine)
    : companion_(std::make_unique<LocalPasteboardObjectChangeLoggerImpl>(std::move(mainContext),
                                                                         &engine)) {
    companion_->setDidLogLocalChanges(&didLog);
    companion_->setHandleLogError(&logError);
}

LocalPasteboardObjectChangeLogger::~LocalPasteboardObjectChangeLogger() = default;

} // namespace OV::Sync
