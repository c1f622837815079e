#pragma once

// ASCII character tests and case mapping, for what is ASCII by definition: tag and property
// names, keywords, URL schemes, hexadecimal escapes, header names. Outside ASCII every test
// is false and every mapping keeps the character: a byte of a UTF-8 sequence, or a char16_t
// or char32_t past U+007F, is never a letter or a space here, whatever the C locale says.
// char, unsigned char, char16_t and char32_t each keep their type.

#include <concepts>
#include <string>
#include <string_view>

namespace platform {

template <typename C>
concept AsciiCodeUnit = std::same_as<C, char> || std::same_as<C, unsigned char> ||
    std::same_as<C, char16_t> || std::same_as<C, char32_t>;

template <AsciiCodeUnit C> constexpr bool isAsciiUpper(C c) {
    return c >= C('A') && c <= C('Z');
}
template <AsciiCodeUnit C> constexpr bool isAsciiLower(C c) {
    return c >= C('a') && c <= C('z');
}
template <AsciiCodeUnit C> constexpr bool isAsciiAlpha(C c) {
    return isAsciiUpper(c) || isAsciiLower(c);
}
template <AsciiCodeUnit C> constexpr bool isAsciiDigit(C c) {
    return c >= C('0') && c <= C('9');
}
template <AsciiCodeUnit C> constexpr bool isAsciiAlphanumeric(C c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}
template <AsciiCodeUnit C> constexpr bool isAsciiHexDigit(C c) {
    return isAsciiDigit(c) || (c >= C('a') && c <= C('f')) || (c >= C('A') && c <= C('F'));
}
// The value of a hexadecimal digit, or -1.
template <AsciiCodeUnit C> constexpr int asciiHexValue(C c) {
    if (isAsciiDigit(c)) return int(c - C('0'));
    if (c >= C('a') && c <= C('f')) return int(c - C('a')) + 10;
    if (c >= C('A') && c <= C('F')) return int(c - C('A')) + 10;
    return -1;
}

// What HTML, CSS and URLs call white space: space, tab, line feed, form feed, return.
template <AsciiCodeUnit C> constexpr bool isAsciiWhitespace(C c) {
    return c == C(' ') || c == C('\t') || c == C('\n') || c == C('\f') || c == C('\r');
}
// std::isspace in the "C" locale: the same and the vertical tab.
template <AsciiCodeUnit C> constexpr bool isAsciiSpace(C c) {
    return isAsciiWhitespace(c) || c == C('\v');
}

template <AsciiCodeUnit C> constexpr C toAsciiLower(C c) {
    return isAsciiUpper(c) ? C(c + ('a' - 'A')) : c;
}
template <AsciiCodeUnit C> constexpr C toAsciiUpper(C c) {
    return isAsciiLower(c) ? C(c - ('a' - 'A')) : c;
}

inline void asciiLowercaseInPlace(std::string& text) {
    for (char& c : text)
        c = toAsciiLower(c);
}
inline std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    asciiLowercaseInPlace(result);
    return result;
}
inline std::string asciiUppercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = toAsciiUpper(c);
    return result;
}

namespace ascii_detail {
template <AsciiCodeUnit C>
constexpr bool equalIgnoringCase(std::basic_string_view<C> a, std::basic_string_view<C> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toAsciiLower(a[i]) != toAsciiLower(b[i])) return false;
    return true;
}
} // namespace ascii_detail

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return ascii_detail::equalIgnoringCase(a, b);
}
constexpr bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return ascii_detail::equalIgnoringCase(a, b);
}
constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}
constexpr bool startsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}
constexpr bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle) {
    for (std::size_t start = 0; start + needle.size() <= text.size(); ++start)
        if (startsWithIgnoringAsciiCase(text.substr(start), needle)) return true;
    return false;
}

// The text without the isAsciiSpace() characters at its ends.
constexpr std::string_view trimmingAsciiSpace(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace platform
