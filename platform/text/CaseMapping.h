#pragma once

#include "platform/text/AttributedString.h"

#include <string>
#include <string_view>

namespace platform {

// Upper-casing, lower-casing and capitalising of plain and attributed text by the Unicode
// rules (through ICU), including the mappings that change a text's length: "ß" upper-cases
// to "SS", "İ" lower-cases to "i̇", "ŉ" capitalises to "ʼN".
//
// In attributed text every character's case form takes the attributes of the character it
// came from, so runs stay on the characters they were on: "aßb" with a bold "ß" upper-cases
// to "ASSB" with both S bold. The result's length is the length of the mapped text, which
// may differ from the source's.
//
// `locale` is an ICU locale id ("tr", "az", "lt", "el", "nl"); empty means the
// language-neutral mapping. Only a few languages map differently (Turkish dotted and
// dotless i, Lithuanian dots, Greek accents in upper case, Dutch "ij" at a word start).
//
// Capitalising makes the first character of every word upper (title) case and the others
// lower case; words are separated by white space and line breaks only, so "it's" becomes
// "It's" and "e-mail" "E-mail".
//
//     auto loud = platform::uppercased(text);                 // AttributedString
//     auto name = platform::capitalized("ıSTANBUL", "tr");     // "Istanbul"
std::string uppercased(std::string_view text, std::string_view locale = {});
std::string lowercased(std::string_view text, std::string_view locale = {});
std::string capitalized(std::string_view text, std::string_view locale = {});

AttributedString uppercased(const AttributedString& text, std::string_view locale = {});
AttributedString lowercased(const AttributedString& text, std::string_view locale = {});
AttributedString capitalized(const AttributedString& text, std::string_view locale = {});

} // namespace platform
