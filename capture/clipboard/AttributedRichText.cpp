#include "capture/clipboard/AttributedRichText.h"

#include "capture/clipboard/StringPlainText.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringCase.h"
#include "foundation/text/AttributedStringLines.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/UniformTypes.h"

namespace OV {

void AttributedRichText::lowercase() {
    text_ = lowercaseAttributedString(text_);
}

void AttributedRichText::uppercase() {
    text_ = uppercaseAttributedString(text_);
}

void AttributedRichText::capitalize() {
    text_ = capitalizedAttributedString(text_);
}

void AttributedRichText::makeSingleLine() {
    OV::makeSingleLine(text_);
}

void AttributedRichText::removeWhitespace() {
    text_ = attributedStringWithoutCharactersInSet(text_,
                                                   platform::CharacterSet::whitespaceAndNewlines());
}

void AttributedRichText::trim() {
    text_ = attributedStringByTrimmingCharactersInSet(
        text_, platform::CharacterSet::whitespaceAndNewlines());
}

void AttributedRichText::prepend(const Text& other) {
    text_.insert(other.richText()->attributedString(), 0);
}

void AttributedRichText::append(const Text& other) {
    text_.append(other.richText()->attributedString());
}

std::unique_ptr<PlainText> AttributedRichText::plainText() const {
    return std::make_unique<StringPlainText>(text_.string());
}

std::unique_ptr<RichText> AttributedRichText::richText() const {
    return std::make_unique<AttributedRichText>(text_);
}

platform::PasteboardItem AttributedRichText::nativeObject() const {
    platform::PasteboardItem item;
    item.setDataForType(platform::writeRTF(text_), platform::kUTTypeRTF);
    item.setDataForType(platform::Data::fromString(text_.string()), platform::kUTTypeUTF8PlainText);
    return item;
}

} // namespace OV
