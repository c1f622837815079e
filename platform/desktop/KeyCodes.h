#pragma once

#include <cstdint>

// The program's own code space for keys, the one shortcuts are stored in: virtual key codes
// that name a key by its place on the keyboard (9 is the key that types "v" on a US layout,
// whatever it types elsewhere) and modifier bits. The desktop services (HotKeys,
// KeyEvents, KeyboardLayout) take and give these numbers and translate them to the window
// system's own; so "KCM:(9,256)" means Ctrl+V wherever it is read. The bits keep the
// values of the stored shortcuts; on X11 primary is Control, super is Super (the logo
// key), alt is Alt and shift is Shift.
namespace platform {

// Modifier bits, as stored shortcuts hold them.
namespace modifier {
inline constexpr std::uint32_t primary = 0x100; // Control: the one shortcuts use
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t capsLock = 0x400;
inline constexpr std::uint32_t alt = 0x800;
inline constexpr std::uint32_t super = 0x1000;
} // namespace modifier

// Virtual key codes of the modifier keys and of keys the program presses by name.
namespace keycode {
inline constexpr std::uint16_t rightPrimary = 54; // Control_R
inline constexpr std::uint16_t primary = 55;      // Control_L
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t alt = 58;
inline constexpr std::uint16_t super = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightAlt = 61;
inline constexpr std::uint16_t rightSuper = 62;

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
    return keyCode >= rightPrimary && keyCode <= rightSuper;
}
} // namespace keycode

} // namespace platform
