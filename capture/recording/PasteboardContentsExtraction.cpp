/*
 * Turns pasteboard items into clippings, either at once in a store context or in two steps:
 * preparing on any thread, then making the rows in the context. Every path gives nothing for empty
 * input rather than an empty clipping. Both paths skip the same types through
 * OV::isDataTypeToAvoidReading.
 */
#include "capture/recording/PasteboardContentsExtraction.h"

#include "capture/clipboard/PasteboardTypeLists.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"

std::shared_ptr<PasteboardContents>
extractContentsOfItemsIntoMOC(const std::vector<platform::PasteboardItem>& items,
                              platform::store::Context& context) {
    if (items.empty()) return nullptr;
    return PasteboardContents::createWithItems(items, context, OV::isDataTypeToAvoidReading);
}

std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context) {
    return extractContentsOfItemsIntoMOC(pasteboard.pasteboardItems(), context);
}

PreparedContents prepareContentsOfItems(std::vector<platform::PasteboardItem> items,
                                        const std::shared_ptr<platform::store::Store>& store) {
    if (items.empty()) return {};
    return PasteboardContentsItemsWrapper::prepareWithItems(std::move(items), store,
                                                            OV::isDataTypeToAvoidReading);
}

std::shared_ptr<PasteboardContents> contentsOfPreparedIntoMOC(const PreparedContents& prepared,
                                                              platform::store::Context& context) {
    // prepareContentsOfItems returns a default PreparedContents for no items, so checking its
    // items here gives nothing for that case too.
    if (prepared.items.empty()) return nullptr;
    return PasteboardContents::createWithPrepared(prepared, context);
}
