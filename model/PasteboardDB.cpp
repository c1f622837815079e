#include "model/PasteboardDB.h"

#include "foundation/runtime/Log.h"
#include "foundation/ui_support/AlertExtras.h"
#include "model/ContextExtras.h"
#include "model/Kinds.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDBCleanup.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UUID.h"
#include "platform/store/FetchRequest.h"
#include "platform/text/UTI.h"
#include "platform/text/UniformTypes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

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

// Wrappers whose kinds carry the bit. The range on the indexed kinds comes first, so that
// SQL reads only the index for the wrappers that can't have the bit.
Predicate kindsWith(std::uint64_t bit) {
    return key("kinds") >= bit && key("kinds").bitAnd(bit) == bit;
}

// Runs `repair` on every object of the entity matching the predicate, a batch at a time:
// each batch is saved and let go before the next is read, so that a store of any size is
// repaired in bounded memory (an older store may need every clipping changed). False with
// *error when a fetch or a save fails; the batches saved until then stay (each repair is
// idempotent, so the next opening finishes the job).
template <class T>
bool repairEach(Context& context, const Predicate& predicate, const std::function<void(T&)>& repair,
                ErrorInfo* error) {
    // The objects repaired so far that the predicate still matches: the fetch, in the order
    // of the rows, skips them.
    std::size_t stillMatching = 0;
    for (;;) {
        ErrorInfo failure;
        auto batch = context.fetch<T>(FetchRequest::forEntity(T::entityName)
                                          .where(predicate)
                                          .offset(stillMatching)
                                          .limit(PasteboardDB::repairBatchSize),
                                      &failure);
        if (!failure.domain.empty()) {
            if (error) *error = failure;
            return false;
        }
        for (const auto& object : batch) {
            repair(*object);
            if (context.evaluate(predicate, *object)) ++stillMatching;
        }
        if (context.hasChanges() && !context.save(error)) return false;
        // Saved: the objects become faults, which the context lets go with the batch.
        for (const auto& object : batch)
            context.refresh(*object, false);
        if (batch.size() < PasteboardDB::repairBatchSize) return true;
    }
}

using ClippingRepair = std::function<void(PasteboardContents&)>;
using WrapperRepair = std::function<void(PasteboardContentsItemsWrapper&)>;

// A one-time job: runs while no marker wrapper of its value exists, then saves one.
bool runOnce(Context& context, std::uint64_t marker, const std::function<bool()>& job,
             ErrorInfo* error) {
    auto count = PasteboardContentsItemsWrapper::countHavingCRC64(marker, context, error);
    if (!count) return false;
    if (*count > 0) return true;
    if (!job()) return false;
    PasteboardContentsItemsWrapper::createWithCRC64(marker, 0, std::nullopt, context);
    return context.save(error);
}

// A clipping for each file of the disk cache that holds a lost clipping's large data: a file
// named as the cache names the data it keeps (a UUID and the extension of its type) alone in
// its folder, that no item of the store refers to and that was written before the damaged
// store's last write (a newer one belongs to a clipping on its way into the store, found
// damaged meanwhile). The clipping takes the folder over and the file's time as its dates;
// answers how many were made.
std::size_t rebuildClippingsFromCacheFiles(Context& context, const std::string& damagedPath) {
    namespace fs = std::filesystem;
    const auto cache = diskCache(context.store());
    std::error_code failure;
    auto lastWrite = fs::last_write_time(damagedPath, failure);
    if (!cache || failure) return 0;
    if (const auto log = fs::last_write_time(damagedPath + "-wal", failure); !failure)
        lastWrite = std::max(lastWrite, log);
    // The folders the store's items refer to.
    std::set<std::string> held;
    for (const auto& object : allOfEntity(context, PasteboardContentsItem::entityName))
        for (const auto& entry : static_cast<PasteboardContentsItem&>(*object).typesAndData())
            if (const auto url = entry.anyFileURL(); url && cache->isLocalURL(*url))
                held.insert(fs::path(url->path()).relative_path().begin()->string());
    struct Found {
        fs::file_time_type written;
        std::string type;
        URL url;
    };
    std::vector<Found> found;
    for (const auto& folder : fs::directory_iterator(cache->rootFolderURL().path(), failure)) {
        const std::string name = folder.path().filename().string();
        if (!folder.is_directory(failure) || !platform::isUUIDString(name) || held.count(name))
            continue;
        std::optional<fs::path> file;
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder.path(), failure)) {
            ++entries;
            if (entry.is_regular_file(failure)) file = entry.path();
        }
        if (entries != 1 || !file || !platform::isUUIDString(file->stem().string())) continue;
        auto type = platform::UTIOfFileExtension(file->extension().string().substr(1));
        // The texts the program keeps are UTF-8, which the plain-text extension doesn't say.
        if (type == platform::kUTTypePlainText) type = std::string(platform::kUTTypeUTF8PlainText);
        const auto written = fs::last_write_time(*file, failure);
        if (!type || failure || written > lastWrite) continue;
        const URL url = cache->localURLWithPathComponents({name, file->filename().string()}, true);
        if (!cache->cacheItemFileURL(url)) continue;
        found.push_back({written, *type, url});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.written < b.written; });
    for (const Found& lost : found) {
        PasteboardContentsItemTypeAndData entry;
        entry.setType(lost.type, lost.url);
        auto clipping = PasteboardContents::createWithTypesAndData({entry}, context);
        // Its kinds and text are read from the file.
        clipping->itemsWrapper()->refreshOtherPropertiesAfterChangingItems();
        const auto seconds = std::chrono::duration<double>(
            std::chrono::file_clock::to_sys(lost.written).time_since_epoch());
        const auto date = platform::Date::fromSecondsSince1970(seconds.count());
        clipping->setCreationDate(date);
        clipping->setLastUseDate(date);
        clipping->setRankInListWithNegativeCreationDate();
    }
    return found.size();
}

} // namespace

