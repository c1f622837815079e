/*
 * Tests KeyStroke, which posts key events through a KeyEvents object. Here that object is the
 * FakeKeyEvents, which records each event and can be told to fail one event or to report modifier
 * keys as held by the user. press puts the modifiers down in a fixed order, then the key down and
 * up, then the modifiers up in reverse order. keyDown and keyUp track what the stroke holds, and
 * leaving the stroke's scope releases what is still down. Failures release everything the stroke
 * pressed and report postFailed, and modifiers the user holds are lifted around the keys and
 * restored afterwards.
 */
#include "platform/desktop/KeyStroke.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeKeyEvents.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using platform::ErrorInfo;
using platform::FakeKeyEvents;
using platform::KeyStroke;
namespace keycode = platform::keycode;
namespace modifier = platform::modifier;

namespace {

using Events = std::vector<FakeKeyEvents::Event>;
// Names for the second field of an event: true means the key goes down.
constexpr bool down = true;
constexpr bool up = false;

class KeyStrokeTest : public testing::Test {
protected:
    // A fresh fake for each test; the looping tests clear it or replace it for each case.
    std::shared_ptr<FakeKeyEvents> keys_ = std::make_shared<FakeKeyEvents>();
};

TEST_F(KeyStrokeTest, PressHoldsTheModifierKeysAroundTheKeyInAFixedOrder) {
    struct Case {
        const char* name;
        std::uint32_t modifiers;
        Events events;
    };
    // Modifiers go down as primary, alt, super, shift and come up in reverse order; capsLock in
    // the mask produces no event at all.
    const Case cases[] = {
        {"none", 0, {{keycode::v, down}, {keycode::v, up}}},
        {"command",
         modifier::primary,
         {{keycode::primary, down}, {keycode::v, down}, {keycode::v, up}, {keycode::primary, up}}},
        {"all four, and caps lock which is never pressed",
         modifier::shift | modifier::super | modifier::alt | modifier::primary | modifier::capsLock,
         {{keycode::primary, down},
          {keycode::alt, down},
          {keycode::super, down},
          {keycode::shift, down},
          {keycode::v, down},
          {keycode::v, up},
          {keycode::shift, up},
          {keycode::super, up},
          {keycode::alt, up},
          {keycode::primary, up}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys_->clearEvents();
        KeyStroke stroke(keys_);
        EXPECT_TRUE(stroke.press(keycode::v, c.modifiers, nullptr));
        EXPECT_EQ(keys_->events(), c.events);
        // Once press returns, the stroke holds no keys.
        EXPECT_TRUE(stroke.keysDown().empty());
    }
}

TEST_F(KeyStrokeTest, APressThatFailsHalfWayReleasesEveryKeyItPressed) {
    struct Case {
        const char* name;
        std::uint16_t failingKey;
        bool failingDirection;
        Events events;
    };
    // With primary and alt asked for, a failure releases only the keys already down, newest first,
    // and the failed event is not recorded. In the key-up case v was down but its up failed, so
    // only alt and primary come up after it.
    const Case cases[] = {
        {"second modifier down",
         keycode::alt,
         down,
         {{keycode::primary, down}, {keycode::primary, up}}},
        {"the key down",
         keycode::v,
         down,
         {{keycode::primary, down},
          {keycode::alt, down},
          {keycode::alt, up},
          {keycode::primary, up}}},
        {"the key up",
         keycode::v,
         up,
         {{keycode::primary, down},
          {keycode::alt, down},
          {keycode::v, down},
          {keycode::alt, up},
          {keycode::primary, up}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys_ = std::make_shared<FakeKeyEvents>();
        keys_->failKeyEvent(c.failingKey, c.failingDirection);
        KeyStroke stroke(keys_);
        ErrorInfo error;
        // A failed post is reported with the KeyEvents error domain and the postFailed code.
        EXPECT_FALSE(stroke.press(keycode::v, modifier::primary | modifier::alt, &error));
        EXPECT_EQ(error.domain, platform::KeyEvents::errorDomain);
        EXPECT_EQ(error.code, platform::KeyEvents::postFailed);
        EXPECT_EQ(keys_->events(), c.events);
        // Even in the key-up case, where v's up failed, the stroke no longer counts v as down.
        EXPECT_TRUE(stroke.keysDown().empty());
    }
}

TEST_F(KeyStrokeTest, AFailingReleaseStillReleasesTheOthersAndReportsTheFirstFailure) {
    // Only alt's release fails: primary is still released after it, the first failure is the one
    // reported, and the fake is left with alt down.
    keys_->failKeyEvent(keycode::alt, up);
    KeyStroke stroke(keys_);
    ErrorInfo error;
    EXPECT_FALSE(stroke.press(keycode::v, modifier::primary | modifier::alt, &error));
    EXPECT_EQ(error.code, platform::KeyEvents::postFailed);
    EXPECT_EQ(keys_->keysDown(), std::vector<std::uint16_t>{keycode::alt});
    // Releasing goes on past the failure, so primary's up is the last event.
    EXPECT_EQ(keys_->events().back(), (FakeKeyEvents::Event{keycode::primary, up}));
}

TEST_F(KeyStrokeTest, LeavingTheScopeReleasesWhatIsStillDownLastPressedFirst) {
    {
        KeyStroke stroke(keys_);
        // keyDown and keyUp track each key the stroke holds in the order pressed, and a key is
        // dropped once it is released.
        ASSERT_TRUE(stroke.keyDown(keycode::primary, nullptr));
        ASSERT_TRUE(stroke.keyDown(keycode::shift, nullptr));
        ASSERT_TRUE(stroke.keyDown(keycode::v, nullptr));
        ASSERT_TRUE(stroke.keyUp(keycode::v, nullptr));
        EXPECT_EQ(stroke.keysDown(),
                  (std::vector<std::uint16_t>{keycode::primary, keycode::shift}));
    }
    // The last two events come from leaving the scope: shift and then primary, the reverse of the
    // order they were pressed.
    const Events tail(keys_->events().end() - 2, keys_->events().end());
    EXPECT_EQ(tail, (Events{{keycode::shift, up}, {keycode::primary, up}}));
    EXPECT_TRUE(keys_->keysDown().empty());
}

// The user still holds Control and Option of the hot key that started the paste: they go
// up before the keys, and down again after them, so that the user's next key with them
// (another hot key of the program's) reaches the program, not the front application.
TEST_F(KeyStrokeTest, ModifiersTheUserStillHoldsAreReleasedBeforeTheKeysAndPressedAgainAfter) {
    // The fake reports primary and alt as held by the user before any stroke exists.
    keys_->holdModifierKeys({keycode::primary, keycode::alt});
    {
        KeyStroke stroke(keys_);
        // Lifts the held keys, in the order the fake lists them, before the stroke's own keys go
        // down.
        ASSERT_TRUE(stroke.releaseHeldModifiers(nullptr));
        ASSERT_TRUE(stroke.press(keycode::v, modifier::primary, nullptr));
        EXPECT_TRUE(stroke.keysDown().empty()) << "the user's keys aren't the stroke's";
    }
    // The held keys go down again only after the stroke's own primary has come up, and the fake
    // still lists them as held afterwards.
    EXPECT_EQ(keys_->events(), (Events{{keycode::primary, up},
                                       {keycode::alt, up},
                                       {keycode::primary, down},
                                       {keycode::v, down},
                                       {keycode::v, up},
                                       {keycode::primary, up},
                                       {keycode::primary, down},
                                       {keycode::alt, down}}));
    EXPECT_EQ(keys_->heldModifierKeys(),
              (std::vector<std::uint16_t>{keycode::primary, keycode::alt}));
}

// Another client (a script typing the hot key again) pressed Option after the stroke
// released what the user held: Control-Option-V would go to the program's own hot key.
// Option goes down again after the key, as that client holds it.
TEST_F(KeyStrokeTest, AModifierPressedMeanwhileIsReleasedJustBeforeTheKey) {
    // Here alt is held but releaseHeldModifiers is never called, so press itself finds it: alt
    // goes up after the stroke's primary and just before v, and goes down again after primary
    // comes up.
    keys_->holdModifierKeys({keycode::alt});
    KeyStroke stroke(keys_);
    ASSERT_TRUE(stroke.press(keycode::v, modifier::primary, nullptr));
    EXPECT_EQ(keys_->events(), (Events{{keycode::primary, down},
                                       {keycode::alt, up},
                                       {keycode::v, down},
                                       {keycode::v, up},
                                       {keycode::primary, up},
                                       {keycode::alt, down}}));
}

TEST_F(KeyStrokeTest, ReleasingHeldModifiersTriesEveryKeyWhenOneFails) {
    keys_->holdModifierKeys({keycode::primary, keycode::alt});
    // Only primary's release fails. alt is still released, the call reports postFailed, and the
    // failed event is not recorded.
    keys_->failKeyEvent(keycode::primary, up);
    KeyStroke stroke(keys_);
    ErrorInfo error;
    EXPECT_FALSE(stroke.releaseHeldModifiers(&error));
    EXPECT_EQ(error.code, platform::KeyEvents::postFailed);
    EXPECT_EQ(keys_->events(), (Events{{keycode::alt, up}}));
}

} // namespace
