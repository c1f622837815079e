#include "foundation/AttributedStringAttributes.h"

namespace OV {

using platform::AttributedString;
using platform::CharacterSet;
using platform::TextRange;

namespace {

bool isLeadSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isTrailSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point whose units cover `range` (one unit, or a surrogate pair), for testing
// characters against a set without splitting a pair.
char32_t codePointIn(std::u16string_view text, TextRange range) {
    if (range.length == 2)
        return 0x10000 + ((char32_t(text[range.location]) - 0xD800) << 10) +
               (char32_t(text[range.location + 1]) - 0xDC00);
    return text[range.location];
}

// The units of the character that starts at `index`.
TextRange characterAt(std::u16string_view text, std::size_t index) {
    const bool pair = isLeadSurrogate(text[index]) && index + 1 < text.size() &&
                      isTrailSurrogate(text[index + 1]);
    return {index, pair ? 2u : 1u};
}

// The units of the character that ends just before `end`.
TextRange characterBefore(std::u16string_view text, std::size_t end) {
    const bool pair = end >= 2 && isTrailSurrogate(text[end - 1]) && isLeadSurrogate(text[end - 2]);
    return pair ? TextRange{end - 2, 2} : TextRange{end - 1, 1};
}

} // namespace

TextRange fullRange(const AttributedString& text) {
    return {0, text.length()};
}

const std::array<std::string_view, 4>& allForegroundColorAttributes() {
    namespace Name = platform::AttributeName;
    static constexpr std::array<std::string_view, 4> names = {
        Name::foregroundColor, Name::strikethroughColor, Name::strokeColor, Name::underlineColor};
    return names;
}

bool hasAttachment(const AttributedString& text) {
    bool found = false;
    text.enumerateAttribute(platform::AttributeName::attachment, fullRange(text),
                            [&](const platform::AttributeValue* value, TextRange, bool& stop) {
                                found = stop = value != nullptr;
                            });
    return found;
}

AttributedString attributedStringWithoutCharactersInSet(const AttributedString& text,
                                                        const CharacterSet& set) {
    // Built from the stretches that stay, so a long text with many dropped characters
    // costs one pass rather than one edit per character.
    AttributedString result;
    const std::u16string_view units = text.utf16();
    std::size_t keptFrom = 0;
    for (std::size_t at = 0; at < units.size();) {
        const TextRange character = characterAt(units, at);
        if (set.contains(codePointIn(units, character))) {
            result.append(text.attributedSubstring({keptFrom, at - keptFrom}));
            keptFrom = character.end();
        }
        at = character.end();
    }
    result.append(text.attributedSubstring({keptFrom, units.size() - keptFrom}));
    return result;
}

AttributedString attributedStringByTrimmingCharactersInSet(const AttributedString& text,
                                                           const CharacterSet& set) {
    const std::u16string_view units = text.utf16();
    std::size_t start = 0, end = units.size();
    while (start < end) {
        const TextRange character = characterAt(units, start);
        if (!set.contains(codePointIn(units, character))) break;
        start = character.end();
    }
    while (end > start) {
        const TextRange character = characterBefore(units, end);
        if (!set.contains(codePointIn(units, character))) break;
        end = character.location;
    }
    return text.attributedSubstring({start, end - start});
}

} // namespace OV
