#pragma once

#include "foundation/data/Bytes.h"
#include "platform/desktop/PasteboardItem.h"

#include <memory>

namespace OV {

class PlainText;
class RichText;

// A text the clipboard reads or writes, transformed in place for pasting. Plain and rich
// texts mix freely: a plain text takes the plain form of another text, a rich text keeps
// the other's attributes.
class Text : public Data {
public:
    virtual void lowercase() = 0;
    virtual void uppercase() = 0;
    virtual void capitalize() = 0;
    virtual void makeSingleLine() = 0;
    virtual void removeWhitespace() = 0;
    virtual void trim() = 0;
    virtual void prepend(const Text& other) = 0;
    virtual void append(const Text& other) = 0;
    virtual std::unique_ptr<PlainText> plainText() const = 0;
    virtual std::unique_ptr<RichText> richText() const = 0;
    // The text as the pasteboard writes it.
    virtual platform::PasteboardItem nativeObject() const = 0;
};

} // namespace OV
