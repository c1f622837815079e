/*
 * Checks the conversions between a keyboard event's modifier flags, stored modifier bits and key
 * codes, and how pressKeyCodes turns a list of key codes into synthetic key events. The first
 * group calls pure functions directly. The second installs a FakeKeyEvents as the shared platform
 * sink in SetUp, calls pressKeyCodes, and compares what the fake recorded: down/up events, keys
 * still down, the user's held modifiers and the desktop exchanges. Each table case clears the
 * fake's events first, so the events compared belong to that case alone.
 */
#include "shortcuts/KeyboardEvents.h"

#include "platform/desktop/fake/FakeKeyEvents.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace OV;

// Each flag must map to exactly its bit and back, and the OR of all five must convert as a whole;
// for example, Shift|Command gives 0x200|0x100 = 0x300 and back.
TEST(ModifierForms, EventFlagsAndModifierBitsConvertBothWays) {
    struct Case {
        std::uint64_t eventFlag;
        std::uint32_t modifierBit;
    } cases[] = {
        {ModifierFlagCapsLock, 0x400}, {ModifierFlagShift, 0x200},   {ModifierFlagControl, 0x1000},
        {ModifierFlagOption, 0x800},   {ModifierFlagCommand, 0x100},
    };
    std::uint64_t allFlags = 0;
    std::uint32_t allBits = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(modifierBitsFromEventFlags(c.eventFlag), c.modifierBit);
        EXPECT_EQ(eventFlagsFromModifierBits(c.modifierBit), c.eventFlag);
        allFlags |= c.eventFlag;
        allBits |= c.modifierBit;
    }
    EXPECT_EQ(modifierBitsFromEventFlags(allFlags), allBits);
    EXPECT_EQ(eventFlagsFromModifierBits(allBits), allFlags);
    // Other bits (the function-key and numeric-pad flags, the active flag) are dropped.
    EXPECT_EQ(modifierBitsFromEventFlags(0x800000 | 0x200000 | ModifierFlagShift), 0x200u);
    // Bit 0x1 is no modifier bit in the table, so only Command's 0x100 survives the conversion.
    EXPECT_EQ(eventFlagsFromModifierBits(0x1 | 0x100), ModifierFlagCommand);
}

// expected is indexed by keyCode - 54: 56 gives expected[2], Shift, and 60 gives expected[6],
// Shift too, so two codes can carry the same flag.
TEST(ModifierKeyCodes, EachModifierKeyHasItsFlag) {
    const std::uint64_t expected[] = {
        ModifierFlagCommand,  ModifierFlagCommand, ModifierFlagShift,
        ModifierFlagCapsLock, ModifierFlagOption,  ModifierFlagControl,
        ModifierFlagShift,    ModifierFlagOption,  ModifierFlagControl,
    };
    for (std::uint16_t keyCode = 54; keyCode <= 62; ++keyCode)
        EXPECT_EQ(eventFlagOfModifierKeyCode(keyCode), expected[keyCode - 54]) << keyCode;
    // Codes just outside 54..62, plus the extremes 0 and 65535, give no flag.
    for (std::uint16_t keyCode : {0, 9, 53, 63, 65535})
        EXPECT_EQ(eventFlagOfModifierKeyCode(keyCode), 0u) << keyCode;
}

// Codes come out in one fixed order, whatever the set: tracing the table above, that is 55
// Command, 58 Option, 59 Control, 56 Shift, 57 caps lock. One code is used per flag, so Command
// gives 55, never 54.
TEST(ModifierKeyCodes, ComeInPressingOrder) {
    using Codes = std::vector<std::uint16_t>;
    EXPECT_EQ(modifierKeyCodesForEventFlags(ModifierFlagShift | ModifierFlagCommand),
              (Codes{55, 56}));
    EXPECT_EQ(modifierKeyCodesForEventFlags(ModifierFlagCapsLock | ModifierFlagShift |
                                            ModifierFlagControl | ModifierFlagOption |
                                            ModifierFlagCommand),
              (Codes{55, 58, 59, 56, 57}));
    // An empty flag set yields an empty list, not a default key.
    EXPECT_EQ(modifierKeyCodesForEventFlags(0), Codes{});
}

// Each digit maps to {main-row code, keypad code}; the main-row codes are not in digit order, so
// the table lists them per digit: 5 gives {23, 87} while 6 gives {22, 88}.
TEST(DigitKeyCodes, MainRowThenKeypad) {
    const std::array<std::uint16_t, 2> expected[] = {{29, 82}, {18, 83}, {19, 84}, {20, 85},
                                                     {21, 86}, {23, 87}, {22, 88}, {26, 89},
                                                     {28, 91}, {25, 92}};
    for (int digit = 0; digit <= 9; ++digit)
        EXPECT_EQ(keyCodesOfDigit(digit), expected[digit]);
    // Digits just above 9 and just below 0 both abort with a message matching "Not a digit".
    EXPECT_DEATH(keyCodesOfDigit(10), "Not a digit");
    EXPECT_DEATH(keyCodesOfDigit(-1), "Not a digit");
}

} // namespace

