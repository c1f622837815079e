#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/base/URL.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
struct ErrorInfo;
} // namespace platform

class PasteboardContents;
class PasteboardContentsItem;
class PasteboardContentsItemsWrapper;

// A handle to one type-and-data of a clipping that survives the clipping's items turning
// into faults: the item's position in the wrapper and the entry's type. Previews and drags
// keep one instead of the entry itself.
class PODataSource {
public:
    // nullopt when the item is not one of the wrapper's.
    static std::optional<PODataSource> wrapper(PasteboardContentsItemsWrapper& wrapper,
                                               PasteboardContentsItem& item,
                                               const PasteboardContentsItemTypeAndData& entry);

    std::int64_t itemIndex() const { return itemIndex_; }
    const std::string& type() const { return type_; }

    // The item's first entry of the type; nullopt when either is gone.
    std::optional<PasteboardContentsItemTypeAndData>
    tadInWrapper(PasteboardContentsItemsWrapper& wrapper) const;

private:
    PODataSource(std::int64_t itemIndex, std::string type)
        : itemIndex_(itemIndex), type_(std::move(type)) {}

    std::int64_t itemIndex_;
    std::string type_;
};

// A file holding the entry's data: the entry's own file URL when it names one; otherwise
// the data is saved to a cache file, the entry becomes a data-in-file entry of it and the
// clipping's context is saved (its failure ignored). nullopt when the entry is gone or the
// file can't be written.
std::optional<platform::URL> fileURLOfDataSource(const PODataSource& source,
                                                 PasteboardContents& clipping,
                                                 platform::ErrorInfo* error);
