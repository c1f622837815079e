// The X11 hot keys, key events, keyboard layout and window activation on a private Xvfb,
// with xdotool as the user at the keyboard and a probe window that logs the keys it gets.
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/KeyStroke.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11KeyboardLayout.h"
#include "platform/desktop/x11/X11WindowActivator.h"
#include "tests/platform/desktop/x11/X11TestClient.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

using platform::ErrorInfo;
using platform::HotKeys;
using platform::WindowID;
namespace keycode = platform::keycode;
namespace modifier = platform::modifier;
namespace x11mask = platform::x11mask;

namespace {

constexpr std::uint32_t kCommandOption = modifier::primary | modifier::alt;
constexpr std::uint16_t kKeyP = 35; // the virtual key code of P
constexpr std::uint16_t kKeyN = 45; // the virtual key code of N
constexpr std::uint8_t kX11N = 57;  // and its X key code
constexpr std::uint16_t kSignificant =
    x11mask::shift | x11mask::control | x11mask::alt | x11mask::super;

class X11KeysTest : public testing::Test {
protected:
    void SetUp() override {
        if (!display_.isRunning()) GTEST_SKIP() << display_.problem();
        if (!run(display_.name(), {"xdotool", "version"}))
            GTEST_SKIP() << "xdotool isn't installed";
        platform::RunLoop::setMain(loop_);
        x11_ = platform::X11Connection::open(display_.name());
        ASSERT_TRUE(x11_);
    }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    // The user at the keyboard.
    bool xdotool(std::initializer_list<const char*> arguments) {
        std::vector<const char*> all{"xdotool"};
        all.insert(all.end(), arguments);
        return run(display_.name(), all);
    }

    bool runUntil(const std::function<bool()>& condition) {
        return loop_->runUntil(condition, kX11Timeout);
    }

    XvfbDisplay display_;
    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::X11Connection> x11_;
};

TEST_F(X11KeysTest, AHotKeyFiresOnItsCombinationOnlyAndEndsWithItsRegistration) {
    platform::X11HotKeys hotKeys(x11_);
    int presses = 0, releases = 0, shiftPresses = 0;
    ErrorInfo error;
    const auto id = hotKeys.registerHotKey(
        keycode::v, kCommandOption, [&] { ++presses; }, [&] { ++releases; }, &error);
    ASSERT_TRUE(id) << error.description;
    ASSERT_TRUE(hotKeys.registerHotKey(
        keycode::v, kCommandOption | modifier::shift, [&] { ++shiftPresses; }, {}, &error));

    ASSERT_TRUE(xdotool({"key", "ctrl+v", "ctrl+alt+shift+v", "ctrl+alt+v"}));
    ASSERT_TRUE(runUntil([&] { return releases == 1; }));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(shiftPresses, 1);

    hotKeys.unregisterHotKey(*id);
    OtherClient other(display_.name());
    EXPECT_TRUE(other.grab(
        55, {x11mask::control | x11mask::alt, x11mask::control | x11mask::alt | x11mask::lock,
             x11mask::control | x11mask::alt | x11mask::numLock,
             x11mask::control | x11mask::alt | x11mask::lock | x11mask::numLock}))
        << "every grab of the hot key has ended";
}

TEST_F(X11KeysTest, AHotKeyFiresWithNumLockOrCapsLockOn) {
    platform::X11HotKeys hotKeys(x11_);
    int presses = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(
        keycode::f1, modifier::primary, [&] { ++presses; }, {}, nullptr));
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        const int before = presses;
        ASSERT_TRUE(xdotool({"key", lock, "ctrl+F1", lock}));
        EXPECT_TRUE(runUntil([&] { return presses == before + 1; }));
    }
}

TEST_F(X11KeysTest, ACombinationAnotherProgramHoldsIsRefusedAndLeavesNoGrabBehind) {
    OtherClient other(display_.name());
    // The other program holds only the num-lock variant: the registration still fails as a
    // whole, and undoes the grabs that succeeded.
    ASSERT_TRUE(other.grab(55, {x11mask::control | x11mask::alt | x11mask::numLock}));

    platform::X11HotKeys hotKeys(x11_);
    ErrorInfo error;
    EXPECT_FALSE(hotKeys.registerHotKey(
        keycode::v, kCommandOption, [] {}, {}, &error));
    EXPECT_EQ(error.domain, HotKeys::errorDomain);
    EXPECT_EQ(error.code, HotKeys::takenByAnotherClient);
    EXPECT_TRUE(other.grab(
        55, {x11mask::control | x11mask::alt, x11mask::control | x11mask::alt | x11mask::lock,
             x11mask::control | x11mask::alt | x11mask::lock | x11mask::numLock}));

    const auto shift = hotKeys.registerHotKey(
        keycode::v, kCommandOption | modifier::shift, [] {}, {}, &error);
    EXPECT_TRUE(shift) << "other combinations of the key are free";
    EXPECT_FALSE(hotKeys.registerHotKey(
        keycode::v, kCommandOption | modifier::shift, [] {}, {}, &error));
    EXPECT_EQ(error.code, HotKeys::alreadyRegistered);
}

