/*
 * Checks that the case-changing and text-replacing functions keep each character's foreground
 * colour on the characters it came from. Each table row builds a coloured text from pieces, runs
 * one function on it and compares the colour runs of the result with the expected pieces. The
 * input string is streamed with any failure so the failing row can be found.
 */
#include "foundation/text/AttributedStringCase.h"

#include "AttributedTextPieces.h"

namespace {

using platform::AttributedString;
using platform::Color;
namespace Name = platform::AttributeName;

TEST(AttributedStringCase, CaseChangesKeepEveryCharactersAttributes) {
    const struct {
        // Any of the three case functions fits here, so one table covers upper-case, lower-case
        // and capitalised text. The empty row checks that no run appears from nothing.
        AttributedString (*change)(const AttributedString&);
        Pieces input;
        Pieces expected;
    } cases[] = {
        // A letter whose case form is longer takes its run along; nothing after it shifts.
        {OV::uppercaseAttributedString,
         {{"a", red}, {"\u00df", blue}, {"b", red}},
         {{"A", red}, {"SS", blue}, {"B", red}}},
        {OV::uppercaseAttributedString,
         {{"stra\u00df", red}, {"e", blue}},
         {{"STRASS", red}, {"E", blue}}},
        {OV::uppercaseAttributedString,
         {{"x\U0001F600", red}, {"y", {}}},
         {{"X\U0001F600", red}, {"Y", {}}}},
        // İ lower-cases to i and a combining dot: two units for one.
        {OV::lowercaseAttributedString,
         {{"\u0130", red}, {"STANBUL", blue}},
         {{"i\u0307", red}, {"stanbul", blue}}},
        {OV::lowercaseAttributedString, {{"ABC", red}, {"DEF", {}}}, {{"abc", red}, {"def", {}}}},
        {OV::capitalizedAttributedString,
         {{"hello w", red}, {"ORLD\n\u00dfig", blue}},
         {{"Hello W", red}, {"orld\nSsig", blue}}},
        {OV::capitalizedAttributedString, {}, {}},
    };
    for (const auto& c : cases) {
        // Pieces with no value become characters with no colour attribute at all, not characters
        // with an empty one.
        const AttributedString input = withPieces(Name::foregroundColor, c.input);
        EXPECT_EQ(piecesOf(c.change(input), Name::foregroundColor), c.expected) << input.string();
    }
}

TEST(AttributedStringCase, ReplacementTakesAttributesByPosition) {
    // The new text takes attributes unit by unit from the same position in the input. With "ab"
    // red and "cd" blue, "wxyz" becomes "wx" red and "yz" blue, and "w" keeps only the red.
    const struct {
        Pieces input;
        std::string_view newText;
        Pieces expected;
    } cases[] = {
        {{{"ab", red}, {"cd", blue}}, "wxyz", {{"wx", red}, {"yz", blue}}},
        // Units past the end take the last unit's attributes rather than being dropped.
        {{{"ab", red}, {"c", blue}}, "wxyz!", {{"wx", red}, {"yz!", blue}}},
        {{{"ab", red}, {"cd", blue}}, "w", {{"w", red}}},
        {{{"ab", red}}, "", {}},
        {{}, "new", {{"new", {}}}},
    };
    for (const auto& c : cases) {
        const AttributedString input = withPieces(Name::foregroundColor, c.input);
        // An empty replacement yields no runs at all. An uncoloured input hands its lack of colour
        // to every unit of the new text.
        EXPECT_EQ(piecesOf(OV::attributedStringReplacedWithString(input, c.newText),
                           Name::foregroundColor),
                  c.expected)
            << input.string() << " with " << c.newText;
    }
}

} // namespace
