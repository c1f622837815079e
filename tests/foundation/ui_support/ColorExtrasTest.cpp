/*
 * Checks two colour helpers against tables of inputs and expected colours: parsing colour text,
 * and scaling a colour's brightness. Each row's result goes through near, which treats a missing
 * colour as a failure and otherwise allows 1e-9 per component. When a check fails, near prints
 * both colours in rgba form.
 */
#include "foundation/ui_support/ColorExtras.h"

#include <gtest/gtest.h>

namespace {

using platform::Color;

testing::AssertionResult near(const std::optional<Color>& actual, const Color& expected) {
    if (!actual) return testing::AssertionFailure() << "no colour";
    // The tolerance is far below 1/255, the step of an 8-bit component, so it only absorbs
    // rounding in values such as 0xaa / 255.0 and in the HSL and HSV conversions.
    if (actual->isApproximately(expected, 1e-9)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "rgba(" << actual->red() << ", " << actual->green() << ", " << actual->blue() << ", "
           << actual->alpha() << "), expected rgba(" << expected.red() << ", " << expected.green()
           << ", " << expected.blue() << ", " << expected.alpha() << ")";
}

const Color red(1, 0, 0);

// Rows cover keyword case, spaces and line breaks, components as 0–255 or as percentages, and
// number forms like +25.5e1, which is 255. HSL and HSV hues are degrees or a percentage of a turn,
// so 360 gives the same red as 0. Hex takes three, six or eight digits, and the last pair of eight
// is alpha, so 80 gives 128/255.
TEST(ColorFromString, ReadsEveryForm) {
    const struct {
        const char* text;
        Color expected;
    } cases[] = {
        // rgb / rgba
        {"rgb(255, 0, 0)", red},
        {"RGB(100%,0%,0%)", red},
        {"  rgb( 255 ,\n0 , 0 )  \n", red},
        {"rgba(255, 51, 0, 0.5)", {1, 0.2, 0, 0.5}},
        {"RgBa(0,0,255,50%)", {0, 0, 1, 0.5}},
        {"rgb(50%, 25 %, 0%)", {0.5, 0.25, 0}},
        {"rgb(+25.5e1, .0, 0.)", red},
        {"rgb(300, -5, 0)", red}, // out-of-range components are clamped
        {"rgb(1e999, 0, 1e-999)", red},
        // hsl / hsla
        {"hsl(0, 1, 0.5)", red},
        {"hsl(120, 100%, 25%)", {0, 0.5, 0}},
        {"hsla(240, 1, 0.5, 0.25)", {0, 0, 1, 0.25}},
        {"HSL(50%, 0, 1)", {1, 1, 1}},
        {"hsl(0, 0, 0)", {0, 0, 0}},
        {"hsl(360, 1, 0.75)", {1, 0.5, 0.5}},
        // hsv / hsva
        {"hsv(0, 1, 1)", red},
        {"HSVA(180, 100%, 100%, 10%)", {0, 1, 1, 0.1}},
        {"hsv(60, 1, 0.5)", {0.5, 0.5, 0}},
        // hexadecimal
        {"#f00", red},
        {"#FF0000", red},
        {"ff0000", red},
        {"#abc", {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0}},
        {"#0a0B0c", {10 / 255.0, 11 / 255.0, 12 / 255.0}},
        {"#ff000080", {1, 0, 0, 128 / 255.0}},
        {"FF000080", {1, 0, 0, 128 / 255.0}},
        {" # f00 ", red},
        // A failed form's text is not read again; the next form starts after it.
        {"rgb(ff0000", red},
        {"rgbff0000", red},
        {"hsl(#f00", red},
    };
    // Each expectation is tagged with its text, so a failing row names its input.
    for (const auto& c : cases)
        EXPECT_TRUE(near(OV::colorFromString(c.text), c.expected)) << c.text;
}

TEST(ColorFromString, RejectsMalformedAndIncompleteTexts) {
    // Every text here must give no colour at all: a wrong digit count, an unknown word, a missing
    // or extra part, or text left after a complete form.
    const char* const cases[] = {
        "",
        "   ",
        "red",
        "f00", // three digits need "#"
        "#ff00",
        "ff00",
        "#fffff",
        "#ff00000",
        "#ff0000ff00",
        "#",
        "0xff0000",
        "rgb(1,2)",       // too few components
        "rgb(1,2) #f00",  // the failed form's keyword and numbers are gone
        "rgb(1,2,3",      // missing ")"
        "rgb(255,0,0) x", // trailing text
        "rgb(255,0,0)ff0000",
        "#f00 !",
        "rgba(1,2,3)",
        "rgb(1,2,3,4)",
        "rgb()",
        "rgb(a,b,c)",
        "rgb(1,,2,3)",
        "rgb(1 2 3)",
        "rgb(., 0, 0)",
        "hsl(0,1)",
        "hsv(0,1,1",
        "hsla(0,1,0.5)",
    };
    for (const char* text : cases)
        EXPECT_FALSE(OV::colorFromString(text).has_value()) << text;
}

// Brightness is the largest component. For {0.8, 0.4, 0.4} times 2, brightness would be 1.6 and
// stops at 1. Saturation stays 0.5, so the others keep half of it, giving {1, 0.5, 0.5}. Alpha is
// carried over unchanged.
TEST(ColorBrightenedByFactor, ScalesBrightnessOnly) {
    const struct {
        Color color;
        double factor;
        Color expected;
    } cases[] = {
        {{0.2, 0.4, 0.6, 0.5}, 1.5, {0.3, 0.6, 0.9, 0.5}},
        {red, 0.5, {0.5, 0, 0}},
        {{0.8, 0.4, 0.4}, 2, {1, 0.5, 0.5}}, // brightness stops at 1
        {{0.5, 0.5, 0.5, 0.3}, 0, {0, 0, 0, 0.3}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(near(OV::colorBrightenedByFactor(c.color, c.factor), c.expected));
}

} // namespace
