#include "platform/desktop/x11/X11KeyEvents.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyCodes.h"

#include <algorithm>
#include <array>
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
    if (hold_) {
        // Checked by flush(); the keymap read as the hold began follows them.
        unchecked_.push_back(request);
        hold_->changes.emplace_back(*key, keyDown);
        return true;
    }
    // A key-up can only go where a key-down went: it needn't hold up the next event.
    if (!keyDown) {
        unchecked_.push_back(request);
        xcb_flush(x);
        return true;
    }
    return check(request, error);
}

bool X11KeyEvents::check(xcb_void_cookie_t request, ErrorInfo* error) {
    if (xcb_generic_error_t* failure = xcb_request_check(connection_->xcb(), request)) {
        ErrorInfo::set(error, errorDomain, postFailed,
                       "The X server refused a key event (error " +
                           std::to_string(failure->error_code) + ")");
        std::free(failure);
        return false;
    }
    return true;
}

// A grab of the keyboard by this client replaces any grab it holds, so releasing it right
// after ends that one too. Within a hold the answer of the grab sent when the hold began
// stands: nobody else can grab the keyboard meanwhile.
bool X11KeyEvents::freeKeyboard(ErrorInfo* error) {
    xcb_connection_t* x = connection_->xcb();
    if (hold_ && hold_->keyboardFree) return true;
    const bool pending = hold_ && hold_->grabPending;
    const xcb_grab_keyboard_cookie_t cookie =
        pending ? hold_->grab
                : xcb_grab_keyboard(x, 0, connection_->root(), XCB_CURRENT_TIME,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (pending) hold_->grabPending = false;
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(x, cookie, nullptr), &std::free);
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
    // The ungrab of a pending grab went out with it.
    if (!pending) xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    if (hold_) hold_->keyboardFree = true;
    return true;
}

// Each answer the stroke needs (is the keyboard free, which keys are down) is asked for
// once, at the start, in one exchange with the server; the events are checked in one at
// the end.
void X11KeyEvents::holdOtherInput(bool hold) {
    if (!connection_ || !connection_->xcb()) return;
    xcb_connection_t* x = connection_->xcb();
    if (hold == hold_.has_value()) return;
    if (hold) {
        xcb_grab_server(x);
        hold_.emplace();
        hold_->grab = xcb_grab_keyboard(x, 0, connection_->root(), XCB_CURRENT_TIME,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        hold_->grabPending = true;
        xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
        hold_->keymap = xcb_query_keymap(x);
        hold_->keymapPending = true;
    } else {
        // Answers not asked for are dropped, not left to pile up.
        if (hold_->grabPending) std::free(xcb_grab_keyboard_reply(x, hold_->grab, nullptr));
        if (hold_->keymapPending) std::free(xcb_query_keymap_reply(x, hold_->keymap, nullptr));
        hold_.reset();
        xcb_ungrab_server(x);
    }
    xcb_flush(x);
}

bool X11KeyEvents::flush(ErrorInfo* error) {
    if (!connection_ || !connection_->xcb()) return true;
    // The last one first: one exchange settles them all.
    bool ok = true;
    for (auto request = unchecked_.rbegin(); request != unchecked_.rend(); ++request) {
        ErrorInfo failure;
        if (!check(*request, &failure) && ok) {
            ok = false;
            if (error) *error = failure;
        }
    }
    unchecked_.clear();
    return ok;
}

std::vector<std::uint16_t> X11KeyEvents::heldModifierKeys() {
    if (!connection_) return {};
    xcb_connection_t* x = connection_->xcb();
    std::array<std::uint8_t, 32> keys{};
    if (hold_) {
        if (hold_->keymapPending) {
            std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
                xcb_query_keymap_reply(x, hold_->keymap, nullptr), &std::free);
            hold_->keymapPending = false;
            if (keymap)
                std::copy(std::begin(keymap->keys), std::end(keymap->keys), hold_->keys.begin());
        }
        keys = hold_->keys;
        for (const auto& [key, down] : hold_->changes)
            if (down)
                keys[key / 8] |= std::uint8_t(1 << (key % 8));
            else
                keys[key / 8] &= std::uint8_t(~(1 << (key % 8)));
    } else {
        std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
            xcb_query_keymap_reply(x, xcb_query_keymap(x), nullptr), &std::free);
        if (!keymap) return {};
        std::copy(std::begin(keymap->keys), std::end(keymap->keys), keys.begin());
    }
    std::vector<std::uint16_t> held;
    for (std::uint16_t keyCode = keycode::rightPrimary; keyCode <= keycode::rightSuper; ++keyCode) {
        const std::optional<std::uint8_t> key = x11KeyCodeOf(keyCode);
        if (key && (keys[*key / 8] & (1 << (*key % 8)))) held.push_back(keyCode);
    }
    return held;
}

} // namespace platform
