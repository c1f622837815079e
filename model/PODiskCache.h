#pragma once

#include "model/DiskCache.h"
#include "platform/base/ObserverToken.h"

#include <memory>

// The disk cache of the clipping store (root "Asset" beside the store file, scheme
// "local"). Beyond DiskCache it cleans up after deletions: when a clipping is deleted, its
// own folder goes; when an item is deleted, the cache files of its types-and-data go. Both
// wait for the save that makes the deletion final (a reset drops them, and the files stay).
//
//     auto cache = PODiskCache::create(assetFolderURL, "local");
//     setDiskCache(*store, cache);        // ContextExtras.h; the cache acts from now on
//
// Several stores may be open at once, each with its own cache: a cache acts only on
// objects of a store that carries it.
class PODiskCache : public DiskCache {
public:
    static std::shared_ptr<PODiskCache> create(platform::URL rootFolderURL, std::string scheme);

    // A clipping's files: every referrer-owned cache URL among the entries of its items,
    // paired with the file it resolves to.
    void getDataLocations(DataLocations& locations,
                          platform::store::ManagedObject& object) const override;

private:
    using DiskCache::DiskCache;
    void observeDeletions();

    platform::ObserverToken contentsDeletion_, itemDeletion_;
};
