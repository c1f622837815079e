/*
 * Adapts clippings, lists and applications to the sync engine's local store data: it turns records
 * into objects and back, finds stored objects by global data ID, and handles deletions while
 * remote changes are integrated. moFromBytes deserializes a record and resolves the application
 * and list it names, making "(App...)" or "(List...)" placeholders for ones not yet known.
 * beforeDeletingMO detaches clippings from their application and queues applications that lose
 * clippings; finishIntegrationPart then deletes the ones left empty. The factory functions create
 * a change logger and this data set together, and route the data's saves through mergeSavedChanges
 * into the main context.
 */
#include "sync/LocalPasteboardObjects.h"

#include "model/ContextExtras.h"
#include "model/DataIDMap.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsDeserializer.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardContentsSerializer.h"
#include "model/PasteboardObjectGlobalID.h"
#include "model/SavedChangesMerge.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/GlobalDataID.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalPasteboardObjectChangeLogger.h"
#include "sync/RemoteChangeIntegrator.h"
#include "sync/SyncEngine.h"
#include "sync/SyncMemTracker.h"

#include <cassert>
#include <charconv>

using platform::store::Context;
using platform::store::ManagedObject;

namespace OV::Sync {

namespace {

// Serves only as the label for the memory tracker's peak; it is empty for any object that is not a
// clipping, list or application.
std::string userDescriptionOf(ManagedObject& object) {
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object))
        return clipping->userDescription();
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object)) return list->userDescription();
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object)) return app->userDescription();
    return {};
}

} // namespace

LocalPasteboardObjects::LocalPasteboardObjects(SyncEngine& engine,
                                               std::shared_ptr<platform::store::Store> store)
    : LocalStoreData(engine, std::move(store)) {}

// An orphan placeholder is a stored list or application that still has its placeholder name and
// has no global ID in the data ID map, so it was never logged. moFromBytes reuses such a
// placeholder instead of making a second one.
bool LocalPasteboardObjects::isOrphanPlaceholder(const MO& object) {
    if (!object || object->objectID().isTemporary()) return false;
    auto list = std::dynamic_pointer_cast<PasteboardContentsList>(object);
    auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(object);
    const bool placeholder =
        (list && list->name() == "(List...)") || (app && app->name() == "(App...)");
    return placeholder && syncEngine().dataIDMap().globalIDFromLocalID(object->localID()).empty();
}

LocalPasteboardObjects::MO LocalPasteboardObjects::moFromBytes(const std::string& globalDataID,
                                                               const std::shared_ptr<Bytes>& data,
                                                               Context& context,
                                                               const MO& existing) {
    if (!data) return nullptr;
    SyncMemTracker& tracker = syncEngine().memTracker();
    const bool peak = tracker.updatePeak(globalDataID, data->length());

    auto existingClipping = std::dynamic_pointer_cast<PasteboardContents>(existing);
    PasteboardContentsDeserializer reader(context);
    // The fallback given to objectForGlobalDataID takes the existing clipping's application when
    // it is an orphan placeholder; otherwise it makes a new placeholder.
    reader.appFinder = [&](const std::string& reference) {
        return std::dynamic_pointer_cast<PasteboardContentsApp>(
            objectForGlobalDataID(reference, [&]() -> MO {
                if (existingClipping && isOrphanPlaceholder(existingClipping->application()))
                    return existingClipping->application();
                // Named by the identifier its ID holds, so that an application made here
                // for the same program later finds it rather than making a second one.
                std::optional<std::string> bundleID;
                // Everything after the first four characters of an application ID is taken as the
                // identifier. An ID of four characters or fewer gets no identifier.
                if (isApplicationGlobalID(reference) && reference.size() > 4)
                    bundleID = reference.substr(4);
                return PasteboardContentsApp::createWithName("(App...)", bundleID,
                                                             platform::Image(), context);
            }));
    };
    reader.listFinder = [&](const std::string& reference) {
        return std::dynamic_pointer_cast<PasteboardContentsList>(
            objectForGlobalDataID(reference, [&]() -> MO {
                if (existingClipping && isOrphanPlaceholder(existingClipping->list()))
                    return existingClipping->list();
                return PasteboardContentsList::createWithName("(List...)", platform::Image(),
                                                              context);
            }));
    };
    MO object = reader.deserializeObject(*data, existing);
    if (peak && object) tracker.setContext(userDescriptionOf(*object));
    return object;
}

