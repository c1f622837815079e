/*
 * Typed test suite that every HotKeys implementation is run against, parameterised over a harness
 * that supplies the object under test, plays the user pressing and releasing keys, lets another
 * program hold a combination, and polls a condition until it holds. SetUp skips the test when the
 * harness is unavailable and otherwise keeps the HotKeys the harness made; add() forwards to
 * registerHotKey so tests pass only the arguments they care about. Each test registers
 * combinations, drives the harness, then waits on counters that the press and release callbacks
 * capture by reference, since a callback may run after the simulated key returns. A test only runs
 * once it is also listed in the registration at the end.
 */
#pragma once

// The behaviour every HotKeys shows (README.md here tells the pattern). The harness:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::HotKeys> hotKeys();
//     void press(std::uint16_t keyCode, std::uint32_t modifiers);    // the user, key down
//     void release(std::uint16_t keyCode, std::uint32_t modifiers);  // and up again
//     void holdElsewhere(std::uint16_t keyCode, std::uint32_t modifiers);  // another program
//     bool waitUntil(const std::function<bool()>& condition);
// Pressing an already pressed key is the key repeating.

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/HotKeys.h"
#include "platform/desktop/KeyCodes.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

template <class Harness> class HotKeysContract : public testing::Test {
protected:
    // The modifier set most tests register on; adding shift to it, or dropping alt from it, gives
    // a different combination, as the first test checks.
    static constexpr std::uint32_t commandOption =
        platform::modifier::primary | platform::modifier::alt;

    // GTEST_SKIP inside SetUp ends the test as skipped before its body runs, with the harness's
    // problem() text as the reason, so hotKeys_ is set for every body that does run.
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        hotKeys_ = harness_.hotKeys();
    }

    // Returns the new ID, or nullopt when registration fails, with error filled only when a
    // pointer is passed; onRelease defaults to an empty function for tests that only count
    // presses.
    std::optional<platform::HotKeys::ID> add(std::uint16_t keyCode, std::uint32_t modifiers,
                                             std::function<void()> onPress,
                                             std::function<void()> onRelease = {},
                                             platform::ErrorInfo* error = nullptr) {
        return hotKeys_->registerHotKey(keyCode, modifiers, std::move(onPress),
                                        std::move(onRelease), error);
    }

    // gtest builds a new fixture for each test, so every test gets its own harness.
    Harness harness_;
    // Made by the harness; tests call unregisterHotKey, setSuspended and isSuspended on it
    // directly.
    std::shared_ptr<platform::HotKeys> hotKeys_;
};

TYPED_TEST_SUITE_P(HotKeysContract);

TYPED_TEST_P(HotKeysContract, FiresOnItsCombinationOnlyAndOnceWhileTheKeyRepeats) {
    namespace keycode = platform::keycode;
    const std::uint32_t commandOption = this->commandOption;
    int presses = 0, releases = 0, shiftPresses = 0;
    platform::ErrorInfo error;
    // Passing error lets a failed registration print its description instead of failing silently.
    ASSERT_TRUE(this->add(
        keycode::v, commandOption, [&] { ++presses; }, [&] { ++releases; }, &error))
        << error.description;
    // The same key with shift added is a separate combination and must register beside the plain
    // one.
    ASSERT_TRUE(
        this->add(keycode::v, commandOption | platform::modifier::shift, [&] { ++shiftPresses; }));

    // Primary alone lacks alt, so neither hot key may fire for this press.
    this->harness_.press(keycode::v, platform::modifier::primary);
    this->harness_.release(keycode::v, platform::modifier::primary);
    // Fires only the shift hot key: the plain commandOption one must not match a press that
    // carries an extra modifier.
    this->harness_.press(keycode::v, commandOption | platform::modifier::shift);
    this->harness_.release(keycode::v, commandOption | platform::modifier::shift);
    this->harness_.press(keycode::v, commandOption);
    this->harness_.press(keycode::v, commandOption); // held: the key repeats
    this->harness_.release(keycode::v, commandOption);
    // Waiting for the single release means the earlier presses have been handled; presses of 1
    // then shows the repeat did not fire again and the primary-only press fired nothing.
    ASSERT_TRUE(this->harness_.waitUntil([&] { return releases == 1; }));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(shiftPresses, 1);
}

TYPED_TEST_P(HotKeysContract, OnlyCommandShiftOptionAndControlTellCombinationsApart) {
    namespace keycode = platform::keycode;
    namespace modifier = platform::modifier;
    platform::ErrorInfo error;
    // capsLock is not told apart, so primary|capsLock takes the same combination as plain primary,
    // and the plain add below must fail as alreadyRegistered.
    ASSERT_TRUE(this->add(keycode::c, modifier::primary | modifier::capsLock, [] {}));
    EXPECT_FALSE(this->add(
        keycode::c, modifier::primary, [] {}, {}, &error));
    EXPECT_EQ(error.code, platform::HotKeys::alreadyRegistered);
    EXPECT_FALSE(this->add(
        keycode::c, modifier::primary | 0x1, [] {}, {}, &error))
        << "a bit of no modifier";
    EXPECT_EQ(error.code, platform::HotKeys::alreadyRegistered);

    int controlPresses = 0;
    // super is a distinguishing modifier: primary|super is a new combination and registers
    // although primary is already taken.
    ASSERT_TRUE(
        this->add(keycode::c, modifier::primary | modifier::super, [&] { ++controlPresses; }));
    this->harness_.press(keycode::c, modifier::primary | modifier::super);
    this->harness_.release(keycode::c, modifier::primary | modifier::super);
    EXPECT_TRUE(this->harness_.waitUntil([&] { return controlPresses == 1; }));
}

