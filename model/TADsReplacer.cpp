/*
 * Replaces item entries in three stages: collection on the caller's thread, computation on the
 * global queue, and application on the clipping's context queue. The old entries are held in one
 * shared immutable map that every stage reads. Comparing old entries with new ones tells which
 * cache files to delete when the change fails, and which to release once it is saved. The work
 * runs inside OV::runAndContinueInBackground, and each path past collection calls its `finished`
 * once, after the completion.
 */
#include "model/TADsReplacer.h"

#include "foundation/runtime/Log.h"
#include "foundation/runtime/ProcessInfoExtras.h"
#include "model/DiskCache.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"

using platform::store::Context;

std::optional<TADsReplacer::EntriesByItem>
TADsReplacer::collectReplaceableTADsInPO(PasteboardContents& clipping) {
    EntriesByItem collected;
    clipping.preserveAnyFaultsOfItemsDuring([&] {
        auto wrapper = clipping.itemsWrapper();
        if (!wrapper) return;
        // Items are keyed by localID, so a later item with the same localID overwrites an earlier
        // one.
        for (const auto& item : wrapper->items())
            if (!shouldReplaceTADsInItem || shouldReplaceTADsInItem(*item))
                collected[item->localID()] = item->typesAndData();
    });
    // No wrapper or no qualifying item gives nullopt, and replaceTADs ends at once.
    if (collected.empty()) return std::nullopt;
    return collected;
}

void TADsReplacer::replaceTADs(Replacement replacement,
                               const std::shared_ptr<PasteboardContents>& clipping,
                               Completion completion) {
    // Wrapping the completion lets callers pass an empty one.
    auto done = [completion](bool replaced) {
        if (completion) completion(replaced);
    };
    auto collected = collectReplaceableTADsInPO(*clipping);
    // Here the completion runs synchronously with false, before any work is queued.
    if (!collected || !clipping->context()) return done(false);
    if (beforeReplacingTADsInPO) beforeReplacingTADsInPO(*clipping);
    auto cache = diskCache(*clipping);
    // The lambdas share ownership of the context, which keeps it alive until perform runs.
    auto context = clipping->context()->shared_from_this();
    // Every copy of the lambdas shares this one snapshot instead of copying the map.
    auto oldTADs = std::make_shared<const EntriesByItem>(std::move(*collected));
    OV::runAndContinueInBackground([=](std::function<void()> finished) {
        platform::DispatchQueue::global().async([=] {
            EntriesByItem newTADs;
            for (const auto& [key, entries] : *oldTADs)
                if (auto replaced = replacement(entries)) newTADs[key] = std::move(*replaced);
            // Nothing was replaced, so there are no new files to delete, and the completion runs
            // on the global queue.
            if (newTADs.empty()) {
                done(false);
                return finished();
            }
            // Whether the clipping is still there is asked on its own queue.
            context->perform([=] {
                bool applied = false;
                if (clipping->isDeleted() || !clipping->context()) {
                    // The clipping went away, so the files the new entries brought are deleted.
                    undoChangesFrom(*oldTADs, newTADs, cache.get());
                } else {
                    clipping->preserveAnyFaultsOfItemsDuring(
                        [&] { applied = applyNewTADs(newTADs, *clipping, *oldTADs, cache.get()); });
                    if (platform::UserDefaults::standard().boolForKey("DbgTypesAndData"))
                        OV::logMessage("Replaced TADS:\n%s",
                                       clipping->detailedDumpVs(nullptr).c_str());
                }
                // Both outcomes end on the context queue: completion first, then finished.
                done(applied);
                finished();
            });
        });
    });
}