namespace {

using platform::FakeKeyEvents;
using Events = std::vector<FakeKeyEvents::Event>;
// Named values for the direction member of FakeKeyEvents::Event, so the tables read as key code
// and direction pairs.
constexpr bool down = true;
constexpr bool up = false;

// Each test gets a fresh fake installed as the shared KeyEvents; TearDown resets the shared
// pointer to null so the next test starts without this fixture's fake.
class PressKeyCodesTest : public testing::Test {
protected:
    void SetUp() override { platform::KeyEvents::setShared(keys); }
    void TearDown() override { platform::KeyEvents::setShared(nullptr); }

    std::shared_ptr<FakeKeyEvents> keys = std::make_shared<FakeKeyEvents>();
};

// Without literally, each non-modifier key is first released, its modifiers go down in
// modifierKeyCodesForEventFlags order, the key is pressed and released, and the modifiers go up in
// reverse. With literally, modifier keys go down in list order before the key's first release and
// come up in list order at the end.
TEST_F(PressKeyCodesTest, PressesModifierKeysAroundEachKeyOrLiterallyInListOrder) {
    // Edge cases in the table: code 60 is pressed as 56, since modifiers are pressed by flag
    // rather than by the listed code. With {9, 55, 9}, each 9 gets its own Command down/up pair. A
    // list of modifier keys alone sends nothing unless literally, which presses and then releases
    // them in list order.
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keyCodes;
        bool literally;
        Events events;
    } cases[] = {
        {"Command-V", {55, 9}, false, {{9, up}, {55, down}, {9, down}, {9, up}, {55, up}}},
        {"Command-V literally", {55, 9}, true, {{55, down}, {9, up}, {9, down}, {9, up}, {55, up}}},
        // Normally the modifiers go down in their fixed order and up in reverse...
        {"Shift-Command-Z",
         {56, 55, 6},
         false,
         {{6, up}, {55, down}, {56, down}, {6, down}, {6, up}, {56, up}, {55, up}}},
        // ...literally in list order, both ways.
        {"Shift-Command-Z literally",
         {56, 55, 6},
         true,
         {{56, down}, {55, down}, {6, up}, {6, down}, {6, up}, {56, up}, {55, up}}},
        {"two keys with their modifier each",
         {9, 55, 9},
         false,
         {{9, up},
          {55, down},
          {9, down},
          {9, up},
          {55, up},
          {9, up},
          {55, down},
          {9, down},
          {9, up},
          {55, up}}},
        {"right shift holds shift",
         {60, 0},
         false,
         {{0, up}, {56, down}, {0, down}, {0, up}, {56, up}}},
        {"a key without modifiers", {36}, false, {{36, up}, {36, down}, {36, up}}},
        {"modifier keys only", {55, 58}, false, {}},
        {"modifier keys only, literally",
         {55, 58},
         true,
         {{55, down}, {58, down}, {55, up}, {58, up}}},
        {"nothing", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fake serves every case, so its recorded events are cleared before each; the keysDown
        // check after the call proves the case released all it pressed.
        keys->clearEvents();
        // The second argument is false here, with no user modifiers held; the next test passes
        // true with held keys.
        EXPECT_TRUE(pressKeyCodes(c.keyCodes, false, c.literally));
        EXPECT_EQ(keys->events(), c.events);
        EXPECT_TRUE(keys->keysDown().empty());
    }
}

// The hot key's own key (V of Command-Option-V) comes up first: on X11 its grab, which the
// stroke's hold ends, sees that release (ShortcutsOnX11Test). The modifiers the user still
// holds go down again after each key, so that they are down between keys and after the
// last, as the user holds them: a hot key pressed with them reaches the program.
TEST_F(PressKeyCodesTest, LetsGoOfTheKeyAndModifiersTheUserStillHoldsFirstAndPressesThemAgain) {
    // With the user holding 58 and 55, the key is released first, the held modifiers are let go,
    // the key is pressed as usual, and the held set goes down again after each key. In the literal
    // case, the held modifiers are let go before the list's own 55 goes down, and the key's first
    // release follows that.
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keyCodes;
        bool literally;
        Events events;
    } cases[] = {
        {"Command-V",
         {55, 9},
         false,
         {{9, up},
          {55, up},
          {58, up},
          {55, down},
          {9, down},
          {9, up},
          {55, up},
          {55, down},
          {58, down}}},
        {"two keys",
         {55, 9, 36},
         false,
         // The second key's Command is down already (the user's), and Option goes up.
         {{9, up},
          {55, up},
          {58, up},
          {55, down},
          {9, down},
          {9, up},
          {55, up},
          {55, down},
          {58, down},
          {36, up},
          {55, down},
          {58, up},
          {36, down},
          {36, up},
          {55, up},
          {55, down},
          {58, down}}},
        {"Command-V literally",
         {55, 9},
         true,
         {{55, up},
          {58, up},
          {55, down},
          {9, up},
          {9, down},
          {9, up},
          {55, up},
          {55, down},
          {58, down}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys->clearEvents();
        // The held set is installed after clearEvents for each case; the check after the call
        // shows the fake reports 55 and 58 held again once pressKeyCodes returns.
        keys->holdModifierKeys({58, 55}); // Command-Option-V fired the paste
        EXPECT_TRUE(pressKeyCodes(c.keyCodes, true, c.literally));
        EXPECT_EQ(keys->events(), c.events);
        EXPECT_EQ(keys->heldModifierKeys(), (std::vector<std::uint16_t>{55, 58}));
    }

    keys->clearEvents();
    keys->holdModifierKeys({55});
    // An empty list sends no events even with 55 held, so the held modifiers are not let go when
    // there is no key.
    EXPECT_TRUE(pressKeyCodes({}, true, false)); // nothing to press: nothing let go either
    EXPECT_TRUE(keys->events().empty());
}

// Each answer awaited from the desktop before the key goes down delays the paste it
// completes: the user's modifiers, the keyboard's grab and the key's own modifiers are
// settled in one exchange, and the events are checked after they went out.
TEST_F(PressKeyCodesTest, AsksTheDesktopOnceBeforeTheKeyGoesDown) {
    // Each entry of exchanges() is compared with the index of the key's down event in the event
    // list: exactly one may be at or before it, and the total must be two.
    struct Case {
        const char* name;
        std::vector<std::uint16_t> held;
        std::vector<std::uint16_t> keyCodes;
    } cases[] = {
        {"Command-V, nothing held", {}, {55, 9}},
        {"Command-V, the hot key's modifiers still held", {58, 55}, {55, 9}},
        {"Shift-Command-V in a terminal, Option held", {58}, {55, 56, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys->clearEvents();
        keys->holdModifierKeys(c.held);
        EXPECT_TRUE(pressKeyCodes(c.keyCodes, true, false));
        // The last listed code is the non-modifier key in every case, so its down event marks
        // where the key goes down.
        const auto keyDown = std::find(keys->events().begin(), keys->events().end(),
                                       FakeKeyEvents::Event{c.keyCodes.back(), down});
        ASSERT_NE(keyDown, keys->events().end());
        const std::size_t before = std::size_t(keyDown - keys->events().begin());
        const auto& exchanges = keys->exchanges();
        EXPECT_EQ(std::count_if(exchanges.begin(), exchanges.end(),
                                [&](std::size_t at) { return at <= before; }),
                  1);
        EXPECT_EQ(exchanges.size(), 2u) << "and once after, for the events' check";
    }
}

// Each case makes one event fail and expects pressKeyCodes to return false; what was pressed
// before the failure must still be released, and a key stays down only when its own release is the
// failing event.
TEST_F(PressKeyCodesTest, AFailureHalfWayReleasesEverythingPressed) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keyCodes;
        bool literally;
        FakeKeyEvents::Event failing;
        // Only a key whose release fails stays down.
        std::vector<std::uint16_t> leftDown;
    } cases[] = {
        {"the key, literally", {56, 55, 9}, true, {9, down}, {}},
        {"the second modifier, literally", {56, 55, 9}, true, {55, down}, {}},
        {"the second key", {55, 9, 8}, false, {8, down}, {}},
        {"a modifier of the key", {56, 55, 9}, false, {56, down}, {}},
        {"the key's release", {55, 9}, true, {9, up}, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, installed again as shared, so each case has only its own failing
        // event set.
        keys = std::make_shared<FakeKeyEvents>();
        platform::KeyEvents::setShared(keys);
        keys->failKeyEvent(c.failing.keyCode, c.failing.keyDown);
        EXPECT_FALSE(pressKeyCodes(c.keyCodes, false, c.literally));
        EXPECT_EQ(keys->keysDown(), c.leftDown);
    }
}

// With no shared KeyEvents installed, pressKeyCodes reports failure.
TEST_F(PressKeyCodesTest, FailsWithoutSyntheticInput) {
    platform::KeyEvents::setShared(nullptr);
    EXPECT_FALSE(pressKeyCodes({55, 9}, false, false));
}

} // namespace