TEST_F(X11KeysTest, ASynthesisedCommandVArrivesAsExactlyControlVWhileTheUserHoldsTheHotKey) {
    OtherClient probe(display_.name());
    const std::uint32_t window = probe.makeProbeWindow();
    platform::X11WindowActivator activator(x11_);
    ASSERT_TRUE(activator.activateWindow(WindowID(window), nullptr));
    EXPECT_EQ(probe.focus(), window) << "without a window manager the focus is set directly";

    platform::X11HotKeys hotKeys(x11_);
    bool fired = false;
    ASSERT_TRUE(hotKeys.registerHotKey(
        keycode::v, kCommandOption, [&] { fired = true; }, {}, nullptr));
    // The user presses Control-Alt-V and lets go of V, still holding Control and Alt.
    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+v"}));
    ASSERT_TRUE(runUntil([&] { return fired; }));
    ASSERT_TRUE(xdotool({"keyup", "v"}));

    auto keyEvents = std::make_shared<platform::X11KeyEvents>(x11_);
    EXPECT_EQ(keyEvents->heldModifierKeys(),
              (std::vector<std::uint16_t>{keycode::primary, keycode::alt}));
    {
        platform::KeyStroke stroke(keyEvents);
        ErrorInfo error;
        ASSERT_TRUE(stroke.releaseHeldModifiers(&error)) << error.description;
        ASSERT_TRUE(stroke.press(keycode::v, modifier::primary, &error)) << error.description;
    }

    auto vReleases = [&] {
        int count = 0;
        for (const auto& key : probe.keys())
            count += key.x11Code == 55 && !key.press;
        return count;
    };
    ASSERT_TRUE(probe.readUntil([&] { return vReleases() == 1; }));
    std::vector<std::uint16_t> vStates;
    for (const auto& key : probe.keys())
        if (key.x11Code == 55 && key.press) vStates.push_back(key.state & kSignificant);
    EXPECT_EQ(vStates, std::vector<std::uint16_t>{x11mask::control});
    EXPECT_EQ(keyEvents->heldModifierKeys(),
              (std::vector<std::uint16_t>{keycode::primary, keycode::alt}))
        << "what the user still holds is down again";
    ASSERT_TRUE(xdotool({"keyup", "ctrl+alt"}));
    EXPECT_TRUE(keyEvents->heldModifierKeys().empty()) << "nothing stays pressed";

    ErrorInfo error;
    EXPECT_FALSE(keyEvents->postKeyEvent(63, true, &error)) << "fn has no key here";
    EXPECT_EQ(error.code, platform::KeyEvents::unknownKey);
}

// The user fires a paste with Control-Alt-V and, still holding Control and Alt, presses N:
// Control-Alt-N, another hot key of the program's, must reach the program, not the front
// window as a bare N, though the paste let go of Control and Alt for its Control-V.
TEST_F(X11KeysTest, AHotKeyPressedAfterAPasteWithItsModifiersStillHeldReachesTheProgram) {
    OtherClient probe(display_.name());
    const std::uint32_t window = probe.makeProbeWindow();
    platform::X11WindowActivator activator(x11_);
    ASSERT_TRUE(activator.activateWindow(WindowID(window), nullptr));

    platform::X11HotKeys hotKeys(x11_);
    auto keyEvents = std::make_shared<platform::X11KeyEvents>(x11_);
    int nPresses = 0;
    bool pasted = false;
    ASSERT_TRUE(hotKeys.registerHotKey(
        keycode::v, kCommandOption,
        [&] {
            platform::KeyStroke stroke(keyEvents);
            ErrorInfo error;
            pasted = stroke.releaseHeldModifiers(&error) &&
                     stroke.press(keycode::v, modifier::primary, &error);
            EXPECT_EQ(error.description, "");
        },
        {}, nullptr));
    ASSERT_TRUE(hotKeys.registerHotKey(
        kKeyN, kCommandOption, [&] { ++nPresses; }, {}, nullptr));

    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+v"}));
    ASSERT_TRUE(runUntil([&] { return pasted; }));
    ASSERT_TRUE(xdotool({"keyup", "v"}));
    ASSERT_TRUE(xdotool({"key", "n"}));
    EXPECT_TRUE(runUntil([&] { return nPresses == 1; }));
    ASSERT_TRUE(xdotool({"keyup", "ctrl+alt"}));

    // The probe has had every key by the time it gets the last release.
    auto altReleased = [&] {
        for (const auto& key : probe.keys())
            if (key.x11Code == 64 && !key.press) return true;
        return false;
    };
    probe.readUntil(altReleased);
    std::vector<std::uint16_t> nStates;
    for (const auto& key : probe.keys())
        if (key.x11Code == kX11N && key.press) nStates.push_back(key.state & kSignificant);
    EXPECT_TRUE(nStates.empty()) << "N reached the front window " << nStates.size() << " time(s)";
}

