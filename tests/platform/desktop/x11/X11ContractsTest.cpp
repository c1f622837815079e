// The contract suites of the desktop services (tests/platform/desktop/contract/) on X11,
// each case on a private Xvfb, with xdotool as the user and other clients playing the rest
// of the desktop.
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11KeyboardLayout.h"
#include "platform/desktop/x11/X11Spaces.h"
#include "platform/desktop/x11/X11WindowActivator.h"
#include "tests/platform/desktop/contract/HotKeysContract.h"
#include "tests/platform/desktop/contract/KeyEventsContract.h"
#include "tests/platform/desktop/contract/KeyboardLayoutContract.h"
#include "tests/platform/desktop/contract/SpacesContract.h"
#include "tests/platform/desktop/contract/WindowActivatorContract.h"
#include "tests/platform/desktop/x11/X11TestClient.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <map>
#include <optional>
#include <string>

namespace {

namespace keycode = platform::keycode;
namespace modifier = platform::modifier;

// xdotool's names of the keys the suites press.
std::string keyName(std::uint16_t keyCode) {
    // Only the keys listed here have a name; for any other code `at` throws std::out_of_range, so
    // a suite that presses an unlisted key fails with an exception instead of typing some other
    // key. Each modifier is named by its left-hand key.
    static const std::map<std::uint16_t, std::string> names{
        {keycode::c, "c"},
        {keycode::v, "v"},
        {keycode::x, "x"},
        {keycode::z, "z"},
        {keycode::primary, "Control_L"},
        {keycode::shift, "Shift_L"},
        {keycode::alt, "Alt_L"},
        {keycode::super, "Super_L"},
    };
    return names.at(keyCode);
}

// "ctrl+alt+v": the key with its modifiers as xdotool writes them (command is Control,
// control is Super).
std::string chord(std::uint16_t keyCode, std::uint32_t modifiers) {
    std::string keys;
    // The prefixes always come in this fixed order, whatever the bit values; for example,
    // primary|alt with keycode::v gives "ctrl+alt+v". Bits not in this table, such as caps lock,
    // are left out of the chord.
    const std::pair<std::uint32_t, const char*> names[] = {{modifier::primary, "ctrl+"},
                                                           {modifier::alt, "alt+"},
                                                           {modifier::super, "super+"},
                                                           {modifier::shift, "shift+"}};
    for (const auto& [bit, name] : names)
        if (modifiers & bit) keys += name;
    return keys + keyName(keyCode);
}

// A private display with the main run loop and a connection of the program on it.
class X11Harness {
public:
    // If the display isn't running or xdotool is missing, the constructor returns with x11_ still
    // null, so available() is false and problem() says why. The main run loop is installed before
    // the connection is opened.
    X11Harness() {
        if (!display_.isRunning()) return;
        if (!run(display_.name(), {"xdotool", "version"})) {
            problem_ = "xdotool isn't installed";
            return;
        }
        platform::RunLoop::setMain(loop_);
        x11_ = platform::X11Connection::open(display_.name());
    }
    // This runs even when the constructor returned early, so the main loop is reset whether or not
    // it was set.
    ~X11Harness() { platform::RunLoop::setMain(nullptr); }

    bool available() const { return x11_ != nullptr; }
    // A problem found here takes precedence over the display's own.
    std::string problem() const { return problem_.empty() ? display_.problem() : problem_; }
    // Returns false if kX11Timeout passes before the condition holds.
    bool waitUntil(const std::function<bool()>& condition) {
        return loop_->runUntil(condition, kX11Timeout);
    }

protected:
    // The pointers come from the strings of the initializer list, which live until this call
    // returns, so they stay valid while run uses them.
    bool xdotool(std::initializer_list<std::string> arguments) {
        std::vector<const char*> all{"xdotool"};
        for (const std::string& argument : arguments)
            all.push_back(argument.c_str());
        return run(display_.name(), all);
    }

