#pragma once

#include "capture/clipboard/Text.h"

#include <memory>

namespace OV {

// One item of a stored clipping, as the clipboard reads and writes it.
class ClippingItem : public Data {
public:
    // Whether the item's types make it a text item.
    virtual bool isText() const = 0;
    // The item's text, or null for an item that holds none (an image, say).
    virtual std::unique_ptr<Text> text() const = 0;
    // The item as the pasteboard writes it, without the types never written.
    virtual platform::PasteboardItem nativeObject() const = 0;
};

} // namespace OV