// Holding a hot key makes the server repeat its press (xdotool's key-down through XTEST
// repeats like a keyboard's), about 25 times a second after 0.66 s. The repeats are counted as
// they reach the program's connection; the hot key's command must still run once.
TEST_F(X11KeysTest, HoldingAHotKeyRunsItsCommandOnceWhileTheKeyRepeats) {
    platform::X11HotKeys hotKeys(x11_);
    int presses = 0, releases = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(
        keycode::v, kCommandOption, [&] { ++presses; }, [&] { ++releases; }, nullptr));
    int vPressesDelivered = 0;
    platform::ObserverToken counter = x11_->addEventHandler([&](const xcb_generic_event_t& event) {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if ((event.response_type & 0x7F) == XCB_KEY_PRESS && key.detail == 55) ++vPressesDelivered;
    });

    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+v"}));
    ASSERT_TRUE(runUntil([&] { return vPressesDelivered >= 8; }))
        << "the held key didn't repeat: " << vPressesDelivered << " press(es)";
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 0);
    ASSERT_TRUE(xdotool({"keyup", "v", "alt", "ctrl"}));
    ASSERT_TRUE(runUntil([&] { return releases == 1; }));
    EXPECT_EQ(presses, 1);
}

// A command that a hot key started types into the front window while the user still holds
// the whole hot key: the key grab the press started would otherwise send the typed keys
// back to this program until V comes up. The hot key still notices the release it no longer
// gets as an event, and fires again on the next press.
TEST_F(X11KeysTest, KeysTypedWhileTheUserHoldsTheHotKeyReachTheFrontWindow) {
    OtherClient probe(display_.name());
    const std::uint32_t window = probe.makeProbeWindow();
    platform::X11WindowActivator activator(x11_);
    ASSERT_TRUE(activator.activateWindow(WindowID(window), nullptr));

    auto keyEvents = std::make_shared<platform::X11KeyEvents>(x11_);
    platform::X11HotKeys hotKeys(x11_);
    int presses = 0, releases = 0;
    std::vector<bool> typed;
    ASSERT_TRUE(hotKeys.registerHotKey(
        kKeyP, kCommandOption,
        [&] {
            ++presses;
            platform::KeyStroke stroke(keyEvents);
            ErrorInfo error;
            typed.push_back(stroke.releaseHeldModifiers(&error) &&
                            stroke.press(keycode::v, modifier::primary, &error));
            EXPECT_EQ(error.description, "");
        },
        [&] { ++releases; }, nullptr));

    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+p"})); // and no key-up
    ASSERT_TRUE(runUntil([&] { return presses == 1; }));
    EXPECT_EQ(typed, std::vector<bool>{true});
    auto vPresses = [&] {
        std::vector<std::uint16_t> states;
        for (const auto& key : probe.keys())
            if (key.x11Code == 55 && key.press) states.push_back(key.state & kSignificant);
        return states;
    };
    EXPECT_TRUE(probe.readUntil([&] { return !vPresses().empty(); }));
    EXPECT_EQ(vPresses(), std::vector<std::uint16_t>{x11mask::control});

    // The release of P now goes to the probe window; the hot key finds it on its next look.
    ASSERT_TRUE(xdotool({"keyup", "p"}));
    ASSERT_TRUE(runUntil([&] {
        loop_->advance(platform::X11HotKeys::releaseCheckInterval);
        return releases == 1;
    }));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+p"}));
    EXPECT_TRUE(runUntil([&] { return presses == 2; }));
}