    // The members are built in this order, so display_ exists before the constructor uses it. They
    // are destroyed in reverse, so the connection goes before the loop and the display.
    XvfbDisplay display_;
    std::string problem_;
    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::X11Connection> x11_;
};

class X11HotKeysHarness : public X11Harness {
public:
    std::shared_ptr<platform::HotKeys> hotKeys() {
        // Each call makes a new X11HotKeys on the same shared connection.
        return std::make_shared<platform::X11HotKeys>(x11_);
    }
    void press(std::uint16_t keyCode, std::uint32_t modifiers) {
        // A failed assertion returns from this function at once and fails the test.
        ASSERT_TRUE(xdotool({"keydown", chord(keyCode, modifiers)}));
    }
    void release(std::uint16_t keyCode, std::uint32_t modifiers) {
        ASSERT_TRUE(xdotool({"keyup", chord(keyCode, modifiers)}));
    }
    void holdElsewhere(std::uint16_t keyCode, std::uint32_t modifiers) {
        // Emplacing again replaces any earlier client. The key code is dereferenced unchecked, so
        // only keys that have an X key code may be passed.
        other_.emplace(display_.name());
        ASSERT_TRUE(
            other_->grab(*platform::x11KeyCodeOf(keyCode), {platform::x11ModifiersOf(modifiers)}));
    }

private:
    std::optional<OtherClient> other_;
};
INSTANTIATE_TYPED_TEST_SUITE_P(X11, HotKeysContract, X11HotKeysHarness);

// Key events go to a probe window that has the focus.
class X11KeyEventsHarness : public X11Harness {
public:
    // A separate client owns the probe window. The focus is set with revert-to-parent and synced,
    // so it is in place before any key is posted.
    X11KeyEventsHarness() {
        if (!available()) return;
        probe_.emplace(display_.name());
        const std::uint32_t window = probe_->makeProbeWindow();
        xcb_set_input_focus(probe_->xcb(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        probe_->sync();
    }

    std::shared_ptr<platform::KeyEvents> keyEvents() {
        return std::make_shared<platform::X11KeyEvents>(x11_);
    }
    // This waits until the probe has logged at least one event per key, then records that count.
    // For example, holding primary and shift waits for 2 entries and sets seen_ to 2, so
    // keysReceived reports only events after these.
    void userHolds(std::vector<std::uint16_t> keys) {
        for (std::uint16_t key : keys)
            ASSERT_TRUE(xdotool({"keydown", keyName(key)}));
        ASSERT_TRUE(probe_->readUntil([&] { return probe_->keys().size() >= keys.size(); }));
        seen_ = probe_->keys().size();
    }
    // The result of the wait is ignored: on timeout, whatever arrived is returned. All events
    // after seen_ are returned, which may be more than count. X codes without a virtual key code
    // come back as 0xFFFF.
    std::vector<std::pair<std::uint16_t, bool>> keysReceived(std::size_t count) {
        probe_->readUntil([&] { return probe_->keys().size() >= seen_ + count; });
        std::vector<std::pair<std::uint16_t, bool>> keys;
        for (std::size_t i = seen_; i < probe_->keys().size(); ++i) {
            const OtherClient::Key& key = probe_->keys()[i];
            keys.emplace_back(platform::virtualKeyCodeOf(key.x11Code).value_or(0xFFFF), key.press);
        }
        return keys;
    }
    void grabKeyboardElsewhere(bool grabbed) {
        // Passing false releases the grab and drops the client; passing true starts a new client
        // that grabs the whole keyboard.
        if (!grabbed) {
            if (other_) other_->ungrabKeyboard();
            other_.reset();
            return;
        }
        other_.emplace(display_.name());
        ASSERT_TRUE(other_->grabKeyboard());
    }

private:
    std::optional<OtherClient> probe_;
    std::optional<OtherClient> other_;
    std::size_t seen_ = 0;
};
INSTANTIATE_TYPED_TEST_SUITE_P(X11, KeyEventsContract, X11KeyEventsHarness);

class X11KeyboardLayoutHarness : public X11Harness {
public:
    std::shared_ptr<platform::KeyboardLayout> layout() {
        return std::make_shared<platform::X11KeyboardLayout>(x11_);
    }
    void useLayout(const std::string& name) {
        ASSERT_TRUE(run(display_.name(), {"setxkbmap", "-layout", name.c_str()}));
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(X11, KeyboardLayoutContract, X11KeyboardLayoutHarness);

// Plays a window manager with two virtual desktops, the second one shown.
class X11SpacesHarness : public X11Harness {
public:
    // Desktops are counted from zero, so setting _NET_CURRENT_DESKTOP on the root to 1 shows the
    // second of the two.
    X11SpacesHarness() {
        if (!available()) return;
        windowManager_.emplace(display_.name());
        setDesktop(windowManager_->root(), "_NET_CURRENT_DESKTOP", 1);
    }

    std::shared_ptr<platform::Spaces> spaces() {
        // X11Spaces is given the display name rather than the harness's connection.
        return std::make_shared<platform::X11Spaces>(display_.name());
    }
    platform::WindowID makeWindow() {
        const std::uint32_t window = windowManager_->makeProbeWindow();
        setDesktop(window, "_NET_WM_DESKTOP", 1);
        return platform::WindowID(window);
    }
    void moveToOtherSpace(platform::WindowID window) {
        setDesktop(std::uint32_t(window), "_NET_WM_DESKTOP", 0);
    }
    void moveToCurrentSpace(platform::WindowID window) {
        setDesktop(std::uint32_t(window), "_NET_WM_DESKTOP", 1);
    }

private:
    // The property is replaced by a single 32-bit CARDINAL. sync makes it reach the server before
    // the test reads it.
    void setDesktop(std::uint32_t window, const char* property, std::uint32_t desktop) {
        xcb_change_property(windowManager_->xcb(), XCB_PROP_MODE_REPLACE, window,
                            windowManager_->atom(property), XCB_ATOM_CARDINAL, 32, 1, &desktop);
        windowManager_->sync();
    }

    std::optional<OtherClient> windowManager_;
};
INSTANTIATE_TYPED_TEST_SUITE_P(X11, SpacesContract, X11SpacesHarness);

// Windows of another application, on a display without a window manager: the activator
// sets the input focus itself.
class X11WindowActivatorHarness : public X11Harness {
public:
    X11WindowActivatorHarness() {
        // other_ exists only when available(); makeWindow and activeWindow dereference it
        // unchecked.
        if (available()) other_.emplace(display_.name());
    }

    std::shared_ptr<platform::WindowActivator> activator() {
        return std::make_shared<platform::X11WindowActivator>(x11_);
    }
    platform::WindowID makeWindow() { return platform::WindowID(other_->makeProbeWindow()); }
    // With no window manager, the active window is read as the input focus seen by the other
    // client.
    platform::WindowID activeWindow() { return platform::WindowID(other_->focus()); }

private:
    std::optional<OtherClient> other_;
};
INSTANTIATE_TYPED_TEST_SUITE_P(X11, WindowActivatorContract, X11WindowActivatorHarness);

} // namespace