// Runs before the integration deletes an object, so that no clipping is left naming an application
// that has gone. Lists need no work here.
void LocalPasteboardObjects::beforeDeletingMO(const MO& object) {
    if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object)) {
        auto app = clipping->application();
        clipping->setApplication(nullptr);
        // A clipping with no application, or whose application is already deleted, leaves nothing
        // to queue.
        if (!app || app->isDeleted()) return;
        // Whether it goes or stays here, a local save that changes its clippings before the
        // commit is met there: one that gives it a clipping, or takes what this merge left
        // as its last (each side seeing the other's clipping, neither would take it).
        if (!app->objectID().isTemporary())
            syncEngine().integrator().noteReferencedLocalData(app->localID());
        appsLosingClippings_.push_back(std::move(app));
    } else if (auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(object)) {
        for (;;) {
            // The entries are fetched again on each pass, because detaching a clipping changes the
            // very relation being read.
            auto entries = app->objects("entries");
            if (entries.empty()) break;
            auto entry = std::dynamic_pointer_cast<PasteboardContents>(entries.front());
            // Stopping when the first entry cannot be detached prevents an endless loop, since
            // that entry would stay first on every pass.
            if (!entry || !entry->setApplication(nullptr)) break;
        }
    } else {
        assert(std::dynamic_pointer_cast<PasteboardContentsList>(object) &&
               "Only clippings, lists and applications are synced");
    }
}

// An application goes with its last clipping, as the user's deletion takes it: a placeholder
// quietly (it is there only for the clippings naming it), a logged one with its deletion
// logged, so that every machine agrees. Else one kept against a deletion while a clipping
// named it would stay everywhere once that clipping went.
void LocalPasteboardObjects::finishIntegrationPart() {
    // Applications that were deleted in the meantime, or that have gained clippings again, are
    // skipped. Blacklisted applications are kept, and so are named ones that the log has no global
    // ID for.
    for (const auto& app : appsLosingClippings_) {
        if (app->isDeleted() || app->objectCount("entries") != 0) continue;
        if (app->name() == "(App...)") {
            syncMOC().deleteObject(app);
        } else if (!app->blacklisted()) {
            const std::string localID = localDataIDOfMO(app);
            if (!localID.empty() &&
                !syncEngine().dataIDMap().globalIDFromLocalID(localID).empty()) {
                syncMOC().deleteObject(app);
                syncEngine().logDataDeletion(localID, 0);
            }
        }
    }
    // Cleared so that the next integration part starts with an empty queue.
    appsLosingClippings_.clear();
}

// An application counts as referenced while any clipping names it. Clippings and lists never count
// as referenced here.
bool LocalPasteboardObjects::isReferencedMO(const MO& object) {
    auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(object);
    return app && app->objectCount("entries") != 0;
}

// This applies only to a newly made application with a non-empty identifier. It looks for a
// stored, live, non-temporary application with the same identifier; the last such match in the
// fetch wins. If mayTake accepts that match, the new application's clippings move to it, the new
// application is deleted, and the stored one is returned. Otherwise the result is null.
LocalPasteboardObjects::MO
LocalPasteboardObjects::storedTwinOfNewMO(const MO& made, Context& context,
                                          const std::function<bool(const MO& stored)>& mayTake) {
    auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(made);
    const auto bundleID = app ? app->bundleID() : std::nullopt;
    if (!bundleID || bundleID->empty()) return nullptr;
    std::shared_ptr<PasteboardContentsApp> stored;
    for (const auto& candidate :
         objectsWithEntityName(context, PasteboardContentsApp::entityName,
                               platform::store::key("bundleID") == *bundleID))
        if (candidate != made && !candidate->isDeleted() && !candidate->objectID().isTemporary())
            stored = std::dynamic_pointer_cast<PasteboardContentsApp>(candidate);
    if (!stored || !mayTake(stored)) return nullptr;
    // A stored placeholder takes on the new application's properties. A named stored application
    // keeps its own properties.
    if (stored->name() == "(App...)" && app->name() != "(App...)") stored->setPropertiesFrom(*app);
    for (const auto& entry : made->objects("entries"))
        if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(entry))
            clipping->setApplication(stored);
    context.deleteObject(made);
    return stored;
}

