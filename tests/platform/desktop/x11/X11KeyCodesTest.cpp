/*
 * Checks both directions of the mapping between the program's virtual key codes and modifier bits
 * and the X11 key codes and modifier masks. Table cases pin specific keys, including command
 * mapping to Control and control to Super. A sweep checks that every translated code round-trips,
 * and codes with no counterpart must give an empty result.
 */
#include "platform/desktop/x11/X11KeyCodes.h"

#include "platform/desktop/KeyCodes.h"

#include <gtest/gtest.h>

namespace keycode = platform::keycode;
namespace modifier = platform::modifier;
namespace x11mask = platform::x11mask;

namespace {

TEST(X11KeyCodes, VirtualKeyCodesNameTheSameKeysAsEvdevKeyCodes) {
    struct Case {
        const char* key;
        std::uint16_t virtualCode;
        std::uint8_t x11Code;
    };
    // Each row is checked both ways, so the table also shows virtualKeyCodeOf inverting
    // x11KeyCodeOf on these codes.
    const Case cases[] = {
        {"A", 0, 38},
        {"Z", keycode::z, 52},
        {"X", keycode::x, 53},
        {"C", keycode::c, 54},
        {"V", keycode::v, 55},
        {"Y", 16, 29},
        {"1", 18, 10},
        {"0", 29, 19},
        {"Return", keycode::returnKey, 36},
        {"Tab", 48, 23},
        {"Space", 49, 65},
        {"Backspace", 51, 22},
        {"Escape", 53, 9},
        {"F1", keycode::f1, 67},
        {"F5", 96, 71},
        {"F12", 111, 96},
        {"F19", 80, 197},
        {"Left", 123, 113},
        {"Right", 124, 114},
        {"Down", 125, 116},
        {"Up", 126, 111},
        {"Home", 115, 110},
        {"forward Delete", 117, 119},
        {"keypad 5", 87, 84},
        {"keypad Enter", 76, 104},
        {"command is Control_L", keycode::primary, 37},
        {"right command is Control_R", keycode::rightPrimary, 105},
        {"option is Alt_L", keycode::alt, 64},
        {"control is Super_L", keycode::super, 133},
        {"shift", keycode::shift, 50},
        {"right shift", keycode::rightShift, 62},
        {"caps lock", keycode::capsLock, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(platform::x11KeyCodeOf(c.virtualCode), c.x11Code);
        EXPECT_EQ(platform::virtualKeyCodeOf(c.x11Code), c.virtualCode);
    }
}

TEST(X11KeyCodes, CodesWithoutAKeyTranslateToNothing) {
    EXPECT_FALSE(platform::x11KeyCodeOf(63)) << "fn";
    EXPECT_FALSE(platform::x11KeyCodeOf(127));
    EXPECT_FALSE(platform::x11KeyCodeOf(65535)) << "a removed shortcut";
    EXPECT_FALSE(platform::virtualKeyCodeOf(177)) << "a key without a virtual key code";
    EXPECT_FALSE(platform::virtualKeyCodeOf(0));
}

TEST(X11KeyCodes, EveryTranslatedCodeTranslatesBack) {
    // Only virtual codes 0 to 127 are swept. Codes with no X key are skipped rather than failed.
    for (std::uint16_t code = 0; code < 128; ++code) {
        if (const auto x11 = platform::x11KeyCodeOf(code)) {
            EXPECT_EQ(platform::virtualKeyCodeOf(*x11), code) << code;
        }
    }
}

TEST(X11KeyCodes, ModifiersMapCommandToControlAndControlToSuper) {
    struct Case {
        std::uint32_t bits;
        std::uint16_t x11;
    };
    // The {0, 0} row checks that no modifiers give an empty mask in both directions.
    const Case cases[] = {
        {modifier::primary, x11mask::control},
        {modifier::super, x11mask::super},
        {modifier::alt, x11mask::alt},
        {modifier::shift, x11mask::shift},
        {modifier::capsLock, x11mask::lock},
        {modifier::primary | modifier::shift, x11mask::control | x11mask::shift},
        {modifier::primary, x11mask::control},
        {modifier::super, x11mask::super},
        {0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::x11ModifiersOf(c.bits), c.x11) << c.bits;
        EXPECT_EQ(platform::modifierBitsOf(c.x11), c.bits) << c.bits;
    }
    // X masks outside the mapped set are dropped: num lock plus Control yields only primary.
    EXPECT_EQ(platform::modifierBitsOf(x11mask::numLock | x11mask::control), modifier::primary)
        << "num lock has no modifier bit";
}

} // namespace