URL clippingsStoreURL(const std::optional<std::string>& folder,
                      const std::optional<std::string>& file) {
    return storeURLIn(userDataFolder(), folder, file);
}

URL assetFolderURLOfStore(const URL& storeURL) {
    return URL::fileURL((std::filesystem::path(storeURL.path()).parent_path() / "Asset").string(),
                        true);
}

std::shared_ptr<PasteboardDB> PasteboardDB::loadAtURL(const URL& storeURL, bool cleanUp,
                                                      platform::store::StoreCheck check) {
    ErrorInfo error;
    auto db = loadFromURL(storeURL, cleanUp, &error, check);
    if (db) return db;
    OV::alertWithMessage("Unable to load your clippings database!",
                         error.description.empty() ? "Unknown error." : error.description);
    return nullptr;
}

std::shared_ptr<PasteboardDB> PasteboardDB::loadFromURL(const URL& storeURL, bool cleanUp,
                                                        ErrorInfo* error,
                                                        platform::store::StoreCheck check) {
    std::shared_ptr<PasteboardDB> db(new PasteboardDB());
    db->storeStack_ = StoreStack::initWithStoreURL(storeURL, StoreStack::StoreType::sqlite,
                                                   "Pasteboard", error, check);
    if (!db->storeStack_) return nullptr;
    auto& context = db->mainMOC();

    std::filesystem::path folder = std::filesystem::path(storeURL.path()).parent_path();
    std::error_code ignored;
    if (std::filesystem::is_directory(folder / "Cache", ignored) &&
        !std::filesystem::exists(folder / "Asset", ignored))
        std::filesystem::rename(folder / "Cache", folder / "Asset", ignored);

    setDiskCache(context->store(), PODiskCache::create(assetFolderURLOfStore(storeURL), "local"));
    if (const auto& recovery = db->storeStack_->recovery())
        db->recoveryNotice_ = db->finishRecovery(*recovery);
    if (cleanUp) {
        // A store opened unchecked whose damage a repair's read meets has the file replaced
        // there and then by what could be read of it: that is finished as a recovery at
        // opening (clippings rebuilt around their surviving contents, the user told once),
        // and the repairs run again on the new file.
        std::optional<platform::store::StoreRecovery> metWhileOpening;
        const platform::ObserverToken whileOpening = context->store().addRecoveryObserver(
            [&metWhileOpening](const platform::store::StoreRecovery& recovery) {
                metWhileOpening = recovery;
            });
        ErrorInfo failure;
        if (!repair(*context, &failure)) {
            const bool replaced = metWhileOpening && platform::store::Store::isDamage(failure);
            if (replaced) context->reset();
            if (!replaced || !repair(*context, &failure)) {
                if (error) *error = failure;
                return nullptr;
            }
        }
        if (metWhileOpening) db->recoveryNotice_ = db->finishRecovery(*metWhileOpening);
    }
    // Damage found later is finished on the main queue as at opening, then told.
    db->recoveryObserver_ = context->store().addRecoveryObserver(
        [weak = std::weak_ptr<PasteboardDB>(db)](const platform::store::StoreRecovery& recovery) {
            platform::RunLoop::main().post([weak, recovery] {
                const auto db = weak.lock();
                if (!db) return;
                platform::NotificationCenter::defaultCenter().post(
                    storeRecoveredNotification, nullptr,
                    {{storeRecoveredNoticeKey, db->finishRecovery(recovery)}});
            });
        });
    if (!cleanUp) return db;
    db->cleanUpContext_ = PasteboardDBCleanup::mayCleanUpDBWithCoordinator(
        db->storeStack_->persistentStoreCoordinator());
    return db;
}