std::shared_ptr<Bytes> LocalPasteboardObjects::bytesFromMO(const MO& object) {
    DataIDMap& map = syncEngine().dataIDMap();
    // Related objects are written by the global ID that the data ID map gives for their local ID.
    PasteboardContentsSerializer serializer(
        [&](ManagedObject& related) { return map.globalIDFromLocalID(related.localID()); });
    return serializer.serializeObject(*object);
}

// What the record of a clipping holds: its wrapper's values and items, its list and
// application (for their IDs).
std::vector<std::string> LocalPasteboardObjects::keyPathsReadWithMO() const {
    return {"itemsWrapper.items", "list", "application"};
}

std::uint64_t LocalPasteboardObjects::estimatedSizeOfMO(const MO& object) {
    // An estimate needs no ID lookup, so the serializer gets an empty resolver.
    PasteboardContentsSerializer serializer({});
    return serializer.estimateSizeOfObject(*object);
}

// Narrowed by a fetch on what the ID is made of, then compared whole.
LocalPasteboardObjects::MO
LocalPasteboardObjects::moWithGlobalDataID(const std::string& globalDataID, Context& context) {
    using platform::store::key;
    ManagedObjects candidates;
    // For a clipping ID, the hex digits between "CLIP_" and the next underscore are the items
    // wrapper's crc64. For example, "CLIP_1f_…" fetches only the clippings whose crc is 31. The ID
    // is rejected if there is no second underscore or the digits are empty.
    if (globalDataID.starts_with("CLIP_")) {
        const std::size_t end = globalDataID.find('_', 5);
        if (end == std::string::npos || end == 5) return nullptr;
        std::uint64_t crc = 0;
        const auto [stop, error] =
            std::from_chars(globalDataID.data() + 5, globalDataID.data() + end, crc, 16);
        // If parsing stops early, as at the 'g' in "CLIP_1g_x", the ID is rejected instead of
        // matching on a partial crc.
        if (error != std::errc() || stop != globalDataID.data() + end) return nullptr;
        candidates = objectsWithEntityName(context, PasteboardContents::entityName,
                                           key("itemsWrapper.crc64") == crc);
    } else if (globalDataID.starts_with("LIST_")) {
        // List and application IDs offer no narrowing field, so every object of the entity is
        // compared. An ID with any other prefix has no candidates and yields null.
        candidates = allOfEntity(context, PasteboardContentsList::entityName);
    } else if (isApplicationGlobalID(globalDataID)) {
        candidates = allOfEntity(context, PasteboardContentsApp::entityName);
    }
    // Each candidate's derived ID is compared against the whole string, because the crc fetch only
    // narrows the search.
    for (auto& object : candidates)
        if (deriveGlobalIDFromPasteboardObject(*object) == globalDataID) return object;
    return nullptr;
}

std::unique_ptr<LocalPasteboardObjects>
standardLocalPasteboardObjects(SyncEngine& engine, const std::shared_ptr<Context>& mainContext,
                               LocalPasteboardObjectChangeLogger& logger) {
    auto data =
        std::make_unique<LocalPasteboardObjects>(engine, mainContext->store().shared_from_this());
    // The lambda keeps a reference to the logger, so the logger must outlive this data. Every save
    // of the data's context is merged into the main context through mergeSavedChanges, with the
    // logger passed along.
    data->setContextDidSave([mainContext, &logger](const platform::store::ObjectChanges& saved) {
        mergeSavedChanges(saved, mainContext, &logger);
    });
    return data;
}

// The logger is created first because the data needs a reference to it. The vector of loggers owns
// the logger and sources owns the data; the two returned pointers stay valid only while those
// containers hold them.
NewLocalPOAndLogger addNewLocalPOAndLogger(LocalAppDataSet& sources,
                                           std::vector<std::unique_ptr<LocalChangeLogger>>& loggers,
                                           SyncEngine& engine,
                                           const std::shared_ptr<Context>& mainContext) {
    auto logger = std::make_unique<LocalPasteboardObjectChangeLogger>(mainContext, engine);
    auto* loggerPointer = logger.get();
    loggers.push_back(std::move(logger));
    auto data = standardLocalPasteboardObjects(engine, mainContext, *loggerPointer);
    auto* dataPointer = data.get();
    sources.addLocalAppData(std::move(data), isPasteboardObjectGlobalID);
    return {dataPointer, loggerPointer};
}

} // namespace OV::Sync
