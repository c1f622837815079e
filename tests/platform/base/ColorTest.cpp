/*
 * Tests an RGBA colour whose components are kept between 0 and 1. Construction clamps them, NaN
 * becomes 0 and alpha defaults to 1. Conversion to HSB and back is checked on named colours and on
 * an 11-step grid, with hue as a fraction of a full turn in [0, 1). == compares exactly, while
 * isApproximately compares within a tolerance.
 */
#include "platform/base/Color.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using platform::Color;

// On failure this gives a readable rgba listing rather than a bare boolean. The 1e-9 tolerance
// absorbs rounding in the HSB arithmetic.
testing::AssertionResult near(const Color& actual, const Color& expected) {
    if (actual.isApproximately(expected, 1e-9)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "rgba(" << actual.red() << ", " << actual.green() << ", " << actual.blue() << ", "
           << actual.alpha() << "), expected rgba(" << expected.red() << ", " << expected.green()
           << ", " << expected.blue() << ", " << expected.alpha() << ")";
}

TEST(Color, ComponentsAreClampedToTheUnitRange) {
    const Color c(1.5, -0.25, 0.5, 2);
    EXPECT_EQ(c, Color(1, 0, 0.5, 1));
    // NaN becomes 0 in alpha as well, not the default alpha of 1.
    EXPECT_EQ(Color(NAN, 0.5, 0.5, NAN), Color(0, 0.5, 0.5, 0));
    EXPECT_EQ(Color(), Color(0, 0, 0, 1));
}

TEST(Color, ConvertsBothWaysBetweenRgbAndHsb) {
    const struct {
        const char* name;
        Color rgb;
        // The hue is in turns, so 30 degrees is written 30/360.
        Color::HSB hsb;
    } cases[] = {
        {"red", {1, 0, 0}, {0, 1, 1, 1}},
        {"yellow", {1, 1, 0}, {1.0 / 6, 1, 1, 1}},
        {"green", {0, 1, 0}, {2.0 / 6, 1, 1, 1}},
        {"cyan", {0, 1, 1}, {3.0 / 6, 1, 1, 1}},
        {"blue", {0, 0, 1}, {4.0 / 6, 1, 1, 1}},
        {"magenta", {1, 0, 1}, {5.0 / 6, 1, 1, 1}},
        {"orange", {1, 0.5, 0}, {30.0 / 360, 1, 1, 1}},
        {"steel", {0.2, 0.4, 0.6, 0.5}, {210.0 / 360, 2.0 / 3, 0.6, 0.5}},
        {"rose", {0.6, 0.2, 0.4}, {330.0 / 360, 2.0 / 3, 0.6, 1}},
        {"gray", {0.5, 0.5, 0.5}, {0, 0, 0.5, 1}},
        {"white", {1, 1, 1}, {0, 0, 1, 1}},
        {"black", {0, 0, 0}, {0, 0, 0, 1}},
    };
    // e.g. for steel, brightness is the largest component, 0.6, and saturation is (0.6 − 0.2) /
    // 0.6 = 2/3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hsb = c.rgb.hsb();
        EXPECT_NEAR(hsb.hue, c.hsb.hue, 1e-9);
        EXPECT_NEAR(hsb.saturation, c.hsb.saturation, 1e-9);
        EXPECT_NEAR(hsb.brightness, c.hsb.brightness, 1e-9);
        // Alpha passes through the conversion untouched, so it is compared exactly.
        EXPECT_EQ(hsb.alpha, c.hsb.alpha);
        EXPECT_TRUE(near(Color::fromHSB(c.hsb.hue, c.hsb.saturation, c.hsb.brightness, c.hsb.alpha),
                         c.rgb));
    }
}

TEST(Color, HueWrapsAtAFullTurnAndClampsBeyond) {
    // Hue is clamped to 0..1, and 1 is the same turn as 0. So 1.4 acts as 1 and −0.2 as 0, all
    // giving red.
    EXPECT_TRUE(near(Color::fromHSB(1, 1, 1), Color(1, 0, 0)));
    EXPECT_TRUE(near(Color::fromHSB(1.4, 1, 1), Color(1, 0, 0)));
    EXPECT_TRUE(near(Color::fromHSB(-0.2, 1, 1), Color(1, 0, 0)));
    // Saturation, brightness and alpha above 1 clamp to 1, so hue 0.5 gives opaque cyan.
    EXPECT_TRUE(near(Color::fromHSB(0.5, 2, 3, 4), Color(0, 1, 1, 1)));
}

TEST(Color, HsbRoundTripKeepsEveryColourOfAGrid) {
    for (int r = 0; r <= 10; ++r)
        for (int g = 0; g <= 10; ++g)
            for (int b = 0; b <= 10; ++b) {
                // Alpha is 0.25 throughout, so the round trip must also keep an alpha that isn't
                // the default.
                const Color c(r / 10.0, g / 10.0, b / 10.0, 0.25);
                const auto hsb = c.hsb();
                ASSERT_GE(hsb.hue, 0);
                ASSERT_LT(hsb.hue, 1);
                ASSERT_TRUE(
                    near(Color::fromHSB(hsb.hue, hsb.saturation, hsb.brightness, hsb.alpha), c));
            }
}

TEST(Color, ApproximateEqualityHonoursTheTolerance) {
    const Color c(0.5, 0.5, 0.5, 0.5);
    EXPECT_TRUE(c.isApproximately(Color(0.5, 0.5 + 1e-12, 0.5, 0.5)));
    EXPECT_FALSE(c.isApproximately(Color(0.5, 0.5, 0.5, 0.51)));
    EXPECT_TRUE(c.isApproximately(Color(0.5, 0.5, 0.5, 0.51), 0.02));
    // A difference of 1e-12 is inside the default tolerance but fails ==, which is exact.
    EXPECT_FALSE(c == Color(0.5, 0.5 + 1e-12, 0.5, 0.5));
}

} // namespace
