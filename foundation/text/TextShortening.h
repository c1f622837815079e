#pragma once

#include "platform/text/AttributedString.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace OV {

// Cuts a text down to a maximum length for a label or a menu title, optionally marking the
// cut with "...". Lengths are UTF-16 code units; a cut never splits a character that takes
// two units (an emoji, say), which is left out whole instead.
//
//     OV::shortenToLength("Hello world", 5, true)   // "Hello..."
//     OV::shortenToLength("Hello", 5, true)         // "Hello"

// The text itself when at most `length` units long; else its first `length` units,
// followed by "..." when `addEllipsis`.
std::string shortenToLength(std::string_view text, std::size_t length, bool addEllipsis);

// The same for attributed text: the kept characters keep their attributes, and the "..."
// has none.
platform::AttributedString shortenToLength(const platform::AttributedString& text,
                                           std::size_t length, bool addEllipsis);

} // namespace OV
