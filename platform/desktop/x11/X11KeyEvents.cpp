#include "platform/desktop/x11/X11KeyEvents.h"

#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyCodes.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace platform {

X11KeyEvents::X11KeyEvents(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
    if (!connection_) return;
    const xcb_query_extension_reply_t* xtest =
        xcb_get_extension_data(connection_->xcb(), &xcb_test_id);
    hasXTest_ = xtest && xtest->present;
}

bool X11KeyEvents::postKeyEvent(std::uint16_t keyCode, bool keyDown, ErrorInfo* error) {
    if (!hasXTest_) {
        ErrorInfo::set(error, errorDomain, unavailable,
                       "The X display takes no synthetic key events");
        return false;
    }
    const std::optional<std::uint8_t> key = x11KeyCodeOf(keyCode);
    if (!key) {
        ErrorInfo::set(error, errorDomain, unknownKey,
                       "Key code " + std::to_string(keyCode) + " has no key on this keyboard");
        return false;
    }
    if (keyDown && !freeKeyboard(error)) return false;
    xcb_connection_t* x = connection_->xcb();
    const xcb_void_cookie_t request = xcb_test_fake_input_checked(
        x, keyDown ? XCB_KEY_PRESS : XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (xcb_generic_error_t* failure = xcb_request_check(x, request)) {
        ErrorInfo::set(error, errorDomain, postFailed,
                       "The X server refused a key event (error " +
                           std::to_string(failure->error_code) + ")");
        std::free(failure);
        return false;
    }
    return true;
}

// A grab of the keyboard by this client replaces any grab it holds, so releasing it right
// after ends that one too; the ungrab goes out with the key event's request.
bool X11KeyEvents::freeKeyboard(ErrorInfo* error) {
    xcb_connection_t* x = connection_->xcb();
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(x,
                                xcb_grab_keyboard(x, 0, connection_->root(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    if (!grab) {
        ErrorInfo::set(error, errorDomain, postFailed, "The X server didn't answer");
        return false;
    }
    if (grab->status != XCB_GRAB_STATUS_SUCCESS) {
        ErrorInfo::set(error, errorDomain, notDelivered,
                       "Another program holds the keyboard (grab status " +
                           std::to_string(grab->status) + ")");
        return false;
    }
    xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    return true;
}

void X11KeyEvents::holdOtherInput(bool hold) {
    if (!connection_ || !connection_->xcb()) return;
    xcb_connection_t* x = connection_->xcb();
    if (hold)
        xcb_grab_server(x);
    else
        xcb_ungrab_server(x);
    xcb_flush(x);
}

std::vector<std::uint16_t> X11KeyEvents::heldModifierKeys() {
    if (!connection_) return {};
    xcb_connection_t* x = connection_->xcb();
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(x, xcb_query_keymap(x), nullptr), &std::free);
    if (!keymap) return {};
    std::vector<std::uint16_t> held;
    for (std::uint16_t keyCode = keycode::rightCommand; keyCode <= keycode::rightControl;
         ++keyCode) {
        const std::optional<std::uint8_t> key = x11KeyCodeOf(keyCode);
        if (key && (keymap->keys[*key / 8] & (1 << (*key % 8)))) held.push_back(keyCode);
    }
    return held;
}

} // namespace platform
