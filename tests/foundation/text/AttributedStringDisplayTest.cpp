/*
 * Tests the display transforms that recolour, resize and restyle attributed text, and the restore
 * step that undoes them. Colour rules are checked one character at a time through colorAfter. The
 * other tests run whole transforms and compare the runs of one attribute. Transforms keep what
 * they change under saved attributes, and the restore tests check that one restore after one or
 * more transforms gives back the exact original, even when a transform has merged runs. The
 * fixture swaps in fresh settings for each test so that a stored preference cannot leak between
 * tests.
 */
#include "foundation/text/AttributedStringDisplay.h"

#include "AttributedTextPieces.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <functional>

namespace {

using platform::AttributedString;
using platform::AttributeValue;
using platform::Color;
using platform::Font;
using platform::ParagraphStyle;
using platform::TextAttributes;
using platform::TextRange;
namespace Name = platform::AttributeName;

const Color black{0, 0, 0};
const Color white{1, 1, 1};

// Each test gets its own in-memory settings, so "KeepOriginalParagraphStyles" starts off.
class AttributedStringDisplay : public testing::Test {
protected:
    // Installs this test's own store as the standard settings before the test body runs. The
    // destructor installs a new empty store rather than the one that was replaced, so later tests
    // also start from empty settings.
    AttributedStringDisplay() { platform::UserDefaults::setStandard(defaults_); }
    ~AttributedStringDisplay() override {
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }

    // Member initialisers run before the constructor body, so setStandard always receives a live
    // store.
    std::shared_ptr<platform::UserDefaults> defaults_ = platform::UserDefaults::inMemory();
};

using ColorRule = std::function<void(AttributedString&)>;

// Applies `rule` to one character coloured `input` (or uncoloured) and answers its colour.
std::optional<Color> colorAfter(const ColorRule& rule, const std::optional<AttributeValue>& input) {
    AttributedString text("x");
    // With no input the character gets no colour attribute, which is how the "uncoloured" rows are
    // built.
    if (input) text.addAttribute(Name::foregroundColor, *input, {0, 1});
    rule(text);
    const Color* color = text.attributeAt<Color>(Name::foregroundColor, 0);
    // attributeAt<Color> yields null when no colour is present, and the row's expectation is then
    // compared against nullopt.
    return color ? std::optional(*color) : std::nullopt;
}

TEST_F(AttributedStringDisplay, ColourRules) {
    const ColorRule brighten = [](AttributedString& t) {
        // Rows below show what these arguments give: black becomes white, dark blue (0, 0, 0.3)
        // rises to (0, 0, 0.8), and alpha 0.05 rises to 0.1.
        OV::brightenColorAttribute(t, Name::foregroundColor, 0.8, 0.1, 0.2, std::nullopt, false);
    };
    const ColorRule brightenOrGreen = [](AttributedString& t) {
        OV::brightenColorAttribute(t, Name::foregroundColor, 0.8, 0.1, 0.2, green, false);
    };
    const ColorRule brightenNoFlip = [](AttributedString& t) {
        // With the third value absent and the trailing parameters left at their defaults, black
        // only rises to grey 0.8 instead of flipping to white.
        OV::brightenColorAttribute(t, Name::foregroundColor, 0.8, 0.1, std::nullopt);
    };
    const ColorRule darken = [](AttributedString& t) {
        OV::darkenColorAttribute(t, Name::foregroundColor, 0.65, 1.0, 0.85, std::nullopt, false);
    };
    const ColorRule darkenCapped = [](AttributedString& t) {
        // Rows show red dropping to (0.5, 0, 0) with alpha 0.5, colours already within the limits
        // left as they are, and uncoloured text given green.
        OV::darkenColorAttribute(t, Name::foregroundColor, 0.5, 0.5, green);
    };
    const Color orange = Color::fromHSB(30.0 / 360, 1, 0.9, 0.5);
    const struct {
        const char* what;
        // Held by reference; the lambdas it refers to live for the whole test, so the table never
        // dangles.
        const ColorRule& rule;
        std::optional<AttributeValue> input;
        std::optional<Color> expected;
    } cases[] = {
        {"black flips to white", brighten, black, white},
        {"translucent black flips to opaque white", brighten, Color(0.1, 0.2, 0, 0.3),
         Color(0.9, 0.8, 1, 1)},
        {"dark blue is raised", brighten, Color(0, 0, 0.3), Color(0, 0, 0.8)},
        {"bright enough stays", brighten, orange, orange},
        {"alpha is raised", brighten, Color(1, 1, 1, 0.05), Color(1, 1, 1, 0.1)},
        {"a value that is no colour reads as black", brighten, std::string("blue"), white},
        {"uncoloured stays", brighten, std::nullopt, std::nullopt},
        {"uncoloured gets the default", brightenOrGreen, std::nullopt, green},
        {"no flip below -1", brightenNoFlip, black, Color(0.8, 0.8, 0.8)},
        {"white flips to black", darken, white, black},
        {"light grey is lowered and made opaque", darken, Color(0.7, 0.7, 0.7, 0.5),
         Color(0.65, 0.65, 0.65, 1)},
        {"dark enough is made opaque", darken, Color(0.5, 0, 0, 0.5), Color(0.5, 0, 0, 1)},
        {"dark and opaque stays", darken, Color(0.2, 0.2, 0.2), Color(0.2, 0.2, 0.2)},
        {"capped darken lowers alpha too", darkenCapped, red, Color(0.5, 0, 0, 0.5)},
        {"capped darken keeps what is within", darkenCapped, Color(0.2, 0, 0, 0.3),
         Color(0.2, 0, 0, 0.3)},
        {"capped darken colours the uncoloured", darkenCapped, std::nullopt, green},
    };
    for (const auto& c : cases) {
        const std::optional<Color> result = colorAfter(c.rule, c.input);
        // ASSERT stops at the first row whose presence differs, so the dereference below runs only
        // when both sides hold a colour.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.what;
        if (result) {
            // Colours are compared with a tolerance of 1e-6 rather than exactly.
            EXPECT_TRUE(result->isApproximately(*c.expected, 1e-6)) << c.what;
        }
    }
}

TEST_F(AttributedStringDisplay, SameColourForAllColoursEveryRunOfEveryColourAttribute) {
    AttributedString text("plain");
    text.append("red", {{Name::foregroundColor, red}, {Name::underlineColor, red}});
    text.append("struck", {{Name::strikethroughColor, black}, {Name::strokeColor, white}});

    AttributedString withDefault = text;
    // With a default colour and these flags, every attribute named by allForegroundColorAttributes
    // ends up as one green run over the whole text. This includes the "plain" part that had no
    // colour and the attributes that only some runs carried.
    OV::transformWithMinFontSize(withDefault, 10, 20, true, green, true);
    for (const std::string_view name : OV::allForegroundColorAttributes())
        EXPECT_EQ(piecesOf(withDefault, name), (Pieces{{"plainredstruck", green}})) << name;

    AttributedString withoutDefault = text;
    // Without a default colour, the same call removes every such attribute and leaves a single
    // uncoloured run.
    OV::transformWithMinFontSize(withoutDefault, 10, 20, false, std::nullopt, true);
    for (const std::string_view name : OV::allForegroundColorAttributes())
        EXPECT_EQ(piecesOf(withoutDefault, name), (Pieces{{"plainredstruck", std::nullopt}}))
            << name;
}

TEST_F(AttributedStringDisplay, FontsAreCappedOrReplaced) {
    const AttributedString text = withPieces(Name::font, {{"a", Font{"Serif", 30}},
                                                          {"b", Font{"Serif", 8, Font::bold}},
                                                          {"c", Font{"Serif", 15}},
                                                          {"d", Font::system()},
                                                          {"e", std::nullopt}});
    AttributedString capped = text;
    // Sizes are clamped into 10 to 20 and traits are kept: 30 becomes 20, 8 bold becomes 10 bold,
    // and 15 stays. The system font and the missing font pass through unchanged.
    OV::capFontsBetweenMinSize(capped, 10, 20);
    EXPECT_EQ(piecesOf(capped, Name::font), (Pieces{{"a", Font{"Serif", 20}},
                                                    {"b", Font{"Serif", 10, Font::bold}},
                                                    {"c", Font{"Serif", 15}},
                                                    {"d", Font::system()},
                                                    {"e", std::nullopt}}));

    AttributedString replaced = text;
    // The one font is put over all five characters, including the one that had none, so they
    // collapse into a single run.
    OV::changeToFont(replaced, Font{"Mono", 11, Font::monospace});
    EXPECT_EQ(piecesOf(replaced, Name::font),
              (Pieces{{"abcde", Font{"Mono", 11, Font::monospace}}}));
}

// Sets both indents, a non-default alignment and one table-cell block, so a test can see which
// parts of the style a transform drops.
ParagraphStyle indented() {
    ParagraphStyle style;
    style.firstLineHeadIndent = 20;
    style.headIndent = 10;
    style.alignment = ParagraphStyle::Alignment::center;
    style.textBlocks = {platform::TextBlock::tableCell(1, 0, 0)};
    return style;
}

TEST_F(AttributedStringDisplay, ParagraphStylesLoseIndentsAndBlocksUnlessKept) {
    const AttributedString text = withPieces(Name::paragraphStyle, {{"a\n", indented()}});
    ParagraphStyle flat;
    flat.alignment = ParagraphStyle::Alignment::center;

    AttributedString transformed = text;
    // With the preference unset, the transform drops the indents and the block but keeps the
    // centred alignment, which is exactly what "flat" holds.
    OV::transformWithMinFontSize(transformed, 10, 20, false, std::nullopt, false);
    EXPECT_EQ(piecesOf(transformed, Name::paragraphStyle), (Pieces{{"a\n", flat}}));

    // Setting the preference in this test's own store makes the same call leave the paragraph
    // style whole.
    defaults_->set("KeepOriginalParagraphStyles", platform::Value(true));
    AttributedString kept = text;
    OV::transformWithMinFontSize(kept, 10, 20, false, std::nullopt, false);
    EXPECT_EQ(piecesOf(kept, Name::paragraphStyle), (Pieces{{"a\n", indented()}}));
}

TEST_F(AttributedStringDisplay, TransformingTwiceAndRestoringOnceGivesTheOriginalBack) {
    AttributedString original("uncoloured ");
    original.append("dark", {{Name::foregroundColor, Color(0, 0, 0.3)},
                             {Name::backgroundColor, red},
                             {Name::font, Font{"Serif", 30}}});
    original.append(" styled\n", {{Name::paragraphStyle, indented()},
                                  {Name::underlineColor, black},
                                  {Name::font, Font{"Sans", 5}}});
    original.append("link", {{Name::link, *platform::URL::parse("https://example.com/")}});

    AttributedString text = original;
    OV::transformWithMinFontSize(text, 10, 20, true, white, false);
    // Guards against a transform that changes nothing, which would make the final equality hold
    // trivially.
    EXPECT_NE(text, original);
    // This second transform runs over text that is already transformed. Restoring once must still
    // reach the original, so what was saved before the first transform must survive the second.
    OV::changeToFont(text, Font{"Mono", 12}, false, green, true);
    OV::restoreOriginalFontsAndColorsAndParagraphStyles(text);
    EXPECT_EQ(text, original);
}

// Black beside white: brightening turns the black white too, so the two become one run of
// the colour attribute; a second transform over that run must still keep the white part's
// own original.
TEST_F(AttributedStringDisplay, RestoreSurvivesRunsJoinedByAnEarlierTransform) {
    const AttributedString original =
        withPieces(Name::foregroundColor, {{"black", black}, {"white", white}});
    AttributedString text = original;
    OV::brightenColorAttribute(text, Name::foregroundColor, 0.8, 0.1, 0.2, std::nullopt, false);
    // ASSERT makes sure the rest runs only when the join has really happened.
    ASSERT_EQ(piecesOf(text, Name::foregroundColor), (Pieces{{"blackwhite", white}}));
    OV::brightenColorAttribute(text, Name::foregroundColor, 0.8, 0.1, 0.2, green, true);
    OV::restoreOriginalAttribute(text, Name::foregroundColor);
    EXPECT_EQ(text, original);
}

TEST_F(AttributedStringDisplay, ChangeAttributeSavesOnlyWhatItChanges) {
    AttributedString text = withPieces(Name::foregroundColor, {{"ab", red}, {"cd", std::nullopt}});
    std::vector<TextRange> runs;
    // The block is called once per run of the attribute inside {1, 3}, clipped to that range. The
    // red run gives "b" as {1, 1} and the uncoloured run gives "cd" as {2, 2}.
    OV::changeAttribute(
        text, Name::foregroundColor, {1, 3},
        [&](const AttributeValue* value, TextRange run) -> std::optional<AttributeValue> {
            runs.push_back(run);
            if (value) return *value; // unchanged: nothing saved
            return green;
        });
    EXPECT_EQ(runs, (std::vector<TextRange>{{1, 1}, {2, 2}}));
    // The saved copy lives under an attribute name of its own, made from the original name.
    const std::string saved = OV::savedAttribute(Name::foregroundColor);
    EXPECT_EQ(saved, "SavedForegroundColor");
    // Runs the block returned unchanged get no saved value. Where there was no colour before, the
    // saved copy holds the attributeDoesNotExist marker, so a restore knows to remove the green
    // rather than keep it.
    EXPECT_EQ(piecesOf(text, saved),
              (Pieces{{"ab", std::nullopt}, {"cd", std::string(OV::attributeDoesNotExist)}}));

    // Restoring removes the green added to "cd" because its marker records that there was none,
    // and it leaves "ab" red.
    OV::restoreOriginalAttribute(text, Name::foregroundColor);
    EXPECT_EQ(text, withPieces(Name::foregroundColor, {{"ab", red}, {"cd", std::nullopt}}));
}

} // namespace