std::string PasteboardDB::finishRecovery(const platform::store::StoreRecovery& recovery) {
    Context& context = *mainMOC();
    ErrorInfo failure;
    // Those saved into a damaged log count as lost rather than recovered.
    const auto inFile = recovery.highestRowInFile.find(PasteboardContents::entityName);
    std::size_t emptiedFromLog = 0;
    for (const auto& emptied :
         context.fetch<PasteboardContents>(FetchRequest::forEntity(PasteboardContents::entityName)
                                               .where(key("itemsWrapper").isNil()),
                                           &failure)) {
        if (inFile != recovery.highestRowInFile.end() && emptied->objectID().row() > inFile->second)
            ++emptiedFromLog;
        context.deleteObject(emptied);
    }
    const std::size_t rebuilt = rebuildLostClippings(context) +
                                rebuildClippingsFromCacheFiles(context, recovery.damagedPath);
    if (context.hasChanges() && !context.save(&failure))
        OV::logMessage("Can't save the recovered clippings: %s", failure.description.c_str());
    auto clippingsIn = [](const std::map<std::string, std::size_t>& rows) {
        const auto found = rows.find(PasteboardContents::entityName);
        return found == rows.end() ? std::size_t(0) : found->second;
    };
    RecoveryCounts counts;
    counts.clippings = countAllOfEntity(context, PasteboardContents::entityName).value_or(0);
    counts.rebuilt = rebuilt;
    counts.logDamaged = recovery.logDamaged;
    counts.fromLog = clippingsIn(recovery.recoveredFromLog) -
                     std::min(emptiedFromLog, clippingsIn(recovery.recoveredFromLog));
    counts.lost = clippingsIn(recovery.lostRows) + emptiedFromLog;
    counts.mayHaveLostMore = recovery.mayHaveLostMore;
    return recoveryNoticeText(recovery.damagedPath, counts);
}

std::string PasteboardDB::recoveryNoticeText(const std::string& damagedPath,
                                             const RecoveryCounts& counts) {
    auto counted = [](std::size_t count, const char* one) {
        return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
    };
    auto were = [](std::size_t count) { return count == 1 ? " was" : " were"; };
    const std::string moved = "Tovrelle moved it to \"" + damagedPath + "\"";
    std::string notice =
        counts.clippings == 0
            ? "Your clipping store was damaged and nothing in it could be read. " + moved +
                  " and started a new one."
            : "Your clipping store was damaged. " + moved + " and started a new one with the " +
                  counted(counts.clippings, "clipping") + " it could still read" +
                  (counts.rebuilt == 0 ? std::string()
                                       : " (" + std::to_string(counts.rebuilt) +
                                             " of them rebuilt from their surviving contents)") +
                  ".";
    if (!counts.logDamaged && counts.lost == 0 && !counts.mayHaveLostMore) return notice;
    const std::size_t back = counts.fromLog;
    if (counts.lost == 0 && !counts.mayHaveLostMore) {
        if (back > 0)
            notice += (back == 1 ? std::string(" The clipping")
                                 : " All " + std::to_string(back) + " clippings") +
                      " saved just before the damage" + were(back) + " recovered.";
    } else if (back == 0 && counts.lost == 0) {
        notice += " Clippings saved just before the damage could not be read and may be lost.";
    } else {
        notice += " Of the clippings saved just before the damage, " +
                  (back == 0 ? std::string("none were") : std::to_string(back) + were(back)) +
                  " recovered";
        if (counts.lost > 0)
            notice += (counts.mayHaveLostMore ? ", " : " and ") + std::to_string(counts.lost) +
                      " could not be";
        if (counts.mayHaveLostMore) notice += ", and any saved after those may be lost too";
        notice += ".";
    }
    return notice;
}