bool TADsReplacer::applyNewTADs(const EntriesByItem& newTADs, PasteboardContents& clipping,
                                const EntriesByItem& oldTADs, const DiskCache* diskCache) {
    // Entries are set without the usual deferred release of replaced files: a failed save
    // puts the old entries back, and their files must then still be there.
    auto setEntries = [&clipping](const EntriesByItem& entries, EntriesByItem* set) {
        clipping.refreshAfterChange([&] {
            auto wrapper = clipping.itemsWrapper();
            if (!wrapper) return;
            for (const auto& item : wrapper->items()) {
                auto found = entries.find(item->localID());
                if (found == entries.end()) continue;
                item->setWithTypesAndData(found->second, false);
                // Records which new entries found a current item to land on.
                if (set) set->insert(*found);
            }
        });
    };
    EntriesByItem applied;
    setEntries(newTADs, &applied);
    EntriesByItem orphaned;
    // New entries whose item is no longer in the clipping, e.g. new keys A and B when only A
    // remains, leave B orphaned, and its files are deleted now.
    for (const auto& [key, entries] : newTADs)
        if (!applied.contains(key)) orphaned[key] = entries;
    undoChangesFrom(oldTADs, orphaned, diskCache);
    Context* context = clipping.context();
    // A clipping without a context counts as a failed save.
    if (context && context->save()) {
        if (diskCache)
            for (const auto& [key, entries] : applied)
                diskCache->releaseFilesOfTADs(oldTADs.at(key), entries);
        return true;
    }
    // The old entries go back unsaved, and the new files applied are deleted.
    setEntries(oldTADs, nullptr);
    undoChangesFrom(oldTADs, applied, diskCache);
    return false;
}

void TADsReplacer::undoChangesFrom(const EntriesByItem& oldTADs, const EntriesByItem& newTADs,
                                   const DiskCache* diskCache) {
    // Without a cache there are no files to delete.
    if (!diskCache) return;
    for (const auto& [key, entries] : newTADs) {
        auto old = oldTADs.find(key);
        // An item missing from the old entries compares against an empty array, so all its new
        // files go.
        diskCache->releaseFilesOfTADs(entries, old == oldTADs.end() ? TADs() : old->second);
    }
}

std::optional<TADs> mapTADs(
    const TADs& entries,
    const std::function<std::optional<TADs>(const PasteboardContentsItemTypeAndData&)>& replace) {
    // The copy is made only at the first replacement, so an untouched array costs nothing and
    // yields nullopt.
    std::optional<TADs> mapped;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto replacement = replace(entries[index]);
        if (!replacement) {
            if (mapped) mapped->push_back(entries[index]);
            continue;
        }
        // Example: for entries [a, b, c] where b becomes [x, y], index 1 starts the copy as [a],
        // then adds x and y, and c follows, giving [a, x, y, c]. An empty replacement drops its
        // entry.
        if (!mapped) mapped.emplace(entries.begin(), entries.begin() + std::ptrdiff_t(index));
        mapped->insert(mapped->end(), replacement->begin(), replacement->end());
    }
    return mapped;
}

void replaceTADArrays(std::vector<TADs>& arrays,
                      const std::function<std::optional<TADs>(const TADs&)>& replace) {
    for (std::size_t index = 0; index < arrays.size();) {
        auto replacement = replace(arrays[index]);
        if (!replacement) {
            ++index;
        } else if (replacement->empty()) {
            // The index is not advanced after an erase, because the next array has moved into this
            // slot.
            arrays.erase(arrays.begin() + std::ptrdiff_t(index));
        } else {
            arrays[index] = std::move(*replacement);
            ++index;
        }
    }
}

namespace {

bool itemHasLargeData(PasteboardContentsItem& item) {
    // File-based entries and entries without data never count; the size must strictly exceed the
    // limit.
    for (const auto& entry : item.typesAndData())
        if (!entry.isFileBased() && entry.rawData() &&
            entry.rawData()->size() > maxBytesOfDataInStore)
            return true;
    return false;
}

} // namespace

void replaceLargeDataOfContents(const std::shared_ptr<PasteboardContents>& clipping,
                                std::function<void(bool)> completion) {
    auto cache = diskCache(*clipping);
    // Without a cache nothing can be moved, so the answer is false at once.
    if (!cache) {
        if (completion) completion(false);
        return;
    }
    // The later stages call only static members and captured copies, so this local replacer may
    // end before the work does.
    TADsReplacer replacer;
    replacer.shouldReplaceTADsInItem = itemHasLargeData;
    replacer.replaceTADs(
        [cache](const TADs& entries) { return saveLargeDataInTADsToFiles(entries, *cache); },
        clipping, std::move(completion));
}
