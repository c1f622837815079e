#pragma once

#include "platform/text/AttributedString.h"

#include <string_view>

namespace OV {

// Case changes of rich text that keep every character's fonts, colours and links: the
// rich-text clippings upper-case, lower-case and capitalise with these. Each returns a new
// text and leaves its argument alone.
//
// Letters whose case form has another length keep their attributes too: "aßb" with a bold
// "ß" upper-cases to "ASSB" with both S bold (platform/text/CaseMapping.h does the mapping).
//
//     auto loud = OV::uppercaseAttributedString(clipping);

platform::AttributedString uppercaseAttributedString(const platform::AttributedString& text);
platform::AttributedString lowercaseAttributedString(const platform::AttributedString& text);
// The first character of each word upper case, the others lower case; words are separated
// by white space and line breaks.
platform::AttributedString capitalizedAttributedString(const platform::AttributedString& text);

// A copy whose characters are `newText`, unit for unit over the attributes of the text:
// the unit at each position takes the attributes of the unit at the same position, and
// units beyond the text's end those of its last unit. For texts of equal length (a
// substitution that maps each unit to one unit) every position keeps its attributes.
platform::AttributedString
attributedStringReplacedWithString(const platform::AttributedString& text,
                                   std::string_view newText);

} // namespace OV
