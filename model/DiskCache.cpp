#include "model/DiskCache.h"

#include "foundation/files/FileManagerExtras.h"
#include "foundation/files/ZipArchive.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/MOCEventer.h"
#include "platform/base/ASCII.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/PrivateFiles.h"
#include "platform/base/UUID.h"
#include "platform/store/ManagedObject.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

using platform::Data;
using platform::ErrorInfo;
using platform::URL;

namespace {

// Query item whose value "1" marks a URL as owning its UUID folder; localURLWithPathComponents
// writes it and the two free functions at the end read it.
constexpr const char* referrerQueryName = "referrerOwnsParentFolder";

// One path component that names an item inside its folder and nothing else.
bool isPlainName(const std::string& name) {
    // Rejects empty, ".", ".." and any name with a slash or NUL, so appending it to a folder path
    // neither climbs out nor adds a level; the string_view of length 2 is needed for the NUL to be
    // in the set, since a plain literal would stop before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

void setPOSIXError(ErrorInfo* error, int code) {
    ErrorInfo::set(error, OV::POSIXErrorDomain, code, std::strerror(code));
}

URL withQueryOf(const URL& fileURL, const URL& cacheURL) {
    // Carries the cache URL's query items, such as referrerOwnsParentFolder=1 or isFolder, over to
    // the file URL; with none, the file URL is returned as it is.
    auto items = cacheURL.queryItems();
    return items.empty() ? fileURL : fileURL.withQueryItems(items);
}

} // namespace

std::shared_ptr<DiskCache> DiskCache::create(URL rootFolderURL, std::string scheme) {
    // The constructor is protected, so make_shared can't call it; wrapping new in a shared_ptr
    // gives the shared ownership that shared_from_this in releaseFilesOfTADs relies on.
    return std::shared_ptr<DiskCache>(new DiskCache(std::move(rootFolderURL), std::move(scheme)));
}

DiskCache::DiskCache(URL rootFolderURL, std::string scheme)
    : rootFolderURL_(std::move(rootFolderURL)), scheme_(std::move(scheme)) {}

std::string DiskCache::folderNameForObject(const platform::store::ManagedObject& object) {
    return OV::cleanseFileOrFolderName(object.localID());
}

URL DiskCache::folderURLForObject(const platform::store::ManagedObject& object) const {
    return URL::fileURL(rootFolderURL_.path() + "/" + folderNameForObject(object), true);
}

URL DiskCache::localURLWithPathComponents(const std::vector<std::string>& components,
                                          bool referrerOwnsParentFolder) const {
    URL url = *URL::parse(scheme_ + ":///");
    for (const auto& component : components)
        url = url.appendingPathComponent(component);
    if (referrerOwnsParentFolder) url = url.withQueryItems({{referrerQueryName, "1"}});
    return url;
}

bool DiskCache::isLocalURL(const URL& url) const {
    return platform::equalsIgnoringAsciiCase(url.scheme(), scheme_);
}

std::optional<URL> DiskCache::resolveLocalFileURL(const URL& url) const {
    // Non-cache URLs come back unchanged, so a caller can resolve any stored URL; only cache URLs
    // are checked.
    if (!isLocalURL(url)) return url;
    auto components = url.pathComponents();
    if (components.size() < 2 || components.front() != "/") return std::nullopt;
    std::string path = rootFolderURL_.path();
    for (std::size_t index = 1; index < components.size(); ++index) {
        if (!isPlainName(components[index])) return std::nullopt;
        path += "/" + components[index];
    }
    return withQueryOf(URL::fileURL(path), url);
}

std::optional<URL> DiskCache::cacheItemFileURL(const URL& url) const {
    if (!isLocalURL(url) || (url.host() && !url.host()->empty())) return std::nullopt;
    auto components = url.pathComponents();
    if (components.size() != 3 || components[0] != "/" || !platform::isUUIDString(components[1]) ||
        !isPlainName(components[2]))
        return std::nullopt;
    return withQueryOf(
        URL::fileURL(rootFolderURL_.path() + "/" + components[1] + "/" + components[2]), url);
}

std::optional<URL> DiskCache::saveData(const Data& data, const std::optional<std::string>& fileName,
                                       ErrorInfo* error) const {
    // A caller's name is checked; a missing one becomes a fresh UUID, which always passes
    // isPlainName.
    std::string name = fileName.value_or(platform::newUUIDString());
    if (!isPlainName(name)) {
        setPOSIXError(error, EINVAL);
        return std::nullopt;
    }
    // Each save gets its own UUID folder, so two saves with the same file name never collide and
    // deleting the folder later removes only this item.
    std::string folder = platform::newUUIDString();
    std::string folderPath = rootFolderURL_.path() + "/" + folder;
    if (!platform::makePrivateFolder(folderPath)) {
        setPOSIXError(error, errno);
        return std::nullopt;
    }
    std::error_code failure;
    // writeFileAtomically fills `error`; the cleanup's own failure goes to `failure` and is
    // ignored, so the caller sees the write error.
    if (!platform::writeFileAtomically(folderPath + "/" + name, data.view(), error)) {
        // The folder is new and named by a UUID, so nothing else is in it.
        std::filesystem::remove(folderPath, failure);
        return std::nullopt;
    }
    // The referrer-owned URL marks the new folder as the entry's own, to be deleted with it.
    return localURLWithPathComponents({folder, name}, true);
}

std::optional<URL>
DiskCache::acquireExternalItemAtURL(const URL& fileURL, bool asCopy,
                                    const std::optional<std::string>& newItemName,
                                    ErrorInfo* error) const {
    // Without a new name the source's last path component is used, and it too must be one plain
    // name.
    std::string name = newItemName.value_or(fileURL.lastPathComponent());
    if (!isPlainName(name)) {
        setPOSIXError(error, EINVAL);
        return std::nullopt;
    }
    std::string folder = platform::newUUIDString();
    URL destination = URL::fileURL(rootFolderURL_.path() + "/" + folder + "/" + name);
    if (!OV::transferItemFromURL(fileURL, destination, asCopy, true, false, error))
        return std::nullopt;
    return localURLWithPathComponents({folder, name}, true);
}

bool DiskCache::deleteReferrerOwnedParentFolderOfURL(const URL& url) const {
    // Two gates: the query must mark the folder as owned, and cacheItemFileURL must accept the
    // URL, so a file URL or a path with ".." deletes nothing.
    if (!referrerOwnsParentFolder(url)) return false;
    auto file = cacheItemFileURL(url);
    if (!file) return false;
    // The parent of <root>/<UUID>/<name> is the UUID folder, which is what gets deleted.
    auto folder = std::filesystem::path(file->path()).parent_path();
    OV::deleteItemAtURLInBackground(URL::fileURL(folder.string(), true), {});
    return true;
}

void DiskCache::releaseFilesOfTADs(const TADs& release, const TADs& keep,
                                   const Deferral& deferral) const {
    // The kept sets are built on the first release entry that would delete something, so nothing
    // in `keep` is resolved when no entry qualifies.
    std::optional<std::set<std::string>> keptPaths, keptFolders;
    for (const auto& entry : release) {
        auto url = entry.anyFileURL();
        if (!url || !referrerOwnsParentFolder(*url)) continue;
        auto file = cacheItemFileURL(*url);
        if (!file) continue;
        if (!keptPaths) {
            keptPaths.emplace();
            keptFolders.emplace();
            for (const auto& kept : keep) {
                auto keptURL = kept.anyFileURL();
                // Kept URLs go through resolveLocalFileURL, so a kept file URL outside the cache
                // still protects the same path; both its path and its folder are recorded.
                auto resolved = keptURL ? resolveLocalFileURL(*keptURL) : std::nullopt;
                if (!resolved) continue;
                keptPaths->insert(resolved->path());
                keptFolders->insert(std::filesystem::path(resolved->path()).parent_path().string());
            }
        }
        std::string path = file->path();
        // A file that a kept entry still refers to is left in place.
        if (keptPaths->contains(path)) continue;
        std::string folder = std::filesystem::path(path).parent_path().string();
        Deletion deletion;
        // Example: releasing <root>/A/x.png while <root>/A/y.png is kept deletes only x.png; with
        // no kept file in A, the whole folder A goes.
        if (keptFolders->contains(folder)) {
            deletion = [path] { OV::deleteItemAtURLInBackground(URL::fileURL(path), {}); };
        } else {
            // The folder deletion holds a shared_ptr to the cache, so a deferred deletion keeps it
            // alive until it runs; this needs the cache to be owned by a shared_ptr, as create
            // provides.
            auto self = shared_from_this();
            deletion = [self, cacheURL = *url] {
                self->deleteReferrerOwnedParentFolderOfURL(cacheURL);
            };
        }
        if (deferral)
            deferral(std::move(deletion));
        else
            deletion();
    }
}

namespace {

void copyFileOrFolder(const URL& source, const URL& destination) {
    std::error_code failure;
    // symlink_status tests the link itself, so a source that is a dangling symlink still counts as
    // existing and is copied.
    if (!std::filesystem::exists(std::filesystem::symlink_status(source.path(), failure))) {
        OV::logMessage("%s: '%s' doesn't not exist", __PRETTY_FUNCTION__,
                       source.absoluteString().c_str());
        return;
    }
    ErrorInfo error;
    const auto items = destination.queryItems();
    // An isFolder query item on the destination marks an item whose source arrives as a zip
    // archive.
    const bool intoFolder =
        std::ranges::any_of(items, [](const auto& item) { return item.name == "isFolder"; });
    // Only a regular file is unzipped; a source that is already a folder falls through to the
    // plain transfer.
    if (intoFolder &&
        std::filesystem::is_regular_file(std::filesystem::status(source.path(), failure))) {
        if (!OV::unzipFile(source.path(), destination.path(), &error))
            OV::logMessage("%s: Error unzipping '%s' to '%s': %s", __PRETTY_FUNCTION__,
                           source.absoluteString().c_str(), destination.absoluteString().c_str(),
                           error.logText().c_str());
        return;
    }
    // The destination is rebuilt from its path alone, so its query items play no part in the
    // target.
    if (!OV::transferItemFromURL(source, URL::fileURL(destination.path()), true, true, true,
                                 &error))
        OV::logMessage("%s: Error moving '%s' to '%s': %s", __PRETTY_FUNCTION__,
                       source.absoluteString().c_str(), destination.absoluteString().c_str(),
                       error.logText().c_str());
}

} // namespace

void DiskCache::writeDataLocations(const DataLocations& locations,
                                   platform::store::Context& target) const {
    // Fetched once before the loop, made on first request if the context has no eventer yet.
    auto targetEventer = eventer(target);
    for (const auto& [sourceText, cacheText] : locations) {
        auto source = URL::parse(sourceText);
        auto cacheURL = URL::parse(cacheText);
        auto destination = cacheURL ? cacheItemFileURL(*cacheURL) : std::nullopt;
        // Skipped pairs: an unparsable string, a source that is not a file URL, or a cache
        // location that cacheItemFileURL refuses.
        if (!source || !source->isFileURL() || !destination) continue;
        // As one-time did-save actions, the copies land only after the target has saved the
        // objects that refer to them; resetAll drops them if the context is reset first.
        targetEventer->addOneTimeDidSaveAction([source = *source, destination = *destination] {
            copyFileOrFolder(source, destination);
        });
    }
}

bool referrerOwnsParentFolder(const URL& url) {
    for (const auto& item : url.queryItems())
        if (item.name == referrerQueryName && item.value == "1") return true;
    return false;
}

URL URLWithoutReferrerOwningParentFolder(const URL& url) {
    auto items = url.queryItems();
    auto kept = items;
    std::erase_if(kept, [](const auto& item) { return item.name == referrerQueryName; });
    // Same count means nothing was removed, so the original URL comes back unchanged.
    if (kept.size() == items.size()) return url;
    return url.withQueryItems(kept);
}
