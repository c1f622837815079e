/*
 * Pins down the stored shortcut text "KCM:(keyCode,modifiers)": how it is written, which texts
 * parse and to what values, that a failed parse writes nothing, and how KeyCodeAndModifiers
 * compares and hashes.
 */
#include "shortcuts/ShortcutString.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>

namespace {

TEST(ShortcutString, IsKeyCodeAndModifiersInDecimal) {
    // Both numbers are written in decimal, and a full 32-bit modifier value appears in full as
    // 4294967295.
    EXPECT_EQ(makeShortcutString(9, 0x100), "KCM:(9,256)");
    EXPECT_EQ(makeShortcutString(removedShortcutKeyCode, 0), "KCM:(65535,0)");
    EXPECT_EQ(makeShortcutString(0, 0xFFFFFFFF), "KCM:(0,4294967295)");
}

// Parsing stops at ')' and ignores what follows. Blanks may surround the tokens, and a leading '+'
// is accepted. A sign split from its digits, hex, a missing number and a lowercase prefix are all
// refused.
TEST(ShortcutString, ParsesTheStoredFormAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<KeyCodeAndModifiers> parsed;
    } cases[] = {
        {"KCM:(9,256)", KeyCodeAndModifiers{9, 0x100}},
        {"KCM:(9,256) and more", KeyCodeAndModifiers{9, 0x100}},
        {"KCM:(9,256", std::nullopt},
        {" KCM:( 9 ,\n256 )", KeyCodeAndModifiers{9, 0x100}},
        {"\u00A0KCM:(9,256)", KeyCodeAndModifiers{9, 0x100}}, // a no-break space is a blank
        {"kcm:(9,256)", std::nullopt},
        {"KCM:(9 256)", std::nullopt},
        {"KCM:(9,)", std::nullopt},
        {"KCM:(,256)", std::nullopt},
        {"KCM:(+9,+256)", KeyCodeAndModifiers{9, 0x100}},
        {"KCM:(- 9,256)", std::nullopt},
        {"KCM:(0x9,256)", std::nullopt},
        {"KCM (9,256)", std::nullopt},
        {"", std::nullopt},
        {"KCM:(", std::nullopt},
        {"KCM:(-", std::nullopt},
        {"KCM:(65535,0)", KeyCodeAndModifiers{removedShortcutKeyCode, 0}},
        // Numbers keep their low bits, as the stored form always did.
        {"KCM:(70000,0)", KeyCodeAndModifiers{4464, 0}},
        {"KCM:(-1,-1)", KeyCodeAndModifiers{65535, 0xFFFFFFFF}},
        {"KCM:(9,4294967552)", KeyCodeAndModifiers{9, 0x100}},
        // Past the range of 64 bits a number reads as the limit, and the parse goes on.
        {"KCM:(99999999999999999999999,0)", KeyCodeAndModifiers{0xFFFF, 0}},
        {"KCM:(99999999999999999999999 0)", std::nullopt},
    };
    // Key codes keep their low 16 bits: 70000 − 65536 = 4464, and −1 wraps to 65535. Modifiers
    // keep their low 32 bits, so 4294967552 = 2^32 + 256 gives 0x100. A number too long for 64
    // bits saturates first, leaving 0xFFFF as its low 16 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keyCodeAndModifiersFromShortcutString(c.text), c.parsed);
    }
}

// A failed parse leaves the outputs at 1 and 2; a successful one overwrites both.
TEST(ShortcutString, FailedParseLeavesTheOutputsAlone) {
    std::uint16_t keyCode = 1;
    std::uint32_t modifiers = 2;
    EXPECT_FALSE(parseShortcutString("KCM:(9,256", keyCode, modifiers));
    EXPECT_EQ(keyCode, 1);
    EXPECT_EQ(modifiers, 2u);
    EXPECT_TRUE(parseShortcutString("KCM:(9,256)", keyCode, modifiers));
    EXPECT_EQ(keyCode, 9);
    EXPECT_EQ(modifiers, 0x100u);
}

// The hash 0x9'0000'0100 puts the key code above the 32 modifier bits, so swapping the two values
// changes the hash. The set keeps two of its three elements because two of them are equal.
TEST(KeyCodeAndModifiers, EqualValuesHashAlikeAndDifferentOnesDiffer) {
    const KeyCodeAndModifiers commandV = makeKeyCodeAndModifiers(9, 0x100);
    EXPECT_EQ(commandV, makeKeyCodeAndModifiers(9, 0x100));
    EXPECT_EQ(commandV.hash(), makeKeyCodeAndModifiers(9, 0x100).hash());
    EXPECT_EQ(commandV.hash(), 0x9'0000'0100u);
    EXPECT_NE(commandV, makeKeyCodeAndModifiers(0x100, 9));
    EXPECT_NE(commandV.hash(), makeKeyCodeAndModifiers(0x100, 9).hash());

    std::unordered_set<KeyCodeAndModifiers> set{commandV, makeKeyCodeAndModifiers(9, 0x100),
                                                makeKeyCodeAndModifiers(9, 0x200)};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
