#include "model/PasteboardDB.h"

#include "foundation/AlertExtras.h"
#include "model/ContextExtras.h"
#include "model/Kinds.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDBCleanup.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

using platform::ErrorInfo;
using platform::URL;
using platform::store::Context;
using platform::store::FetchRequest;
using platform::store::key;
using platform::store::Predicate;

namespace {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path userDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".local" / "share";
}

URL storeURLIn(const std::filesystem::path& base, const std::optional<std::string>& folder,
               const std::optional<std::string>& file) {
    return URL::fileURL(
        (base / folder.value_or("Clippings") / file.value_or("Pasteboard.storedata")).string());
}

// The kinds bit set with another bit clear, of a clipping's wrapper.
Predicate kindsWith(std::uint64_t bit) {
    return key("itemsWrapper.kinds").bitAnd(bit) == bit;
}

// Runs `repair` on every clipping matching the predicate; false with *error when the fetch
// fails.
bool repairEach(Context& context, const Predicate& predicate,
                const std::function<void(PasteboardContents&)>& repair, ErrorInfo* error) {
    ErrorInfo failure;
    auto found = context.fetch<PasteboardContents>(
        FetchRequest::forEntity(PasteboardContents::entityName).where(predicate), &failure);
    if (!failure.domain.empty()) {
        if (error) *error = failure;
        return false;
    }
    for (const auto& clipping : found)
        repair(*clipping);
    return true;
}

// A one-time job: runs while no marker wrapper of its value exists, then inserts one.
bool runOnce(Context& context, std::uint64_t marker, const std::function<bool()>& job,
             ErrorInfo* error) {
    auto count = PasteboardContentsItemsWrapper::countHavingCRC64(marker, context, error);
    if (!count) return false;
    if (*count > 0) return true;
    if (!job()) return false;
    PasteboardContentsItemsWrapper::createWithCRC64(marker, 0, std::nullopt, context);
    return true;
}

} // namespace

URL clippingsStoreURL(const std::optional<std::string>& folder,
                      const std::optional<std::string>& file) {
    return storeURLIn(userDataFolder(), folder, file);
}

URL clippingsStoreURLInGroup(const std::string& groupIdentifier,
                             const std::optional<std::string>& folder,
                             const std::optional<std::string>& file) {
    return storeURLIn(userDataFolder() / groupIdentifier, folder, file);
}

URL assetFolderURLOfStore(const URL& storeURL) {
    return URL::fileURL((std::filesystem::path(storeURL.path()).parent_path() / "Asset").string(),
                        true);
}

std::shared_ptr<PasteboardDB> PasteboardDB::loadAtURL(const URL& storeURL, bool cleanUp) {
    ErrorInfo error;
    auto db = loadFromURL(storeURL, cleanUp, &error);
    if (db) return db;
    OV::alertWithMessage("Unable to load your clippings database!",
                         error.description.empty() ? "Unknown error." : error.description);
    return nullptr;
}

std::shared_ptr<PasteboardDB> PasteboardDB::loadFromURL(const URL& storeURL, bool cleanUp,
                                                        ErrorInfo* error) {
    std::shared_ptr<PasteboardDB> db(new PasteboardDB());
    db->coreData_ =
        CoreData::initWithStoreURL(storeURL, CoreData::StoreType::sqlite, "Pasteboard", error);
    if (!db->coreData_) return nullptr;
    auto& context = db->mainMOC();

    std::filesystem::path folder = std::filesystem::path(storeURL.path()).parent_path();
    std::error_code ignored;
    if (std::filesystem::is_directory(folder / "Cache", ignored) &&
        !std::filesystem::exists(folder / "Asset", ignored))
        std::filesystem::rename(folder / "Cache", folder / "Asset", ignored);

    setDiskCache(context->store(), PODiskCache::create(assetFolderURLOfStore(storeURL), "local"));
    if (!cleanUp) return db;
    if (!db->repair(error)) return nullptr;
    db->cleanUpContext_ = PasteboardDBCleanup::mayCleanUpDBWithCoordinator(
        db->coreData_->persistentStoreCoordinator());
    return db;
}

void PasteboardDB::waitUntilCleanedUp() {
    if (auto context = std::move(cleanUpContext_)) context->performAndWait([] {});
}

bool PasteboardDB::repair(ErrorInfo* error) {
    Context& context = *mainMOC();
    bool repaired =
        repairEach(
            context, key("lastUseDate").isNil(),
            [](PasteboardContents& clipping) { clipping.setLastUseDate(clipping.creationDate()); },
            error) &&
        repairEach(
            context, key("rankInList").isNil(),
            [](PasteboardContents& clipping) { clipping.setRankInListWithNegativeCreationDate(); },
            error) &&
        // An icon without a file URL: its kinds were read by an older rule.
        repairEach(
            context,
            kindsWith(Kinds::icon) && key("itemsWrapper.kinds").bitAnd(Kinds::fileURL) == 0,
            [](PasteboardContents& clipping) { clipping.itemsWrapper()->readKindsAndRefresh(); },
            error) &&
        runOnce(
            context, quasiImageKindsReadMarker,
            [&] {
                return repairEach(
                    context, kindsWith(Kinds::quasiImage),
                    [](PasteboardContents& clipping) {
                        clipping.itemsWrapper()->readKindsAndRefresh();
                    },
                    error);
            },
            error) &&
        runOnce(
            context, linkStringsRefreshedMarker,
            [&] {
                return repairEach(
                    context, kindsWith(Kinds::link),
                    [](PasteboardContents& clipping) { clipping.itemsWrapper()->refreshString(); },
                    error);
            },
            error);
    if (!repaired) return false;
    return !context.hasChanges() || context.save(error);
}
