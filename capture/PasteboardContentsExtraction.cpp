#include "capture/PasteboardContentsExtraction.h"

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/Date.h"
#include "platform/store/Context.h"

std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context) {
    const auto pasteboardItems = pasteboard.pasteboardItems();
    if (pasteboardItems.empty()) return nullptr;
    auto contents = context.insert<PasteboardContents>(PasteboardContents::entityName);
    contents->setCreationDate(platform::Date::now());
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    std::uint64_t crc64 = 0;
    for (const auto& pasteboardItem : pasteboardItems) {
        TADs entries;
        for (const auto& type : pasteboardItem.types()) {
            entries.push_back(PasteboardContentsItemTypeAndData::pasteboardEntry(
                type, pasteboardItem.dataForType(type)));
            crc64 += entries.back().crc64(nullptr);
        }
        auto item = context.insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
        item->setTypesAndData(std::move(entries));
        wrapper->insertObject("items", item);
    }
    wrapper->setCrc64(crc64);
    contents->setItemsWrapper(wrapper);
    return contents;
}

std::uint64_t readDataLength(PasteboardContentsItemsWrapper& wrapper) {
    std::uint64_t length = 0;
    for (const auto& item : wrapper.items())
        for (const auto& entry : item->typesAndData())
            if (entry.rawData()) length += entry.rawData()->size();
    return length;
}

void receiveItemsFromContents(PasteboardContents& receiver, PasteboardContents& giver) {
    auto taken = giver.itemsWrapper();
    giver.setItemsWrapper(nullptr);
    if (auto own = receiver.itemsWrapper(); own && receiver.context())
        receiver.context()->deleteObject(own);
    receiver.setItemsWrapper(taken);
}
