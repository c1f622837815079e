/*
 * Checks that reading plain text turns every line ending into a newline and decodes its bytes into
 * text, and that writing gives the characters as UTF-8 with every attribute dropped.
 */
#include "platform/text/PlainTextFormat.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PlainTextFormatTest, ReadsEveryLineEndingAsNewline) {
    // Inputs holding NUL bytes are built with an explicit length, since a literal alone would end
    // at the first NUL; an undecodable byte must become U+FFFD, and empty input must give empty
    // text.
    struct Case {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"a\r\nb\rc\nd\r\r\n", "a\nb\nc\nd\n\n"},
        {"\xEF\xBB\xBF"
         "é\r\n",
         "é\n"},
        {std::string("\xFF\xFE"
                     "a\0\r\0\n\0\x3D\xD8\x00\xDE",
                     12),
         "a\n😀"},
        {std::string("\xFE\xFF"
                     "\0a\0\r",
                     6),
         "a\n"},
        {"bad \xC3 byte", "bad \uFFFD byte"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const AttributedString text = readPlainText(Data::fromString(c.bytes));
        EXPECT_EQ(text, AttributedString(c.expected)) << c.bytes;
    }
}

TEST(PlainTextFormatTest, WritesTheTextAsUtf8WithoutAttributes) {
    AttributedString text("bold ", {{AttributeName::font, Font{"Helvetica", 12, Font::bold}}});
    text.append("😀\n");
    EXPECT_EQ(writePlainText(text), Data::fromString("bold 😀\n"));
    EXPECT_EQ(readPlainText(writePlainText(text)), AttributedString(text.string()));
}

} // namespace
} // namespace platform
