#include "platform/desktop/HotKeys.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/KeyEvents.h"
#include "platform/desktop/KeyboardLayout.h"
#include "platform/desktop/WindowActivator.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "platform/desktop/fake/FakeWindowActivator.h"

#include <gtest/gtest.h>
#include <memory>

using platform::ErrorInfo;
using platform::FakeHotKeys;
using platform::HotKeys;
using platform::WindowID;
namespace keycode = platform::keycode;
namespace modifier = platform::modifier;

namespace {

TEST(DesktopServices, UntilOneIsChosenNothingIsRegisteredPostedOrActivated) {
    ErrorInfo error;
    EXPECT_FALSE(HotKeys::shared()->registerHotKey(
        keycode::v, modifier::command, [] {}, {}, &error));
    EXPECT_EQ(error.code, HotKeys::unavailable);
    EXPECT_FALSE(platform::KeyEvents::shared()->postKeyEvent(keycode::v, true, &error));
    EXPECT_EQ(error.code, platform::KeyEvents::unavailable);
    EXPECT_FALSE(platform::activateWindow(WindowID{7}, &error));
    EXPECT_EQ(error.code, platform::WindowActivator::unavailable);
    auto layout = platform::KeyboardLayout::shared();
    EXPECT_EQ(layout->currentLayoutName(), "");
    EXPECT_FALSE(layout->keyCodeForCharacter("v"));
}

TEST(DesktopServices, ChoosingAnImplementationAndGoingBack) {
    auto hotKeys = std::make_shared<FakeHotKeys>();
    HotKeys::setShared(hotKeys);
    EXPECT_EQ(HotKeys::shared(), hotKeys);
    HotKeys::setShared(nullptr);
    EXPECT_FALSE(HotKeys::shared()->registerHotKey(
        keycode::v, 0, [] {}, {}, nullptr));

    auto activator = std::make_shared<platform::FakeWindowActivator>();
    platform::WindowActivator::setShared(activator);
    EXPECT_TRUE(platform::activateWindow(WindowID{7}));
    EXPECT_FALSE(platform::activateWindow(WindowID::none));
    EXPECT_EQ(activator->activated(), std::vector{WindowID{7}});
    platform::WindowActivator::setShared(nullptr);
}

TEST(FakeHotKeys, ACombinationIsRegisteredOnceAndFiresItsBlocks) {
    FakeHotKeys hotKeys;
    int presses = 0, releases = 0;
    ErrorInfo error;
    const auto id = hotKeys.registerHotKey(
        keycode::v, modifier::command, [&] { ++presses; }, [&] { ++releases; }, &error);
    ASSERT_TRUE(id);
    EXPECT_FALSE(hotKeys.registerHotKey(
        keycode::v, modifier::command | modifier::capsLock, [] {}, {}, &error))
        << "caps lock makes no other combination";
    EXPECT_EQ(error.code, HotKeys::alreadyRegistered);

    EXPECT_TRUE(hotKeys.press(keycode::v, modifier::command));
    EXPECT_TRUE(hotKeys.release(keycode::v, modifier::command));
    EXPECT_FALSE(hotKeys.press(keycode::v, modifier::option));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);

    hotKeys.unregisterHotKey(*id);
    EXPECT_FALSE(hotKeys.press(keycode::v, modifier::command));
    EXPECT_TRUE(hotKeys.registrations().empty());
}

TEST(FakeHotKeys, ACombinationHeldByAnotherProgramIsRefused) {
    FakeHotKeys hotKeys;
    hotKeys.holdElsewhere(keycode::c, modifier::command);
    ErrorInfo error;
    EXPECT_FALSE(hotKeys.registerHotKey(
        keycode::c, modifier::command, [] {}, {}, &error));
    EXPECT_EQ(error.domain, HotKeys::errorDomain);
    EXPECT_EQ(error.code, HotKeys::takenByAnotherClient);
    hotKeys.releaseElsewhere(keycode::c, modifier::command);
    EXPECT_TRUE(hotKeys.registerHotKey(
        keycode::c, modifier::command, [] {}, {}, &error));
}

TEST(FakeKeyboardLayout, SwitchingTellsObserversUntilTheirTokenGoes) {
    platform::FakeKeyboardLayout layout;
    int changes = 0;
    platform::ObserverToken token = layout.observeLayoutChanges([&] { ++changes; });
    layout.switchTo("German", {{16, 0, "z"}, {16, modifier::shift, "Z"}, {6, 0, "y"}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(layout.currentLayoutName(), "German");
    EXPECT_EQ(layout.keyCodeForCharacter("z"), 16);
    EXPECT_FALSE(layout.keyCodeForCharacter("Z")) << "only keys typed without modifiers";
    EXPECT_EQ(layout.characterForKeyCode(16, modifier::shift), "Z");
    token.reset();
    layout.switchTo("English (US)", {});
    EXPECT_EQ(changes, 1);
}

} // namespace
