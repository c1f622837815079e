/*
 * Holds a clipping's text as a plain string and edits it in place: case changes, whitespace
 * removal, and joining with other texts. Any text joined to it contributes only its characters.
 * Converting to plain or rich text makes a new object, and nativeObject writes the string as UTF-8
 * plain text.
 */
#include "capture/clipboard/ApplePlainText.h"

#include "capture/clipboard/AppleRichText.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringLines.h"
#include "foundation/text/StringExtras.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/UniformTypes.h"

namespace OV {

void ApplePlainText::lowercase() {
    text_ = platform::lowercased(text_);
}

void ApplePlainText::uppercase() {
    text_ = platform::uppercased(text_);
}

void ApplePlainText::capitalize() {
    text_ = platform::capitalized(text_);
}

// The line and trimming rules are those of attributed text, so both kinds agree.
void ApplePlainText::makeSingleLine() {
    platform::AttributedString text(text_);
    OV::makeSingleLine(text);
    text_ = text.string();
}

void ApplePlainText::removeWhitespace() {
    // Removes whitespace and newlines everywhere, not only at the ends.
    text_ = stringWithoutCharactersInSet(text_, platform::CharacterSet::whitespaceAndNewlines());
}

void ApplePlainText::trim() {
    text_ = attributedStringByTrimmingCharactersInSet(
                platform::AttributedString(text_), platform::CharacterSet::whitespaceAndNewlines())
                .string();
}

void ApplePlainText::prepend(const Text& other) {
    // Only the other text's characters are taken, and its formatting is dropped, whether it is
    // plain or rich.
    text_ = other.plainText()->string() + text_;
}

void ApplePlainText::append(const Text& other) {
    text_ += other.plainText()->string();
}

std::unique_ptr<PlainText> ApplePlainText::plainText() const {
    // A separate object holding its own string, so edits to it leave this text as it is.
    return std::make_unique<ApplePlainText>(text_);
}

std::unique_ptr<RichText> ApplePlainText::richText() const {
    // The rich version has no attributes, since it is built from the string alone.
    return std::make_unique<AppleRichText>(platform::AttributedString(text_));
}

platform::PasteboardItem ApplePlainText::nativeObject() const {
    platform::PasteboardItem item;
    item.setDataForType(platform::Data::fromString(text_), platform::kUTTypeUTF8PlainText);
    return item;
}

} // namespace OV
