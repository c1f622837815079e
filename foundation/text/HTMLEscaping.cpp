#include "foundation/text/HTMLEscaping.h"

#include "platform/base/ASCII.h"
#include "platform/text/HTMLEntities.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace OV {

using platform::asciiLowercased;

namespace {

// The characters plain HTML escaping replaces: the markup characters and the typographic
// ones (quotes, dashes, spaces, the euro sign...). Sorted.
constexpr char32_t special[] = {
    34,   38,   39,   60,   62,   338,  339,  352,  353,  376,  710,
    732,  8194, 8195, 8201, 8204, 8205, 8206, 8207, 8211, 8212, 8216,
    8217, 8218, 8220, 8221, 8222, 8224, 8225, 8240, 8249, 8250, 8364,
};

bool isSpecial(char32_t c) {
    return std::binary_search(std::begin(special), std::end(special), c);
}

enum class Table { Special, All };

std::string escape(std::string_view text, Table table) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = platform::decodeUtf8(text, i);
        const auto name = platform::xhtmlEntityName(cp.value);
        if (name && (table == Table::All || isSpecial(cp.value))) {
            out += '&';
            out += *name;
            out += ';';
        } else if (table == Table::All && cp.value >= 0x80) {
            // One reference per code point: references to surrogate halves would not
            // name a character.
            out += "&#" + std::to_string(cp.value) + ';';
        } else {
            out += text.substr(i, cp.length);
        }
        i += cp.length;
    }
    return out;
}

// The character a reference names ("&#38;", "&#x26;"), or nullopt when it names none that
// the text may hold.
std::optional<char32_t> characterReference(std::string_view candidate) {
    std::string_view digits = candidate.substr(2, candidate.size() - 3);
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        digits.remove_prefix(1);
        base = 16;
    }
    // from_chars takes neither signs, blanks nor a "0x" prefix, so only the digits count.
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // U+FFFF is the conventional "no character" value.
    if (value == 0 || value == 0xFFFF || !platform::isScalarValue(value)) return std::nullopt;
    return value;
}

std::optional<char32_t> unescapedCharacter(std::string_view candidate) {
    if (candidate[1] == '#') return characterReference(candidate);
    return platform::xhtmlEntity(candidate.substr(1, candidate.size() - 2));
}

} // namespace

std::string gtm_stringByEscapingForHTML(std::string_view text) {
    return escape(text, Table::Special);
}

std::string gtm_stringByEscapingForAsciiHTML(std::string_view text) {
    return escape(text, Table::All);
}

std::string gtm_stringByUnescapingFromHTML(std::string_view text) {
    // Entity names and references are ASCII, so byte counts are unit counts for every
    // candidate that can match.
    static constexpr std::size_t shortest = 4, longest = 10;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos;) {
        // A candidate ends at the first ";" before the next "&".
        const std::size_t next = text.find('&', amp + 1);
        const std::size_t semicolon = text.substr(0, next).find(';', amp);
        if (semicolon != std::string_view::npos) {
            const std::string_view candidate = text.substr(amp, semicolon + 1 - amp);
            if (candidate.size() >= shortest && candidate.size() <= longest) {
                if (const auto c = unescapedCharacter(candidate)) {
                    out += text.substr(copied, amp - copied);
                    platform::appendUtf8(out, *c);
                    copied = semicolon + 1;
                }
            }
        }
        amp = next;
    }
    out += text.substr(copied);
    return out;
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::optional<std::string> unescapedHTMLStringBetweenMarkers(std::string_view text,
                                                             std::string_view startMarker,
                                                             std::string_view endMarker) {
    const std::string lower = asciiLowercased(text);
    std::size_t position = 0;
    while (position < text.size() && isBlank(text[position]))
        ++position;
    std::size_t start = lower.find(asciiLowercased(startMarker), position);
    if (start == std::string::npos || start == position) return std::nullopt;
    position = start + startMarker.size();
    while (position < text.size() && isBlank(text[position]))
        ++position;
    std::size_t end = lower.find(asciiLowercased(endMarker), position);
    if (end == std::string::npos) end = text.size();
    if (end == position) return std::nullopt;
    return gtm_stringByUnescapingFromHTML(text.substr(position, end - position));
}

} // namespace OV
