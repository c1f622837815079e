#include "sync/LocalPasteboardObjectChangeLogger.h"

#include "foundation/runtime/Log.h"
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
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/Store.h"
#include "sync/Change.h"
#include "sync/GlobalDataID.h"
#include "sync/SyncEngine.h"
#include "sync/TimeManager.h"

#include <algorithm>
#include <cmath>
#include <ctime>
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

// An application or list a save changed only in its clippings.
bool isReferencedOnly(const ManagedObject& object) {
    return isEntity(object, PasteboardContentsApp::entityName) ||
           isEntity(object, PasteboardContentsList::entityName);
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
    : LocalChangeLoggerCompanion(engine), localMOC_(std::move(localMOC)),
      clock_(&TimeManager::physicalTime) {
    willSaveToken_ =
        localMOC_->addWillSaveObserver([this](Context& context) { willSaveToLocalMOC(context); });
    didSaveToken_ = localMOC_->addDidSaveObserver(
        [this](const ObjectChanges& changes) { didSaveToLocalMOC(changes); });
    userSaveToken_ = localMOC_->store().addDidSaveObserver([this](const ObjectChanges& changes) {
        if (changes.context && changes.context != localMOC_.get() &&
            savesUserChanges(*changes.context))
            didSaveUserDeletions(changes);
    });
}

LocalPasteboardObjectChangeLoggerImpl::~LocalPasteboardObjectChangeLoggerImpl() {
    forgetSaveAhead();
}

void LocalPasteboardObjectChangeLoggerImpl::ignoreObjectInNextSave(const MO& object) {
    objectsToIgnoreInNextSave_.insert(object);
}

void LocalPasteboardObjectChangeLoggerImpl::willSaveToLocalMOC(Context& context) {
    forgetSaveAhead();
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
    noteSaveAhead(context);
}

// The stored clippings, lists and applications the save changes (a clipping also through
// its wrapper or items) or deletes, as the did-save will log them. Objects new in the save
// are left out: no remote change names them yet.
void LocalPasteboardObjectChangeLoggerImpl::noteSaveAhead(Context& context) {
    SyncEngine* engine = syncEngine();
    if (!engine) return;
    using Saved = RemoteChangeIntegrator::Saved;
    auto owned = std::make_shared<std::vector<std::pair<std::string, Saved>>>();
    const auto stored = [](const MO& object) {
        return object && !object->objectID().isTemporary();
    };
    std::unordered_set<std::string> deleted;
    for (const auto& object : context.deletedObjects())
        if (stored(object) && isPasteboardObject(*object) &&
            !objectsToIgnoreInNextSave_.contains(object)) {
            owned->emplace_back(object->localID(), Saved::deleted);
            deleted.insert(owned->back().first);
        }
    for (const auto& object : context.updatedObjects()) {
        if (objectsToIgnoreInNextSave_.contains(object)) continue;
        // An application or list whose clippings alone changed: see LogOperation::referenced.
        const bool irrelevant = irrelevantUpdates_.contains(object);
        if (irrelevant && !isReferencedOnly(*object)) continue;
        MO clipping;
        if (isPasteboardObject(*object)) {
            clipping = object;
        } else if (isEntity(*object, PasteboardContentsItemsWrapper::entityName)) {
            clipping = clippingOfWrapper(*object);
        } else if (isEntity(*object, PasteboardContentsItem::entityName)) {
            if (auto wrapper = object->object("wrapper")) clipping = clippingOfWrapper(*wrapper);
        }
        if (stored(clipping) && !clipping->isDeleted() && !deleted.contains(clipping->localID()))
            owned->emplace_back(clipping->localID(),
                                irrelevant ? Saved::referencesOnly : Saved::written);
    }
    if (owned->empty()) return;
    RemoteChangeIntegrator::LocalIDViews views;
    views.reserve(owned->size());
    for (const auto& [localID, saved] : *owned)
        views.emplace_back(localID, saved);
    saveAhead_ = engine->integrator().noteUnloggedLocalChanges(std::move(views), clock_(), owned);
}

void LocalPasteboardObjectChangeLoggerImpl::forgetSaveAhead() {
    if (!saveAhead_) return;
    if (SyncEngine* engine = syncEngine())
        engine->integrator().forgetUnloggedLocalChanges(*saveAhead_);
    saveAhead_.reset();
}

void LocalPasteboardObjectChangeLoggerImpl::didSaveToLocalMOC(const ObjectChanges& changes) {
    // Once the save's own note is taken (in logAndReport), or there is nothing to log.
    struct Forget {
        LocalPasteboardObjectChangeLoggerImpl& logger;
        ~Forget() { logger.forgetSaveAhead(); }
    } forget{*this};
    ObjectSet inserted, updated, deleted;
    const bool any =
        changesInNotification(changes, &inserted, &updated, &deleted, objectsToIgnoreInNextSave_);
    objectsToIgnoreInNextSave_.clear();
    ObjectSet irrelevant = std::exchange(irrelevantUpdates_, {});
    ObjectSet metadata = std::exchange(updatedMetadataContents_, {});
    if (!any) return;

    for (const auto& object : irrelevant)
        updated.erase(object);
    LogOperations referenced;
    for (const auto& object : irrelevant)
        if (isReferencedOnly(*object) && !object->objectID().isTemporary())
            referenced.push_back({LogOperation::Kind::referenced,
                                  object->localID(),
                                  {},
                                  object->entity().name(),
                                  object.get()});
    // Only what this save wrote: an ignored clipping stays out.
    std::erase_if(metadata, [&](const MO& object) { return !updated.contains(object); });
    LogOperations operations;
    operations.reserve(metadata.size() + inserted.size() + updated.size() + deleted.size());
    logLocalMetadataUpdates(metadata, operations);
    for (const auto& object : metadata)
        updated.erase(object);
    logLocallyInserted(inserted, updated, deleted, operations);
    const bool logs = !operations.empty();
    operations.insert(operations.end(), referenced.begin(), referenced.end());
    logAndReport(std::move(operations), logs);
}

void LocalPasteboardObjectChangeLoggerImpl::didSaveUserDeletions(const ObjectChanges& changes) {
    ObjectSet deleted(changes.deleted.begin(), changes.deleted.end());
    LogOperations operations;
    logLocalDeletions(deleted, operations);
    logAndReport(std::move(operations));
}

void LocalPasteboardObjectChangeLoggerImpl::logAndReport(LogOperations operations, bool logs) {
    if (operations.empty()) return;
    runLogOperations(std::move(operations));
    DidLog* didLog = didLogLocalChanges();
    if (logs && didLog && *didLog) {
        tasker()->run([this] { notifyDidLog(); }, "Failed to report logged local changes");
    }
}

void LocalPasteboardObjectChangeLoggerImpl::logLocalMetadataUpdates(const ObjectSet& clippings,
                                                                    LogOperations& operations) {
    for (const auto& clipping : clippings) {
        operations.push_back({LogOperation::Kind::metadataUpdate,
                              clipping->localID(),
                              {},
                              clipping->entity().name(),
                              clipping.get()});
    }
}

// Inserted objects first, then updated ones, then deletions. What can't be placed is traced.
void LocalPasteboardObjectChangeLoggerImpl::logLocallyInserted(ObjectSet& inserted,
                                                               ObjectSet& updated,
                                                               ObjectSet& deleted,
                                                               LogOperations& operations) {
    logLocalWrites(inserted, operations);
    logLocalWrites(updated, operations);
    logLocalDeletions(deleted, operations);
    if (isSyncLogEnabled()) {
        if (!inserted.empty())
            logMessage("Didn't log unknown insertions:\n%s\n", localIDsText(inserted).c_str());
        if (!updated.empty())
            logMessage("Didn't log unknown updates:\n%s\n", localIDsText(updated).c_str());
        if (!deleted.empty())
            logMessage("Didn't log unknown deletions:\n%s\n", localIDsText(deleted).c_str());
    }
}

// Logs the set's objects as written: its clippings, lists and applications, then the
// clipping of each wrapper or item left. A clipping takes its wrapper and items out of the
// set; what leads to no clipping stays for the trace.
void LocalPasteboardObjectChangeLoggerImpl::logLocalWrites(ObjectSet& objects,
                                                           LogOperations& operations) {
    std::vector<MO> pasteboardObjects;
    for (const auto& object : objects)
        if (isPasteboardObject(*object)) pasteboardObjects.push_back(object);
    for (const auto& object : pasteboardObjects)
        if (objects.contains(object)) logLocalWrite(object, objects, operations);

    for (;;) {
        MO clipping;
        for (auto part = objects.begin(); !clipping && part != objects.end(); ++part) {
            if (isEntity(**part, PasteboardContentsItemsWrapper::entityName)) {
                clipping = clippingOfWrapper(**part);
            } else if (isEntity(**part, PasteboardContentsItem::entityName)) {
                if (auto wrapper = (*part)->object("wrapper"))
                    clipping = clippingOfWrapper(*wrapper);
            }
        }
        if (!clipping) return;
        logLocalWrite(clipping, objects, operations);
    }
}

void LocalPasteboardObjectChangeLoggerImpl::logLocalWrite(const MO& object, ObjectSet& objects,
                                                          LogOperations& operations) {
    std::string globalID;
    if (gidsForNewObjects_) {
        const auto found = gidsForNewObjects_->find(object);
        if (found != gidsForNewObjects_->end()) globalID = found->second;
    }
    if (globalID.empty()) globalID = deriveGlobalIDFromPasteboardObject(*object);
    operations.push_back({LogOperation::Kind::write, object->localID(), std::move(globalID),
                          object->entity().name(), object.get()});

    if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
        clipping->removeWrapperAndItemsFromSet(objects);
    objects.erase(object);
}

// Logs the deletions of the set's clippings, lists and applications. A deleted clipping
// takes every wrapper and item of the set with it: once gone it no longer tells which were
// its own.
void LocalPasteboardObjectChangeLoggerImpl::logLocalDeletions(ObjectSet& objects,
                                                              LogOperations& operations) {
    bool clippingDeleted = false;
    for (auto object = objects.begin(); object != objects.end();) {
        if (!isPasteboardObject(**object)) {
            ++object;
            continue;
        }
        operations.push_back({LogOperation::Kind::deletion,
                              (*object)->localID(),
                              {},
                              (*object)->entity().name(),
                              object->get()});
        clippingDeleted = clippingDeleted || isEntity(**object, PasteboardContents::entityName);
        object = objects.erase(object);
    }
    if (clippingDeleted) {
        std::erase_if(objects, [](const MO& candidate) {
            return isEntity(*candidate, PasteboardContentsItemsWrapper::entityName) ||
                   isEntity(*candidate, PasteboardContentsItem::entityName);
        });
    }
}

// The changes of one save go to the log as one task in one savepoint: a save of a thousand
// clippings is one commit of the log, not a thousand, and their rows are written many to a
// statement. When one of them fails, the savepoint
// rolls back (after a failed statement the log's transaction can't go on) and the changes
// are logged one at a time instead: each one that fails is reported with its own prefix,
// and the others are still logged.
void LocalPasteboardObjectChangeLoggerImpl::runLogOperations(LogOperations operations) {
    SyncEngine* engine = syncEngine();
    auto shared = std::make_shared<const LogOperations>(std::move(operations));
    // Noted before the save returns: an integration running meanwhile treats these objects
    // as changed here, though their logging waits behind it on the run queue.
    RemoteChangeIntegrator::LocalIDViews touched;
    touched.reserve(shared->size());
    using Saved = RemoteChangeIntegrator::Saved;
    for (const LogOperation& operation : *shared)
        touched.emplace_back(operation.localID, operation.kind == LogOperation::Kind::deletion
                                                    ? Saved::deleted
                                                : operation.kind == LogOperation::Kind::referenced
                                                    ? Saved::referencesOnly
                                                    : Saved::written);
    // Logged at the time of the save, however long its logging waits.
    const std::int64_t savedAt = clock_();
    const std::uint64_t save =
        engine->integrator().noteUnloggedLocalChanges(std::move(touched), savedAt, shared);
    runLogChanges(
        [this, engine, shared, save, savedAt] {
            struct Forget {
                SyncEngine* engine;
                std::uint64_t save;
                ~Forget() { engine->integrator().forgetUnloggedLocalChanges(save); }
            } forget{engine, save};
            try {
                engine->inBatchingLogSavepoint("log local changes", [&] {
                    for (const LogOperation& operation : *shared)
                        performLogOperation(*engine, operation, savedAt);
                });
                return;
            } catch (const Error&) {
            }
            for (const LogOperation& operation : *shared) {
                try {
                    performLogOperation(*engine, operation, savedAt);
                } catch (Error& error) {
                    const char* prefix = operation.kind == LogOperation::Kind::metadataUpdate
                                             ? "Failed to log metadata update"
                                         : operation.kind == LogOperation::Kind::write
                                             ? "Failed to log local data write"
                                             : "Failed to log local data deletion";
                    error.setMessage(std::string(prefix) + ": " + error.message());
                    if (HandleLogError* handler = handleLogError(); handler && *handler)
                        (*handler)(error);
                }
            }
        },
        "Failed to log local changes");
}

// Whether the local ID names an object of the store that still exists. Runs on the
// engine's run queue, on a context of its own.
bool LocalPasteboardObjectChangeLoggerImpl::isLiveObject(const std::string& localID) {
    auto context = Context::create(localMOC_->store().shared_from_this(),
                                   platform::store::ConcurrencyType::confined, "LogCheck");
    return objectWithLocalID(*context, localID) != nullptr;
}

void LocalPasteboardObjectChangeLoggerImpl::performLogOperation(SyncEngine& engine,
                                                                const LogOperation& operation,
                                                                std::int64_t savedAt) {
    const std::string& localID = operation.localID;
    switch (operation.kind) {
    case LogOperation::Kind::referenced:
        return;
    case LogOperation::Kind::metadataUpdate: {
        // A clipping the log doesn't know has nothing to update.
        const std::string globalID = engine.dataIDMap().globalIDFromLocalID(localID);
        if (globalID.empty()) return;
        engine.logDataModification(localID, savedAt);
        if (isSyncLogEnabled())
            logMessage("Local metadata update: %p %s", operation.address, globalID.c_str());
        return;
    }
    case LogOperation::Kind::write: {
        // Both IDs are looked up with one read: the entry found is the one the write
        // replaces.
        auto logged = engine.dataChangesOfIDs(localID, operation.globalID);
        std::unique_ptr<Change> existing = std::move(logged.ofLocalID);
        std::string globalID = existing ? existing->globalDataID() : std::string();
        if (globalID.empty()) {
            // Copied twice within one second, two clippings derive one ID: the second gets
            // one of its own rather than taking the first one's entry.
            globalID = operation.globalID;
            existing = std::move(logged.ofGlobalID);
            const std::string owner =
                existing && !existing->isTombstone() ? existing->localDataID() : std::string();
            if (!owner.empty() && owner != localID && isLiveObject(owner)) {
                globalID += "_" + localID;
                existing = engine.dataChangeOfGlobalID(globalID);
            }
        }
        engine.logDataWrite(localID, globalID, savedAt, existing.get());
        if (isSyncLogEnabled()) {
            logMessage("Local write: %.*s %p %s", static_cast<int>(operation.className.size()),
                       operation.className.data(), operation.address, globalID.c_str());
        }
        return;
    }
    case LogOperation::Kind::deletion:
        if (isSyncLogEnabled()) {
            logMessage("Local deletion: %.*s %p %s", static_cast<int>(operation.className.size()),
                       operation.className.data(), operation.address,
                       engine.dataIDMap().globalIDFromLocalID(localID).c_str());
        }
        engine.logDataDeletion(localID, savedAt);
        return;
    }
}

void LocalPasteboardObjectChangeLoggerImpl::logNotYetLoggedPasteboardObjects() {
    runLogChanges(
        [this] {
            syncEngine()->inLogSavepoint("register pasteboard objects",
                                         [this] { logUnregisteredPOsAsLocalChanges(); });
        },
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
