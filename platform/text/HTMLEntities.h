#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The named character references of HTML 4 and XHTML 1.0: the 253 entities (Latin-1, special
// characters, symbols, and "apos") that every page and clipboard producer uses. Names are
// case-sensitive and given without "&" and ";". Safe on any thread.
//
// The one difference between the standards: HTML5 moved "lang" and "rang" from U+2329 and
// U+232A to U+27E8 and U+27E9. Reading HTML uses the HTML5 characters (what browsers show);
// the XHTML forms serve code that must keep the older values.

// The character a name stands for in HTML as browsers read it: "eacute" gives U+00E9.
std::optional<char32_t> htmlEntity(std::string_view name);

// The character a name stands for in XHTML 1.0.
std::optional<char32_t> xhtmlEntity(std::string_view name);

// The XHTML 1.0 name of a character, or nullopt when it has none.
std::optional<std::string_view> xhtmlEntityName(char32_t character);

} // namespace platform
