#pragma once

#include "platform/desktop/Pasteboard.h"

#include <memory>

namespace platform::store {
class Context;
class Store;
} // namespace platform::store
class PasteboardContents;
struct PreparedContents;

// A new clipping, inserted into `context`, of all the pasteboard's items less the types
// never read; nothing when the pasteboard has no items, so that an empty read counts as
// such rather than as an empty clipping.
std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context);
// The same for items already read (Pasteboard::readAtChangeCount).
std::shared_ptr<PasteboardContents>
extractContentsOfItemsIntoMOC(const std::vector<platform::PasteboardItem>& items,
                              platform::store::Context& context);

// The work of extractContentsOfItemsIntoMOC() that may run on any thread, for the store of
// the context the clipping will be made in: large data goes to the store's disk cache.
PreparedContents prepareContentsOfItems(std::vector<platform::PasteboardItem> items,
                                        const std::shared_ptr<platform::store::Store>& store);
// The clipping of prepared contents, inserted into `context`; nothing when they have no items.
std::shared_ptr<PasteboardContents> contentsOfPreparedIntoMOC(const PreparedContents& prepared,
                                                              platform::store::Context& context);
