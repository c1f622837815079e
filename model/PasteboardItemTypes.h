// Not used by the program yet: item-provider writing, which keeps some types of an item.
#pragma once

#include "platform/desktop/PasteboardItem.h"

#include <functional>
#include <string>
#include <vector>

// Copies of a pasteboard item that keep only some of its types, in the item's order, each
// with the item's data for it (empty data where the item has none). The item itself is left
// as it is.
//
//     auto withoutMarkers = duplicateWithoutTypes(item, {"org.nspasteboard.ConcealedType"});

platform::PasteboardItem
duplicateWithSelectedTypes(const platform::PasteboardItem& item,
                           const std::function<bool(const std::string& type)>& selected);

platform::PasteboardItem duplicateWithoutTypes(const platform::PasteboardItem& item,
                                               const std::vector<std::string>& types);
