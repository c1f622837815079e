/*
 * Unit tests for AttributedString's runs. Most cases start from redBlue(), edit it, and compare
 * the result with colorRuns(), which turns the foreground-colour runs into (text, colour) pairs.
 * The cases cover UTF-16 positions, merging of equal neighbouring runs, longest-range lookups,
 * splitting and rejoining of runs by attribute edits, and the attributes that replaced or inserted
 * characters inherit. They also cover substrings, enumeration while the block edits the text, and
 * attachments.
 */
#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

const Color red{1, 0, 0};
const Color blue{0, 0, 1};

// Builds a set holding only a foreground colour, so red and blue texts differ in exactly that one
// attribute.
TextAttributes colored(const Color& color) {
    return {{AttributeName::foregroundColor, color}};
}

// The runs of a text as (text, colour) pairs, which is what most cases compare.
std::vector<std::pair<std::string, std::optional<Color>>> colorRuns(const AttributedString& text) {
    std::vector<std::pair<std::string, std::optional<Color>>> runs;
    // Ranges with no foreground colour reach the block with a null value and are kept as nullopt,
    // so uncoloured stretches still show up as their own pairs.
    text.enumerateAttribute(AttributeName::foregroundColor, {0, text.length()},
                            [&](const AttributeValue* value, TextRange range, bool&) {
                                std::optional<Color> color;
                                if (value) color = std::get<Color>(*value);
                                runs.emplace_back(text.substring(range), color);
                            });
    return runs;
}

// "red" covers units 0–2 and "blue" covers 3–6, giving the seven-unit, two-run text most cases
// edit.
AttributedString redBlue() {
    AttributedString text("red", colored(red));
    text.append("blue", colored(blue));
    return text;
}

TEST(AttributedStringTest, LengthsAndPositionsCountUtf16Units) {
    // "a😀é" is four UTF-16 units: a at 0, the emoji's surrogate pair at 1–2 and é at 3, while
    // string() and substring() return UTF-8.
    const AttributedString text("a😀é");
    EXPECT_EQ(text.length(), 4u);
    EXPECT_EQ(text.string(), "a😀é");
    EXPECT_EQ(text.substring({1, 2}), "😀");
    EXPECT_EQ(text.characterAt(3), u'é');
    // A cut through a surrogate pair reads as U+FFFD rather than producing broken UTF-8.
    EXPECT_EQ(text.substring({0, 2}), "a\uFFFD");
    // A range running past the end is clipped, so {2, 100} covers the emoji's low surrogate and é.
    EXPECT_EQ(text.substring({2, 100}), "\uFFFDé");
    // A start past the end gives an empty string rather than failing.
    EXPECT_EQ(text.substring({9, 1}), "");
}

TEST(AttributedStringTest, AppendMergesEqualNeighboursAndKeepsDifferentOnesApart) {
    AttributedString text = redBlue();
    // "!" carries the same blue set as the last run, so it extends that run; position 4 then
    // reports {3, 5}, which covers "blue!".
    text.append("!", colored(blue));
    TextRange range;
    text.attributesAt(4, &range);
    EXPECT_EQ(range, (TextRange{3, 5}));
    EXPECT_EQ(colorRuns(text), (decltype(colorRuns(text)){{"red", red}, {"blue!", blue}}));
    // A position past the end gives empty attributes and an empty range at the text's length, 8.
    EXPECT_EQ(text.attributesAt(99, &range), TextAttributes{});
    EXPECT_EQ(range, (TextRange{8, 0}));
}

