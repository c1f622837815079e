/*
 * Holds clipboard text as one UTF-8 string and applies each pasting transformation by replacing
 * that string with a new one. Case changes go through the platform case mapping. Single-line and
 * trimming go through the attributed-text helpers, keeping only the resulting characters.
 * Prepending and appending use the plain form of the other text, and each conversion builds a
 * separate plain or rich object from a copy of the string.
 */
#include "capture/clipboard/StringPlainText.h"

#include "capture/clipboard/AttributedRichText.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringLines.h"
#include "foundation/text/StringExtras.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/UniformTypes.h"

namespace OV {

void StringPlainText::lowercase() {
    text_ = platform::lowercased(text_);
}

void StringPlainText::uppercase() {
    text_ = platform::uppercased(text_);
}

void StringPlainText::capitalize() {
    text_ = platform::capitalized(text_);
}

// The line and trimming rules are those of attributed text, so both kinds agree.
void StringPlainText::makeSingleLine() {
    // The string becomes an attributed string with no attributes so the shared line rules can run
    // on it; only its characters are kept afterwards.
    platform::AttributedString text(text_);
    OV::makeSingleLine(text);
    text_ = text.string();
}

void StringPlainText::removeWhitespace() {
    text_ = stringWithoutCharactersInSet(text_, platform::CharacterSet::whitespaceAndNewlines());
}

void StringPlainText::trim() {
    text_ = attributedStringByTrimmingCharactersInSet(
                platform::AttributedString(text_), platform::CharacterSet::whitespaceAndNewlines())
                .string();
}

void StringPlainText::prepend(const Text& other) {
    text_ = other.plainText()->string() + text_;
}

void StringPlainText::append(const Text& other) {
    text_ += other.plainText()->string();
}

std::unique_ptr<PlainText> StringPlainText::plainText() const {
    return std::make_unique<StringPlainText>(text_);
}

std::unique_ptr<RichText> StringPlainText::richText() const {
    return std::make_unique<AttributedRichText>(platform::AttributedString(text_));
}

platform::PasteboardItem StringPlainText::nativeObject() const {
    platform::PasteboardItem item;
    item.setDataForType(platform::Data::fromString(text_), platform::kUTTypeUTF8PlainText);
    return item;
}

} // namespace OV
