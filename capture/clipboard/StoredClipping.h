#pragma once

#include "capture/clipboard/Clipping.h"
#include "capture/clipboard/ClippingItem.h"

#include <memory>

class PasteboardContents;
class PasteboardContentsItem;

namespace OV {

// A clipping item over a stored item, which it keeps for its whole life.
// Formerly AppleClippingItem.
class StoredClippingItem final : public ClippingItem {
public:
    explicit StoredClippingItem(std::shared_ptr<PasteboardContentsItem> item);

    bool isText() const override;
    // A plain text for a string, a rich text for an attributed string, else null.
    std::unique_ptr<Text> text() const override;
    platform::PasteboardItem nativeObject() const override;
    const std::shared_ptr<PasteboardContentsItem>& item() const { return item_; }

private:
    std::shared_ptr<PasteboardContentsItem> item_;
};

// A clipping over a stored clipping, which it keeps for its whole life.
// Formerly AppleClipping.
class StoredClipping final : public Clipping {
public:
    explicit StoredClipping(std::shared_ptr<PasteboardContents> contents);

    std::unique_ptr<DataList> items() const override;
    std::string debugDescription() const override;
    const std::shared_ptr<PasteboardContents>& contents() const { return contents_; }

private:
    std::shared_ptr<PasteboardContents> contents_;
};

} // namespace OV
