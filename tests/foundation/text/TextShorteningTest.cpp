/*
 * Checks shortenToLength on plain and attributed text. The length counts UTF-16 units, and a code
 * point that would not fit whole is dropped. "..." is added only when the text was cut and the
 * flag is set.
 */
#include "foundation/text/TextShortening.h"

#include "AttributedTextPieces.h"

namespace {

using platform::AttributedString;
using platform::Color;
namespace Name = platform::AttributeName;

TEST(TextShortening, PlainTextIsCutAtWholeCharacters) {
    const struct {
        std::string_view text;
        std::size_t length;
        bool ellipsis;
        std::string_view expected;
    } cases[] = {
        {"0123456789", 4, true, "0123..."},
        {"0123456789", 4, false, "0123"},
        {"0123456789", 10, true, "0123456789"},
        {"0123456789", 0, true, "..."},
        {"ab\U0001F600c", 3, true, "ab..."}, // the emoji takes two units: left out whole
        {"ab\U0001F600c", 4, true, "ab\U0001F600..."},
        {"\u00fc\u00fc\u00fc", 2, false, "\u00fc\u00fc"},
        {"", 0, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::shortenToLength(c.text, c.length, c.ellipsis), c.expected)
            << c.text << " to " << c.length;
}

TEST(TextShortening, AttributedTextKeepsAttributesAndAddsAPlainEllipsis) {
    const AttributedString text =
        withPieces(Name::foregroundColor, {{"01234", red}, {"56789", blue}});
    // Text already within the length comes back equal. A cut keeps each piece's colour, and the
    // added ellipsis carries no colour.
    EXPECT_EQ(OV::shortenToLength(text, 10, true), text);
    EXPECT_EQ(piecesOf(OV::shortenToLength(text, 7, true), Name::foregroundColor),
              (Pieces{{"01234", red}, {"56", blue}, {"...", std::nullopt}}));
    EXPECT_EQ(piecesOf(OV::shortenToLength(text, 3, false), Name::foregroundColor),
              (Pieces{{"012", red}}));

    const AttributedString emoji = withPieces(Name::foregroundColor, {{"a\U0001F600b", red}});
    // "a" takes one unit and the emoji two, so at length 2 only "a" fits before the ellipsis.
    EXPECT_EQ(OV::shortenToLength(emoji, 2, true).string(), "a...");
}

} // namespace
