/*
 * Tests how KeyboardShortcut renders key codes and modifier bits as display text and key
 * equivalents, and how KeyCodeTranslator maps key codes through a keyboard layout. The fixture
 * installs a FakeKeyboardLayout as the shared layout, holding a small table of key code, modifiers
 * and typed text. Tests switch or drop that layout to see which results follow it. Modifier names
 * come first in a fixed order, each ending in "+", and the key's name follows.
 */
#include "shortcuts/KeyboardShortcut.h"

#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "shortcuts/KeyCodeTranslator.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using platform::FakeKeyboardLayout;
namespace modifier = platform::modifier;

class KeyboardShortcutTest : public testing::Test {
protected:
    void SetUp() override {
        platform::KeyboardLayout::setShared(layout);
        // Entries are key code, modifiers and typed text. Key 14 types a control character and 15
        // a blank, both used to check keys that get no name, and only 40 has a shifted entry.
        layout->switchTo("English (US)", {{40, 0, "k"},
                                          {0, 0, "a"},
                                          {50, 0, "`"},
                                          {24, 0, "="},
                                          {31, 0, "ö"},
                                          {37, 0, "ß"},
                                          {14, 0, "\x7f"},
                                          {15, 0, " "},
                                          {40, modifier::shift, "K"}});
    }
    void TearDown() override { platform::KeyboardLayout::setShared(nullptr); }

    std::shared_ptr<FakeKeyboardLayout> layout = std::make_shared<FakeKeyboardLayout>();
};

TEST_F(KeyboardShortcutTest, ModifierGlyphsComeInTheirFixedOrder) {
    // The order is Ctrl, Alt, Shift, Super, whichever bits are set; no modifiers give an empty
    // string, and caps lock alone does too.
    EXPECT_EQ(KeyboardShortcut::stringForModifiers(0), "");
    EXPECT_EQ(KeyboardShortcut::stringForModifiers(modifier::primary | modifier::shift),
              "Ctrl+Shift+");
    EXPECT_EQ(KeyboardShortcut::stringForModifiers(0x1900), "Ctrl+Alt+Super+");
    EXPECT_EQ(KeyboardShortcut::stringForModifiers(0x1F00),
              "Ctrl+Alt+Shift+Super+"); // caps lock has no glyph
    EXPECT_EQ(KeyboardShortcut::stringForModifiers(modifier::capsLock), "");
}

// Keypad keys are named with a Num+ prefix, but their key equivalent is the plain character. F1 to
// F19 use private-use characters as key equivalents, from U+F704 for F1 rising by one per number
// to U+F716 for F19. Space's equivalent is a blank, and F20 and the remaining named keys use their
// name.
TEST_F(KeyboardShortcutTest, NamedKeysHaveFixedNamesAndKeyEquivalents) {
    struct Case {
        std::uint16_t keyCode;
        const char* name;
        const char* keyEquivalent;
    } cases[] = {
        {36, "Return", "Return"},
        {48, "Tab", "Tab"},
        {49, "Space", " "},
        {51, "Backspace", "Backspace"},
        {53, "Escape", "Escape"},
        {71, "Num Lock", "Num Lock"},
        {76, "Num+Enter", "Num+Enter"},
        {114, "Insert", "Insert"},
        {115, "Home", "Home"},
        {116, "Page Up", "Page Up"},
        {117, "Delete", "Delete"},
        {119, "End", "End"},
        {121, "Page Down", "Page Down"},
        {123, "Left", "Left"},
        {124, "Right", "Right"},
        {125, "Down", "Down"},
        {126, "Up", "Up"},
        {65, "Num+.", "."},
        {67, "Num+*", "*"},
        {69, "Num++", "+"},
        {75, "Num+/", "/"},
        {78, "Num+-", "-"},
        {81, "Num+=", "="},
        {82, "Num+0", "0"},
        {89, "Num+7", "7"},
        {91, "Num+8", "8"},
        {92, "Num+9", "9"},
        {122, "F1", "\uF704"},
        {120, "F2", "\uF705"},
        {99, "F3", "\uF706"},
        {118, "F4", "\uF707"},
        {96, "F5", "\uF708"},
        {111, "F12", "\uF70F"},
        {64, "F17", "\uF714"},
        {79, "F18", "\uF715"},
        {80, "F19", "\uF716"},
        {90, "F20", "F20"},
        {72, "Volume Up", "Volume Up"},
        {73, "Volume Down", "Volume Down"},
        {74, "Mute", "Mute"},
        {110, "Menu", "Menu"},
    };
    // Named keys don't depend on the keymap.
    platform::KeyboardLayout::setShared(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(KeyboardShortcut::stringForKeyCode(c.keyCode), c.name);
        EXPECT_EQ(KeyboardShortcut::keyEquivalentForKeyCode(c.keyCode), c.keyEquivalent);
    }
}

