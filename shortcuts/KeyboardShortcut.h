#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a shortcut looks to the user: the glyphs of its modifiers, always in the order
// control ⌃, option ⌥, shift ⇧, command ⌘, followed by the name of its key; and the key
// equivalent a menu item takes for a key.
//
//     KeyboardShortcut::stringForKeyCode(40, 0x300)   // "⇧⌘K" on a US layout
//     KeyboardShortcut::stringForKeyCode(122, 0x100)  // "⌘F1"
//     KeyboardShortcut::keyEquivalentForKeyCode(49)   // " "
//
// Keys without a character of their own (Return, arrows, function keys, the keypad) have
// fixed names; every other key is named by what it types in the current keyboard layout
// (platform::KeyboardLayout::shared()), upper-cased for display. A key that types nothing
// printable, or any such key while there is no keymap, is named "": a joined text then shows
// the modifier glyphs alone.
class KeyboardShortcut {
public:
    // The event flags of shift, control, option and command: the modifiers a shortcut can
    // hold (caps lock is never part of one).
    static constexpr std::uint64_t eventModifiersMask = 0x1E0000;

    // stringForModifiers followed by stringForKeyCode.
    static std::string stringForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers);
    // The glyphs of the Carbon modifiers present; "" for none.
    static std::string stringForModifiers(std::uint32_t modifiers);
    // The key's display name.
    static std::string stringForKeyCode(std::uint16_t keyCode);
    // What a menu item shows for the key: function keys as the function-key characters
    // U+F704 (F1) to U+F716 (F19), Space as " ", a layout key as typed (not upper-cased).
    static std::string keyEquivalentForKeyCode(std::uint16_t keyCode);
    static std::string strForKeyCode(std::uint16_t keyCode, bool keyEquivalent);
    // The glyphs of every modifier key in the list, then the names of the other keys in list
    // order: {56, 55, 40} is "⇧⌘K".
    static std::string stringForMixedKeyCodes(const std::vector<std::uint16_t>& keyCodes);
};
