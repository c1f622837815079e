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
// The same for items already read (Pasteboard::readAtChangeCount).
std::shared_ptr<PasteboardContents>
extractContentsOfItemsIntoMOC(const std::vector<platform::PasteboardItem>& items,
                              platform::store::Context& context);
