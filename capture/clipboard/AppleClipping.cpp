/*
 * Wraps a stored clipping and its items in the OV clipping interfaces. Through them, generic code
 * can list a clipping's items, take an item's text as plain or rich text, and write an item back
 * to the pasteboard.
 */
#include "capture/clipboard/AppleClipping.h"

#include "capture/clipboard/ApplePlainText.h"
#include "capture/clipboard/AppleRichText.h"
#include "capture/clipboard/PasteboardTypeLists.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"

#include <cassert>

namespace OV {

AppleClippingItem::AppleClippingItem(std::shared_ptr<PasteboardContentsItem> item)
    : item_(std::move(item)) {
    assert(item_ && "Item must be defined");
}

bool AppleClippingItem::isText() const {
    return item_->isTextBasedItem();
}

std::unique_ptr<Text> AppleClippingItem::text() const {
    auto text = item_->readText();
    if (!text) return nullptr;
    // readText yields either a plain string or an attributed string: a plain string becomes
    // ApplePlainText, anything else AppleRichText.
    if (auto* plain = std::get_if<std::string>(&*text))
        return std::make_unique<ApplePlainText>(std::move(*plain));
    return std::make_unique<AppleRichText>(std::move(std::get<platform::AttributedString>(*text)));
}

platform::PasteboardItem AppleClippingItem::nativeObject() const {
    // Types that shouldAvoidWritingDataType rejects are left out of the written item.
    return item_->NSUIPasteboardItemWithoutSomeTypes(shouldAvoidWritingDataType);
}

AppleClipping::AppleClipping(std::shared_ptr<PasteboardContents> contents)
    : contents_(std::move(contents)) {
    assert(contents_ && "Contents must be defined");
}

std::unique_ptr<DataList> AppleClipping::items() const {
    const auto wrapper = contents_->itemsWrapper();
    // A missing wrapper or an empty item list gives null rather than an empty list.
    if (!wrapper) return nullptr;
    const auto items = wrapper->items();
    if (items.empty()) return nullptr;
    auto list = std::make_unique<DataList>();
    for (const auto& item : items)
        list->push_back(std::make_unique<AppleClippingItem>(item));
    return list;
}

std::string AppleClipping::debugDescription() const {
    return contents_->detailedDumpVs(nullptr);
}

} // namespace OV
