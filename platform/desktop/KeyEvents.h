#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct ErrorInfo;

// Posts key events to the front application as if the user typed them: how the program
// presses Command-V there after it put a clipping on the clipboard. One key goes down or up
// per call, in the program's code space (KeyCodes.h); modifier keys are keys like any other,
// so Command-V is: command down, V down, V up, command up. `KeyStroke` does that bookkeeping
// and makes sure nothing stays pressed; use it rather than posting events one by one.
//
// Chosen once per process like `Spaces`: the application sets `X11KeyEvents`
// (x11/X11KeyEvents.h), tests a `FakeKeyEvents` (fake/FakeKeyEvents.h). Until someone sets
// one, every post fails with `unavailable`.
class KeyEvents {
public:
    static constexpr const char* errorDomain = "platform.KeyEvents";
    enum ErrorCode : std::int64_t {
        unavailable = 1,  // no synthetic input on this desktop (no display, Wayland)
        unknownKey = 2,   // the key code has no key on this keyboard
        postFailed = 3,   // the window system refused the event
        notDelivered = 4, // another program holds the keyboard: the key would go to it
    };

    virtual ~KeyEvents() = default;

    // Whether this desktop takes synthetic key events at all (on X11: the server has the
    // XTEST extension). When it doesn't, every post fails with `unavailable`.
    virtual bool canPostKeyEvents() = 0;

    // Posts one key-down or key-up. Returns false with `error` filled when it wasn't posted.
    // A key-up may return before the window system took it; flush() tells.
    // Which key codes have a key (else `unknownKey`) depends on the keyboard: X11KeyEvents
    // knows the keys of PC keyboards (no fn key, for one); FakeKeyEvents takes every code.
    //
    // A key-down goes to the window with the focus or fails: a keyboard grab of this program
    // (the passive grab of a hot key the user still holds, which would send the key back
    // here) is let go first, and a grab of another program fails with `notDelivered`.
    virtual bool postKeyEvent(std::uint16_t keyCode, bool keyDown, ErrorInfo* error) = 0;
    // The modifier keys (keycode::rightPrimary to keycode::rightSuper) that are down now,
    // in key code order, whoever holds them: typically the user, still holding the hot key
    // that started a paste, or this program between its key-down and key-up.
    virtual std::vector<std::uint16_t> heldModifierKeys() = 0;
    // While held, other programs' input (another program typing synthetic keys) waits, so
    // that a key and the modifiers checked just before it reach the window together. Held
    // only for a few events; nothing where the desktop can't hold it. Within a hold a post
    // may return before the window system took the event (a key-down still fails at once
    // when another program holds the keyboard), and heldModifierKeys() counts the events
    // posted: call flush() after the hold to learn whether every event was taken.
    virtual void holdOtherInput(bool hold) {}
    // Waits until the window system took the events posted so far; false with the first it
    // refused since the last flush.
    virtual bool flush(ErrorInfo* error) { return true; }

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<KeyEvents> shared();
    // Chooses the implementation; nullptr goes back to the one that posts nothing.
    static void setShared(std::shared_ptr<KeyEvents> keyEvents);
};

} // namespace platform
