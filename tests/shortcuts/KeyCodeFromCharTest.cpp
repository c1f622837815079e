/*
 * Tests key-code lookup for letters. The shared layout service's live keymap is consulted first,
 * and when it has no key for a character, the lookup falls back on a table chosen by the layout's
 * name. The fixture installs a fake layout as the shared service before each test, so each test
 * controls both the keymap and the layout name. An instance bound to its own layout service is
 * checked as well.
 */
#include "shortcuts/KeyCodeFromChar.h"

#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::FakeKeyboardLayout;

class KeyCodeFromCharTest : public testing::Test {
protected:
    void SetUp() override { platform::KeyboardLayout::setShared(layout); }
    // Clearing the shared service keeps the fake layout from reaching later tests.
    void TearDown() override { platform::KeyboardLayout::setShared(nullptr); }

    std::shared_ptr<FakeKeyboardLayout> layout = std::make_shared<FakeKeyboardLayout>();
};

TEST_F(KeyCodeFromCharTest, LettersComeFromTheLiveKeymap) {
    // A German layout: "z" and "y" swap places with the US layout.
    layout->switchTo("German", {{16, 0, "z"},
                                {6, 0, "y"},
                                {9, 0, "v"},
                                {12, 0, "q"},
                                {16, platform::modifier::shift, "Z"}});
    // Keymap entries give key code, modifier mask and typed text. Here z comes from key 16, not
    // from the US table's 6.
    EXPECT_EQ(keyCodeForZ(), 16);
    EXPECT_EQ(keyCodeForV(), 9);
    EXPECT_EQ(keyCodeForChar("y"), 6);
    EXPECT_EQ(keyCodeForChar("q"), 12); // the keymap knows every letter
    // The only entry typing "Z" needs shift, so it is ignored and the table, which has no upper
    // case, gives 0.
    EXPECT_EQ(keyCodeForChar("Z"), 0);  // only what a key types by itself counts
    // A letter the keymap has no key for falls back on the table.
    EXPECT_EQ(keyCodeForC(), 8);

    // Layout changes reach the next lookup.
    layout->switchTo("English (US)", {{6, 0, "z"}});
    // Nothing from the earlier keymap is kept, so after the switch the same call gives 6.
    EXPECT_EQ(keyCodeForZ(), 6);
}

// With an empty keymap every answer comes from the table for the layout's name, and an unknown or
// empty name uses the US table. keyCodeForChar gives 0 for a letter the table lacks, for upper
// case, for more than one character and for empty text.
TEST_F(KeyCodeFromCharTest, WithoutAKeymapTheTablesAnswerByLayoutName) {
    struct Case {
        const char* layoutName;
        std::uint16_t a, b, c, h, s, t, u, v, x, z;
    } cases[] = {
        {"com.apple.keylayout.US", 0, 11, 8, 4, 1, 17, 32, 9, 7, 6},
        {"com.apple.keylayout.Colemak", 0, 11, 8, 4, 2, 3, 34, 9, 7, 6},
        {"com.apple.keylayout.Dvorak", 0, 45, 34, 38, 41, 40, 3, 47, 11, 44},
        {"com.apple.keylayout.Dvorak-Left", 40, 14, 2, 4, 32, 5, 17, 9, 7, 37},
        {"com.apple.keylayout.Dvorak-Right", 3, 35, 37, 4, 32, 38, 34, 43, 8, 2},
        {"com.apple.keylayout.ABC-AZERTY", 12, 11, 8, 4, 1, 17, 32, 9, 7, 13},
        {"com.apple.keyboardlayout.fr-dvorak-bepo.keylayout.FrenchDvorak", 0, 12, 4, 47, 40, 38, 1,
         32, 8, 33},
        {"German", 0, 11, 8, 4, 1, 17, 32, 9, 7, 6}, // an unknown name: the US table
        {"", 0, 11, 8, 4, 1, 17, 32, 9, 7, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layoutName);
        layout->switchTo(c.layoutName, {});
        EXPECT_EQ(keyCodeForA(), c.a);
        EXPECT_EQ(keyCodeForB(), c.b);
        EXPECT_EQ(keyCodeForC(), c.c);
        EXPECT_EQ(keyCodeForH(), c.h);
        EXPECT_EQ(keyCodeForS(), c.s);
        EXPECT_EQ(keyCodeForT(), c.t);
        EXPECT_EQ(keyCodeForU(), c.u);
        EXPECT_EQ(keyCodeForV(), c.v);
        EXPECT_EQ(keyCodeForX(), c.x);
        EXPECT_EQ(keyCodeForZ(), c.z);
    }
    for (const char* other : {"q", "V", "vv", ""})
        EXPECT_EQ(keyCodeForChar(other), 0) << other;
}

// An instance given its own layout service picks its table from that layout's name, here giving
// Dvorak's 47 for v. layoutMap is a reference into the static map. Switching the layout after the
// instance is destroyed must still run with nothing listening.
TEST_F(KeyCodeFromCharTest, AnInstanceFollowsItsOwnLayoutUntilItGoes) {
    auto other = std::make_shared<FakeKeyboardLayout>();
    auto fromChar = std::make_unique<KeyCodeFromChar>(other);
    other->switchTo("com.apple.keylayout.Dvorak", {});
    EXPECT_EQ(fromChar->keyCodeOfChar("v"), 47);
    EXPECT_EQ(&fromChar->layoutMap(), &KeyCodeFromChar::map().at("com.apple.keylayout.Dvorak"));
    fromChar.reset();
    other->switchTo("com.apple.keylayout.US", {}); // tells nobody
}

// Clearing the shared service makes the next lookup lose the fake keymap, so z falls back on the
// US table value 6.
TEST_F(KeyCodeFromCharTest, TheSharedInstanceMovesToANewLayoutService) {
    layout->switchTo("", {{16, 0, "z"}});
    EXPECT_EQ(keyCodeForZ(), 16);
    platform::KeyboardLayout::setShared(nullptr); // no keymap at all
    EXPECT_EQ(keyCodeForZ(), 6);
}

} // namespace