TYPED_TEST_P(HotKeysContract, ACombinationIsTakenOnceAndUnregisteringFreesIt) {
    namespace keycode = platform::keycode;
    const std::uint32_t commandOption = this->commandOption;
    platform::ErrorInfo error;
    // This callback must never run, because the hot key is unregistered before any key is pressed.
    const auto first = this->add(keycode::c, commandOption, [] { ADD_FAILURE() << "ended"; });
    ASSERT_TRUE(first);
    EXPECT_FALSE(this->add(
        keycode::c, commandOption, [] {}, {}, &error));
    EXPECT_EQ(error.domain, platform::HotKeys::errorDomain);
    EXPECT_EQ(error.code, platform::HotKeys::alreadyRegistered);

    // Unregistering the same ID twice, and an ID never issued, must both be accepted without
    // effect.
    this->hotKeys_->unregisterHotKey(*first);
    this->hotKeys_->unregisterHotKey(*first);
    this->hotKeys_->unregisterHotKey(*first + 1000);
    int presses = 0;
    // Once freed, the combination registers again and only the new callback fires.
    ASSERT_TRUE(this->add(keycode::c, commandOption, [&] { ++presses; }));
    this->harness_.press(keycode::c, commandOption);
    this->harness_.release(keycode::c, commandOption);
    EXPECT_TRUE(this->harness_.waitUntil([&] { return presses == 1; }));

    // A combination another program holds fails with takenByAnotherClient, not alreadyRegistered,
    // so callers can tell this object's conflicts from the desktop's.
    this->harness_.holdElsewhere(keycode::x, commandOption);
    EXPECT_FALSE(this->add(
        keycode::x, commandOption, [] {}, {}, &error));
    EXPECT_EQ(error.domain, platform::HotKeys::errorDomain);
    EXPECT_EQ(error.code, platform::HotKeys::takenByAnotherClient);
}

TYPED_TEST_P(HotKeysContract, APressBlockMayUnregisterItsOwnHotKey) {
    namespace keycode = platform::keycode;
    const std::uint32_t commandOption = this->commandOption;
    // Declared before the callback so the lambda can capture it by reference and read the ID that
    // add() assigns afterwards.
    std::optional<platform::HotKeys::ID> id;
    int presses = 0;
    id = this->add(keycode::z, commandOption, [&] {
        ++presses;
        // Unregistering from inside its own press callback is part of the contract.
        this->hotKeys_->unregisterHotKey(*id);
    });
    ASSERT_TRUE(id);
    this->harness_.press(keycode::z, commandOption);
    this->harness_.release(keycode::z, commandOption);
    ASSERT_TRUE(this->harness_.waitUntil([&] { return presses == 1; }));
    // Succeeds only if the unregister made inside the callback really freed the combination.
    EXPECT_TRUE(this->add(keycode::z, commandOption, [] {})) << "the combination is free again";
}

TYPED_TEST_P(HotKeysContract, WhileSuspendedNothingFiresAndResumingRestoresEveryHotKey) {
    namespace keycode = platform::keycode;
    const std::uint32_t commandOption = this->commandOption;
    int presses = 0, laterPresses = 0;
    ASSERT_TRUE(this->add(keycode::v, commandOption, [&] { ++presses; }));
    // Suspending twice in a row is allowed and leaves the object suspended.
    this->hotKeys_->setSuspended(true);
    this->hotKeys_->setSuspended(true);
    EXPECT_TRUE(this->hotKeys_->isSuspended());
    // This press comes while suspended and must never fire, not even once suspension ends.
    this->harness_.press(keycode::v, commandOption);
    this->harness_.release(keycode::v, commandOption);

    platform::ErrorInfo error;
    // Registration still works while suspended, and conflicts are still found, both within this
    // object and with another program.
    ASSERT_TRUE(this->add(keycode::c, commandOption, [&] { ++laterPresses; }));
    EXPECT_FALSE(this->add(
        keycode::v, commandOption, [] {}, {}, &error));
    EXPECT_EQ(error.code, platform::HotKeys::alreadyRegistered);
    this->harness_.holdElsewhere(keycode::x, commandOption);
    EXPECT_FALSE(this->add(
        keycode::x, commandOption, [] {}, {}, &error));
    EXPECT_EQ(error.code, platform::HotKeys::takenByAnotherClient);

    // Resuming must restore both the hot key registered before suspension and the one added during
    // it.
    this->hotKeys_->setSuspended(false);
    EXPECT_FALSE(this->hotKeys_->isSuspended());
    this->harness_.press(keycode::v, commandOption);
    this->harness_.release(keycode::v, commandOption);
    this->harness_.press(keycode::c, commandOption);
    this->harness_.release(keycode::c, commandOption);
    // Keys come in order: once the last one fired, the suspended press would have too.
    ASSERT_TRUE(this->harness_.waitUntil([&] { return laterPresses == 1; }));
    // Exactly 1, from the press after resuming; had the suspended press been kept and delivered
    // later, this would be 2.
    EXPECT_EQ(presses, 1);
}

// Each TYPED_TEST_P above must be named here for the suite's instantiations to run it.
REGISTER_TYPED_TEST_SUITE_P(HotKeysContract, FiresOnItsCombinationOnlyAndOnceWhileTheKeyRepeats,
                            OnlyCommandShiftOptionAndControlTellCombinationsApart,
                            ACombinationIsTakenOnceAndUnregisteringFreesIt,
                            APressBlockMayUnregisterItsOwnHotKey,
                            WhileSuspendedNothingFiresAndResumingRestoresEveryHotKey);
