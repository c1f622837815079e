/*
 * Answers small questions about attributed text and builds copies with characters removed. Both
 * copying functions walk the UTF-16 units one code point at a time, so a surrogate pair is tested
 * as one character. They cut the text only with attributedSubstring, so every character kept keeps
 * its attributes.
 */
#include "foundation/text/AttributedStringAttributes.h"

#include "platform/text/Utf16.h"

namespace OV {

using platform::AttributedString;
using platform::CharacterSet;
using platform::TextRange;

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
                                // Stops at the first run whose attachment value is non-null; runs
                                // without one set found to false and the walk goes on.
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
        const auto character = platform::codePointAt(units, at);
        if (set.contains(character.value)) {
            // Appends the stretch since the last dropped character. For "a,b" with ',' in the set
            // this appends {0,1}, and keptFrom becomes 2. Two dropped characters in a row append
            // an empty range.
            result.append(text.attributedSubstring({keptFrom, at - keptFrom}));
            keptFrom = at + character.length;
        }
        at += character.length;
    }
    // The tail after the last dropped character, or the whole text when none was dropped.
    result.append(text.attributedSubstring({keptFrom, units.size() - keptFrom}));
    return result;
}

AttributedString attributedStringByTrimmingCharactersInSet(const AttributedString& text,
                                                           const CharacterSet& set) {
    const std::u16string_view units = text.utf16();
    std::size_t start = 0, end = units.size();
    while (start < end) {
        const auto character = platform::codePointAt(units, start);
        if (!set.contains(character.value)) break;
        start += character.length;
    }
    // Bounded by start, so a text made only of set characters ends as an empty range instead of
    // being trimmed a second time from the back.
    while (end > start) {
        const auto character = platform::codePointBefore(units, end);
        if (!set.contains(character.value)) break;
        end -= character.length;
    }
    return text.attributedSubstring({start, end - start});
}

} // namespace OV
