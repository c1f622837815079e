// Not used by the program yet: a one-time repair that moves large data of stored clippings into
// cache files.
#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DiskCache;
class PasteboardContents;
class PasteboardContentsItem;

// Replaces the types-and-data of some items of one clipping with entries a block computes
// off the main thread, and applies them in the clipping's context with a save. Cache files
// that new entries brought are deleted whenever the change does not land (the clipping went
// away, or the save failed), so the disk cache never keeps a file that nothing names; the
// files of replaced entries go only after the save (setWithTypesAndData).
//
//     auto replacer = std::make_shared<TADsReplacer>();
//     replacer->replaceTADs([cache](const TADs& old) { return saveLargeDataInTADsToFiles(old,
//     *cache); },
//                           clipping, [](bool replaced) { ... });
//
// The block runs on the global queue and must not touch stored objects; the rest runs on
// the clipping's context queue, where the completion runs too, except when nothing was to
// be done (then on the global queue, or at once when nothing qualified).
class TADsReplacer {
public:
    // Entries of items, by the localID of their item.
    using EntriesByItem = std::map<std::string, TADs>;
    using Replacement = std::function<std::optional<TADs>(const TADs& entries)>;
    using Completion = std::function<void(bool replaced)>;

    // Which items qualify (all without one), and what runs before the work starts.
    std::function<bool(PasteboardContentsItem&)> shouldReplaceTADsInItem;
    std::function<void(PasteboardContents&)> beforeReplacingTADsInPO;

    void replaceTADs(Replacement replacement, const std::shared_ptr<PasteboardContents>& clipping,
                     Completion completion);

    std::optional<EntriesByItem> collectReplaceableTADsInPO(PasteboardContents& clipping);
    // Applies the new entries and saves; answers whether the save succeeded. On failure the
    // items get their old entries back (unsaved) and the new entries' files are deleted, so
    // no stored entry ever names a file that is gone.
    static bool applyNewTADs(const EntriesByItem& newTADs, PasteboardContents& clipping,
                             const EntriesByItem& oldTADs, const DiskCache* diskCache);
    // Deletes, at once, the files of new entries that the old entries of their item don't use.
    static void undoChangesFrom(const EntriesByItem& oldTADs, const EntriesByItem& newTADs,
                                const DiskCache* diskCache);
};

// Maps entries through `replace` (nullopt keeps an entry; an array takes its place). A new
// array when something was replaced, else nullopt.
std::optional<TADs> mapTADs(
    const TADs& entries,
    const std::function<std::optional<TADs>(const PasteboardContentsItemTypeAndData&)>& replace);
// In place over arrays of entries: a non-empty result replaces the array, an empty one
// removes it, nullopt keeps it.
void replaceTADArrays(std::vector<TADs>& arrays,
                      const std::function<std::optional<TADs>(const TADs&)>& replace);

// Moves the inline data of more than 102,400 bytes of a stored clipping into cache files, in
// the background; the completion says whether something was moved and saved.
void replaceLargeDataOfContents(const std::shared_ptr<PasteboardContents>& clipping,
                                std::function<void(bool)> completion);
