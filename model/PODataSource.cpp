/*
 * Resolves a stored handle, an item index plus a type, back to a type-and-data entry of a
 * clipping. It can also turn that entry's data into a file on disk, rewriting the item to point at
 * the file.
 */
#include "model/PODataSource.h"

#include "model/DiskCache.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"

std::optional<PODataSource> PODataSource::wrapper(PasteboardContentsItemsWrapper& wrapper,
                                                  PasteboardContentsItem& item,
                                                  const PasteboardContentsItemTypeAndData& entry) {
    auto items = wrapper.items();
    // Items are matched by address, and the position becomes the index: the third item of the
    // wrapper gives index 2.
    for (std::size_t index = 0; index < items.size(); ++index)
        if (items[index].get() == &item) return PODataSource(std::int64_t(index), entry.type());
    return std::nullopt;
}

std::optional<PasteboardContentsItemTypeAndData>
PODataSource::tadInWrapper(PasteboardContentsItemsWrapper& wrapper) const {
    // A negative index matches no item.
    if (itemIndex_ < 0) return std::nullopt;
    auto item = wrapper.itemAtIndex(std::size_t(itemIndex_));
    // If the item is gone or has no entry of the type, the answer is nullopt.
    return item ? item->readTADWithType(type_) : std::nullopt;
}

std::optional<platform::URL> fileURLOfDataSource(const PODataSource& source,
                                                 PasteboardContents& clipping,
                                                 platform::ErrorInfo* error) {
    auto wrapper = clipping.itemsWrapper();
    auto entry = wrapper ? source.tadInWrapper(*wrapper) : std::nullopt;
    if (!entry) return std::nullopt;
    // An entry that already names a file is returned as is, with nothing written or saved.
    if (auto url = entry->anyFileURL()) return url;
    auto cache = diskCache(clipping);
    // Without a disk cache or raw data there is nothing to write.
    if (!cache || !entry->rawData()) return std::nullopt;
    auto saved = saveTypeAndDataToFile(entry->type(), *entry->rawData(), *cache, error);
    if (!saved) return std::nullopt;
    auto item = wrapper->itemAtIndex(std::size_t(source.itemIndex()));
    // Every entry of the type is replaced by the single saved data-in-file entry, so later reads
    // find the file instead of the bytes.
    item->replaceType(source.type(), [&](const PasteboardContentsItemTypeAndData&) {
        return std::optional<TADs>(TADs{*saved});
    });
    // The save's result is not checked; the file URL is returned either way.
    clipping.context()->save();
    return saved->dataInFileURL();
}
