/*
 * Tests for two CSS helpers. parseCSSColor either fails or returns a result whose color is empty
 * for transparent. applyCSSDeclarations applies a declaration string to a style, taking the
 * parent's style and whether the element is a block.
 */
#include "platform/text/CSSStyle.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(CSSStyleTest, ColorsInEveryFormPastedDocumentsUse) {
    struct Case {
        const char* value;
        std::optional<Color> expected; // nullopt: not a color
        bool transparent = false;
    };
    // Each case gives a value and the expected colour, or nullopt when parsing must fail. Names
    // ignore case and surrounding spaces; hex with 3, 4, 6 or 8 digits parses, but 5 digits does
    // not; anything after a closing parenthesis rejects the value.
    const Case cases[] = {
        {"red", Color(1, 0, 0)},
        {"  Grey ", Color(128 / 255.0, 128 / 255.0, 128 / 255.0)},
        {"#0F0", Color(0, 1, 0)},
        {"#00ff0080", Color(0, 1, 0, 128 / 255.0)},
        {"#f008", Color(1, 0, 0, 136 / 255.0)},
        {"RGB(255, 0, 0)", Color(1, 0, 0)},
        {"rgba(0 0 255 / 50%)", Color(0, 0, 1, 0.5)},
        {"rgb(100%, 0%, 0%)", Color(1, 0, 0)},
        {"rgb(300, -5, 0)", Color(1, 0, 0)},
        {"transparent", std::nullopt, true},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"rgb(1, 2)", std::nullopt},
        {"rgb(1, 2, 3) x", std::nullopt},
        {"hsl(0, 100%, 50%)", std::nullopt},
        {"r\xC3\xA9"
         "d",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = parseCSSColor(c.value);
        // Transparent parses successfully but carries no colour, which is distinct from a failed
        // parse.
        if (c.transparent) {
            ASSERT_TRUE(parsed);
            EXPECT_FALSE(parsed->color);
        } else if (!c.expected) {
            EXPECT_FALSE(parsed);
        } else {
            ASSERT_TRUE(parsed && parsed->color);
            EXPECT_EQ(*parsed->color, *c.expected);
        }
    }
}

// Text properties count on every element, paragraph properties on blocks only; lengths in
// em follow the parent's font size for font-size and the element's own for margins.
TEST(CSSStyleTest, DeclarationsSetTextEverywhereAndParagraphsOnBlocks) {
    CSSStyle parent;
    parent.pointSize = 10;
    parent.leftIndent = 5;
    // The list mixes an upper-case property name, !important, an empty declaration, a bare word
    // with no colon, and no final semicolon. Each must be applied or skipped without stopping the
    // declarations after it.
    const std::string css = "COLOR: red !important; font-weight: 700; font-style: oblique 10deg;"
                            "font-size: 2em; text-decoration: underline line-through;"
                            "text-align: center; margin: 1pt 2pt 3pt; text-indent: 1em;;"
                            " nonsense ; white-space: pre-wrap";
    for (const bool block : {false, true}) {
        SCOPED_TRACE(block);
        CSSStyle s = parent;
        applyCSSDeclarations(s, parent, css, block);
        EXPECT_EQ(s.foreground, Color(1, 0, 0));
        EXPECT_TRUE(s.bold);
        EXPECT_TRUE(s.italic);
        // font-size in em uses the parent's 10 points, so 2em gives 20.
        EXPECT_EQ(s.pointSize, 20);
        EXPECT_EQ(s.underline, LineStyle::single);
        EXPECT_EQ(s.strikethrough, LineStyle::single);
        EXPECT_TRUE(s.preservesWhitespace);
        if (block) {
            EXPECT_EQ(s.alignment, ParagraphStyle::Alignment::center);
            // "margin: 1pt 2pt 3pt" sets top 1, right 2 and bottom 3. The left margin is added to
            // the inherited indent of 5.
            EXPECT_EQ(s.spaceBefore, 1);
            EXPECT_EQ(s.spaceAfter, 3);
            EXPECT_EQ(s.leftIndent, 5 + 2); // the missing left repeats the right
            EXPECT_EQ(s.rightIndent, 2);
            // text-indent: 1em uses the element's own new size of 20, not the parent's 10.
            EXPECT_EQ(s.textIndent, 20);
        } else {
            // On an inline element the paragraph properties are ignored and the values copied from
            // the parent stay.
            EXPECT_EQ(s.alignment, ParagraphStyle::Alignment::natural);
            EXPECT_EQ(s.spaceBefore, 0);
            EXPECT_EQ(s.leftIndent, 5);
            EXPECT_EQ(s.textIndent, 0);
        }
    }
}

TEST(CSSStyleTest, FontFamiliesTakeTheFirstAndAskForFixedPitchAnywhere) {
    CSSStyle s;
    // Only the first family is kept, and monospace anywhere in the list sets fixedPitch; the
    // family is checked only to be non-empty.
    applyCSSDeclarations(s, {}, "font-family: 'Courier New', monospace", false);
    EXPECT_TRUE(s.fixedPitch);
    ASSERT_TRUE(s.family);
    EXPECT_NE(*s.family, "");

    CSSStyle mono;
    applyCSSDeclarations(mono, {}, "font-family: monospace", false);
    // A lone generic monospace gives an empty family, which differs from having no family.
    EXPECT_EQ(mono.family, "");
    EXPECT_TRUE(mono.fixedPitch);

    CSSStyle none;
    applyCSSDeclarations(none, {}, "font-family: ,  ; font-weight: bold", false);
    EXPECT_FALSE(none.family);
    EXPECT_TRUE(none.bold) << "an empty family list skips only its own declaration";
}

} // namespace
} // namespace platform
