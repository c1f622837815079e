#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// Translation between the program's key code space (KeyCodes.h) and the X server's.
//
// Virtual key codes name places on the keyboard, and so do the key codes of X servers with
// the evdev keycode set (every current Linux X server): a fixed table maps one to the other,
// so 9 is the key that types "v" on a US layout, whatever it types in another. What a key
// types comes from the live keymap (X11KeyboardLayout), never from this table.
//
// Modifiers: command is Control, control is Super (Mod4), option is Alt (Mod1), shift is
// Shift, caps lock is Lock; num lock is Mod2. These are the masks the standard XKB keymaps
// give those keys.
//
//     std::optional<std::uint8_t> key = platform::x11KeyCodeOf(platform::keycode::v);   // 55
//     std::uint16_t mask = platform::x11ModifiersOf(platform::modifier::primary);        // Control
namespace x11mask {
inline constexpr std::uint16_t shift = 1 << 0;
inline constexpr std::uint16_t lock = 1 << 1;
inline constexpr std::uint16_t control = 1 << 2;
inline constexpr std::uint16_t alt = 1 << 3;     // Mod1
inline constexpr std::uint16_t numLock = 1 << 4; // Mod2
inline constexpr std::uint16_t super = 1 << 6;   // Mod4
} // namespace x11mask

// One key of the fixed table: its virtual key code, its X key code and its name on a US
// keyboard ("V", "F4", "Page Up"). The names are for documents and messages about stored
// shortcuts; what a key types in the user's layout comes from X11KeyboardLayout.
struct X11Key {
    std::uint16_t virtualKeyCode;
    std::uint8_t x11KeyCode;
    const char* name;
};
// Every key of the table, in the table's order (main block, modifiers, keypad, function
// keys, navigation, others).
std::span<const X11Key> x11KeyTable();

// The X key code of a virtual key code; nothing for a code without a key on PC keyboards
// (fn, for one).
std::optional<std::uint8_t> x11KeyCodeOf(std::uint16_t virtualKeyCode);
// The virtual key code of an X key code; nothing for a key with no virtual key code.
std::optional<std::uint16_t> virtualKeyCodeOf(std::uint8_t x11KeyCode);

// The X11 modifier mask of stored modifier bits.
std::uint16_t x11ModifiersOf(std::uint32_t modifierBits);
// The stored modifier bits of an X11 modifier mask (the state of an X key event); num lock
// and the other masks have no bit and are dropped.
std::uint32_t modifierBitsOf(std::uint16_t x11Modifiers);

} // namespace platform
