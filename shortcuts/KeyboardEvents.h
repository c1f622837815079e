#pragma once

#include "foundation/MenuItemShortcut.h"
#include "platform/desktop/KeyCodes.h"

#include <array>
#include <cstdint>
#include <vector>

// The keyboard layer under copy, cut and paste in the front application: the two forms of
// modifier flags, the modifier keys among the virtual key codes, and pressing a list of
// keys as if the user typed them.
//
// Modifiers come in two forms. Event flags (OV::ModifierFlagShift ... in
// foundation/MenuItemShortcut.h) are what key events and menu items carry; Carbon bits
// (platform::modifier in platform/desktop/KeyCodes.h) are what stored shortcuts and hot keys
// use. The virtual key codes 54 to 62 are
// the modifier keys themselves:
//
//     carbonModifiersFromEventFlags(OV::ModifierFlagCommand)   // platform::modifier::command
//     modifierKeyCodesForEventFlags(OV::ModifierFlagCommand | OV::ModifierFlagShift)  // 55, 56
//     pressKeyCodes({55, 9}, false, false);   // Command-V in the front application

// Each of the five event flags as its Carbon bit; other bits are dropped.
std::uint32_t carbonModifiersFromEventFlags(std::uint64_t flags);
// Each of the five Carbon bits as its event flag; other bits are dropped.
std::uint64_t eventFlagsFromCarbonModifiers(std::uint32_t modifiers);

// The event flag of a modifier key code (54 and 55 command, 56 and 60 shift, 57 caps lock,
// 58 and 61 option, 59 and 62 control), 0 for every other key code.
std::uint64_t eventFlagOfModifierKeyCode(std::uint16_t keyCode);

// The key codes of the modifiers in `flags`, always in the order command 55, option 58,
// control 59, shift 56, caps lock 57.
std::vector<std::uint16_t> modifierKeyCodesForEventFlags(std::uint64_t flags);

// The key codes of a decimal digit: the main row and then the keypad. A digit outside 0 to
// 9 is a programming error and stops the program.
std::array<std::uint16_t, 2> keyCodesOfDigit(int digit);
