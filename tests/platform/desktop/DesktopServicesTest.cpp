/*
 * Checks that each shared desktop service refuses its work until an implementation is chosen. It
 * also checks that choosing one and then passing null restores that refusing default. Refusals
 * come back as false together with each service's own unavailable code.
 */
#include "platform/base/ErrorInfo.h"
#include "platform/desktop/HotKeys.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/KeyEvents.h"
#include "platform/desktop/KeyboardLayout.h"
#include "platform/desktop/WindowActivator.h"
#include "platform/desktop/fake/FakeHotKeys.h"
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
        keycode::v, modifier::primary, [] {}, {}, &error));
    EXPECT_EQ(error.code, HotKeys::unavailable);
    EXPECT_FALSE(platform::KeyEvents::shared()->postKeyEvent(keycode::v, true, &error));
    EXPECT_EQ(error.code, platform::KeyEvents::unavailable);
    EXPECT_FALSE(platform::activateWindow(WindowID{7}, &error));
    EXPECT_EQ(error.code, platform::WindowActivator::unavailable);
    auto layout = platform::KeyboardLayout::shared();
    EXPECT_EQ(layout->currentLayoutName(), "");
    // The default layout has no name and maps no character to a key code.
    EXPECT_FALSE(layout->keyCodeForCharacter("v"));
}

TEST(DesktopServices, ChoosingAnImplementationAndGoingBack) {
    auto hotKeys = std::make_shared<FakeHotKeys>();
    HotKeys::setShared(hotKeys);
    // setShared hands back the very object that was installed.
    EXPECT_EQ(HotKeys::shared(), hotKeys);
    HotKeys::setShared(nullptr);
    EXPECT_FALSE(HotKeys::shared()->registerHotKey(
        keycode::v, 0, [] {}, {}, nullptr));

    auto activator = std::make_shared<platform::FakeWindowActivator>();
    platform::WindowActivator::setShared(activator);
    EXPECT_TRUE(platform::activateWindow(WindowID{7}));
    // An activation of WindowID::none fails and is not recorded, so the list holds only window 7.
    EXPECT_FALSE(platform::activateWindow(WindowID::none));
    EXPECT_EQ(activator->activated(), std::vector{WindowID{7}});
    platform::WindowActivator::setShared(nullptr);
}

} // namespace
