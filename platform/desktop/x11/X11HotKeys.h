#pragma once

#include "platform/base/ObserverToken.h"
#include "platform/base/Timer.h"
#include "platform/desktop/HotKeys.h"

#include <map>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

class X11Connection;

// The application's `HotKeys` on X11: each hot key is a passive grab of its key with its
// modifiers on the root window, so the server hands the key to this program whichever
// window has the focus. It is grabbed four times, also with Lock, with NumLock and with
// both, so that caps lock and num lock don't turn the hot key off.
//
//     auto x11 = platform::X11Connection::open();
//     platform::HotKeys::setShared(std::make_shared<platform::X11HotKeys>(x11));
//
// A grab that another program holds is refused by the server (BadAccess): the
// registration checks every grab request before it returns, so the failure is known at
// once, and undoes the grabs it made. The X server lets one program grab a combination
// twice without complaint, and the second ungrab would end both; so this class refuses a
// second registration of a combination itself.
//
// Holding a hot key down makes the keyboard repeat the press: with XKB's detectable
// auto-repeat, those repeats come as presses without releases, and are dropped.
//
// The press of a hot key grabs the whole keyboard for this program until the key comes up.
// Posting keys ends that grab (X11KeyEvents), and the key's release then goes to the window
// with the focus; so while a hot key is down, a run-loop timer also looks at the keyboard
// every `releaseCheckInterval` seconds and takes a key found up for released.
//
// Suspending ungrabs every key, so the keys reach the window with the focus; resuming grabs
// them again. A combination another program grabbed meanwhile stays registered but silent
// (the server refuses the grab) until the next resume finds it free.
//
// Without a connection (nullptr), every registration fails with `unavailable`. Main thread.
class X11HotKeys final : public HotKeys {
public:
    explicit X11HotKeys(std::shared_ptr<X11Connection> connection);
    // Ends every registration still in force.
    ~X11HotKeys() override;

    std::optional<ID> registerHotKey(std::uint16_t keyCode, std::uint32_t modifiers,
                                     std::function<void()> onPress, std::function<void()> onRelease,
                                     ErrorInfo* error) override;
    void unregisterHotKey(ID id) override;
    void setSuspended(bool suspended) override;
    bool isSuspended() const override { return suspended_; }

    static constexpr double releaseCheckInterval = 0.05;

private:
    struct Grab {
        std::uint8_t key = 0;
        std::uint16_t mask = 0;
        std::function<void()> onPress;
        std::function<void()> onRelease;
        bool isDown = false;
    };

    // Grabs the key in every lock state; the first error code, or 0.
    std::uint8_t grab(const Grab& grab);
    void ungrab(const Grab& grab);
    void handle(const xcb_generic_event_t& event);
    void released(Grab& grab);
    // Ends the down state of the grabs whose key is up, and the timer when none is down.
    void checkReleases();

    std::shared_ptr<X11Connection> connection_;
    std::map<ID, Grab> grabs_;
    ID nextID_ = 1;
    bool suspended_ = false;
    ObserverToken events_;
    std::shared_ptr<Timer> releaseCheck_;
};

} // namespace platform