// A key's name is the layout's text upper-cased as a whole string, so ß becomes SS, while the key
// equivalent is the text as typed. A control character, a blank or an unmapped key yields empty
// for both.
TEST_F(KeyboardShortcutTest, OtherKeysAreNamedByWhatTheyTypeInTheCurrentLayout) {
    struct Case {
        std::uint16_t keyCode;
        const char* name;
        const char* keyEquivalent;
    } cases[] = {
        {40, "K", "k"}, {50, "`", "`"},  {24, "=", "="},
        {31, "Ö", "ö"}, {37, "SS", "ß"}, // upper-cased as text is, not letter by letter
        {14, "", ""},                    // a control character has no name
        {15, "", ""},                    // nor has a blank
        {7, "", ""},                     // a key that types nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(KeyboardShortcut::stringForKeyCode(c.keyCode), c.name);
        EXPECT_EQ(KeyboardShortcut::keyEquivalentForKeyCode(c.keyCode), c.keyEquivalent);
    }

    // Switching the layout changes the name at once, so key 40 now reads Z; without a layout the
    // key name is empty, but modifiers still render.
    layout->switchTo("German", {{40, 0, "z"}});
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(40), "Z");
    platform::KeyboardLayout::setShared(nullptr); // no keymap
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(40), "");
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(40, modifier::primary), "Ctrl+");
}

// Named keys, layout keys and modifiers join as modifiers then key; key 0 with no modifiers reads
// just the upper-cased layout text.
TEST_F(KeyboardShortcutTest, JoinsModifierGlyphsAndKeyName) {
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(40, modifier::primary | modifier::shift),
              "Ctrl+Shift+K");
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(122, modifier::primary), "Ctrl+F1");
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(49, 0x1900), "Ctrl+Alt+Super+Space");
    EXPECT_EQ(KeyboardShortcut::stringForKeyCode(0, 0), "A");
}

// Whole shortcuts read as this desktop writes them: modifier and key names in words, never
// the symbols of another system's keyboards.
TEST_F(KeyboardShortcutTest, ShortcutsReadAsThisDesktopWritesThem) {
    layout->switchTo("English (US)", {{9, 0, "v"}, {44, 0, "/"}, {43, 0, ","}, {27, 0, "-"}});
    struct Case {
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        const char* shown;
    } cases[] = {
        {9, modifier::primary | modifier::shift, "Ctrl+Shift+V"},
        {118, modifier::alt, "Alt+F4"},
        {49, modifier::super, "Super+Space"},
        {114, modifier::shift, "Shift+Insert"},
        {53, modifier::shift, "Shift+Escape"},
        {36, modifier::primary, "Ctrl+Return"},
        {48, modifier::alt, "Alt+Tab"},
        {51, modifier::primary, "Ctrl+Backspace"},
        {117, modifier::primary | modifier::alt, "Ctrl+Alt+Delete"},
        {116, modifier::primary, "Ctrl+Page Up"},
        {123, modifier::super, "Super+Left"},
        {87, modifier::primary, "Ctrl+Num+5"},
        {44, modifier::primary, "Ctrl+/"},
        {43, modifier::primary, "Ctrl+,"},
        {27, modifier::primary, "Ctrl+-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string shown = KeyboardShortcut::stringForKeyCode(c.keyCode, c.modifiers);
        EXPECT_EQ(shown, c.shown);
        // Every rendered string is also checked for the absence of each listed glyph, so keys and
        // modifiers must come out in words or as a plain typed character.
        for (const char* glyph : {"⌘", "⌥", "⇧", "⌃", "↩", "⇥", "⌫", "⎋", "⌦", "⇞", "⇟",
                                  "↖", "↘", "←", "→", "↑", "↓", "⌅", "⌧", "?", "–"})
            EXPECT_EQ(shown.find(glyph), std::string::npos) << glyph;
    }
}

// Modifier key codes anywhere in the list become modifier names in the fixed order, and the other
// codes are named in list order with nothing between them: {40, 62, 0, 61} reads Alt+Super+, then
// K, then A. Code 55 shows as Ctrl, 62 as Super, 54 and 60 as Ctrl and Shift, and 57 adds nothing.
TEST_F(KeyboardShortcutTest, MixedKeyCodesShowModifierKeysAsGlyphsFirst) {
    using Codes = std::vector<std::uint16_t>;
    EXPECT_EQ(KeyboardShortcut::stringForMixedKeyCodes(Codes{56, 55, 40}), "Ctrl+Shift+K");
    EXPECT_EQ(KeyboardShortcut::stringForMixedKeyCodes(Codes{40, 62, 0, 61}), "Alt+Super+KA");
    EXPECT_EQ(KeyboardShortcut::stringForMixedKeyCodes(Codes{54, 60}),
              "Ctrl+Shift+"); // right-hand keys
    EXPECT_EQ(KeyboardShortcut::stringForMixedKeyCodes(Codes{57, 49}), "Space");
    EXPECT_EQ(KeyboardShortcut::stringForMixedKeyCodes(Codes{}), "");
}

} // namespace

namespace {

// The translator starts with no source and answers std::nullopt, not an empty string, both then
// and for a key and modifier pair its layout has no entry for.
TEST(KeyCodeTranslator, TranslatesWithModifiersInItsOwnSource) {
    KeyCodeTranslator translator;
    EXPECT_EQ(translator.stringForKeyCode(40, 0), std::nullopt); // no source yet

    auto source = std::make_shared<FakeKeyboardLayout>();
    source->switchTo("English (US)",
                     {{40, 0, "k"}, {40, modifier::shift, "K"}, {36, 0, "\r"}, {76, 0, "\x03"}});
    translator.setInputSource(source);
    EXPECT_EQ(translator.stringForKeyCode(40, 0), "k");
    EXPECT_EQ(translator.stringForKeyCode(40, modifier::shift), "K");
    EXPECT_EQ(translator.stringForKeyCode(76, 0), "\r"); // keypad Enter as Return
    EXPECT_EQ(translator.stringForKeyCode(40, modifier::alt), std::nullopt);
}

} // namespace
