#include "platform/text/CaseMapping.h"

#include "platform/text/CharacterSet.h"

#include <functional>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringoptions.h>
#include <unicode/utf16.h>

namespace platform {

namespace {

// One of ICU's case mappings of a UTF-16 piece into a buffer, recording its edits.
using Mapper = std::function<int32_t(const char* locale, const char16_t* source, int32_t length,
                                     char16_t* destination, int32_t capacity, icu::Edits& edits,
                                     UErrorCode& status)>;

int32_t toUpper(const char* locale, const char16_t* source, int32_t length, char16_t* destination,
                int32_t capacity, icu::Edits& edits, UErrorCode& status) {
    return icu::CaseMap::toUpper(locale, 0, source, length, destination, capacity, &edits, status);
}

int32_t toLower(const char* locale, const char16_t* source, int32_t length, char16_t* destination,
                int32_t capacity, icu::Edits& edits, UErrorCode& status) {
    return icu::CaseMap::toLower(locale, 0, source, length, destination, capacity, &edits, status);
}

// Title case of one word taken as a whole: its literal first character (no skipping to the
// first letter) upper, the rest lower.
int32_t toTitleWord(const char* locale, const char16_t* source, int32_t length,
                    char16_t* destination, int32_t capacity, icu::Edits& edits,
                    UErrorCode& status) {
    return icu::CaseMap::toTitle(locale, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT,
                                 nullptr, source, length, destination, capacity, &edits, status);
}

// Appends the mapping of `range` of `source` to `result`. Unchanged stretches keep their runs
// as they are; each changed character's replacement (which may be longer or shorter) takes
// the attributes of the character it replaces. On an ICU failure the piece stays as it is.
void appendMapped(AttributedString& result, const AttributedString& source, TextRange range,
                  const std::string& locale, const Mapper& map) {
    if (range.length == 0) return;
    const char16_t* piece = source.utf16().data() + range.location;
    const auto length = static_cast<int32_t>(range.length);
    std::u16string mapped(range.length + range.length / 2 + 8, u'\0');
    icu::Edits edits;
    UErrorCode status = U_ZERO_ERROR;
    int32_t mappedLength = map(locale.c_str(), piece, length, mapped.data(),
                               static_cast<int32_t>(mapped.size()), edits, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        mapped.assign(static_cast<std::size_t>(mappedLength), u'\0');
        edits.reset();
        status = U_ZERO_ERROR;
        mappedLength =
            map(locale.c_str(), piece, length, mapped.data(), mappedLength, edits, status);
    }
    if (U_FAILURE(status)) {
        result.append(source.attributedSubstring(range));
        return;
    }

    auto change = edits.getFineIterator();
    while (change.next(status)) {
        const TextRange from{range.location + static_cast<std::size_t>(change.sourceIndex()),
                             static_cast<std::size_t>(change.oldLength())};
        if (!change.hasChange()) {
            result.append(source.attributedSubstring(from));
        } else if (change.newLength() > 0) {
            result.append(AttributedString::fromUtf16(
                mapped.substr(static_cast<std::size_t>(change.destinationIndex()),
                              static_cast<std::size_t>(change.newLength())),
                source.attributesAt(from.location)));
        }
    }
}

AttributedString mapWhole(const AttributedString& text, std::string_view locale,
                          const Mapper& map) {
    AttributedString result;
    appendMapped(result, text, {0, text.length()}, std::string(locale), map);
    return result;
}

} // namespace

AttributedString uppercased(const AttributedString& text, std::string_view locale) {
    return mapWhole(text, locale, toUpper);
}

AttributedString lowercased(const AttributedString& text, std::string_view locale) {
    return mapWhole(text, locale, toLower);
}

AttributedString capitalized(const AttributedString& text, std::string_view locale) {
    static const CharacterSet separators = CharacterSet::whitespaceAndNewlines();
    const std::string localeId(locale);
    const std::u16string_view units = text.utf16();
    const auto isSeparatorAt = [&](std::size_t& i) { // steps i past the code point
        UChar32 c;
        U16_NEXT(units.data(), i, units.size(), c);
        return separators.contains(static_cast<char32_t>(c));
    };
    AttributedString result;
    // Words and the separators between them alternate; separators have no case.
    for (std::size_t start = 0, i = 0; start < units.size(); start = i) {
        const bool separator = isSeparatorAt(i);
        for (std::size_t next = i; i < units.size() && isSeparatorAt(next) == separator;)
            i = next;
        const TextRange piece{start, i - start};
        if (separator)
            result.append(text.attributedSubstring(piece));
        else
            appendMapped(result, text, piece, localeId, toTitleWord);
    }
    return result;
}

std::string uppercased(std::string_view text, std::string_view locale) {
    return uppercased(AttributedString(text), locale).string();
}

std::string lowercased(std::string_view text, std::string_view locale) {
    return lowercased(AttributedString(text), locale).string();
}

std::string capitalized(std::string_view text, std::string_view locale) {
    return capitalized(AttributedString(text), locale).string();
}

} // namespace platform
