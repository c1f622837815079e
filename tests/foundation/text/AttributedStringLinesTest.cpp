/*
 * Tests line enumeration and the line edits built on it: blank-line checks, joining a text into
 * one line, and deleting blank lines. Enumeration hands each line's range, terminator included, to
 * a block. The block may stop the walk, or edit the text and shorten the range to tell the walk
 * where to go on. The edit tests compare the resulting string and, in two tests, the colour runs
 * that survive the edit.
 */
#include "foundation/text/AttributedStringLines.h"

#include "AttributedTextPieces.h"

namespace {

using platform::AttributedString;
using platform::Color;
using platform::TextRange;
namespace Name = platform::AttributeName;

std::vector<std::string> lines(const AttributedString& text) {
    std::vector<std::string> found;
    // The unused bool is the stop flag; this helper never sets it, so every line is collected.
    OV::enumerateLines(text,
                       [&](TextRange& line, bool&) { found.push_back(text.substring(line)); });
    return found;
}

TEST(AttributedStringLines, EnumerationGivesEachLineWithItsTerminator) {
    const struct {
        std::string_view text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\nb\rc", {"a\r\n", "b\r", "c"}},
        {"\n\n", {"\n", "\n"}},
        {"a\u2028b\u2029c\u0085d", {"a\u2028", "b\u2029", "c\u0085", "d"}},
        {"\r\r\n", {"\r", "\r\n"}},
        {"x\U0001F600\ny", {"x\U0001F600\n", "y"}},
    };
    // A carriage return followed by a newline forms one terminator, while a lone carriage return
    // before that pair ends a line of its own. The three other breaks in the sixth row each end a
    // line too, and an empty text gives no lines.
    for (const auto& c : cases)
        EXPECT_EQ(lines(AttributedString(c.text)), c.expected) << c.text;
}

TEST(AttributedStringLines, BlockCanStopOrDeleteItsLine) {
    const AttributedString text("a\nb\nc");
    std::vector<std::string> seen;
    OV::enumerateLines(text, [&](TextRange& line, bool& stop) {
        seen.push_back(text.substring(line));
        // Setting stop while on the second line still keeps that line, and no further line is
        // handed to the block.
        stop = seen.size() == 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a\n", "b\n"}));

    // Deleting a line and setting its length to 0 goes on with the line that moved up.
    AttributedString edited("keep\ndrop\ndrop\nkeep");
    seen.clear();
    OV::enumerateLines(edited, [&](TextRange& line, bool&) {
        seen.push_back(edited.substring(line));
        if (seen.back().starts_with("drop")) {
            edited.deleteCharacters(line);
            // After deletion, the range spans text that now belongs to the next line. A length of
            // 0 makes the walk continue from the same location, so the second "drop" line is seen
            // rather than skipped.
            line.length = 0;
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"keep\n", "drop\n", "drop\n", "keep"}));
    EXPECT_EQ(edited.string(), "keep\nkeep");
}

TEST(AttributedStringLines, EmptyLineHoldsOnlyBlanks) {
    const AttributedString text("a \t\u00a0\u3000\n\r\n\U0001F600");
    // Offsets count units: {1, 7} spans the four blanks and the three break units, while the emoji
    // takes units 8 and 9.
    EXPECT_TRUE(OV::isEmptyLine(text, {1, 7}));
    EXPECT_TRUE(OV::isEmptyLine(text, {3, 0}));
    // A range past the end counts as empty, as does a zero-length one.
    EXPECT_TRUE(OV::isEmptyLine(text, {100, 5}));
    EXPECT_FALSE(OV::isEmptyLine(text, {0, 2}));
    EXPECT_FALSE(OV::isEmptyLine(text, {7, 2})); // an emoji is no blank, nor half of one
    EXPECT_FALSE(OV::isEmptyLine(text, {8, 1}));
}

TEST(AttributedStringLines, MakeSingleLineJoinsWordsAndDropsOtherBreaks) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"one\ntwo", "one two"},
        {"hyph-\nen", "hyph-en"},
        {"a\n\n\nb", "a b"},
        {"end\n", "end"},
        {"\nstart", "start"},
        {"a \nb", "a b"},
        {"a\n b", "a b"},
        {"a\n-b", "a-b"},
        {"a\r\nb", "a b"},
        {"a\u2028b\u2029c", "a b c"},
        {"a\tb\n\tc", "a\tb\tc"},
        {"\n\n\n", ""},
        {"", ""},
        {"no breaks", "no breaks"},
    };
    // A break between words becomes one space, and a run of breaks becomes a single space. No
    // space is added after a trailing hyphen, or where a space, tab or hyphen already sits beside
    // the break. Leading and trailing breaks simply go.
    for (const auto& c : cases) {
        AttributedString text(c.text);
        OV::makeSingleLine(text);
        EXPECT_EQ(text.string(), c.expected) << c.text;
    }
}

TEST(AttributedStringLines, MakeSingleLineKeepsRunsAndGivesTheSpaceTheBreaksAttributes) {
    AttributedString text =
        withPieces(Name::foregroundColor, {{"one", red}, {"\n", blue}, {"two\n\nthree", red}});
    // The space that replaces the single break takes the break's blue. The double break inside the
    // red piece becomes one red space, so "two three" stays one run.
    OV::makeSingleLine(text);
    EXPECT_EQ(piecesOf(text, Name::foregroundColor),
              (Pieces{{"one", red}, {" ", blue}, {"two three", red}}));
}

TEST(AttributedStringLines, RemoveEmptyLinesDeletesBlankLinesWithTheirBreaks) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"a\n \n\nb", "a\nb"},
        {"\n\na\n", "a\n"},
        {"a\n\t", "a\n"},
        {"a\r\n\r\n \u00a0\r\nb", "a\r\nb"},
        {" \n \n", ""},
        {"a\nb", "a\nb"},
        {"", ""},
    };
    // A line holding only blanks goes together with its terminator. A blank last line without a
    // terminator also goes, while the break before it stays, so "a\n\t" gives "a\n".
    for (const auto& c : cases) {
        AttributedString text(c.text);
        OV::removeEmptyLines(text);
        EXPECT_EQ(text.string(), c.expected) << c.text;
    }

    AttributedString text = withPieces(Name::foregroundColor, {{"a\n\n", red}, {"b", blue}});
    // The deleted blank line takes its share of the red run with it, and the boundary before the
    // blue "b" stays in place.
    OV::removeEmptyLines(text);
    EXPECT_EQ(piecesOf(text, Name::foregroundColor), (Pieces{{"a\n", red}, {"b", blue}}));
}

} // namespace
