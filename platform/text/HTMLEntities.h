#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// The named character references of HTML: the one table of entity names for reading HTML
// and for escaping and unescaping text. It holds every name of HTML5 (2,125 names, plus
// the old names that browsers also take without ";"), and marks the 253 entities of
// XHTML 1.0 (Latin-1, special characters, symbols, and "apos") that the escaping
// functions use. Names are case-sensitive. Safe on any thread.
//
// The XHTML and HTML5 characters differ for two names: HTML5 moved "lang" and "rang" from
// U+2329 and U+232A to U+27E8 and U+27E9. Reading HTML uses the HTML5 characters (what
// browsers show); the XHTML forms serve code that must keep the older values.

// A named reference found in text.
struct HTMLEntityReference {
    std::size_t length; // of the name in the text, with its ";" when it has one
    bool terminated;    // the name ended with ";"
    char32_t characters[2];
    std::size_t count; // of characters: 1, or 2 for a few names such as "NotEqualTilde;"
};

// The reference at the start of `text` (what follows an "&") as HTML5 reads it: the longest
// name of the table that the text starts with, so "notin;" is U+2209 and "notit;" is U+00AC
// followed by "it;". Nullopt when no name starts the text.
std::optional<HTMLEntityReference> htmlEntityAt(std::string_view text);

// The character a name (without "&" and ";") stands for in XHTML 1.0.
std::optional<char32_t> xhtmlEntity(std::string_view name);

// The XHTML 1.0 name of a character, or nullopt when it has none.
std::optional<std::string_view> xhtmlEntityName(char32_t character);

} // namespace platform
