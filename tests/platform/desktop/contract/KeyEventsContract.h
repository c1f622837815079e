/*
 * Typed test suite for KeyEvents implementations, run with a harness that supplies the object,
 * plays modifier keys the user holds, reports the key events the front window received, and can
 * let another program grab the keyboard. SetUp skips unavailable harnesses and keeps the KeyEvents
 * the harness made; post() sends one synthetic key event and records a non-fatal failure with its
 * description. Tests check delivery order, the merged list of held modifiers in key-code order,
 * that a stray key-up is accepted, refusal while the keyboard is grabbed, and batching between
 * holdOtherInput(true) and holdOtherInput(false) with a following flush().
 */
#pragma once

// The behaviour every KeyEvents shows (README.md here tells the pattern). The harness:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::KeyEvents> keyEvents();
//     void userHolds(std::vector<std::uint16_t> modifierKeys);   // pressed and kept down
//     // The key events the front window got since userHolds() (or the start), once there
//     // are `count` of them (on a real display, waiting with a deadline).
//     std::vector<std::pair<std::uint16_t, bool>> keysReceived(std::size_t count);
//     void grabKeyboardElsewhere(bool grabbed);   // another program holds the keyboard or not

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/KeyEvents.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

template <class Harness> class KeyEventsContract : public testing::Test {
protected:
    using Keys = std::vector<std::pair<std::uint16_t, bool>>;
    // Names for the keyDown flag and for the second element of the Keys pairs.
    static constexpr bool down = true;
    static constexpr bool up = false;

    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        keyEvents_ = harness_.keyEvents();
    }

    // Uses EXPECT rather than ASSERT because a fatal gtest assertion only works in a function
    // returning void; the result is returned so the caller can ASSERT on it.
    bool post(std::uint16_t keyCode, bool keyDown) {
        platform::ErrorInfo error;
        const bool posted = keyEvents_->postKeyEvent(keyCode, keyDown, &error);
        EXPECT_TRUE(posted) << error.description;
        return posted;
    }

    Harness harness_;
    std::shared_ptr<platform::KeyEvents> keyEvents_;
};

TYPED_TEST_SUITE_P(KeyEventsContract);

TYPED_TEST_P(KeyEventsContract, PostedKeysReachTheFrontWindowInOrder) {
    namespace keycode = platform::keycode;
    constexpr bool down = true, up = false;
    // Four events in a fixed order; the window must receive exactly the same four pairs in the
    // same order.
    const typename TestFixture::Keys keys{
        {keycode::primary, down}, {keycode::v, down}, {keycode::v, up}, {keycode::primary, up}};
    for (const auto& [key, isDown] : keys)
        ASSERT_TRUE(this->post(key, isDown));
    // keysReceived waits until four events have arrived, so a shorter or reordered list fails the
    // comparison.
    EXPECT_EQ(this->harness_.keysReceived(keys.size()), keys);
}

TYPED_TEST_P(KeyEventsContract, HeldModifierKeysAreTheUsersAndThisProgramsInKeyCodeOrder) {
    namespace keycode = platform::keycode;
    using Held = std::vector<std::uint16_t>;
    // Held as alt then primary but reported as primary then alt: the list is sorted by key code,
    // not by press order.
    this->harness_.userHolds({keycode::alt, keycode::primary});
    EXPECT_EQ(this->keyEvents_->heldModifierKeys(), (Held{keycode::primary, keycode::alt}));

    // A key-down posted by this program joins the user's held keys in the same sorted list, which
    // puts shift between primary and alt.
    ASSERT_TRUE(this->post(keycode::shift, true));
    EXPECT_EQ(this->keyEvents_->heldModifierKeys(),
              (Held{keycode::primary, keycode::shift, keycode::alt}));
    // Key-ups are posted for all three keys, including the two the user pressed, in an order
    // unlike the one they were held in.
    for (std::uint16_t key : {keycode::shift, keycode::alt, keycode::primary})
        ASSERT_TRUE(this->post(key, false));
    EXPECT_EQ(this->keyEvents_->heldModifierKeys(), Held{}) << "a key-up lets go of a user's key";
}

TYPED_TEST_P(KeyEventsContract, AKeyUpOfAKeyThatIsntDownIsNoError) {
    // c was never pressed; the key-up still posts successfully and adds nothing to the held
    // modifiers.
    EXPECT_TRUE(this->post(platform::keycode::c, false));
    EXPECT_EQ(this->keyEvents_->heldModifierKeys(), std::vector<std::uint16_t>{});
}

