/*
 * Tests for uppercased, lowercased and capitalized, on plain UTF-8 with a locale and on
 * AttributedString. On attributed text, each output character must keep the attributes of the
 * character it came from, even when the mapping changes the number of characters. Attributes over
 * unchanged characters must shift with the length change but otherwise stay put.
 */
#include "platform/text/CaseMapping.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CaseMappingTest, PlainTextFollowsTheUnicodeRules) {
    struct Case {
        std::string (*map)(std::string_view, std::string_view);
        const char* text;
        const char* locale;
        const char* expected;
    } cases[] = {
        {uppercased, "straße", "", "STRASSE"},
        {uppercased, "ﬁx", "", "FIX"},
        {uppercased, "i", "", "I"},
        {uppercased, "i", "tr", "İ"},
        {uppercased, "a😀b", "", "A😀B"},
        {uppercased, "ἀΐ", "el", "ΑΪ"}, // Greek upper case drops the accents, keeps the dieresis
        {lowercased, "ΟΔΟΣ ΟΔΟΣ.", "", "οδος οδος."}, // final sigma at each word end
        {lowercased, "I", "", "i"},
        {lowercased, "I", "tr", "ı"},
        {lowercased, "İ", "", "i̇"}, // i and a combining dot: one unit becomes two
        {lowercased, "İ", "tr", "i"},
        {lowercased, "ÉCOLE 😀", "", "école 😀"},
        {capitalized, "hello wORLD\nfoo-bar it's", "", "Hello World\nFoo-bar It's"},
        {capitalized, "  two\tspaces  ", "", "  Two\tSpaces  "},
        {capitalized, "ßa ŉ (x", "", "Ssa ʼN (x"},
        {capitalized, "ıSTANBUL istanbul", "tr", "Istanbul İstanbul"},
        {capitalized, "", "", ""},
    };
    // In the capitalized cases, a word's first letter may expand (ß to Ss, ŉ to ʼN). Letters after
    // a hyphen or apostrophe stay lower case, and "(x" is left as is.
    for (const auto& c : cases)
        EXPECT_EQ(c.map(c.text, c.locale), c.expected) << c.text << " in '" << c.locale << "'";
}

// A text of pieces, each with its own colour (by index).
AttributedString pieces(std::initializer_list<const char*> texts) {
    AttributedString text;
    double shade = 0;
    for (const char* piece : texts) {
        // Piece n gets red shade n × 0.1, so neighbouring pieces always differ and each piece
        // forms its own run.
        text.append(piece, {{AttributeName::foregroundColor, Color(shade, 0, 0)}});
        shade += 0.1;
    }
    return text;
}

TEST(CaseMappingTest, EveryReplacementKeepsTheAttributesOfItsSourceCharacter) {
    struct Case {
        AttributedString (*map)(const AttributedString&, std::string_view);
        std::initializer_list<const char*> source;
        std::initializer_list<const char*> expected;
        const char* locale = "";
    } cases[] = {
        {uppercased, {"a", "ß", "b"}, {"A", "SS", "B"}},
        {uppercased, {"xx", "😀", "y"}, {"XX", "😀", "Y"}},
        {uppercased, {"α", "\u0301", "β"}, {"Α", "", "Β"}, "el"}, // the accent goes away
        {lowercased, {"İ", "X"}, {"i̇", "x"}},
        {lowercased, {"ΟΔΟ", "Σ"}, {"οδο", "ς"}},
        {capitalized, {"ß", "AB c", "d"}, {"Ss", "ab C", "d"}},
    };
    for (const auto& c : cases) {
        // For {"a", "ß", "b"}, both S units must carry ß's colour, so comparing with
        // pieces(expected) checks that an expansion spreads its source's attributes over every
        // unit it produces.
        const AttributedString source = pieces(c.source);
        const AttributedString result = c.map(source, c.locale);
        // A piece that maps to nothing leaves no run, and its colour goes with it.
        const AttributedString expected = pieces(c.expected);
        EXPECT_EQ(result, expected) << source.string() << " -> " << result.string();
    }
}

TEST(CaseMappingTest, AttributesOtherThanTheChangedCharactersStayInPlace) {
    AttributedString text("The Straße is long");
    text.addAttribute(AttributeName::link, *URL::parse("https://example.com/"), {4, 6});
    text.addAttribute(AttributeName::underlineStyle, LineStyle::single, {15, 3});
    const AttributedString upper = uppercased(text);
    ASSERT_EQ(upper.string(), "THE STRASSE IS LONG");
    TextRange link;
    ASSERT_NE(upper.attributeAt(AttributeName::link, 4, &link), nullptr);
    // The link covered "Straße" (units 4–9), which becomes the seven-unit "STRASSE", so the link
    // grows to {4, 7}. The underline on "long" shifts by one, from 15 to 16.
    EXPECT_EQ(link, (TextRange{4, 7}));
    TextRange underline;
    ASSERT_NE(upper.attributeAt(AttributeName::underlineStyle, 16, &underline), nullptr);
    EXPECT_EQ(underline, (TextRange{16, 3}));
    EXPECT_EQ(text.string(), "The Straße is long"); // the source is left alone
}

} // namespace
} // namespace platform
