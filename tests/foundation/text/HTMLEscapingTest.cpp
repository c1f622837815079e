/*
 * Tests three HTML functions on UTF-8 strings: plain escaping, escaping to pure ASCII, and
 * unescaping. Each is checked with a table of input and expected output. The last test chains each
 * escaping into unescaping to show that both escaped forms read back to the original text.
 */
#include "foundation/text/HTMLEscaping.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

struct Case {
    std::string_view input;
    std::string_view expected;
};

// The five markup characters and some named characters become references. Other non-ASCII text,
// such as the emoji case, stays as UTF-8. An existing reference gets its "&" escaped again.
TEST(HTMLEscaping, PlainEscapingReplacesOnlyTheSpecialSet) {
    const Case cases[] = {
        {"", ""},
        {"a < b && c > \"d\" 'e'", "a &lt; b &amp;&amp; c &gt; &quot;d&quot; &apos;e&apos;"},
        {"\u00e9<", "\u00e9&lt;"},
        {"\u201cquoted\u201d \u2013 \u20ac5 \u0152",
         "&ldquo;quoted&rdquo; &ndash; &euro;5 &OElig;"},
        {"\u00a9 \u03b1 \U0001F600", "\u00a9 \u03b1 \U0001F600"},
        {"a\xff<", "a\xff&lt;"}, // ill-formed bytes are copied through
        {"&lt;", "&amp;lt;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::gtm_stringByEscapingForHTML(c.input), c.expected) << c.input;
}

// Every code point above 127 becomes a named reference where one exists, otherwise a decimal one.
// An ill-formed byte becomes the replacement character reference.
TEST(HTMLEscaping, AsciiEscapingLeavesNothingAbove127) {
    const Case cases[] = {
        {"", ""},
        {"\u00e9<", "&eacute;&lt;"},
        {"\u00a0\u00ff\u0178\u03d1\u2666", "&nbsp;&yuml;&Yuml;&thetasym;&diams;"},
        {"\u0100\u4e2d", "&#256;&#20013;"},
        {"x\U0001F600y", "x&#128512;y"}, // one reference for the code point, not per half
        {"a\xff", "a&#65533;"},
        {"plain ASCII 123", "plain ASCII 123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::gtm_stringByEscapingForAsciiHTML(c.input), c.expected) << c.input;
}

// A reference is replaced only when it ends in ";" and matches case. A numeric one must be plain
// decimal or x-prefixed hex and name an accepted code point; zero, surrogate values, values past
// 0x10FFFF and &#65535; stay as written.
TEST(HTMLEscaping, UnescapingReplacesOnlyWellFormedReferences) {
    const Case cases[] = {
        {"&lt;&gt;&#38;&#x26;&#65535;&amp", "<>&&&#65535;&amp"},
        {"no ampersand", "no ampersand"},
        {"", ""},
        {"&thetasym;", "\u03d1"},       // ten units: the longest candidate
        {"&#00000038;", "&#00000038;"}, // eleven units: never looked at
        {"&#X26;&#x00e9;&#233;", "&\u00e9\u00e9"},
        {"&#128512;&#x1F600;", "\U0001F600\U0001F600"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#x110000;&#55357;&#xD800;&#0;", "&#x110000;&#55357;&#xD800;&#0;"},
        {"&#x;&#;&#-38;&#+38;&# 38;&#x0x26;&#3a;", "&#x;&#;&#-38;&#+38;&# 38;&#x0x26;&#3a;"},
        {"&LT;&Lt;&lt", "&LT;&Lt;&lt"}, // names are case-sensitive
        {"&amp;lt;", "&lt;"},           // each "&" is read once
        {"&lt &gt;", "&lt >"},          // a ";" belongs to the nearest "&" before it
        {"&foo;&nbsp;x", "&foo;\u00a0x"},
        {"a&b;c&&apos;", "a&b;c&'"},
        {"\u00fc&uuml;\u00fc", "\u00fc\u00fc\u00fc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::gtm_stringByUnescapingFromHTML(c.input), c.expected) << c.input;
}

TEST(HTMLEscaping, UnescapingGivesBackWhatEitherEscapingWrote) {
    const std::string_view texts[] = {
        "",
        "Tom & Jerry <3 \"cheese\"",
        "&lt; is how you write <",
        "caf\u00e9 \u00a9 \u00ff \u0152\u0153 \u03a9\u03c9 \u2264\u2265 \u2660 \u20ac",
        "\u4e2d\u6587 \U0001F600 \U0010FFFF",
        "&&&;;;#&#",
        "control \u0001 character",
    };
    for (const auto text : texts) {
        EXPECT_EQ(OV::gtm_stringByUnescapingFromHTML(OV::gtm_stringByEscapingForHTML(text)), text);
        const std::string ascii = OV::gtm_stringByEscapingForAsciiHTML(text);
        // The ASCII form must hold no byte above 127 before it is read back.
        EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) { return c >= 0; }))
            << ascii;
        EXPECT_EQ(OV::gtm_stringByUnescapingFromHTML(ascii), text);
    }
}

} // namespace
