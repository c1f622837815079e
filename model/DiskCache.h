#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/base/Data.h"
#include "platform/base/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {
class Context;
class ManagedObject;
} // namespace platform::store

// Files that belong to stored objects, kept in a root folder beside the store and named by
// URLs of the cache's own scheme, so that the store holds a short URL while the bytes lie in
// a file. The clipping store's cache is a PODiskCache with the root "Asset" and the scheme
// "local"; every object reaches it through diskCache(object) (ManagedObjectExtras.h).
//
//     auto url = cache->saveData(bytes, "3F2C....png", &error);
//     // local:///0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C/3F2C....png?referrerOwnsParentFolder=1
//     auto file = cache->resolveLocalFileURL(*url);   // <root>/0F8A.../3F2C....png?...
//
// Saved data and acquired items get a folder of their own named by a new UUID, owned by the
// entry that refers to it ("referrerOwnsParentFolder=1"): deleting the entry deletes the
// folder. Because the URLs come back from stored data, records of other machines and the
// pasteboard, the cache deletes and reads only its own files: a URL of its own scheme whose
// path is exactly a UUID folder and one item in it (cacheItemFileURL). A file URL, a ".."
// path, or the referrer query on any other URL never makes it touch anything.
//
// The root and scheme are fixed at creation. Every operation may run on any thread.
class DiskCache : public std::enable_shared_from_this<DiskCache> {
public:
    static std::shared_ptr<DiskCache> create(platform::URL rootFolderURL, std::string scheme);
    virtual ~DiskCache() = default;
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    const platform::URL& rootFolderURL() const { return rootFolderURL_; }
    const std::string& scheme() const { return scheme_; }

    // The folder of one object: its localID made safe as a file name.
    static std::string folderNameForObject(const platform::store::ManagedObject& object);
    platform::URL folderURLForObject(const platform::store::ManagedObject& object) const;

    // scheme:///c1/c2[?referrerOwnsParentFolder=1]
    platform::URL localURLWithPathComponents(const std::vector<std::string>& components,
                                             bool referrerOwnsParentFolder) const;
    // Whether the URL has the cache's scheme (in any case).
    bool isLocalURL(const platform::URL& url) const;
    // The file URL of a cache URL: its path under the root, with the cache URL's query
    // items. Any other URL comes back unchanged. nullopt for a cache URL whose path would
    // leave the root ("..", "." or an empty path).
    std::optional<platform::URL> resolveLocalFileURL(const platform::URL& url) const;
    // The file URL of one of the cache's own items, with the cache URL's query items:
    // only for a URL of the cache's scheme, without host, whose path is a UUID folder and
    // one plain name in it. Everything that reads or deletes cache files asks this.
    std::optional<platform::URL> cacheItemFileURL(const platform::URL& url) const;

    // Writes the data atomically as `fileName` (a new UUID when nullopt) in a new UUID
    // folder, and answers its referrer-owned cache URL. A name that is not one plain file
    // name fails.
    std::optional<platform::URL> saveData(const platform::Data& data,
                                          const std::optional<std::string>& fileName,
                                          platform::ErrorInfo* error) const;
    // Copies or moves the file or folder at `fileURL` into a new UUID folder, under
    // `newItemName` or its own name; never overwrites.
    std::optional<platform::URL>
    acquireExternalItemAtURL(const platform::URL& fileURL, bool asCopy,
                             const std::optional<std::string>& newItemName,
                             platform::ErrorInfo* error) const;
    // For a referrer-owned cache URL of this cache: deletes its UUID folder in the
    // background. Any other URL deletes nothing. Answers whether a deletion was started.
    bool deleteReferrerOwnedParentFolderOfURL(const platform::URL& url) const;

    // Pairs (absolute string of a resolved file URL, absolute string of its cache URL).
    using DataLocations = std::vector<std::pair<std::string, std::string>>;
    // The files of `object` that another store needs (PODiskCache lists a clipping's).
    virtual void getDataLocations(DataLocations& locations,
                                  platform::store::ManagedObject& object) const {}

    // For each pair, copies the file at the first location over the cache item of the
    // second once `target` has next saved, so that another store's files arrive with the
    // objects that refer to them. A second location that is not an item of this cache is
    // skipped. When the second location carries the query item "isFolder" and the first is
    // a file, that file is a zip archive of a folder and is unpacked in the item's place
    // (OV::unzipFile). Failures are logged.
    void writeDataLocations(const DataLocations& locations, platform::store::Context& target) const;

    // A deletion of cache files, run at once or handed to a deferral.
    using Deletion = std::function<void()>;
    using Deferral = std::function<void(Deletion)>;
    // Releases the cache files that the entries of `release` own, except those that the
    // entries of `keep` still use: a file whose folder holds a kept file is deleted alone,
    // otherwise the whole UUID folder goes. Entries whose URL is not a referrer-owned item
    // of this cache are left alone. Without a deferral the deletions start at once.
    void releaseFilesOfTADs(const TADs& release, const TADs& keep,
                            const Deferral& deferral = {}) const;

protected:
    DiskCache(platform::URL rootFolderURL, std::string scheme);

private:
    platform::URL rootFolderURL_;
    std::string scheme_;
};

// Whether some query item is "referrerOwnsParentFolder=1".
bool referrerOwnsParentFolder(const platform::URL& url);
// The URL without "referrerOwnsParentFolder" query items (without a query when nothing else
// is left).
platform::URL URLWithoutReferrerOwningParentFolder(const platform::URL& url);
