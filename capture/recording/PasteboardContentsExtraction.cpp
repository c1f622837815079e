#include "capture/recording/PasteboardContentsExtraction.h"

#include "capture/clipboard/PasteboardTypeLists.h"
#include "model/PasteboardContents.h"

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
