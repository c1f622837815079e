/*
 * Typed test suite for KeyboardLayout implementations, run with a harness that supplies the layout
 * object, switches the desktop's active layout by its xkb name, and polls a condition until it
 * holds. SetUp always switches to "us" and waits for the object to report it, so each test starts
 * from the same mapping. Tests check lookups from characters to key codes and back, and that
 * switching layouts moves both directions and notifies observers only while their token lives.
 */
#pragma once

// The behaviour every KeyboardLayout shows (README.md here tells the pattern). The harness:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::KeyboardLayout> layout();
//     void useLayout(const std::string& xkbName);   // the user switches to "us" or "de"
//     bool waitUntil(const std::function<bool()>& condition);

#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/KeyboardLayout.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

template <class Harness> class KeyboardLayoutContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        layout_ = harness_.layout();
        harness_.useLayout("us");
        // Fatal in SetUp so the tests never run their mapping checks against some other layout.
        ASSERT_TRUE(
            harness_.waitUntil([&] { return layout_->currentLayoutName() == "English (US)"; }));
    }

    Harness harness_;
    std::shared_ptr<platform::KeyboardLayout> layout_;
};

TYPED_TEST_SUITE_P(KeyboardLayoutContract);

TYPED_TEST_P(KeyboardLayoutContract, KeysTypeWhatTheLayoutSays) {
    namespace keycode = platform::keycode;
    auto& layout = *this->layout_;
    EXPECT_EQ(layout.keyCodeForCharacter("z"), keycode::z);
    // Under "us", y is key code 16; after the switch to "de", z takes code 16 and y takes
    // keycode::z.
    EXPECT_EQ(layout.keyCodeForCharacter("y"), 16);
    EXPECT_EQ(layout.characterForKeyCode(keycode::z, 0), "z");
    EXPECT_EQ(layout.characterForKeyCode(keycode::z, platform::modifier::shift), "Z");
    EXPECT_EQ(layout.characterForKeyCode(keycode::f1, 0), "") << "types no character";
    // Only characters typed without modifiers, and only one character at a time, map back to a key
    // code.
    EXPECT_FALSE(layout.keyCodeForCharacter("Z")) << "typed only with shift";
    EXPECT_FALSE(layout.keyCodeForCharacter("zz"));
}

TYPED_TEST_P(KeyboardLayoutContract, SwitchingLayoutsMovesTheCharactersAndTellsObservers) {
    namespace keycode = platform::keycode;
    auto& layout = *this->layout_;
    int changes = 0;
    // The token keeps the observer registered; resetting it below must stop notifications.
    platform::ObserverToken token = layout.observeLayoutChanges([&] { ++changes; });
    this->harness_.useLayout("de");
    ASSERT_TRUE(this->harness_.waitUntil(
        [&] { return changes > 0 && layout.currentLayoutName() == "German"; }));
    EXPECT_EQ(layout.keyCodeForCharacter("z"), 16);
    EXPECT_EQ(layout.keyCodeForCharacter("y"), keycode::z);
    EXPECT_EQ(layout.characterForKeyCode(16, 0), "z");
    EXPECT_EQ(layout.keyCodeForCharacter("ü"), 33);

    // Resetting the token removes the observer before the next switch, so changes must stay at the
    // value it had.
    token.reset();
    const int before = changes;
    this->harness_.useLayout("us");
    ASSERT_TRUE(
        this->harness_.waitUntil([&] { return layout.currentLayoutName() == "English (US)"; }));
    EXPECT_EQ(changes, before) << "no observer after its token went";
}

REGISTER_TYPED_TEST_SUITE_P(KeyboardLayoutContract, KeysTypeWhatTheLayoutSays,
                            SwitchingLayoutsMovesTheCharactersAndTellsObservers);
