#pragma once

#include <cstdint>

// The program's own code space for keys, the one shortcuts are stored in: virtual key codes
// that name a key by its place on the keyboard (9 is the key that types "v" on a US layout,
// whatever it types elsewhere) and Carbon modifier bits. The desktop services (HotKeys,
// KeyEvents, KeyboardLayout) take and give these numbers and translate them to the window
// system's own; so "KCM:(9,256)" means Command-V wherever it is read. On X11, command is
// Control, control is Super, option is Alt and shift is Shift.
namespace platform {

// Carbon modifier bits.
namespace modifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t capsLock = 0x400;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;

// The same bits under the names they have on Linux, for new code: the stored names say
// command and control, but on X11 command is the Control key (the one shortcuts use) and
// control is the Super key.
inline constexpr std::uint32_t primary = command;
inline constexpr std::uint32_t super = control;
} // namespace modifier

// Virtual key codes of the modifier keys and of keys the program presses by name.
namespace keycode {
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;

inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t c = 8;
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t x = 7;
inline constexpr std::uint16_t z = 6;
inline constexpr std::uint16_t f1 = 122;

// Whether the key is one of the modifier keys above.
constexpr bool isModifierKey(std::uint16_t keyCode) {
    return keyCode >= rightCommand && keyCode <= rightControl;
}
} // namespace keycode

} // namespace platform
