#pragma once

#include "platform/store/ObjectChanges.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::store {
class Context;
}
class ObjectChangeLogger;
class PasteboardContents;

// Brings what another context of the same store has saved into `target`, the way the sync
// side needs it. On the target's queue, and waited for:
//   1. posts "WillMergeSavedPOChangesToMOC";
//   2. merges with the target's mayDeleteAppOnDeletion switched off, so that clippings the
//      merge deletes keep their source applications (only the target is affected);
//   3. hands every deleted object that the target held to changeLogger (may be null);
//   4. posts "IsMergingSavedPOChangesToMOC";
//   5. sends the clippings of every updated source application that is now blacklisted to
//      the trash (through the action the trash registers; none without one);
//   6. saves the target when it has changes ("Can't save merged pasteboard object changes");
//   7. posts "DidMergeSavedPOChangesToMOC".
// The notifications come from the target context, with the did-save under
// "NSManagedObjectContextDidSaveNotification" in their user info (an ObjectChanges).
void mergeSavedChanges(const platform::store::ObjectChanges& didSave,
                       const std::shared_ptr<platform::store::Context>& target,
                       ObjectChangeLogger* changeLogger);

// How the merge moves clippings to the trash without saving. The trash (a layer above the
// model) registers it; an empty function unregisters.
using TrashPOsAction =
    std::function<void(const std::vector<std::shared_ptr<PasteboardContents>>& clippings)>;
void setTrashPOsAction(TrashPOsAction action);
