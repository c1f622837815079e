#include "platform/text/Utf16.h"

#include <gtest/gtest.h>

namespace {

using platform::utf16Length;
using platform::utf8PrefixLength;

TEST(Utf16, LengthCountsSurrogatePairsAsTwoAndIllFormedBytesAsOne) {
    const struct {
        std::string_view text;
        std::size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00fc", 1},       // two UTF-8 bytes
        {"\u20ac", 1},       // three UTF-8 bytes
        {"a\U0001F600b", 4}, // four bytes, a surrogate pair
        {"\xff", 1},         // never valid in UTF-8
        {"\xf0\x9f\x98", 1}, // a truncated four-byte sequence is one replacement
        {"\xc3x", 2},        // a lead byte without its trail
        {"\xed\xa0\x80", 3}, // an encoded surrogate: each byte is ill-formed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.units) << ::testing::PrintToString(std::string(c.text));
        EXPECT_EQ(platform::utf8ToUtf16(c.text).size(), c.units);
    }
}

TEST(Utf16, PrefixNeverSplitsACodePoint) {
    const std::string_view emoji = "ab\U0001F600c"; // a b [pair] c = 5 units, 7 bytes
    const struct {
        std::size_t units;
        std::size_t bytes;
    } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 6}, {5, 7}, {99, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(utf8PrefixLength(emoji, c.units), c.bytes) << c.units;

    EXPECT_EQ(utf8PrefixLength("\u65e5\u672c", 1), 3u);
}

TEST(Utf16, ConversionRoundTripsAndRepairsLoneSurrogates) {
    const std::string text = "a\u00fc\u20ac\U0001F600";
    EXPECT_EQ(platform::utf8ToUtf16(text), u"a\u00fc\u20ac\U0001F600");
    EXPECT_EQ(platform::utf16ToUtf8(platform::utf8ToUtf16(text)), text);

    const char16_t lone[] = {0xD83D, u'a', 0xDE00, 0};
    EXPECT_EQ(platform::utf16ToUtf8(lone), "\uFFFDa\uFFFD");
    EXPECT_EQ(platform::utf8ToUtf16("x\xffy"), u"x\uFFFDy");
}

TEST(Utf16, DecodeReportsEachCodePointWithItsByteLength) {
    const std::string_view text = "\u00fc\xff\U0001F600";
    auto cp = platform::decodeUtf8(text, 0);
    EXPECT_EQ(cp.value, U'\u00fc');
    EXPECT_EQ(cp.length, 2u);
    cp = platform::decodeUtf8(text, 2);
    EXPECT_EQ(cp.value, U'\uFFFD');
    EXPECT_EQ(cp.length, 1u);
    cp = platform::decodeUtf8(text, 3);
    EXPECT_EQ(cp.value, U'\U0001F600');
    EXPECT_EQ(cp.length, 4u);
}

TEST(Utf16, AppendEncodesAndReplacesInvalidScalars) {
    std::string out;
    for (char32_t c : {U'A', U'\u00e9', U'\U0001F600', char32_t(0xD800), char32_t(0x110000)})
        platform::appendUtf8(out, c);
    EXPECT_EQ(out, "A\u00e9\U0001F600\uFFFD\uFFFD");
}

TEST(Utf16, StepsByCodePointsWithoutSplittingPairs) {
    // "a", an emoji (a pair), a lone trail surrogate, a lone lead surrogate at the end.
    const std::u16string text =
        u"a\U0001F600" + std::u16string(1, char16_t(0xDC00)) + std::u16string(1, char16_t(0xD800));
    // At a unit: the code point starting there, and the one ending there.
    const struct {
        std::size_t unit;
        char32_t startsHere;
        std::size_t startLength;
        char32_t endsHere;
        std::size_t endLength;
    } cases[] = {
        {1, U'\U0001F600', 2, U'a', 1},
        {3, 0xDC00, 1, U'\U0001F600', 2},
        {4, 0xD800, 1, 0xDC00, 1},
    };
    for (const auto& c : cases) {
        const auto starting = platform::codePointAt(text, c.unit);
        EXPECT_EQ(starting.value, c.startsHere) << c.unit;
        EXPECT_EQ(starting.length, c.startLength) << c.unit;
        const auto ending = platform::codePointBefore(text, c.unit);
        EXPECT_EQ(ending.value, c.endsHere) << c.unit;
        EXPECT_EQ(ending.length, c.endLength) << c.unit;
    }
    EXPECT_EQ(platform::codePointAt(text, 0).value, U'a');
    EXPECT_EQ(platform::codePointBefore(text, 5).value, char32_t(0xD800));
}

} // namespace
