/*
 * Turns a pasteboard's items into a new clipping in a store context, either from whatever the
 * pasteboard holds now or from one given change only. Both paths share one helper, which passes
 * the list of types never read as the filter.
 */
#include "capture/PasteboardContentsExtraction.h"

#include "capture/PasteboardTypeLists.h"
#include "model/PasteboardContents.h"

namespace {

std::shared_ptr<PasteboardContents>
contentsOfItems(const std::vector<platform::PasteboardItem>& pasteboardItems,
                platform::store::Context& context) {
    // An empty item list gives null rather than a clipping with no items.
    if (pasteboardItems.empty()) return nullptr;
    return PasteboardContents::createWithItems(pasteboardItems, context,
                                               OV::isDataTypeToAvoidReading);
}

} // namespace

std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context) {
    return contentsOfItems(pasteboard.pasteboardItems(), context);
}

std::shared_ptr<PasteboardContents>
extractContentsOfChangeIntoMOC(platform::Pasteboard& pasteboard, std::int64_t changeCount,
                               platform::store::Context& context, platform::ErrorInfo* error) {
    // The error is filled by the pasteboard read; the clipping is then made from whatever items
    // came back.
    return contentsOfItems(pasteboard.pasteboardItemsAtChangeCount(changeCount, error), context);
}