// While another program grabs the keyboard, keys typed for the front window would go to
// that program: the key-down is refused instead of being reported as typed.
TEST_F(X11KeysTest, AKeyDownWhileAnotherProgramGrabsTheKeyboardFails) {
    OtherClient other(display_.name());
    ASSERT_TRUE(other.grabKeyboard());
    platform::X11KeyEvents keyEvents(x11_);
    EXPECT_TRUE(keyEvents.canPostKeyEvents());
    ErrorInfo error;
    EXPECT_FALSE(keyEvents.postKeyEvent(keycode::v, true, &error));
    EXPECT_EQ(error.code, platform::KeyEvents::notDelivered);
    EXPECT_FALSE(platform::X11KeyEvents(nullptr).canPostKeyEvents());
}

TEST_F(X11KeysTest, TheLetterKeysFollowTheLayout) {
    platform::X11KeyboardLayout layout(x11_);
    int changes = 0;
    platform::ObserverToken token = layout.observeLayoutChanges([&] { ++changes; });
    EXPECT_EQ(layout.currentLayoutName(), "English (US)");
    EXPECT_EQ(layout.keyCodeForCharacter("z"), keycode::z);
    EXPECT_EQ(layout.keyCodeForCharacter("y"), 16);
    EXPECT_EQ(layout.characterForKeyCode(keycode::z, 0), "z");
    EXPECT_EQ(layout.characterForKeyCode(keycode::z, modifier::shift), "Z");
    EXPECT_EQ(layout.characterForKeyCode(keycode::f1, 0), "");
    EXPECT_FALSE(layout.keyCodeForCharacter("Z")) << "typed only with shift";
    EXPECT_FALSE(layout.keyCodeForCharacter("zz"));

    ASSERT_TRUE(run(display_.name(), {"setxkbmap", "de"}));
    ASSERT_TRUE(runUntil([&] { return changes > 0 && layout.currentLayoutName() == "German"; }));
    EXPECT_EQ(layout.keyCodeForCharacter("z"), 16);
    EXPECT_EQ(layout.keyCodeForCharacter("y"), keycode::z);
    EXPECT_EQ(layout.characterForKeyCode(16, 0), "z");
    EXPECT_EQ(layout.keyCodeForCharacter("ü"), 33);

    // A layout without Latin letters: "v" is found on the other layout of the keymap.
    ASSERT_TRUE(run(display_.name(), {"setxkbmap", "-layout", "ru,us"}));
    ASSERT_TRUE(runUntil([&] { return layout.currentLayoutName() == "Russian"; }));
    EXPECT_EQ(layout.keyCodeForCharacter("v"), keycode::v);
    EXPECT_EQ(layout.characterForKeyCode(keycode::v, 0), "м");
}

TEST_F(X11KeysTest, WithAWindowManagerActivationIsAskedOfIt) {
    OtherClient windowManager(display_.name());
    const std::uint32_t check = xcb_generate_id(windowManager.xcb());
    xcb_create_window(windowManager.xcb(), XCB_COPY_FROM_PARENT, check, windowManager.root(), 0, 0,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t checkAtom = windowManager.atom("_NET_SUPPORTING_WM_CHECK");
    for (std::uint32_t window : {windowManager.root(), check})
        xcb_change_property(windowManager.xcb(), XCB_PROP_MODE_REPLACE, window, checkAtom,
                            XCB_ATOM_WINDOW, 32, 1, &check);
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(windowManager.xcb(), windowManager.root(), XCB_CW_EVENT_MASK,
                                 &redirect);
    windowManager.sync();

    const std::uint32_t window = 0x123456;
    platform::X11WindowActivator activator(x11_);
    ASSERT_TRUE(activator.activateWindow(WindowID(window), nullptr));
    xcb_client_message_event_t request{};
    ASSERT_TRUE(windowManager.readUntil([&] { return request.window != 0; },
                                        [&](const xcb_generic_event_t& event) {
                                            if ((event.response_type & 0x7F) == XCB_CLIENT_MESSAGE)
                                                std::memcpy(&request, &event, sizeof request);
                                        }));
    EXPECT_EQ(request.type, windowManager.atom("_NET_ACTIVE_WINDOW"));
    EXPECT_EQ(request.window, window);
    EXPECT_EQ(request.data.data32[0], 2u) << "asked as a pager, for the user";

    ErrorInfo error;
    EXPECT_FALSE(activator.activateWindow(WindowID::none, &error));
    EXPECT_EQ(error.code, platform::WindowActivator::noWindow);
}

} // namespace
