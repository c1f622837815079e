#pragma once

#include "platform/desktop/KeyEvents.h"

#include <memory>

namespace platform {

class X11Connection;

// The application's `KeyEvents` on X11: key events through the XTEST extension, which the
// server treats like typing on a keyboard of its own; they go to the window with the focus.
// Modifier keys are pressed as keys, as the server keeps the modifier state from keys.
//
//     platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11));
//
// Each event is checked before the call returns, so a refused event is reported where it
// happened. Without a connection, or on a server without XTEST, every post fails with
// `unavailable`.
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
    // Grabs the server: only this program's requests are served until it lets go.
    void holdOtherInput(bool hold) override;

private:
    bool freeKeyboard(ErrorInfo* error);

    std::shared_ptr<X11Connection> connection_;
    bool hasXTest_ = false;
};

} // namespace platform
