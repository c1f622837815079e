/*
 * Answers whether a window is on the current virtual desktop by reading two EWMH CARDINAL
 * properties over a display connection that the constructor opens and the destructor closes. The
 * constructor finds the root of the screen that the display name selects and interns both atoms
 * once. isInCurrentSpace() then reads the current desktop from the root and the window's own
 * desktop, both through cardinalProperty(). Each thing it can't learn (no connection, no screen, a
 * missing atom or property) makes the answer true.
 */
#include "platform/desktop/x11/X11Spaces.h"

#include "platform/base/SystemLog.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace platform {
namespace {

// The _NET_WM_DESKTOP value of a window shown on every desktop.
constexpr std::uint32_t kOnAllDesktops = 0xFFFFFFFF;

std::uint32_t internAtom(xcb_connection_t* connection, const char* name) {
    // only_if_exists is 0, so the server creates the atom if it doesn't exist yet. A failed reply
    // gives XCB_ATOM_NONE, which cardinalProperty() answers as "no value".
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

} // namespace

X11Spaces::X11Spaces(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error is checked and the
    // object is still disconnected. connection_ then stays null, and every window counts as
    // current.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        systemLog("Can't reach the X display; every window counts as on the current desktop");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that xcb_connect chose (":0.1" gives screenNumber 1). When the setup
    // lists fewer screens, the object stays without a connection.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    currentDesktopAtom_ = internAtom(connection_, "_NET_CURRENT_DESKTOP");
    windowDesktopAtom_ = internAtom(connection_, "_NET_WM_DESKTOP");
}

X11Spaces::~X11Spaces() {
    if (connection_) xcb_disconnect(connection_);
}

std::optional<std::uint32_t> X11Spaces::cardinalProperty(std::uint32_t window, std::uint32_t atom) {
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1);
    // A window that has gone answers an error, read (and dropped) here as "no value".
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, cookie, &error), &std::free);
    std::free(error);
    // Only 32-bit items with at least one whole item (4 bytes) are read. A property of another
    // type comes back without its value, so it fails the length check.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

bool X11Spaces::isInCurrentSpace(WindowID window) {
    if (!connection_ || window == WindowID::none) return true;
    const auto current = cardinalProperty(root_, currentDesktopAtom_);
    // With no current desktop announced (no EWMH desktops), every window counts as on it.
    if (!current) return true;
    const auto desktop = cardinalProperty(std::uint32_t(window), windowDesktopAtom_);
    // With current desktop 1, a window on 1 or on 0xFFFFFFFF is in it and one on 2 isn't. A window
    // without the property, such as one not yet managed, counts as in it.
    return !desktop || *desktop == kOnAllDesktops || *desktop == *current;
}

} // namespace platform
