#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 / UTF-16 helpers. Our texts are UTF-8 std::strings, but lengths and ranges that
// the rest of the system exchanges (selection ranges, "at most n characters") are counted
// in UTF-16 code units. These functions translate between the two counts and step through
// UTF-8 one code point at a time.
//
// Ill-formed UTF-8 never stops them: each maximal ill-formed subsequence reads as one
// U+FFFD (the replacement ICU and the web use), so every byte of a text belongs to exactly
// one code point and lengths stay consistent between the functions.

// One code point read from UTF-8: its value and the number of bytes it occupies.
struct Utf8CodePoint {
    char32_t value;
    std::size_t length;
};

// The code point that starts at byte `offset` (which must be < text.size()).
Utf8CodePoint decodeUtf8(std::string_view text, std::size_t offset);

// True for the values UTF-8 and UTF-16 can encode: up to U+10FFFF, surrogates excepted.
constexpr bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Number of UTF-16 code units `codePoint` takes: 2 above U+FFFF, else 1.
constexpr std::size_t utf16Length(char32_t codePoint) {
    return codePoint > 0xFFFF ? 2 : 1;
}

// One code point read from UTF-16: its value and the number of units it occupies (2 for a
// surrogate pair; an unpaired surrogate is one code point of its own value).
struct Utf16CodePoint {
    char32_t value;
    std::size_t length;
};

// The code point that starts at unit `index` (which must be < text.size()).
Utf16CodePoint codePointAt(std::u16string_view text, std::size_t index);

// The code point that ends just before unit `end` (which must be > 0).
Utf16CodePoint codePointBefore(std::u16string_view text, std::size_t end);

// Number of UTF-16 code units the UTF-8 text converts to.
std::size_t utf16Length(std::string_view utf8);

// Byte length of the longest prefix of whole code points that takes at most `units`
// UTF-16 code units; a code point that would not fit whole is left out, so a cut never
// splits a surrogate pair or a UTF-8 sequence.
std::size_t utf8PrefixLength(std::string_view utf8, std::size_t units);

std::u16string utf8ToUtf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// Text that opens with a byte-order mark, decoded by it: UTF-8 (EF BB BF), UTF-16
// little-endian (FF FE) or big-endian (FE FF), without the mark; nullopt when the bytes
// have no mark. A last odd byte of UTF-16 is dropped.
std::optional<std::u16string> decodeByByteOrderMark(std::string_view bytes);

// The text with every "\r\n" and lone "\r" turned into "\n".
std::u16string normalizedLineBreaks(std::u16string text);

// Appends the UTF-8 form of `codePoint` (U+FFFD for a surrogate or a value past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace platform
