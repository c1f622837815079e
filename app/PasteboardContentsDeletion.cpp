/*
 * Every clipping is deleted through the first one's context; without a context, nothing is deleted
 * and the call fails.
 */
#include "app/PasteboardContentsDeletion.h"

#include "model/ContextExtras.h"
#include "platform/store/Context.h"

bool deletePasteboardContents(const PasteboardContents::Clippings& clippings) {
    if (clippings.empty()) return true;
    platform::store::Context* context = clippings.front()->context();
    if (!context) return false;
    for (const auto& clipping : clippings)
        context->deleteObject(clipping);
    // saveOrError answers true on a failed save, hence the negation.
    return !saveOrError(*context, "Can't delete clipping(s)");
}
