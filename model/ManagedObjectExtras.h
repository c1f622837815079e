#pragma once

#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectChanges.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {
class URL;
} // namespace platform

class DiskCache;

// Helpers on stored objects that the clipping model, the capture and queue code, the
// display caches and the sync engine share. An object's local identity as text is the
// store's own: object->localID() (ObjectID.h), equal in every context once the object has
// been saved.
//
//     if (hasChangesInAnyOfKeys(*clipping, {"name", "desc"})) ...
//     auto folder = folderURL(*clipping);          // its folder in its store's disk cache
//
// Like the objects, these are used on their context's queue. A dead object (deleted, or its
// context gone) has no changes, no disk cache and no folder.

using ObjectSet = std::unordered_set<std::shared_ptr<platform::store::ManagedObject>>;

// Whether some of the named attributes or relationships has an unsaved change.
bool hasChangesInAnyOfKeys(const platform::store::ManagedObject& object,
                           const std::vector<std::string>& keys);

// The disk cache of the object's store; null when it has none or the object is dead.
std::shared_ptr<DiskCache> diskCache(const platform::store::ManagedObject& object);
// The object's own folder in that cache; nullopt without one.
std::optional<platform::URL> folderURL(const platform::store::ManagedObject& object);

std::vector<platform::store::ObjectID>
objectIDsOfObjects(const std::vector<std::shared_ptr<platform::store::ManagedObject>>& objects);
// The objects of the ids that still exist in the context, in order; the others are skipped.
std::vector<std::shared_ptr<platform::store::ManagedObject>>
existingObjectsWithIDs(const std::vector<platform::store::ObjectID>& ids,
                       platform::store::Context& context);

// Splits a did-save (or objects-did-change) report into its inserted, updated and deleted
// objects, leaving out those in `ignored`. False, with the sets untouched, when the report
// holds nothing; false with three empty sets when it held only ignored objects.
bool changesInNotification(const platform::store::ObjectChanges& changes, ObjectSet* inserted,
                           ObjectSet* updated, ObjectSet* deleted, const ObjectSet& ignored);

// The object ids (as URIs) of a did-save, by kind under "inserted", "updated" and
// "deleted"; a kind without objects is absent.
inline constexpr const char* insertedObjectsKey = "inserted";
inline constexpr const char* updatedObjectsKey = "updated";
inline constexpr const char* deletedObjectsKey = "deleted";
std::map<std::string, std::vector<platform::URL>>
objectURIsForDidSaveNotification(const platform::store::ObjectChanges& changes);
