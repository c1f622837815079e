#pragma once

#include "platform/desktop/KeyEvents.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct ErrorInfo;

// One synthesised keystroke in the front application, over `KeyEvents`. It remembers every
// key it pressed, so that whatever happens, nothing stays pressed: a key the user would then
// find stuck (Control held forever) is worse than a paste that didn't happen.
//
//     platform::KeyStroke stroke;   // on KeyEvents::shared()
//     platform::ErrorInfo error;
//     bool pasted = stroke.releaseHeldModifiers(&error) &&
//                   stroke.press(platform::keycode::v, platform::modifier::primary, &error);
//
// The destructor releases, last pressed first, every key still down through the stroke,
// so a sequence built from keyDown() and keyUp() that stops half-way cleans up as well.
class KeyStroke {
public:
    explicit KeyStroke(std::shared_ptr<KeyEvents> events = KeyEvents::shared());
    ~KeyStroke();
    KeyStroke(const KeyStroke&) = delete;
    KeyStroke& operator=(const KeyStroke&) = delete;

    // Posts a key-up for every modifier key held down now. The user who fired a hot key such
    // as Control-Option-V may still hold Control and Option; left down, they would join the
    // keys pressed next (Control-Option-V in place of Control-V). Tries every key even when
    // one fails; false when any failed. The keys it let go of that the stroke didn't press
    // are the user's: press() (or pressReleasedModifiersAgain()) presses them again.
    bool releaseHeldModifiers(ErrorInfo* error);
    // Presses again the user's modifier keys that this stroke let go of (releaseHeldModifiers()
    // and press()) and that aren't down now, so that what the user still holds is down as
    // before: a key the user presses next with them (another hot key of the program's)
    // reaches the program, not the front application. They stay the user's: the stroke
    // doesn't count them as its own and doesn't release them. press() calls it after its key
    // once no modifier of the stroke's own is down; false when a key-down failed. Caps lock
    // is never pressed again (that would lock it).
    bool pressReleasedModifiersAgain(ErrorInfo* error);

    // One key down; it counts as pressed by this stroke until its keyUp().
    bool keyDown(std::uint16_t keyCode, ErrorInfo* error);
    // One key up. Posted also for a key this stroke didn't press.
    // A refusal of the window system may show only at the next flush() (press(),
    // releaseHeldModifiers() and releaseAll() flush themselves).
    bool keyUp(std::uint16_t keyCode, ErrorInfo* error);
    // Waits until the window system took every event posted so far; false with the first
    // it refused.
    bool flush(ErrorInfo* error) { return events_->flush(error); }

    // Holds other programs' input (KeyEvents::holdOtherInput) from here until the matching
    // call with false, so that several steps share the one exchange with the window system
    // that a hold costs: releaseHeldModifiers() and press() within it wait for no answer of
    // their own, and leave the check of their events to the flush() after it. Holds nest;
    // the destructor ends one still open.
    void holdOtherInput(bool hold);

    // Presses and releases the key with `modifiers` (modifier bits) held as keys around it:
    // their keys go down in the order primary (Control), alt, super, shift, and up in reverse.
    // Caps lock is not pressed (pressing it would lock it). Other modifier keys down (the
    // user's) go up just before the key and down again after it, with the user's that
    // releaseHeldModifiers() let go of (pressReleasedModifiersAgain()), unless modifiers the
    // stroke pressed before this call are still down. On a failure, what this call pressed
    // is released before it returns false.
    bool press(std::uint16_t keyCode, std::uint32_t modifiers, ErrorInfo* error);

    // Releases every key still down through this stroke, last pressed first. Tries every key
    // even when one fails; false with the first failure when any failed.
    bool releaseAll(ErrorInfo* error);

    // The keys down through this stroke, in the order they went down.
    const std::vector<std::uint16_t>& keysDown() const { return keysDown_; }

private:
    std::shared_ptr<KeyEvents> events_;
    // Notes the held modifier keys that the stroke didn't press: the user's.
    void noteUsersModifiers(const std::vector<std::uint16_t>& held);

    std::vector<std::uint16_t> keysDown_;
    // The user's modifier keys let go of, to press again (pressReleasedModifiersAgain()).
    std::vector<std::uint16_t> usersModifiers_;
    int holds_ = 0;
};

} // namespace platform
