/*
 * Brings a chosen window to the front on X11, either by asking an EWMH window manager or by
 * setting the input focus directly. hasWindowManager() follows the root's _NET_SUPPORTING_WM_CHECK
 * to a window and requires that window to name itself, so a property left behind by a window
 * manager that has exited doesn't count. activateWindow() sends one checked request and waits for
 * its outcome, so an X error comes back as a refused ErrorInfo instead of arriving later as an
 * event.
 */
#include "platform/desktop/x11/X11WindowActivator.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/x11/X11Connection.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace platform {
namespace {

// EWMH's source indication of a request from a pager or another tool acting for the user.
constexpr std::uint32_t kSourcePager = 2;

// The WINDOW value of a property, when the window has one.
std::optional<std::uint32_t> windowProperty(xcb_connection_t* x, std::uint32_t window,
                                            std::uint32_t atom) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    // A reply that isn't 32-bit, or that holds less than one item, gives no value.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

} // namespace

X11WindowActivator::X11WindowActivator(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

bool X11WindowActivator::hasWindowManager() {
    const std::uint32_t check = connection_->atom("_NET_SUPPORTING_WM_CHECK");
    const auto checkWindow = windowProperty(connection_->xcb(), connection_->root(), check);
    // A root property that names a destroyed window gets no reply from that window, so it fails
    // this comparison.
    return checkWindow && windowProperty(connection_->xcb(), *checkWindow, check) == checkWindow;
}

bool X11WindowActivator::activateWindow(WindowID window, ErrorInfo* error) {
    // The connection and the window are checked first, each with its own error code, before
    // anything is sent.
    if (!connection_) {
        ErrorInfo::set(error, errorDomain, unavailable, "There is no X display");
        return false;
    }
    if (window == WindowID::none) {
        ErrorInfo::set(error, errorDomain, noWindow, "No window to activate");
        return false;
    }
    xcb_connection_t* x = connection_->xcb();
    xcb_void_cookie_t request;
    if (hasWindowManager()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = std::uint32_t(window);
        message.type = connection_->atom("_NET_ACTIVE_WINDOW");
        // data32[0] is the source indication and data32[1] the time stamp, here CurrentTime.
        // data32[2], the requester's active window, stays 0.
        message.data.data32[0] = kSourcePager;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // The message goes to the root with the substructure masks that EWMH prescribes for
        // messages to the window manager. It is sent checked so that xcb_request_check below can
        // wait for its outcome.
        request = xcb_send_event_checked(x, 0, connection_->root(),
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                         reinterpret_cast<const char*>(&message));
    } else {
        // Revert-to parent: if the window later becomes unviewable, focus falls to its parent
        // instead of to nothing.
        request = xcb_set_input_focus_checked(x, XCB_INPUT_FOCUS_PARENT, std::uint32_t(window),
                                              XCB_CURRENT_TIME);
    }
    // xcb_request_check flushes and blocks until the server has handled the request; null means it
    // succeeded. The caller owns the returned error and frees it here.
    if (xcb_generic_error_t* failure = xcb_request_check(x, request)) {
        ErrorInfo::set(error, errorDomain, refused,
                       "The window can't be activated (X error " +
                           std::to_string(failure->error_code) + ")");
        std::free(failure);
        return false;
    }
    return true;
}

} // namespace platform
