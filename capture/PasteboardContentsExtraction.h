#pragma once

#include "platform/desktop/Pasteboard.h"

#include <cstdint>
#include <memory>

namespace platform::store {
class Context;
}
class PasteboardContents;
class PasteboardContentsItemsWrapper;

// Reading a pasteboard into a clipping, and the two measures by which a read tells whether
// the contents grew. These lean on the clipping model only through its entities' setters,
// so that capture can read before the model's own creation from pasteboard items exists;
// once it does, these become calls of it.

// A new clipping, inserted into `context`, with one item per pasteboard item and one entry
// per type; nothing when the pasteboard has no items.
std::shared_ptr<PasteboardContents> extractContentsIntoMOC(platform::Pasteboard& pasteboard,
                                                           platform::store::Context& context);

// The number of data bytes of all entries of the wrapper's items.
std::uint64_t readDataLength(PasteboardContentsItemsWrapper& wrapper);

// `receiver` takes over the items of `giver`: its own wrapper is deleted, the giver's
// becomes its own, and the giver is left without one.
void receiveItemsFromContents(PasteboardContents& receiver, PasteboardContents& giver);