std::size_t PasteboardDB::rebuildLostClippings(Context& context) {
    // The clipping of each wrapper that has one.
    std::unordered_map<platform::store::ObjectID, std::shared_ptr<PasteboardContents>,
                       platform::store::ObjectID::Hash>
        owners;
    for (const auto& object : allOfEntity(context, PasteboardContents::entityName)) {
        auto clipping = std::static_pointer_cast<PasteboardContents>(object);
        if (const auto wrapper = clipping->object("itemsWrapper"))
            owners.emplace(wrapper->objectID(), std::move(clipping));
    }
    const std::uint64_t markers[] = {unlinkedItemsRemovedMarker, quasiImageKindsReadMarker,
                                     linkStringsRefreshedMarker};
    std::vector<std::shared_ptr<PasteboardContentsItemsWrapper>> orphans;
    for (const auto& object : allOfEntity(context, PasteboardContentsItemsWrapper::entityName)) {
        auto wrapper = std::static_pointer_cast<PasteboardContentsItemsWrapper>(object);
        // A wrapper remade bare around its surviving items: its values are read again, and
        // its clipping, shown already when the damage was found in use, is shown anew.
        const auto owner = owners.find(object->objectID());
        if (wrapper->crc64() == 0 && !wrapper->items().empty()) {
            if (owner != owners.end())
                owner->second->refreshAfterChange({});
            else
                wrapper->refreshOtherPropertiesAfterChangingItems();
        }
        if (owner != owners.end()) continue;
        if (std::find(std::begin(markers), std::end(markers), wrapper->crc64()) !=
            std::end(markers))
            continue;
        // Nothing left to paste (or a marker of a job this version doesn't know): left be.
        if (wrapper->items().empty() && !wrapper->string()) continue;
        orphans.push_back(std::move(wrapper));
    }
    // Their own dates were lost: they come after the clippings that kept theirs, in the
    // order they were first saved, a millisecond apart.
    std::sort(orphans.begin(), orphans.end(), [](const auto& a, const auto& b) {
        return a->objectID().row() < b->objectID().row();
    });
    const platform::Date now = platform::Date::now();
    for (std::size_t index = 0; index < orphans.size(); ++index) {
        auto clipping = PasteboardContents::createInMOC(context);
        const auto date = platform::Date::fromSecondsSince1970(
            now.secondsSince1970() - double(orphans.size() - index) / 1000.0);
        clipping->setCreationDate(date);
        clipping->setLastUseDate(date);
        clipping->setRankInListWithNegativeCreationDate();
        clipping->setItemsWrapper(orphans[index]);
    }
    return orphans.size();
}

PasteboardDB::~PasteboardDB() {
    waitUntilCleanedUp();
}

void PasteboardDB::checkStoreInBackground() {
    const auto& store = storeStack_->persistentStoreCoordinator();
    if (store->isChecked()) return;
    if (!checkQueue_) checkQueue_ = platform::DispatchQueue::serial("clipping store check");
    store->checkInBackground(
        [queue = checkQueue_](std::function<void()> check) { queue->async(std::move(check)); });
}

void PasteboardDB::waitUntilCleanedUp() {
    if (auto context = std::move(cleanUpContext_)) context->performAndWait([] {});
}

bool PasteboardDB::repair(Context& context, ErrorInfo* error) {
    WrapperRepair readKinds = [](PasteboardContentsItemsWrapper& wrapper) {
        wrapper.readKindsAndRefresh();
    };
    bool repaired =
        repairEach<PasteboardContents>(context, key("lastUseDate").isNil(),
                                       ClippingRepair([](auto& clipping) {
                                           clipping.setLastUseDate(clipping.creationDate());
                                       }),
                                       error) &&
        repairEach<PasteboardContents>(context, key("rankInList").isNil(),
                                       ClippingRepair([](auto& clipping) {
                                           clipping.setRankInListWithNegativeCreationDate();
                                       }),
                                       error) &&
        // An icon without a file URL: its kinds were read by an older rule.
        repairEach<PasteboardContentsItemsWrapper>(
            context, kindsWith(Kinds::icon) && key("kinds").bitAnd(Kinds::fileURL) == 0, readKinds,
            error) &&
        runOnce(
            context, quasiImageKindsReadMarker,
            [&] {
                return repairEach<PasteboardContentsItemsWrapper>(
                    context, kindsWith(Kinds::quasiImage), readKinds, error);
            },
            error) &&
        runOnce(
            context, linkStringsRefreshedMarker,
            [&] {
                return repairEach<PasteboardContentsItemsWrapper>(
                    context, kindsWith(Kinds::link),
                    WrapperRepair([](auto& wrapper) { wrapper.refreshString(); }), error);
            },
            error);
    if (!repaired) return false;
    return !context.hasChanges() || context.save(error);
}
