#pragma once

#include <memory>
#include <string_view>

namespace platform {

// An immutable set of Unicode code points, for the text clean-up helpers that split,
// trim or filter text by character class. Copies share the same set, so passing one by
// value is cheap; every operation is safe from any thread.
//
// The predefined sets follow the usual platform meanings:
//   whitespace()             general category Zs, and tab
//   newlines()               U+000A–U+000D, U+0085, U+2028, U+2029
//   whitespaceAndNewlines()  the two above together (all of category Z, tab, line breaks)
//   alphanumerics()          general categories L (letters), M (marks) and N (numbers)
//
//     const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
//     if (blanks.contains(U'\u00A0')) ...
class CharacterSet {
public:
    static CharacterSet whitespace();
    static CharacterSet newlines();
    static CharacterSet whitespaceAndNewlines();
    static CharacterSet alphanumerics();

    // The code points of a UTF-8 text (ill-formed bytes contribute U+FFFD).
    static CharacterSet fromCharacters(std::string_view utf8);

    // Every code point (U+0000–U+10FFFF) that this set does not hold.
    CharacterSet inverted() const;

    bool contains(char32_t codePoint) const;

private:
    struct Impl;
    explicit CharacterSet(std::shared_ptr<const Impl> impl);
    static CharacterSet fromPattern(const char16_t* pattern);

    std::shared_ptr<const Impl> impl_;
};

} // namespace platform
