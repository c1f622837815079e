/*
 * Translates text between UTF-8 and UTF-16, and converts lengths counted in one encoding into the
 * other, using ICU's macros for each encoding step. decodeUtf8 is the single UTF-8 reader behind
 * utf16Length, utf8PrefixLength and the non-ASCII path of utf8ToUtf16, so all of them agree on
 * where each code point starts and ends, ill-formed bytes included. For loaded text, one helper
 * picks an encoding by its byte-order mark and another folds line breaks to "\n". codePointAt and
 * codePointBefore step through UTF-16 forwards and backwards, treating an unpaired surrogate as
 * one unit.
 */
#include "platform/text/Utf16.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace platform {

// U8_NEXT_OR_FFFD always moves i past at least one byte, so the returned length is never 0 and the
// loops built on this always advance. For example, C3 A9 at offset 0 gives U+00E9 with length 2,
// and a lone FF byte gives U+FFFD with length 1.
Utf8CodePoint decodeUtf8(std::string_view text, std::size_t offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    return {static_cast<char32_t>(c), static_cast<std::size_t>(i) - offset};
}

// Sums the units of each decoded code point. For "a😀" that is 1 + 2 = 3 units for 5 bytes, and an
// ill-formed sequence counts as the 1 unit of U+FFFD.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto cp = decodeUtf8(utf8, i);
        units += utf16Length(cp.value);
        i += cp.length;
    }
    return units;
}

// For "a😀b" with units 2: 'a' fits and leaves 1 unit, then 😀 needs 2, so the loop stops and
// returns 1. With units 3 it returns 5, and with units past the text's length it returns
// utf8.size().
std::size_t utf8PrefixLength(std::string_view utf8, std::size_t units) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto cp = decodeUtf8(utf8, i);
        const auto needed = utf16Length(cp.value);
        if (needed > units) break;
        units -= needed;
        i += cp.length;
    }
    return i;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    // Never more units than bytes: written in place, with ASCII (most of any document) taken
    // a byte at a time without decoding.
    std::u16string out(utf8.size(), u'\0');
    char16_t* next = out.data();
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            *next++ = byte;
            ++i;
            continue;
        }
        const auto cp = decodeUtf8(utf8, i);
        // A value above U+FFFF becomes a lead and trail surrogate; U+1F600 becomes D83D DE00. Its
        // 4 bytes yield only 2 units, so the write stays within the buffer.
        if (cp.value > 0xFFFF) {
            *next++ = static_cast<char16_t>(U16_LEAD(cp.value));
            *next++ = static_cast<char16_t>(U16_TRAIL(cp.value));
        } else {
            *next++ = static_cast<char16_t>(cp.value);
        }
        i += cp.length;
    }
    // Cuts off the part of the buffer that was never written, since multi-byte sequences yield
    // fewer units than bytes.
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // One unit always yields at least one byte, so this is a lower bound on the final size.
    out.reserve(utf16.size());
    const auto length = static_cast<int32_t>(utf16.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U16_NEXT joins a lead and trail surrogate into one value. A surrogate without its
        // partner comes back as its own value, which appendUtf8 then replaces.
        U16_NEXT(utf16.data(), i, length, c);
        appendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    // U8_APPEND_UNSAFE does no checking of its own, so the value is made valid before encoding.
    if (!isScalarValue(codePoint)) codePoint = 0xFFFD;
    std::uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, codePoint);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::optional<std::u16string> decodeByByteOrderMark(std::string_view bytes) {
    // The rest after a UTF-8 mark goes through utf8ToUtf16 and gets the same U+FFFD handling.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8ToUtf16(bytes.substr(3));
    if (bytes.substr(0, 2) != "\xFF\xFE" && bytes.substr(0, 2) != "\xFE\xFF") return std::nullopt;
    // This is reached only when the first two bytes matched one of the marks, so bytes[0] exists.
    const bool littleEndian = bytes[0] == '\xFF';
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // The i + 1 bound stops before an odd last byte. For example, FF FE 41 00 42 decodes to u"A".
    // Surrogate units are copied as they are, without pairing checks.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(
            static_cast<char16_t>(littleEndian ? first | second << 8 : first << 8 | second));
    }
    return text;
}

std::u16string normalizedLineBreaks(std::u16string text) {
    // In place: the text only gets shorter, and documents can be large.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r') {
            text[kept++] = text[i];
            continue;
        }
        text[kept++] = u'\n';
        // Skips the "\n" of a "\r\n", so both forms leave a single "\n". For example, "a\r\nb\rc"
        // becomes "a\nb\nc".
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
    text.resize(kept);
    return text;
}

Utf16CodePoint codePointAt(std::u16string_view text, std::size_t index) {
    // A pair is formed only when the next unit exists and is a trail surrogate. Otherwise the unit
    // itself is returned with length 1, which covers a lone lead surrogate at the end.
    if (U16_IS_LEAD(text[index]) && index + 1 < text.size() && U16_IS_TRAIL(text[index + 1]))
        return {static_cast<char32_t>(U16_GET_SUPPLEMENTARY(text[index], text[index + 1])), 2};
    return {text[index], 1};
}

Utf16CodePoint codePointBefore(std::u16string_view text, std::size_t end) {
    // The end >= 2 guard keeps text[end - 2] inside the text. A trail surrogate with no lead
    // before it is returned alone.
    if (end >= 2 && U16_IS_TRAIL(text[end - 1]) && U16_IS_LEAD(text[end - 2]))
        return {static_cast<char32_t>(U16_GET_SUPPLEMENTARY(text[end - 2], text[end - 1])), 2};
    return {text[end - 1], 1};
}

} // namespace platform
