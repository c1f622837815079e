/*
 * Tests ASCII-only character helpers for char, unsigned char, char16_t and char32_t. Inside ASCII
 * they match <cctype> in the "C" locale. Past ASCII nothing counts as a letter, digit or space,
 * and case mapping returns the character unchanged. Also tests string helpers for case conversion,
 * case-insensitive comparison and trimming, which change or match only ASCII characters, and
 * checks that several helpers work in constant expressions.
 */
#include "platform/base/ASCII.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Inside ASCII the tests agree with <cctype> in the "C" locale (the tests never set another).
TEST(ASCIITest, AgreesWithTheCLocaleInsideASCII) {
    // The loop passes the values 0 to 127 to <cctype> as int, which it accepts for every one of
    // them.
    for (int i = 0; i < 128; ++i) {
        const char c = static_cast<char>(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(isAsciiAlpha(c), std::isalpha(i) != 0);
        EXPECT_EQ(isAsciiDigit(c), std::isdigit(i) != 0);
        EXPECT_EQ(isAsciiAlphanumeric(c), std::isalnum(i) != 0);
        EXPECT_EQ(isAsciiHexDigit(c), std::isxdigit(i) != 0);
        EXPECT_EQ(isAsciiUpper(c), std::isupper(i) != 0);
        EXPECT_EQ(isAsciiLower(c), std::islower(i) != 0);
        EXPECT_EQ(isAsciiSpace(c), std::isspace(i) != 0);
        // Whitespace here is isspace minus the vertical tab.
        EXPECT_EQ(isAsciiWhitespace(c), std::isspace(i) != 0 && c != '\v');
        EXPECT_EQ(toAsciiLower(c), static_cast<char>(std::tolower(i)));
        EXPECT_EQ(toAsciiUpper(c), static_cast<char>(std::toupper(i)));
        // Hex digits map to 0 to 15, read back here with stoi in base 16, e.g. 'f' gives 15. Every
        // other character gives -1.
        EXPECT_EQ(asciiHexValue(c),
                  std::isxdigit(i) ? std::stoi(std::string(1, c), nullptr, 16) : -1);
        // The wider types read an ASCII character the same.
        EXPECT_EQ(isAsciiAlpha(char16_t(i)), isAsciiAlpha(c));
        EXPECT_EQ(isAsciiAlphanumeric(char32_t(i)), isAsciiAlphanumeric(c));
        EXPECT_EQ(toAsciiLower(char16_t(i)), char16_t(toAsciiLower(c)));
        EXPECT_EQ(toAsciiUpper(char32_t(i)), char32_t(toAsciiUpper(c)));
    }
}

// Past ASCII nothing is a letter, digit or space, and case mapping keeps the character:
// bytes of UTF-8 (negative as char), Latin-1 letters, and wide characters whose low byte
// is an ASCII letter (a cast to char would make them one).
TEST(ASCIITest, NothingPastASCIIIsALetterADigitOrASpace) {
    // A generic lambda, so one body checks every character type.
    const auto expectInert = [](auto c) {
        EXPECT_FALSE(isAsciiAlpha(c));
        EXPECT_FALSE(isAsciiDigit(c));
        EXPECT_FALSE(isAsciiAlphanumeric(c));
        EXPECT_FALSE(isAsciiHexDigit(c));
        EXPECT_FALSE(isAsciiSpace(c));
        EXPECT_FALSE(isAsciiWhitespace(c));
        EXPECT_EQ(asciiHexValue(c), -1);
        EXPECT_EQ(toAsciiLower(c), c);
        EXPECT_EQ(toAsciiUpper(c), c);
    };
    // Each value from 128 to 255 is tried as all four character types, since the same number is
    // read differently by each.
    for (int i = 128; i < 256; ++i) {
        SCOPED_TRACE(i);
        expectInert(static_cast<char>(i));
        expectInert(static_cast<unsigned char>(i));
        expectInert(static_cast<char16_t>(i));
        expectInert(static_cast<char32_t>(i));
    }
    for (const char32_t c : {U'\u0141', U'\u0161', U'\u0130', U'\u212A', U'\uFF21', U'\u2009',
                             U'\u3000', U'\U00010041', U'\U00010020'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        expectInert(c);
        // Only values up to 0xFFFF fit in char16_t; larger ones would be cut down by the cast.
        if (c <= 0xFFFF) expectInert(static_cast<char16_t>(c));
    }
}

TEST(ASCIITest, TextHelpersTouchOnlyASCII) {
    // Non-ASCII letters in UTF-8 pass through both conversions byte for byte.
    EXPECT_EQ(asciiLowercased("Content-Type: TEXT/Html; Ä É"), "content-type: text/html; Ä É");
    EXPECT_EQ(asciiUppercased("hyperlink \"é\""), "HYPERLINK \"é\"");
    std::string text = "MiXeD\xC3\x84";
    asciiLowercaseInPlace(text);
    EXPECT_EQ(text, "mixed\xC3\x84");

    struct Case {
        std::string_view a, b;
        bool equal, starts, contains;
    };
    // Each row gives the expected results of equals, startsWith (b a prefix of a) and contains (b
    // anywhere in a). An empty b is a prefix of and contained in any text, the empty text
    // included.
    const Case cases[] = {
        {"FILE", "file", true, true, true},
        {"file", "FILE", true, true, true},
        {"files", "file", false, true, true},
        {"fil", "file", false, false, false},
        {"", "", true, true, true},
        {"x", "", false, true, true},
        {"text/HTML; charset=utf-8", "html", false, false, true},
        {"\xC3\x84", "\xC3\xA4", false, false, false}, // Ä and ä are not ASCII
        {"dyn.AGE80", "dyn.a", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
        EXPECT_EQ(startsWithIgnoringAsciiCase(c.a, c.b), c.starts);
        EXPECT_EQ(containsIgnoringAsciiCase(c.a, c.b), c.contains);
    }
    // The char16_t overloads follow the same rules, and a non-ASCII first character stops the
    // match.
    EXPECT_TRUE(startsWithIgnoringAsciiCase(u"MailTo:x", u"mailto:"));
    EXPECT_FALSE(startsWithIgnoringAsciiCase(u"\u0141ailto:", u"Lailto:"));
    EXPECT_FALSE(equalsIgnoringAsciiCase(u"\u212A", u"k")); // the Kelvin sign stays itself

    // Every ASCII space is trimmed from both ends, vertical tab included, while non-ASCII bytes at
    // the ends stay. Text of spaces only becomes empty.
    EXPECT_EQ(trimmingAsciiSpace(" \t\v\f\r\n name \n"), "name");
    EXPECT_EQ(trimmingAsciiSpace("\xC2\xA0name\xC2\xA0"), "\xC2\xA0name\xC2\xA0");
    EXPECT_EQ(trimmingAsciiSpace(" \t "), "");
}

// These checks run at compile time, so the helpers must be usable in constant expressions.
static_assert(isAsciiAlpha('q') && !isAsciiAlpha(u'\u00E9') && toAsciiLower(U'Q') == U'q');
static_assert(equalsIgnoringAsciiCase("HTTP", "http") && trimmingAsciiSpace(" a ") == "a");

} // namespace
} // namespace platform
