#pragma once

#include "foundation/ui_support/MenuItemShortcut.h"
#include "platform/desktop/KeyCodes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace platform {
class KeyStroke;
}

// The keyboard layer under copy, cut and paste in the front application: the two forms of
// modifier flags, the modifier keys among the virtual key codes, and pressing a list of
// keys as if the user typed them.
//
// Modifiers come in two forms. Event flags (OV::ModifierFlagShift ... in
// foundation/ui_support/MenuItemShortcut.h) are what key events and menu items carry; modifier bits
// (platform::modifier in platform/desktop/KeyCodes.h) are what stored shortcuts and hot keys
// use. The virtual key codes 54 to 62 are the modifier keys themselves:
//
//     modifierBitsFromEventFlags(OV::ModifierFlagCommand)   // platform::modifier::primary
//     modifierKeyCodesForEventFlags(OV::ModifierFlagCommand | OV::ModifierFlagShift)  // 55, 56
//     pressKeyCodes({55, 9}, false, false);   // Command-V in the front application

// Each of the five event flags as its modifier bit; other bits are dropped.
std::uint32_t modifierBitsFromEventFlags(std::uint64_t flags);
// Each of the five modifier bits as its event flag; other bits are dropped.
std::uint64_t eventFlagsFromModifierBits(std::uint32_t modifiers);

// The event flag of a modifier key code (54 and 55 command, 56 and 60 shift, 57 caps lock,
// 58 and 61 option, 59 and 62 control), 0 for every other key code.
std::uint64_t eventFlagOfModifierKeyCode(std::uint16_t keyCode);

// The key codes of the modifiers in `flags`, always in the order command 55, option 58,
// control 59, shift 56, caps lock 57.
std::vector<std::uint16_t> modifierKeyCodesForEventFlags(std::uint64_t flags);

// The key codes of a decimal digit: the main row and then the keypad. A digit outside 0 to
// 9 is a programming error and stops the program.
std::array<std::uint16_t, 2> keyCodesOfDigit(int digit);

// Posts one key-down or key-up through `stroke` and then waits `microseconds` (none for 0),
// giving the application time to take the event in. False when it wasn't posted.
bool postKeyboardEvent(platform::KeyStroke& stroke, std::uint16_t keyCode, bool keyDown,
                       std::uint32_t microseconds);

// Presses the keys in the front application, through platform::KeyEvents::shared(). The
// modifier keys of the list (54 to 62) are held with the others:
// - normally they hold around each of the other keys, as a shortcut's modifiers do:
//   {55, 9} is Command-V, and {55, 9, 9} is Command-V twice;
// - `literally`, they go down as keys in list order before the others and up in list order
//   after them, for applications that want to see modifier keys pressed one by one.
// Every other key goes down and up in list order, with a pause of 2 ms before whatever
// follows it (none after the last key but literal modifiers).
//
// Modifier keys the user still holds (from the hot key that started a paste) are released
// first, so they don't join the keys pressed here, and pressed again after each key (after
// the last, literally), so that the user's next key with them (another hot key of the
// program's) doesn't reach the front application without them; that and the first key share
// one hold of other programs' input (KeyEvents::holdOtherInput), so the desktop is asked
// once before that key goes, and the events are checked after. When an event fails, every
// key pressed so far is released and the result is false. `globally` chooses the event
// source where the desktop has several; the X11 test extension has one, so it makes no
// difference there.
bool pressKeyCodes(const std::vector<std::uint16_t>& keyCodes, bool globally, bool literally);
