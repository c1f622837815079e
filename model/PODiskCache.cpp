/*
 * Cleans up a store's cache files after deletions. create() registers two notification observers,
 * one for clippings and one for items, that defer file removal to the deleting context's next save
 * through its MOCEventer. getDataLocations lists the referrer-owned cache files of a clipping's
 * entries.
 */
#include "model/PODiskCache.h"

#include "foundation/files/FileManagerExtras.h"
#include "model/ContextExtras.h"
#include "model/MOCEventer.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"

#include <filesystem>

using platform::Notification;
using platform::store::ManagedObject;

namespace {

// The object a deletion notification is about, when it belongs to a store that carries
// `cache`.
template <class T>
std::shared_ptr<T> objectOfOwnStore(const Notification& notification, const DiskCache& cache) {
    auto found = notification.userInfo.find("object");
    if (found == notification.userInfo.end()) return nullptr;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing.
    auto object = std::any_cast<std::shared_ptr<T>>(&found->second);
    if (!object || !*object || !(*object)->context()) return nullptr;
    // Several caches may be live; each one acts only on objects whose store carries it.
    if (diskCache((*object)->context()->store()).get() != &cache) return nullptr;
    return *object;
}

} // namespace

std::shared_ptr<PODiskCache> PODiskCache::create(platform::URL rootFolderURL, std::string scheme) {
    auto cache =
        std::shared_ptr<PODiskCache>(new PODiskCache(std::move(rootFolderURL), std::move(scheme)));
    // Observers are added after construction because weak_from_this() needs an owning shared_ptr
    // to exist.
    cache->observeDeletions();
    return cache;
}

void PODiskCache::observeDeletions() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Held weakly so the notification center does not keep the cache alive.
    std::weak_ptr<const DiskCache> weak = weak_from_this();
    contentsDeletion_ = center.addObserver(
        PasteboardContents::willBeDeletedNotification, nullptr, [weak](const Notification& note) {
            auto self = weak.lock();
            auto clipping = self ? objectOfOwnStore<PasteboardContents>(note, *self) : nullptr;
            if (!clipping) return;
            auto folder = self->folderURLForObject(*clipping);
            std::error_code failure;
            // The error_code overload avoids a throw, and a missing folder queues nothing.
            if (!std::filesystem::is_directory(folder.path(), failure)) return;
            // The folder is deleted only after the deleting save; a reset of the context drops the
            // action and the folder stays.
            eventer(*clipping->context())->addOneTimeDidSaveAction([folder] {
                OV::deleteItemAtURLInBackground(folder, {});
            });
        });
    itemDeletion_ = center.addObserver(
        PasteboardContentsItem::willBeDeletedNotification, nullptr,
        [weak](const Notification& note) {
            auto self = weak.lock();
            auto item = self ? objectOfOwnStore<PasteboardContentsItem>(note, *self) : nullptr;
            if (!item) return;
            auto eventer = ::eventer(*item->context());
            // Each Deletion is queued on the item's context rather than run now, so the files
            // outlive an undone or reset deletion.
            self->releaseFilesOfTADs(item->typesAndData(), {}, [eventer](Deletion deletion) {
                eventer->addOneTimeDidSaveAction(std::move(deletion));
            });
        });
}

void PODiskCache::getDataLocations(DataLocations& locations, ManagedObject& object) const {
    auto clipping = dynamic_cast<PasteboardContents*>(&object);
    // Only clippings whose store carries this cache are listed.
    if (!clipping || diskCache(*clipping).get() != this) return;
    auto wrapper = clipping->itemsWrapper();
    if (!wrapper) return;
    for (const auto& item : wrapper->items())
        for (const auto& entry : item->typesAndData()) {
            auto url = entry.anyFileURL();
            // Files in folders that the cache itself does not own for the referrer are skipped.
            // Each pair holds the cache file first, then the entry's URL.
            if (!url || !referrerOwnsParentFolder(*url)) continue;
            if (auto file = cacheItemFileURL(*url))
                locations.emplace_back(file->absoluteString(), url->absoluteString());
        }
}
