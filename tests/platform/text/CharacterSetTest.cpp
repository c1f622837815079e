/*
 * Checks how platform::CharacterSet answers contains for its four predefined sets, for sets built
 * from UTF-8 text, and for inverted sets. Each test builds its own sets, so the tests share no
 * state.
 */
#include "platform/text/CharacterSet.h"

#include <gtest/gtest.h>

namespace {

using platform::CharacterSet;

TEST(CharacterSet, PredefinedSetsHoldTheirClasses) {
    // Spaces: plain, tab, no-break, ideographic. Breaks: LF, CR, VT, NEL, line and paragraph
    // separators. Alphanumerics include marks (U+0301), other digits (U+0663) and number
    // signs (U+00BD). Never in any: punctuation, emoji, the zero-width space (a format char).
    const std::u32string spaces = U" \t\u00A0\u3000";
    const std::u32string breaks = U"\n\r\u000B\u0085\u2028\u2029";
    const std::u32string alphanumerics = U"aZ7\u00fc\u0301\u0663\u00bd\u65e5";
    const std::u32string none = U"_-.\U0001F600\u200B";
    const struct {
        const char* name;
        CharacterSet set;
        std::u32string members;
    } cases[] = {
        {"whitespace", CharacterSet::whitespace(), spaces},
        {"newlines", CharacterSet::newlines(), breaks},
        {"whitespaceAndNewlines", CharacterSet::whitespaceAndNewlines(), spaces + breaks},
        {"alphanumerics", CharacterSet::alphanumerics(), alphanumerics},
    };
    for (const auto& c : cases) {
        // Every set is probed with the samples of all groups plus ones that belong to none. A
        // character from another group must therefore be reported absent. The expected answer is
        // whether the set's own member string holds the character.
        for (char32_t ch : spaces + breaks + alphanumerics + none) {
            EXPECT_EQ(c.set.contains(ch), c.members.find(ch) != std::u32string::npos)
                << c.name << " U+" << std::hex << static_cast<unsigned>(ch);
        }
    }
}

TEST(CharacterSet, FromCharactersTakesWholeCodePoints) {
    const auto set = CharacterSet::fromCharacters("a\u00fc\U0001F600");
    for (char32_t c : {U'a', U'\u00fc', U'\U0001F600'})
        EXPECT_TRUE(set.contains(c));
    // 0xC3 is the first UTF-8 byte of ü, and 0xD83D is the UTF-16 high surrogate of U+1F600.
    // Neither may be a member, which shows the set holds decoded code points rather than bytes or
    // code units.
    for (char32_t c : {U'b', U'u', char32_t(0xC3), char32_t(0xD83D)})
        EXPECT_FALSE(set.contains(c));
    // An empty string gives a set that does not even hold U+0000, so no terminator is taken in.
    EXPECT_FALSE(CharacterSet::fromCharacters("").contains(U'\0'));
}

TEST(CharacterSet, InvertedCoversEverythingElseAndLeavesTheOriginal) {
    const auto digits = CharacterSet::fromCharacters("0123456789");
    const auto others = digits.inverted();
    EXPECT_FALSE(others.contains(U'5'));
    // The probes run from the first code point to the last, U+10FFFF, so the complement covers the
    // whole Unicode range.
    for (char32_t c : {U'\0', U'a', U'\u00fc', U'\U0010FFFF'})
        EXPECT_TRUE(others.contains(c));
    // inverted returns a new set, and the digits set keeps its members.
    EXPECT_TRUE(digits.contains(U'5'));
    // Inverting twice gives back the original membership.
    EXPECT_TRUE(others.inverted().contains(U'0'));
    EXPECT_FALSE(others.inverted().contains(U'a'));
}

} // namespace
