#pragma once

#include "platform/desktop/Pasteboard.h"

#include <memory>

namespace platform::store {
class Context;
}
class PasteboardContents;

// A new clipping, inserted into `context`, of all the pasteboard's items less the types
// never read; nothing when the pasteboard has no items, so that an empty read counts as
// such rather than as an empty clipping.
std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context);
// The same for the contents of change `changeCount` only (see
// Pasteboard::pasteboardItemsAtChangeCount): nothing, with `error` set, when newer ones
// replaced them.
std::shared_ptr<PasteboardContents>
extractContentsOfChangeIntoMOC(platform::Pasteboard& pasteboard, std::int64_t changeCount,
                               platform::store::Context& context, platform::ErrorInfo* error);
