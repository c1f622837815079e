#include "capture/clipboard/StoredClipping.h"

#include "capture/clipboard/AttributedRichText.h"
#include "capture/clipboard/PasteboardTypeLists.h"
#include "capture/clipboard/StringPlainText.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"

#include <cassert>

namespace OV {

StoredClippingItem::StoredClippingItem(std::shared_ptr<PasteboardContentsItem> item)
    : item_(std::move(item)) {
    assert(item_ && "Item must be defined");
}

bool StoredClippingItem::isText() const {
    return item_->isTextBasedItem();
}

std::unique_ptr<Text> StoredClippingItem::text() const {
    auto text = item_->readText();
    if (!text) return nullptr;
    if (auto* plain = std::get_if<std::string>(&*text))
        return std::make_unique<StringPlainText>(std::move(*plain));
    return std::make_unique<AttributedRichText>(
        std::move(std::get<platform::AttributedString>(*text)));
}

platform::PasteboardItem StoredClippingItem::nativeObject() const {
    return item_->pasteboardItemWithoutSomeTypes(shouldAvoidWritingDataType);
}

StoredClipping::StoredClipping(std::shared_ptr<PasteboardContents> contents)
    : contents_(std::move(contents)) {
    assert(contents_ && "Contents must be defined");
}

std::unique_ptr<DataList> StoredClipping::items() const {
    const auto wrapper = contents_->itemsWrapper();
    if (!wrapper) return nullptr;
    const auto items = wrapper->items();
    if (items.empty()) return nullptr;
    auto list = std::make_unique<DataList>();
    for (const auto& item : items)
        list->push_back(std::make_unique<StoredClippingItem>(item));
    return list;
}

std::string StoredClipping::debugDescription() const {
    return contents_->detailedDumpVs(nullptr);
}

} // namespace OV
