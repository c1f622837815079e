// The shortcuts on a private Xvfb with the X11 desktop services: a stored shortcut becomes a
// hot key that xdotool fires, and the paste keys reach the front window as exactly Control
// and the layout's letter while the user still holds the hot key.
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/WindowActivator.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11KeyboardLayout.h"
#include "platform/desktop/x11/X11WindowActivator.h"
#include "shortcuts/GlobalShortcutViewController.h"
#include "shortcuts/KeyCodeFromChar.h"
#include "shortcuts/KeyboardEvents.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

using platform::WindowID;
namespace x11mask = platform::x11mask;

constexpr double timeoutSeconds = 5;

// A window of another client that has the focus and notes the key presses it gets.
class ProbeWindow {
public:
    struct Press {
        std::uint8_t x11KeyCode;
        std::uint16_t state;
    };

    explicit ProbeWindow(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(connection_, window_);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~ProbeWindow() { xcb_disconnect(connection_); }

    WindowID window() const { return WindowID(window_); }

    // Collects key presses until one of `key` has come, or the time is up.
    bool waitForPressOf(std::uint8_t key) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(int(timeoutSeconds * 1000));
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                    const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                    presses_.push_back({press->detail, press->state});
                }
                std::free(event);
            }
            for (const Press& press : presses_)
                if (press.x11KeyCode == key) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd reader{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&reader, 1, int(left.count()));
        }
    }

    const std::vector<Press>& presses() const { return presses_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    std::vector<Press> presses_;
};

