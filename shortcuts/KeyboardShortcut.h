#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a shortcut looks to the user: the names of its modifiers as this desktop's keys carry
// them, each followed by "+", always in the order Ctrl (command), Alt (option), Shift, Super
// (control), then the name of its key; and the key equivalent a menu item takes for a key.
//
//     KeyboardShortcut::stringForKeyCode(40, 0x300)   // "Ctrl+Shift+K" on a US layout
//     KeyboardShortcut::stringForKeyCode(122, 0x100)  // "Ctrl+F1"
//     KeyboardShortcut::keyEquivalentForKeyCode(49)   // " "
//
// Keys without a character of their own (Return, arrows, function keys, the keypad) have
// fixed names; every other key is named by what it types in the current keyboard layout
// (platform::KeyboardLayout::shared()), upper-cased for display. A key that types nothing
// printable, or any such key while there is no keymap, is named "": a joined text then shows
// the modifier names alone.
class KeyboardShortcut {
public:
    // The event flags of shift, control, option and command: the modifiers a shortcut can
    // hold (caps lock is never part of one).
    static constexpr std::uint64_t eventModifiersMask = 0x1E0000;

    // stringForModifiers followed by stringForKeyCode.
    static std::string stringForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers);
    // The names of the modifiers present, each followed by "+"; "" for none.
    static std::string stringForModifiers(std::uint32_t modifiers);
    // The key's display name.
    static std::string stringForKeyCode(std::uint16_t keyCode);
    // What a menu item shows for the key: function keys as the function-key characters
    // U+F704 (F1) to U+F716 (F19), Space as " ", a layout key as typed (not upper-cased).
    static std::string keyEquivalentForKeyCode(std::uint16_t keyCode);
    static std::string strForKeyCode(std::uint16_t keyCode, bool keyEquivalent);
    // The names of every modifier key in the list, then the names of the other keys in list
    // order: {56, 55, 40} is "Ctrl+Shift+K".
    static std::string stringForMixedKeyCodes(const std::vector<std::uint16_t>& keyCodes);
};
