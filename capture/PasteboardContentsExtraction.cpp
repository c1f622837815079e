#include "capture/PasteboardContentsExtraction.h"

#include "capture/PasteboardTypeLists.h"
#include "model/PasteboardContents.h"

std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context) {
    const auto pasteboardItems = pasteboard.pasteboardItems();
    if (pasteboardItems.empty()) return nullptr;
    return PasteboardContents::createWithItems(pasteboardItems, context,
                                               OV::isDataTypeToAvoidReading);
}
