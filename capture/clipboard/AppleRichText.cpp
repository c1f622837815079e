/*
 * Holds a clipping's text as an attributed string and edits it in place, keeping each run's
 * attributes. Other texts joined to it come in through their rich form, so their formatting is
 * kept. nativeObject offers the text both as RTF and as UTF-8 plain text.
 */
#include "capture/clipboard/AppleRichText.h"

#include "capture/clipboard/ApplePlainText.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringCase.h"
#include "foundation/text/AttributedStringLines.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/UniformTypes.h"

namespace OV {

void AppleRichText::lowercase() {
    text_ = lowercaseAttributedString(text_);
}

void AppleRichText::uppercase() {
    text_ = uppercaseAttributedString(text_);
}

void AppleRichText::capitalize() {
    text_ = capitalizedAttributedString(text_);
}

void AppleRichText::makeSingleLine() {
    OV::makeSingleLine(text_);
}

void AppleRichText::removeWhitespace() {
    text_ = attributedStringWithoutCharactersInSet(text_,
                                                   platform::CharacterSet::whitespaceAndNewlines());
}

void AppleRichText::trim() {
    text_ = attributedStringByTrimmingCharactersInSet(
        text_, platform::CharacterSet::whitespaceAndNewlines());
}

void AppleRichText::prepend(const Text& other) {
    // A plain text comes in with the attributes its richText conversion gives, which for
    // ApplePlainText are none.
    text_.insert(other.richText()->attributedString(), 0);
}

void AppleRichText::append(const Text& other) {
    text_.append(other.richText()->attributedString());
}

std::unique_ptr<PlainText> AppleRichText::plainText() const {
    // Drops all attributes and keeps only the characters.
    return std::make_unique<ApplePlainText>(text_.string());
}

std::unique_ptr<RichText> AppleRichText::richText() const {
    return std::make_unique<AppleRichText>(text_);
}

platform::PasteboardItem AppleRichText::nativeObject() const {
    platform::PasteboardItem item;
    // Both types are set on one item, so whoever reads it can choose the rich or the plain form.
    item.setDataForType(platform::writeRTF(text_), platform::kUTTypeRTF);
    item.setDataForType(platform::Data::fromString(text_.string()), platform::kUTTypeUTF8PlainText);
    return item;
}

} // namespace OV
