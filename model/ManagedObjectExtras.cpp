/*
 * Small helpers over stored objects: change tests, the disk cache and folder of an object,
 * conversions between objects and ids, and splitting a save report into sets or URI lists.
 */
#include "model/ManagedObjectExtras.h"

#include "model/ContextExtras.h"
#include "model/DiskCache.h"

#include <algorithm>

using platform::store::ManagedObject;

bool hasChangesInAnyOfKeys(const ManagedObject& object, const std::vector<std::string>& keys) {
    // The cheap checks come first, so changedKeys() is only asked for on a live object that has
    // changes; an empty key list is always false.
    if (keys.empty() || !object.context() || !object.hasChanges()) return false;
    auto changed = object.changedKeys();
    // A linear search per key, so the cost is keys × changed keys, which is fine for the handful
    // of keys callers pass.
    return std::ranges::any_of(keys, [&](const std::string& key) {
        return std::ranges::find(changed, key) != changed.end();
    });
}

std::shared_ptr<DiskCache> diskCache(const ManagedObject& object) {
    // An object without a context is dead and has no cache.
    if (!object.context()) return nullptr;
    return diskCache(object.context()->store());
}

std::optional<platform::URL> folderURL(const ManagedObject& object) {
    auto cache = diskCache(object);
    if (!cache) return std::nullopt;
    return cache->folderURLForObject(object);
}

std::vector<platform::store::ObjectID>
objectIDsOfObjects(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<platform::store::ObjectID> ids;
    ids.reserve(objects.size());
    for (const auto& object : objects)
        ids.push_back(object->objectID());
    return ids;
}

std::vector<std::shared_ptr<ManagedObject>>
existingObjectsWithIDs(const std::vector<platform::store::ObjectID>& ids,
                       platform::store::Context& context) {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    for (const auto& id : ids)
        if (auto object = context.existingObject(id)) objects.push_back(std::move(object));
    return objects;
}

bool changesInNotification(const platform::store::ObjectChanges& changes, ObjectSet* inserted,
                           ObjectSet* updated, ObjectSet* deleted, const ObjectSet& ignored) {
    // The report is tested for emptiness before any set is assigned, which is what leaves the
    // caller's sets untouched.
    if (changes.empty()) return false;
    auto fill = [&](const std::vector<std::shared_ptr<ManagedObject>>& objects, ObjectSet* out) {
        // Sized once: a save of thousands of objects would otherwise grow it many times.
        ObjectSet kept;
        kept.reserve(objects.size());
        for (const auto& object : objects)
            if (!ignored.contains(object)) kept.insert(object);
        // A null out pointer still counts toward the result, so a caller can ask whether anything
        // changed without taking the sets.
        bool any = !kept.empty();
        if (out) *out = std::move(kept);
        return any;
    };
    bool any = fill(changes.inserted, inserted);
    // fill comes before ||, so every kind is filled even after an earlier kind already made `any`
    // true.
    any = fill(changes.updated, updated) || any;
    any = fill(changes.deleted, deleted) || any;
    return any;
}

std::map<std::string, std::vector<platform::URL>>
objectURIsForDidSaveNotification(const platform::store::ObjectChanges& changes) {
    std::map<std::string, std::vector<platform::URL>> uris;
    auto add = [&](const char* key, const std::vector<std::shared_ptr<ManagedObject>>& objects) {
        if (objects.empty()) return;
        // The key is created before any URI is parsed. A kind whose local ids all fail to parse
        // therefore appears with an empty list.
        auto& list = uris[key];
        for (const auto& object : objects)
            if (auto uri = platform::URL::parse(object->localID())) list.push_back(*uri);
    };
    add(insertedObjectsKey, changes.inserted);
    add(updatedObjectsKey, changes.updated);
    add(deletedObjectsKey, changes.deleted);
    return uris;
}
