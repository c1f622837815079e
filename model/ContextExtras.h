#pragma once

#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class URL;
} // namespace platform

class DiskCache;
class MOCEventer;

// What every user of the clipping store calls on contexts and stores beyond the store's
// own interface: saving with a message that names the operation, fetching and counting by
// entity name, finding an object by its localID, the context's one-time did-save actions,
// and the disk cache a store carries.
//
//     if (auto error = saveOrError(*context, "Can't save new contents")) return;   // logged
//     auto clipping = objectWithLocalID(*context, localID);                        // or null
//     eventer(*context)->addOneTimeDidSaveAction([...] { ... });
//
// Like the contexts themselves, these run on the context's queue.

using ManagedObjects = std::vector<std::shared_ptr<platform::store::ManagedObject>>;

// A new private-queue context on the store.
std::shared_ptr<platform::store::Context>
createPrivate(const std::shared_ptr<platform::store::Store>& store);

// Saves the context. On failure, logs "Can't save to the clipping store: <message>: <error>",
// answers the error and leaves the changes in the context. A failure for a full disk also
// tells the user, with one alert at a time however many saves fail meanwhile. While the
// save runs, "isSaveToMOCInProgress" is YES in the standard user defaults.
std::optional<platform::ErrorInfo> saveOrError(platform::store::Context& context,
                                               const std::string& message);

// Fetches and counts whose errors are dropped: empty, or nullopt for a count.
ManagedObjects allOfEntity(platform::store::Context& context, const std::string& entityName);
std::optional<std::size_t> countAllOfEntity(platform::store::Context& context,
                                            const std::string& entityName);
std::optional<std::size_t> countEntity(platform::store::Context& context,
                                       const std::string& entityName,
                                       const platform::store::Predicate& predicate);

// Fetches and counts that throw OV::Error (code 0) on failure: "Couldn't fetch objects from
// entity '<name>': <cause>", "Couldn't count objects from entity '<name>': <cause>". A limit
// of 0 is no limit.
ManagedObjects objectsWithEntityName(platform::store::Context& context,
                                     const std::string& entityName,
                                     const platform::store::Predicate& predicate,
                                     std::size_t fetchOffset = 0, std::size_t fetchLimit = 0);
std::size_t countObjectsWithEntityName(platform::store::Context& context,
                                       const std::string& entityName,
                                       const platform::store::Predicate& predicate);

// The store file's URL; nullopt for a store in memory.
std::optional<platform::URL> firstStoreURL(const platform::store::Context& context);

// The object of a localID, when it exists in the context's store and is not deleted; null
// for nullopt, text that is no localID of this store, and objects that are gone.
std::shared_ptr<platform::store::ManagedObject>
objectWithLocalID(platform::store::Context& context, const std::optional<std::string>& localID);

// The context's own MOCEventer, made on first request.
std::shared_ptr<MOCEventer> eventer(platform::store::Context& context);
// Resets the context and drops its pending one-time did-save actions.
void resetAll(platform::store::Context& context);

// Contexts other than the main one whose saves are the user's own changes (the clearing of
// the queue runs on one): the sync change logger logs their deletions as it logs the main
// context's saves. Marked before the first save; safe from any thread.
void setSavesUserChanges(const platform::store::Context& context);
bool savesUserChanges(const platform::store::Context& context);

// The disk cache the store carries (the clipping store's is a PODiskCache); null when it
// has none. Setting null detaches it.
std::shared_ptr<DiskCache> diskCache(const platform::store::Store& store);
void setDiskCache(const platform::store::Store& store, std::shared_ptr<DiskCache> cache);

// The object id a localID names; the null id when the text is not one of the store's.
platform::store::ObjectID objectIDFromString(const platform::store::Store& store,
                                             std::string_view text);
