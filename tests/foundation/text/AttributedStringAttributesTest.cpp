/*
 * Tests the attributed string helpers: the full range, the list of colour attribute names, finding
 * an attachment, and removing or trimming the characters of a set. When characters are removed or
 * trimmed, each remaining character keeps its foreground colour. The Pieces helpers build a string
 * from runs of text and colour and read the runs back, so each case compares runs.
 */
#include "foundation/text/AttributedStringAttributes.h"

#include "AttributedTextPieces.h"

namespace {

using platform::AttributedString;
using platform::CharacterSet;
using platform::Color;
namespace Name = platform::AttributeName;

TEST(AttributedStringAttributes, FullRangeAndColourNames) {
    // The expected length 3 is one unit for a and two for the emoji, so the range counts UTF-16
    // code units.
    EXPECT_EQ(OV::fullRange(AttributedString("a\U0001F600")), (platform::TextRange{0, 3}));
    EXPECT_EQ(OV::fullRange(AttributedString()), (platform::TextRange{0, 0}));
    const std::vector<std::string_view> names(OV::allForegroundColorAttributes().begin(),
                                              OV::allForegroundColorAttributes().end());
    EXPECT_EQ(names, (std::vector<std::string_view>{Name::foregroundColor, Name::strikethroughColor,
                                                    Name::strokeColor, Name::underlineColor}));
}

TEST(AttributedStringAttributes, HasAttachmentFindsAnAttachmentAnywhere) {
    AttributedString text("before ");
    EXPECT_FALSE(OV::hasAttachment(text));
    EXPECT_FALSE(OV::hasAttachment(AttributedString()));
    // The attachment sits in the middle, with plain text before it and coloured text after it.
    text.append(AttributedString::withAttachment({"photo.png", {}}));
    text.append(" after", {{Name::foregroundColor, red}});
    EXPECT_TRUE(OV::hasAttachment(text));
}

TEST(AttributedStringAttributes, RemovingCharactersKeepsTheOthersAttributes) {
    // The without case drops every character of the set, while trimmed drops them only at the two
    // ends of the whole string. In the first case, trimming keeps the inner space of " c", so blue
    // still starts with a space.
    const struct {
        Pieces input;
        std::string_view set;
        Pieces without;
        Pieces trimmed;
    } cases[] = {
        {{{" a b", red}, {" c ", blue}},
         " ",
         {{"ab", red}, {"c", blue}},
         {{"a b", red}, {" c", blue}}},
        {{{"--", red}, {"-", blue}}, "-", {}, {}},
        {{{"\U0001F600x", red}, {"\U0001F600", blue}}, "\U0001F600", {{"x", red}}, {{"x", red}}},
        // Only whole characters count: the emoji's units are not taken for others.
        {{{"\U0001F600", red}}, "\U0001F601", {{"\U0001F600", red}}, {{"\U0001F600", red}}},
        {{{"xyx", red}}, "", {{"xyx", red}}, {{"xyx", red}}},
        {{}, "x", {}, {}},
    };
    for (const auto& c : cases) {
        const AttributedString input = withPieces(Name::foregroundColor, c.input);
        const CharacterSet set = CharacterSet::fromCharacters(c.set);
        EXPECT_EQ(
            piecesOf(OV::attributedStringWithoutCharactersInSet(input, set), Name::foregroundColor),
            c.without)
            << input.string();
        EXPECT_EQ(piecesOf(OV::attributedStringByTrimmingCharactersInSet(input, set),
                           Name::foregroundColor),
                  c.trimmed)
            << input.string();
    }
}

} // namespace
