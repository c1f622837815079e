#pragma once

#include "platform/base/ObserverToken.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace platform {

// A connection of its own to an X display and the root window of its screen.
struct X11Display {
    xcb_connection_t* connection;
    std::uint32_t root;
};

// Connects to `display` ($DISPLAY when empty) and finds the root window of the screen it
// names. Logs why and answers nothing when either fails; the caller owns the connection.
std::optional<X11Display> connectToDisplay(const std::string& display);

// The first event number of the XFixes extension on `connection`, once this client has told
// the server the version it speaks (XFixes answers nothing before that); nothing when the
// server has no XFixes.
std::optional<std::uint8_t> xfixesEventBase(xcb_connection_t* connection);

// A connection to the X display for the desktop services that listen to the server (hot
// keys, keyboard layout) or post to it (key events, window activation), with its events
// delivered on the main run loop. It needs no toolkit: the application shares one among
// those services, next to Qt's own connection.
//
//     auto x11 = platform::X11Connection::open();        // $DISPLAY; nullptr: no display
//     platform::HotKeys::setShared(std::make_shared<platform::X11HotKeys>(x11));
//     platform::KeyboardLayout::setShared(std::make_shared<platform::X11KeyboardLayout>(x11));
//
// How events reach the main run loop: a thread of the connection waits for events
// (xcb_wait_for_event, which also hands over events that came in while another thread read
// a reply) and posts each one to RunLoop::main(), where the handlers run in the order they
// were added. Handlers added or removed run, or stop running, from the next event on.
// Destroying the connection stops the thread (a message to a window of its own wakes it)
// and drops events still on their way to the main loop.
//
// Requests may be sent from any thread (xcb is thread-safe); handlers and addEventHandler()
// belong to the main thread.
class X11Connection {
public:
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;

    // Connects to the display of that name (empty: the one $DISPLAY names). Nothing, and a
    // line in the system log, when it can't be reached.
    static std::shared_ptr<X11Connection> open(const std::string& display = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* xcb() const { return connection_; }
    // The root window of the default screen.
    std::uint32_t root() const { return root_; }
    // The first event code of the XKB extension, set up on this connection; nothing when
    // the server has no XKB.
    std::optional<std::uint8_t> xkbEventBase() const { return xkbEventBase_; }

    // Runs `handler` on RunLoop::main() for every event (and every error of a request
    // nobody checked) from now until the token goes.
    ObserverToken addEventHandler(EventHandler handler);

    // The atom of that name, made when the server has none; 0 when the server can't answer.
    std::uint32_t atom(const char* name);
    // Returns once the server has carried out every request sent before.
    void sync();
    // The server's time of the newest key event this connection received (a hot key's
    // press or release), 0 before the first: the time of the user's action, which a claim
    // of the clipboard that the action makes is stamped with. Any thread.
    std::uint32_t lastKeyEventTime() const { return lastKeyEventTime_.load(); }

private:
    struct Handlers;
    X11Connection(xcb_connection_t* connection, std::uint32_t root);
    void pump();

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::optional<std::uint8_t> xkbEventBase_;
    std::uint32_t wakeWindow_ = 0;
    std::atomic<std::uint32_t> lastKeyEventTime_ = 0;
    // Main thread only; deliveries posted by the pump hold it weakly.
    std::shared_ptr<Handlers> handlers_;
    std::thread pump_;
};

} // namespace platform
