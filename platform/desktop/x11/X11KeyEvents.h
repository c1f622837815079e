#pragma once

#include "platform/desktop/KeyEvents.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

class X11Connection;

namespace x11_key_events {
// What a stroke under a hold has asked the server and posted since. It stands outside the
// class so that it is complete where the class keeps it in a std::optional.
struct Hold {
    xcb_grab_keyboard_cookie_t grab{};
    bool grabPending = false;
    bool keyboardFree = false;
    xcb_query_keymap_cookie_t keymap{};
    bool keymapPending = false;
    std::array<std::uint8_t, 32> keys{};
    // X key codes posted since the keymap was asked for, and whether down.
    std::vector<std::pair<std::uint8_t, bool>> changes;
};
} // namespace x11_key_events

// The application's `KeyEvents` on X11: key events through the XTEST extension, which the
// server treats like typing on a keyboard of its own; they go to the window with the focus.
// Modifier keys are pressed as keys, as the server keeps the modifier state from keys.
//
//     platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11));
//
// Outside a hold each key-down is checked before the call returns, so a refused one is
// reported where it happened; key-ups, and every event within a hold, go out without
// waiting and flush() reports a refusal. Without a connection, or on a server without XTEST, every
// post fails with `unavailable`.
//
// While a client grabs the keyboard, the server sends it every key, synthetic ones too.
// Before each key-down this class grabs the keyboard itself and lets go at once: that ends a
// grab of this program (the passive grab of a hot key whose key the user still holds down,
// which lasts until that key comes up), and fails, as `notDelivered`, while another client
// holds one.
class X11KeyEvents final : public KeyEvents {
public:
    explicit X11KeyEvents(std::shared_ptr<X11Connection> connection);

    bool canPostKeyEvents() override { return hasXTest_; }
    bool postKeyEvent(std::uint16_t keyCode, bool keyDown, ErrorInfo* error) override;
    std::vector<std::uint16_t> heldModifierKeys() override;
    // Grabs the server: only this program's requests are served until it lets go. The
    // keyboard's grab and its keys are asked for as it begins, and the keys posted meanwhile
    // are followed here, so a hold costs one exchange with the server.
    void holdOtherInput(bool hold) override;
    bool flush(ErrorInfo* error) override;

private:
    using Hold = x11_key_events::Hold;

    bool freeKeyboard(ErrorInfo* error);
    bool check(xcb_void_cookie_t request, ErrorInfo* error);

    std::shared_ptr<X11Connection> connection_;
    bool hasXTest_ = false;
    std::optional<Hold> hold_;
    // Events posted without waiting for the server's answer, for flush().
    std::vector<xcb_void_cookie_t> unchecked_;
};

} // namespace platform
