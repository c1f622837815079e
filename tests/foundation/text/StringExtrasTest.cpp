/*
 * Table tests for the string helpers on UTF-8 input: percent-encoding, white-space trimming and
 * collapsing, prefixes measured in UTF-16 units, character swapping, set-based replacement and
 * removal, and locale-grouped decimal numbers. The Decimal fixture pins the locale before any
 * decimal() call. One of its tests runs decimal() from four threads at once.
 */
#include "foundation/text/StringExtras.h"

#include "tests/foundation/FixedLocale.h"

#include <climits>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using platform::CharacterSet;
using namespace std::string_view_literals;

struct Case {
    std::string_view input;
    std::string_view expected;
};

// Each UTF-8 byte outside A-Z, a-z, 0-9 and "-._~" becomes "%" plus two uppercase hex digits, so
// "%" itself becomes "%25". The sv literal keeps the leading NUL inside the input.
TEST(StringExtras, URLEncodedKeepsUnreservedBytesAndEscapesTheRest) {
    const Case cases[] = {
        {"a b/\u00fc", "a%20b%2F%C3%BC"},
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"100%+x=y&z?#", "100%25%2Bx%3Dy%26z%3F%23"},
        {"\u20ac\U0001F600", "%E2%82%AC%F0%9F%98%80"},
        {"\0a\xff"sv, "%00a%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::URLEncoded(c.input), c.expected) << c.input;
}

// Blanks at either end are dropped. Each inner run of any Unicode white space, line breaks
// included, becomes one ASCII space.
TEST(StringExtras, RemoveExtraSpacesCollapsesEveryKindOfBlank) {
    const Case cases[] = {
        {"  a \n\n b  ", "a b"},
        {"", ""},
        {" \n\t\r\n ", ""},
        {"a\u00A0\u00A0b", "a b"},
        {"a\u2028b\u2029c", "a b c"},
        {"a\tb\r\nc\u3000d", "a b c d"},
        {"\u00fcber  alles", "\u00fcber alles"},
        {"a\u200Bb", "a\u200Bb"}, // zero-width space is not white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::removeExtraSpaces(c.input), c.expected) << c.input;
}

TEST(StringExtras, RemoveLeadingSpacesTrimsOnlyTheStart) {
    const Case cases[] = {
        {"  \n\tabc  ", "abc  "}, {"\u00A0\u3000x y", "x y"}, {"   \n", ""}, {"", ""},
        {"abc", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::removeLeadingSpaces(c.input), c.expected) << c.input;
}

TEST(StringExtras, VisiblePrefixCountsUtf16UnitsAndStopsAtLineBreaks) {
    const struct {
        std::string_view input;
        std::size_t length;
        bool oneLineOnly;
        std::string_view expected;
    } cases[] = {
        {"\n  first line\nsecond", 20, true, "first line"},
        {"\n  first line\nsecond", 20, false, "first line\nsecond"},
        {"\n  first line\nsecond", 5, true, "first"},
        {"\n  first line\nsecond", 12, false, "first line\ns"},
        {"ab\U0001F600c", 3, false, "ab"}, // the emoji needs two units: left out whole
        {"ab\U0001F600c", 4, false, "ab\U0001F600"},
        {"\U0001F600\U0001F600", 1, false, ""},
        {"\u00fc\u00fc\u00fc", 2, false, "\u00fc\u00fc"},
        {"abc", 0, false, ""},
        {"  \n ", 5, true, ""},
        {"a\u2029b", 10, true, "a"},
        {"a\r\nb", 10, true, "a"},
        {"a\r\nb", 10, false, "a\r\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OV::visiblePrefixOfMaxLength(c.input, c.length, c.oneLineOnly), c.expected)
            << c.input << " " << c.length << " " << c.oneLineOnly;
    }
}

// Both directions are applied in one pass, so a "/" turned into ":" is not turned back.
TEST(StringExtras, SwapExchangesBothCharactersInOnePass) {
    EXPECT_EQ(OV::swapOccurrencesOfChar1("a/b:c//", U'/', U':'), "a:b/c::");
    EXPECT_EQ(OV::swapOccurrencesOfChar1("\u00fc\u20acx\u00fc", U'\u00fc', U'\u20ac'),
              "\u20ac\u00fcx\u20ac");
    EXPECT_EQ(OV::swapOccurrencesOfChar1("abc", U'x', U'y'), "abc");
    // A surrogate half cannot be written as UTF-8: nothing is swapped rather than
    // turning the other character into a replacement character.
    EXPECT_EQ(OV::swapOccurrencesOfChar1("abc", char32_t(0xD800), U'a'), "abc");
}

// Input is matched against the set by whole code points, and each match is replaced by the full
// replacement string.
TEST(StringExtras, ReplaceCharactersInSetWorksOnWholeCodePoints) {
    const struct {
        std::string_view input;
        std::string_view set;
        std::string_view replacement;
        std::string_view expected;
    } cases[] = {
        {"a-b c", "- ", "_", "a_b_c"},
        {"x\U0001F600y", "\U0001F600", "?", "x?y"},
        {"aXa", "a", "aa", "aaXaa"},      // inserted text is not examined again
        {"a\xff-b", "-", "+", "a\xff+b"}, // ill-formed bytes are kept as they are
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            OV::replaceCharactersInSet(c.input, CharacterSet::fromCharacters(c.set), c.replacement),
            c.expected)
            << c.input;
    }
}

// Each code point that is not a letter, mark or number, and each ill-formed byte, is replaced by
// one copy of the string. So ", " gives "__".
TEST(StringExtras, ReplaceNonAlphanumericsKeepsLettersMarksAndNumbersOfAnyScript) {
    const Case cases[] = {
        {"Hello, w\u00f6rld! 42", "Hello__w\u00f6rld__42"},
        {"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8",
         "\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8"},
        {"e\u0301\u0663", "e\u0301\u0663"},
        {"a\U0001F600b", "a_b"},
        {"a\xff-b", "a__b"},
        {"Sync.com.example/Zone:1", "Sync_com_example_Zone_1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OV::replaceNonAlphanumericCharsWithString(c.input, "_"), c.expected) << c.input;
    }
}

TEST(StringExtras, StringWithoutCharactersInSetDropsThem) {
    const auto set = CharacterSet::fromCharacters("-\U0001F600");
    EXPECT_EQ(OV::stringWithoutCharactersInSet("a-b-c", set), "abc");
    EXPECT_EQ(OV::stringWithoutCharactersInSet("\U0001F600a\U0001F600", set), "a");
    EXPECT_EQ(OV::stringWithoutCharactersInSet("--", set), "");
    EXPECT_EQ(OV::stringWithoutCharactersInSet("\u00fc", set), "\u00fc");
}

class Decimal : public testing::Test {
protected:
    // The shared formatter takes the locale current at its first use, so this must be the
    // binary's first caller.
    FixedLocaleAndZone locale_;
};

// Groups of three digits are separated by "," right up to the int64 extremes, with the minus sign
// before the first group.
TEST_F(Decimal, GroupsDigitsPerTheLocale) {
    const struct {
        std::int64_t number;
        std::string_view expected;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {-9876543, "-9,876,543"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::decimal(c.number), c.expected);
}

// Each thread writes only its own slot of wrong, and joining before the check makes the counts
// visible here. For example, thread 2 formats 1000002 and expects "1,000,002".
TEST_F(Decimal, ConcurrentCallersShareTheFormatterSafely) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i)
                if (OV::decimal(1000000 + t) != "1,000,00" + std::to_string(t)) ++wrong[t];
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
