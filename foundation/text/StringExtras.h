#pragma once

#include "platform/text/CharacterSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace OV {

// Text clean-up and encoding helpers shared by the model, the capture and paste code and
// the interface. Texts are UTF-8; each function returns a new text and may run on any
// thread.
//
// "Character" here means a Unicode code point. Ill-formed UTF-8 bytes read as U+FFFD when a
// function tests them against a set, and are copied through unchanged where they are kept.

// Percent-encoding of the UTF-8 bytes: A–Z, a–z, 0–9, "-", ".", "_" and "~" stay as they
// are; every other byte becomes "%" and two upper-case hex digits ("a b/ü" gives
// "a%20b%2F%C3%BC").
std::string URLEncoded(std::string_view text);

// Runs of white space and line breaks become one " ", and both ends are trimmed.
std::string removeExtraSpaces(std::string_view text);

// The text without its leading white space and line breaks.
std::string removeLeadingSpaces(std::string_view text);

// A short label for a text: leading white space and line breaks skipped, then at most
// `length` UTF-16 code units (a code point that would not fit whole is left out); with
// `oneLineOnly`, the label also ends before its first line break.
std::string visiblePrefixOfMaxLength(std::string_view text, std::size_t length, bool oneLineOnly);

// Every char1 becomes char2 and every char2 becomes char1. Both must be Unicode scalar
// values (no surrogate halves, nothing past U+10FFFF); otherwise the text is returned as
// it is.
std::string swapOccurrencesOfChar1(std::string_view text, char32_t char1, char32_t char2);

// Every character of `set` is replaced by `replacement`. The replacement text is inserted
// as it is and never examined again.
std::string replaceCharactersInSet(std::string_view text, const platform::CharacterSet& set,
                                   std::string_view replacement);

// Every character that is not a letter, mark or number is replaced by `replacement`; makes
// texts safe as identifiers ("a b.c" with "_" gives "a_b_c").
std::string replaceNonAlphanumericCharsWithString(std::string_view text,
                                                  std::string_view replacement);

std::string stringWithoutCharactersInSet(std::string_view text, const platform::CharacterSet& set);

// The integer with the grouping separators of the current locale ("1,234,567" in en_US).
// One formatter, made on first use for the locale current then, serves every call; calls
// are serialized on its lock.
std::string decimal(std::int64_t number);

} // namespace OV