TEST(AttributedStringTest, AttributeAtGivesLongestRangeOfOneAttribute) {
    AttributedString text = redBlue();
    const Font font{"Helvetica", 12, Font::bold};
    text.addAttribute(AttributeName::font, font, {0, 7});
    // Underlining unit 1 splits the runs again, so the lookups below show that attributeAt still
    // joins runs that share one attribute's value.
    text.addAttribute(AttributeName::underlineStyle, LineStyle::single, {1, 1});

    TextRange range;
    // Position 5 lies in the blue run, but the font spans units 0–6 across both colours, so its
    // longest range is {0, 7}.
    ASSERT_NE(text.attributeAt(AttributeName::font, 5, &range), nullptr);
    EXPECT_EQ(range, (TextRange{0, 7}));
    EXPECT_EQ(*text.attributeAt<Font>(AttributeName::font, 0), font);
    EXPECT_EQ(text.attributeAt(AttributeName::font, 7, &range), nullptr);
    EXPECT_EQ(range, (TextRange{7, 0}));
    // The last argument bounds the search, so the reported range is clipped to {2, 3}.
    text.attributeAt(AttributeName::font, 5, &range, {2, 3});
    EXPECT_EQ(range, (TextRange{2, 3}));
    // Units 2–6 have no underline, so the null result's range runs from just after the underlined
    // unit to the end: {2, 5}.
    EXPECT_EQ(text.attributeAt(AttributeName::underlineStyle, 4, &range), nullptr);
    EXPECT_EQ(range, (TextRange{2, 5}));
}

TEST(AttributedStringTest, AttributeChangesSplitAndRejoinRuns) {
    AttributedString text("abcdef", colored(red));
    // Adding blue over units 2–3 cuts the single red run into three.
    text.addAttribute(AttributeName::foregroundColor, blue, {2, 2});
    EXPECT_EQ(colorRuns(text), (decltype(colorRuns(text)){{"ab", red}, {"cd", blue}, {"ef", red}}));
    // The range runs past the six-unit text and is clipped, so units 3–5 lose their colour.
    text.removeAttribute(AttributeName::foregroundColor, {3, 10});
    EXPECT_EQ(colorRuns(text),
              (decltype(colorRuns(text)){{"ab", red}, {"c", blue}, {"def", std::nullopt}}));
    text.setAttributes(colored(red), {0, 6});
    EXPECT_EQ(text, AttributedString("abcdef", colored(red)));
    // Equality compares attributes character by character, not how the runs were built.
    text.addAttribute(AttributeName::foregroundColor, red, {2, 2});
    EXPECT_EQ(text, AttributedString("abcdef", colored(red)));
    EXPECT_NE(text, AttributedString("abcdef", colored(blue)));
}

TEST(AttributedStringTest, ReplacedCharactersInheritAttributesAsTheDesktopTextSystemDoes) {
    struct Case {
        TextRange range;
        const char* replacement;
        std::vector<std::pair<std::string, std::optional<Color>>> expected;
    } cases[] = {
        // The first replaced character gives its attributes.
        {{2, 3}, "XY", {{"reXY", red}, {"ue", blue}}},
        // An insertion takes those of the character before it...
        {{3, 0}, "++", {{"red++", red}, {"blue", blue}}},
        // ...or at the very start those of the character after it.
        {{0, 0}, ">", {{">red", red}, {"blue", blue}}},
        {{7, 0}, ".", {{"red", red}, {"blue.", blue}}},
        {{1, 5}, "", {{"r", red}, {"e", blue}}},
        {{0, 7}, "", {}},
        {{5, 99}, "", {{"red", red}, {"bl", blue}}},
    };
    for (const auto& c : cases) {
        AttributedString text = redBlue();
        // For {2, 3}, the replaced units are d, b and l, and XY takes d's red, leaving only "ue"
        // blue. An empty replacement only deletes, and {5, 99} is clipped at the end.
        text.replaceCharacters(c.range, c.replacement);
        EXPECT_EQ(colorRuns(text), c.expected) << c.range.location << "+" << c.range.length;
    }
}