TYPED_TEST_P(KeyEventsContract, AKeyDownIsNotDeliveredWhileAnotherProgramHoldsTheKeyboard) {
    namespace keycode = platform::keycode;
    // Asked before and after the grab: canPostKeyEvents reports whether the desktop takes key
    // events at all, not whether a given one would reach the front window.
    EXPECT_TRUE(this->keyEvents_->canPostKeyEvents());
    this->harness_.grabKeyboardElsewhere(true);
    platform::ErrorInfo error;
    EXPECT_FALSE(this->keyEvents_->postKeyEvent(keycode::v, true, &error))
        << "it would go to the other program, not the front window";
    EXPECT_EQ(error.domain, platform::KeyEvents::errorDomain);
    EXPECT_EQ(error.code, platform::KeyEvents::notDelivered);
    EXPECT_TRUE(this->keyEvents_->canPostKeyEvents()) << "the desktop still takes key events";

    // After the grab ends, posting works again; receiving exactly these two events shows the
    // refused key-down never reached the window.
    this->harness_.grabKeyboardElsewhere(false);
    ASSERT_TRUE(this->post(keycode::c, true));
    ASSERT_TRUE(this->post(keycode::c, false));
    EXPECT_EQ(this->harness_.keysReceived(2),
              (typename TestFixture::Keys{{keycode::c, true}, {keycode::c, false}}));
}

// Within a hold the keys go out without waiting for the desktop, yet the held modifiers
// count them, a key-down still fails at once when another program holds the keyboard, and
// flush() answers for every event posted.
TYPED_TEST_P(KeyEventsContract, KeysPostedWithinAHoldCountAsHeldAndReachTheWindowInOrder) {
    namespace keycode = platform::keycode;
    using Held = std::vector<std::uint16_t>;
    constexpr bool down = true, up = false;
    auto& events = *this->keyEvents_;
    this->harness_.userHolds({keycode::alt});

    // Entering the hold alone changes nothing in the list: the user's alt is still reported.
    events.holdOtherInput(true);
    EXPECT_EQ(events.heldModifierKeys(), Held{keycode::alt});
    ASSERT_TRUE(this->post(keycode::primary, down));
    // Releasing alt, which the user holds, removes it from the list just as a posted key would be.
    ASSERT_TRUE(this->post(keycode::alt, up));
    EXPECT_EQ(events.heldModifierKeys(), Held{keycode::primary}) << "the posts count at once";
    for (const auto& [key, isDown] :
         {std::pair{keycode::v, down}, {keycode::v, up}, {keycode::primary, up}})
        ASSERT_TRUE(this->post(key, isDown));
    EXPECT_EQ(events.heldModifierKeys(), Held{});
    // Only after the hold ends and flush() succeeds are all five events checked, in the order they
    // were posted.
    events.holdOtherInput(false);
    platform::ErrorInfo error;
    EXPECT_TRUE(events.flush(&error)) << error.description;
    EXPECT_EQ(this->harness_.keysReceived(5), (typename TestFixture::Keys{{keycode::primary, down},
                                                                          {keycode::alt, up},
                                                                          {keycode::v, down},
                                                                          {keycode::v, up},
                                                                          {keycode::primary, up}}));

    // Second round: the refused key-down leaves nothing queued, so flush takes a null error
    // pointer here and still returns true.
    this->harness_.grabKeyboardElsewhere(true);
    events.holdOtherInput(true);
    EXPECT_FALSE(events.postKeyEvent(keycode::v, true, &error));
    EXPECT_EQ(error.code, platform::KeyEvents::notDelivered);
    events.holdOtherInput(false);
    EXPECT_TRUE(events.flush(nullptr));
    // Lets go of the grab before the test ends.
    this->harness_.grabKeyboardElsewhere(false);
}

REGISTER_TYPED_TEST_SUITE_P(KeyEventsContract, PostedKeysReachTheFrontWindowInOrder,
                            KeysPostedWithinAHoldCountAsHeldAndReachTheWindowInOrder,
                            HeldModifierKeysAreTheUsersAndThisProgramsInKeyCodeOrder,
                            AKeyUpOfAKeyThatIsntDownIsNoError,
                            AKeyDownIsNotDeliveredWhileAnotherProgramHoldsTheKeyboard);
