/*
 * Merges a save from another context into a target context on the target's queue, posting will,
 * is-merging and did notifications around the steps. The merge runs with the clippings'
 * application-deleting switch off, and the objects it deletes go to the change logger. Then the
 * clippings of each updated blacklisted application go to the trash action when one is set, and
 * the target is saved if anything changed. The trash action is a global guarded by a mutex.
 */
#include "model/SavedChangesMerge.h"

#include "model/ContextExtras.h"
#include "model/ObjectChangeLogger.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"

#include <mutex>
#include <unordered_set>

using platform::store::Context;
using platform::store::ManagedObject;
using platform::store::ObjectChanges;
using platform::store::ObjectID;

namespace {

std::mutex trashActionMutex;
TrashPOsAction trashAction;

// Returns a copy so the action runs without the lock held.
TrashPOsAction currentTrashAction() {
    std::lock_guard lock(trashActionMutex);
    return trashAction;
}

// Merges with the target's switch off, and gives back the target's objects the merge
// deleted.
std::vector<std::shared_ptr<ManagedObject>> mergeKeepingApps(const ObjectChanges& didSave,
                                                             Context& target) {
    // The saved deletions' IDs are gathered first so the observer keeps only those, not other
    // deletions the merge brings about in the target.
    std::unordered_set<ObjectID, ObjectID::Hash> deletedIDs;
    for (const auto& object : didSave.deleted)
        deletedIDs.insert(object->objectID());
    std::vector<std::shared_ptr<ManagedObject>> deleted;
    auto token = target.addObjectsDidChangeObserver([&](const ObjectChanges& changes) {
        for (const auto& object : changes.deleted)
            if (deletedIDs.contains(object->objectID())) deleted.push_back(object);
    });
    // Turned off only around mergeChanges and back on right after.
    PasteboardContents::setMayDeleteAppOnDeletion(target, false);
    target.mergeChanges(didSave);
    PasteboardContents::setMayDeleteAppOnDeletion(target, true);
    return deleted;
}

} // namespace

void mergeSavedChanges(const ObjectChanges& didSave, const std::shared_ptr<Context>& target,
                       ObjectChangeLogger* changeLogger) {
    target->performAndWait([&] {
        auto& center = platform::NotificationCenter::defaultCenter();
        // Every notification carries the saved changes under the did-save key.
        platform::UserInfo userInfo{{"NSManagedObjectContextDidSaveNotification", didSave}};
        center.post("WillMergeSavedPOChangesToMOC", target.get(), userInfo);

        auto deleted = mergeKeepingApps(didSave, *target);
        if (changeLogger)
            for (const auto& object : deleted)
                changeLogger->ignoreObjectInNextSave(object);
        center.post("IsMergingSavedPOChangesToMOC", target.get(), userInfo);

        if (auto trash = currentTrashAction())
            for (const auto& updated : didSave.updated) {
                // Only applications matter; the target's own copy is used, and it is skipped when
                // absent or not blacklisted.
                if (updated->entity().name() != PasteboardContentsApp::entityName) continue;
                auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(
                    target->existingObject(updated->objectID()));
                if (!app || !app->blacklisted()) continue;
                std::vector<std::shared_ptr<PasteboardContents>> entries;
                for (const auto& entry : app->objects("entries"))
                    if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(entry))
                        entries.push_back(clipping);
                trash(entries);
            }

        // Saves only when the merge or the trash action left changes.
        if (target->hasChanges())
            saveOrError(*target, "Can't save merged pasteboard object changes");
        center.post("DidMergeSavedPOChangesToMOC", target.get(), userInfo);
    });
}

void setTrashPOsAction(TrashPOsAction action) {
    std::lock_guard lock(trashActionMutex);
    trashAction = std::move(action);
}