TEST(AttributedStringTest, InsertingAttributedTextKeepsItsOwnAttributes) {
    AttributedString text = redBlue();
    // AttributedString("-") has no attributes, so the inserted unit stays uncoloured instead of
    // taking red from the character before it.
    text.insert(AttributedString("-"), 3);
    EXPECT_EQ(colorRuns(text),
              (decltype(colorRuns(text)){{"red", red}, {"-", std::nullopt}, {"blue", blue}}));
    text.replaceCharacters({0, 1}, text); // a text may be put into itself
    // Replacing unit 0 of "red-blue" with the whole eight units gives "red-blue" followed by
    // "ed-blue", fifteen units.
    EXPECT_EQ(text.string(), "red-blueed-blue");
    text.deleteCharacters({0, 8});
    // Deleting units 0–7 leaves "ed-blue", and deleting unit 2 removes the uncoloured '-'. The red
    // and blue runs that then meet stay separate.
    text.deleteCharacters({2, 1});
    EXPECT_EQ(colorRuns(text), (decltype(colorRuns(text)){{"ed", red}, {"blue", blue}}));
}

TEST(AttributedStringTest, SubstringsCarryTheirPartOfTheRuns) {
    const AttributedString text = redBlue();
    AttributedString expected("d", colored(red));
    expected.append("bl", colored(blue));
    // Units 2–4 are d from the red run and bl from the blue one, so the substring carries both
    // runs.
    EXPECT_EQ(text.attributedSubstring({2, 3}), expected);
    EXPECT_EQ(text.attributedSubstring({7, 3}), AttributedString());
}

TEST(AttributedStringTest, EnumerationSurvivesChangesMadeByTheBlock) {
    AttributedString text("aaa");
    text.append("bbb", colored(red));
    text.append("ccc", colored(blue));
    std::vector<TextRange> visited;
    // The block recolours each range it visits: uncoloured ranges become blue and coloured ones
    // become red. The enumeration must still finish correctly after these changes.
    text.enumerateAttribute(AttributeName::foregroundColor, {1, 7},
                            [&](const AttributeValue* value, TextRange range, bool&) {
                                visited.push_back(range);
                                if (value)
                                    text.addAttribute(AttributeName::foregroundColor, red, range);
                                else
                                    text.addAttribute(AttributeName::foregroundColor, blue, range);
                            });
    // The visits are clipped to {1, 7}, giving aa, bbb and cc. The last c lies outside the range
    // and keeps its blue.
    EXPECT_EQ(visited, (std::vector<TextRange>{{1, 2}, {3, 3}, {6, 2}}));
    EXPECT_EQ(colorRuns(text),
              (decltype(colorRuns(text)){
                  {"a", std::nullopt}, {"aa", blue}, {"bbbcc", red}, {"c", blue}}));

    std::vector<TextRange> runs;
    text.enumerateAttributes({0, 99}, [&](const TextAttributes&, TextRange range, bool& stop) {
        runs.push_back(range);
        // Setting stop after the second run ends the enumeration there.
        stop = runs.size() == 2;
    });
    EXPECT_EQ(runs, (std::vector<TextRange>{{0, 1}, {1, 2}}));

    // A length meant as "to the end" must not wrap around.
    runs.clear();
    text.enumerateAttributes({7, SIZE_MAX}, [&](const TextAttributes&, TextRange range, bool&) {
        runs.push_back(range);
    });
    // SIZE_MAX from 7 reaches the end of the nine-unit text, giving the red c at 7 and the blue c
    // at 8 as separate runs.
    EXPECT_EQ(runs, (std::vector<TextRange>{{7, 1}, {8, 1}}));
}

TEST(AttributedStringTest, AttachmentsSitOnTheReplacementCharacter) {
    const TextAttachment file{"note.txt", Data::fromString("hello")};
    AttributedString text("see ");
    // withAttachment gives a one-unit text whose character is TextAttachment::character, with the
    // attachment stored under AttributeName::attachment, so the whole text is five units.
    text.append(AttributedString::withAttachment(file));
    EXPECT_EQ(text.length(), 5u);
    EXPECT_EQ(text.characterAt(4), TextAttachment::character);
    EXPECT_EQ(*text.attributeAt<TextAttachment>(AttributeName::attachment, 4), file);
}

} // namespace
} // namespace platform
