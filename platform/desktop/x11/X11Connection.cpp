/*
 * Opens an X display connection and hands its events to the main run loop. connectToDisplay finds
 * the root of the screen the display string names, and xfixesEventBase agrees an XFixes version
 * before giving its event base. The constructor sets up XKB, creates an input-only wake window and
 * starts the pump thread. The pump blocks in xcb_wait_for_event and posts each event to the main
 * loop, where Handlers passes it to every handler. The destructor wakes the pump through that
 * window, joins it, and only then disconnects.
 */
#include "platform/desktop/x11/X11Connection.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace platform {

// nextNumber only grows, so a removed handler's number is never reused, and the map's order is the
// order the handlers were added.
struct X11Connection::Handlers {
    int nextNumber = 0;
    std::map<int, EventHandler> byNumber;

    void deliver(const xcb_generic_event_t& event) {
        // A copy: a handler may add or remove handlers.
        const auto handlers = byNumber;
        for (const auto& [number, handler] : handlers)
            handler(event);
    }
};

std::optional<X11Display> connectToDisplay(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        systemLog("Can't reach the X display " + (display.empty() ? "named by $DISPLAY" : display));
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps screenNumber times down the list of roots: ":0.1" gives screenNumber 1, so one step. A
    // list that runs out leaves rem at 0, meaning no such screen.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        systemLog("The X display has no screen " + std::to_string(screenNumber));
        return std::nullopt;
    }
    return X11Display{connection, screens.data->root};
}

std::optional<std::uint8_t> xfixesEventBase(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return std::nullopt;
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 5, 0), nullptr);
    // A null reply means the version query failed; a reply is only checked for and freed.
    if (!version) return std::nullopt;
    std::free(version);
    return xfixes->first_event;
}

std::shared_ptr<X11Connection> X11Connection::open(const std::string& display) {
    const auto connected = connectToDisplay(display);
    if (!connected) return nullptr;
    return std::shared_ptr<X11Connection>(
        new X11Connection(connected->connection, connected->root));
}

X11Connection::X11Connection(xcb_connection_t* connection, std::uint32_t root)
    : connection_(connection), root_(root), handlers_(std::make_shared<Handlers>()) {
    std::uint8_t eventBase = 0;
    // xkbEventBase_ stays empty unless XKB setup succeeds.
    if (xkb_x11_setup_xkb_extension(
            connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr))
        xkbEventBase_ = eventBase;
    wakeWindow_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, wakeWindow_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Sends the window's creation now rather than leaving it in the output buffer.
    xcb_flush(connection_);
    pump_ = std::thread([this] { pump(); });
}

X11Connection::~X11Connection() {
    // Sent with no event mask, the message goes to the window's creator: this connection.
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = wakeWindow_;
    xcb_send_event(connection_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&wake));
    xcb_flush(connection_);
    // Joined before disconnecting, because the pump is still inside xcb_wait_for_event on
    // connection_.
    pump_.join();
    xcb_disconnect(connection_);
}

void X11Connection::pump() {
    // Null when the connection broke (the server went away): nothing more will come.
    while (xcb_generic_event_t* received = xcb_wait_for_event(connection_)) {
        // Freed with std::free once the last copy, held by a posted delivery, is gone.
        std::shared_ptr<const xcb_generic_event_t> event(received, &std::free);
        // The 0x7F mask clears the bit the server sets on events sent by SendEvent, so the
        // destructor's wake message still matches.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event.get())->window == wakeWindow_)
            return;
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
            lastKeyEventTime_ = reinterpret_cast<const xcb_key_press_event_t*>(event.get())->time;
        // Holding handlers weakly makes a delivery that runs after destruction do nothing.
        RunLoop::main().post([handlers = std::weak_ptr(handlers_), event] {
            if (auto alive = handlers.lock()) alive->deliver(*event);
        });
    }
}

ObserverToken X11Connection::addEventHandler(EventHandler handler) {
    const int number = handlers_->nextNumber++;
    handlers_->byNumber[number] = std::move(handler);
    // After the connection is gone, the token's removal does nothing.
    return ObserverToken([handlers = std::weak_ptr(handlers_), number] {
        if (auto alive = handlers.lock()) alive->byNumber.erase(number);
    });
}

std::uint32_t X11Connection::atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
            nullptr),
        &std::free);
    // When the server gives no reply, the result is XCB_ATOM_NONE.
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

void X11Connection::sync() {
    // GetInputFocus is a cheap round trip. The server handles requests in order, so its reply
    // means every earlier request is done.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

} // namespace platform
