// Not used by the program yet: menus that show shortcuts, such as the shortcut rows of the
// settings.
#pragma once

#include <cstdint>
#include <string>

namespace OV {

// The modifier keys of a key event, by the bits that event flags and stored settings use.
inline constexpr std::uint64_t ModifierFlagCapsLock = 1ULL << 16;
inline constexpr std::uint64_t ModifierFlagShift = 1ULL << 17;
inline constexpr std::uint64_t ModifierFlagControl = 1ULL << 18;
inline constexpr std::uint64_t ModifierFlagOption = 1ULL << 19;
inline constexpr std::uint64_t ModifierFlagCommand = 1ULL << 20;

// The shortcut a menu item shows: its key equivalent (the key's text) and the modifier keys
// drawn before it. The menu code keeps one per item and draws what it holds; the shortcut
// views use setShortcutFromModifiers to show a shortcut that is only modifier keys, which
// menus can't draw as such.
//
//     OV::MenuItemShortcut shown;
//     shown.setShortcutFromModifiers(OV::ModifierFlagCommand | OV::ModifierFlagShift);
//     // shown.keyEquivalent == "⌘", shown.modifierMask == OV::ModifierFlagShift
struct MenuItemShortcut {
    std::string keyEquivalent;
    std::uint64_t modifierMask = 0;

    // The highest modifier in `flags` becomes the key equivalent, as its glyph, and the rest
    // of the flags the mask: Command gives "⌘"; else Shift or Caps Lock give "⇧" (and both
    // leave the mask); else Option gives "⌥"; else Control gives "⌃". Without any of them
    // the mask becomes `flags` and the key equivalent stays as it was.
    void setShortcutFromModifiers(std::uint64_t flags);

    bool operator==(const MenuItemShortcut&) const = default;
};

} // namespace OV