class ShortcutsOnX11Test : public testing::Test {
protected:
    void SetUp() override {
        if (!display.isRunning()) GTEST_SKIP() << display.problem();
        if (!userTypes("version")) GTEST_SKIP() << "xdotool isn't installed";
        platform::RunLoop::setMain(loop);
        x11 = platform::X11Connection::open(display.name());
        ASSERT_TRUE(x11);
        platform::HotKeys::setShared(std::make_shared<platform::X11HotKeys>(x11));
        platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11));
        platform::KeyboardLayout::setShared(std::make_shared<platform::X11KeyboardLayout>(x11));
        platform::WindowActivator::setShared(std::make_shared<platform::X11WindowActivator>(x11));
    }
    void TearDown() override {
        platform::WindowActivator::setShared(nullptr);
        platform::KeyboardLayout::setShared(nullptr);
        platform::KeyEvents::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // The user at the keyboard: an xdotool command, or another program of the display.
    bool userTypes(const std::string& xdotoolArguments) {
        return onDisplay("xdotool " + xdotoolArguments);
    }
    bool onDisplay(const std::string& command) {
        return std::system(
                   ("DISPLAY=" + display.name() + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    XvfbDisplay display;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::X11Connection> x11;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
};

TEST_F(ShortcutsOnX11Test, AStoredShortcutIsAHotKeyThatMovesWithTheStoredValue) {
    KeyboardShortcutRegistrar registrar;
    std::vector<std::string> ran;
    auto makeController = [&](const char* key, const char* stored) {
        defaults->set(key, stored);
        auto controller = GlobalShortcutViewController::create(defaults, key, registrar,
                                                               [&ran, key] { ran.push_back(key); });
        controller->installStoredShortcutAndRefreshViews();
        return controller;
    };
    // Command-Option-V and Command-Option-X: Control-Alt-V and Control-Alt-X.
    auto paste = makeController("PasteNextShortcut", "KCM:(9,2304)");
    auto clear = makeController("ClearAllShortcut", "KCM:(7,2304)");
    ASSERT_TRUE(paste->lastInstalledShortcut());

    ASSERT_TRUE(userTypes("key ctrl+alt+v"));
    ASSERT_TRUE(loop->runUntil([&] { return ran.size() == 1; }, timeoutSeconds));

    defaults->set("PasteNextShortcut", "KCM:(8,2304)");
    loop->runPending();
    // Events arrive in order: once the clear command has run, the others have been handled.
    ASSERT_TRUE(userTypes("key ctrl+alt+v ctrl+alt+c ctrl+alt+x"));
    ASSERT_TRUE(loop->runUntil([&] { return ran.back() == "ClearAllShortcut"; }, timeoutSeconds));
    EXPECT_EQ(ran, (std::vector<std::string>{"PasteNextShortcut", "PasteNextShortcut",
                                             "ClearAllShortcut"}))
        << "Control-Alt-V is free again, Control-Alt-C pastes";
}

TEST_F(ShortcutsOnX11Test, UndoOnAGermanLayoutIsControlAndTheKeyThatTypesZ) {
    auto layout = platform::KeyboardLayout::shared();
    ASSERT_TRUE(onDisplay("setxkbmap de"));
    ASSERT_TRUE(
        loop->runUntil([&] { return layout->currentLayoutName() == "German"; }, timeoutSeconds));
    ProbeWindow probe(display.name());
    ASSERT_TRUE(platform::activateWindow(probe.window()));

    // The user still holds Control and Alt of the hot key that started it.
    ASSERT_TRUE(userTypes("keydown ctrl+alt"));
    const std::uint16_t z = keyCodeForZ();
    EXPECT_EQ(z, 16) << "the key that types y on a US keyboard";
    ASSERT_TRUE(pressKeyCodes({platform::keycode::primary, z}, false, false));

    const std::uint8_t x11Z = *platform::x11KeyCodeOf(z);
    ASSERT_TRUE(probe.waitForPressOf(x11Z));
    for (const ProbeWindow::Press& press : probe.presses()) {
        if (press.x11KeyCode != x11Z) continue;
        EXPECT_EQ(press.state & (x11mask::shift | x11mask::control | x11mask::alt | x11mask::super),
                  x11mask::control);
    }
    EXPECT_EQ(platform::KeyEvents::shared()->heldModifierKeys(),
              (std::vector<std::uint16_t>{platform::keycode::primary, platform::keycode::alt}))
        << "what the user still holds is down again";
    ASSERT_TRUE(userTypes("keyup ctrl+alt"));
    EXPECT_TRUE(platform::KeyEvents::shared()->heldModifierKeys().empty());
}

// The paste keys that a hot key's press sets off go while the user still holds the hot key:
// the hot key must come up with them, or its next press, soon after, is taken for the
// keyboard's auto-repeat and dropped (until the check of the keyboard, which runs on the
// loop's clock, finds the key up).
TEST_F(ShortcutsOnX11Test, AHotKeyThatSetOffThePasteKeysComesUpWithThemAndFiresAgain) {
    namespace keycode = platform::keycode;
    ProbeWindow probe(display.name());
    ASSERT_TRUE(platform::activateWindow(probe.window()));
    int presses = 0, releases = 0;
    const auto id = platform::HotKeys::shared()->registerHotKey(
        keycode::v, platform::modifier::primary | platform::modifier::alt,
        [&] {
            ++presses;
            EXPECT_TRUE(pressKeyCodes({keycode::primary, keycode::v}, true, false));
        },
        [&] { ++releases; }, nullptr);
    ASSERT_TRUE(id);

    ASSERT_TRUE(userTypes("keydown ctrl+alt+v"));
    ASSERT_TRUE(loop->runUntil([&] { return presses == 1; }, timeoutSeconds));
    EXPECT_TRUE(loop->runUntil([&] { return releases == 1; }, timeoutSeconds))
        << "the paste keys let go of the hot key";
    ASSERT_TRUE(userTypes("keyup v alt ctrl"));
    ASSERT_TRUE(userTypes("key ctrl+alt+v"));
    EXPECT_TRUE(loop->runUntil([&] { return presses == 2; }, timeoutSeconds));
    platform::HotKeys::shared()->unregisterHotKey(*id);
}

} // namespace
