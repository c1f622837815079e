/*
 * Implements the UTF-8 helpers by decoding one code point at a time with decodeUtf8. Two local
 * tools carry much of the work: replaceEach rebuilds a text through a per-code-point callback, and
 * span measures a leading run of code points against a set. The set-based replacers all end in
 * replaceCharactersInSet. decimal keeps one lazily made ICU formatter behind a mutex.
 */
#include "foundation/text/StringExtras.h"

#include "platform/base/URLCharacterSet.h"
#include "platform/text/Utf16.h"

#include <memory>
#include <mutex>
#include <optional>
#include <unicode/numfmt.h>

namespace OV {

using platform::CharacterSet;
using platform::decodeUtf8;

namespace {

// Copies `text`, asking `replace` about each code point: a replacement text to put in its
// place, or nullopt to keep its bytes as they are.
template <class Replace> std::string replaceEach(std::string_view text, Replace replace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = decodeUtf8(text, i);
        // Kept code points are copied from the source bytes, not re-encoded from cp.value, so
        // ill-formed bytes stay as they were.
        if (const std::optional<std::string_view> r = replace(cp.value))
            out += *r;
        else
            out += text.substr(i, cp.length);
        i += cp.length;
    }
    return out;
}

// Byte length of the leading run of code points whose membership in `set` is `contained`.
std::size_t span(std::string_view text, const CharacterSet& set, bool contained) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto cp = decodeUtf8(text, i);
        // The count always stops at a code point boundary. An empty text, or a first code point
        // that fails the test, gives 0.
        if (set.contains(cp.value) != contained) break;
        i += cp.length;
    }
    return i;
}

} // namespace

std::string URLEncoded(std::string_view text) {
    return platform::percentEncode(text, platform::URLCharacterSet::unreservedAllowed());
}

std::string removeExtraSpaces(std::string_view text) {
    const auto blanks = CharacterSet::whitespaceAndNewlines();
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = decodeUtf8(text, i);
        if (blanks.contains(cp.value)) {
            // A blank arms a space only once something has been written, so leading blanks vanish.
            // Trailing blanks arm it, but nothing follows to emit it, so "  a \n b " gives "a b".
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out += ' ';
            pendingSpace = false;
            out += text.substr(i, cp.length);
        }
        i += cp.length;
    }
    return out;
}

std::string removeLeadingSpaces(std::string_view text) {
    return std::string(text.substr(span(text, CharacterSet::whitespaceAndNewlines(), true)));
}

std::string visiblePrefixOfMaxLength(std::string_view text, std::size_t length, bool oneLineOnly) {
    // Leading blanks are dropped before the cut so they don't use up the length. The line cut
    // comes last, so it can only shorten the label further.
    text.remove_prefix(span(text, CharacterSet::whitespaceAndNewlines(), true));
    text = text.substr(0, platform::utf8PrefixLength(text, length));
    if (oneLineOnly) text = text.substr(0, span(text, CharacterSet::newlines(), false));
    return std::string(text);
}

std::string swapOccurrencesOfChar1(std::string_view text, char32_t char1, char32_t char2) {
    // A non-scalar cannot occur in the text, and writing it in place of the other character
    // would lose that character.
    if (!platform::isScalarValue(char1) || !platform::isScalarValue(char2))
        return std::string(text);
    // Both texts are encoded once here, so the views the lambda returns point into strings that
    // live until replaceEach returns. When char1 equals char2 the first test matches and the code
    // point is written back unchanged.
    std::string encoded1, encoded2;
    platform::appendUtf8(encoded1, char1);
    platform::appendUtf8(encoded2, char2);
    return replaceEach(text, [&](char32_t c) -> std::optional<std::string_view> {
        if (c == char1) return encoded2;
        if (c == char2) return encoded1;
        return std::nullopt;
    });
}

std::string replaceCharactersInSet(std::string_view text, const CharacterSet& set,
                                   std::string_view replacement) {
    return replaceEach(text, [&](char32_t c) -> std::optional<std::string_view> {
        if (set.contains(c)) return replacement;
        return std::nullopt;
    });
}

std::string replaceNonAlphanumericCharsWithString(std::string_view text,
                                                  std::string_view replacement) {
    // The set is built once, on the first call, and shared by later calls.
    static const CharacterSet nonAlphanumerics = CharacterSet::alphanumerics().inverted();
    return replaceCharactersInSet(text, nonAlphanumerics, replacement);
}

std::string stringWithoutCharactersInSet(std::string_view text, const CharacterSet& set) {
    // An empty replacement deletes each matching code point.
    return replaceCharactersInSet(text, set, {});
}

std::string decimal(std::int64_t number) {
    static std::mutex lock;
    static std::unique_ptr<icu::NumberFormat> formatter;
    std::lock_guard guard(lock);
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        formatter.reset(icu::NumberFormat::createInstance(status));
        // A failed creation leaves formatter null, so the next call tries again.
        if (U_FAILURE(status)) formatter.reset();
    }
    // Without locale data the plain digits are still the right number.
    if (!formatter) return std::to_string(number);
    icu::UnicodeString formatted;
    formatter->format(static_cast<int64_t>(number), formatted);
    std::string out;
    return formatted.toUTF8String(out);
}

} // namespace OV
