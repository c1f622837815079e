#pragma once

#include "shortcuts/KeyCodeAndModifiers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text form in which a shortcut is kept in user defaults: "KCM:(<key code>,<modifier
// bits>)" in decimal, so Ctrl-V is "KCM:(9,256)".
//
//     defaults.set("PasteNextShortcut", makeShortcutString(9, 0x100));
//     if (auto shortcut = keyCodeAndModifiersFromShortcutString(text)) install(*shortcut);
//
// The key code `removedShortcutKeyCode` marks a shortcut the user removed on purpose
// ("KCM:(65535,0)"), as opposed to a key that never held one. Parsing only says whether
// the text has the form; callers that install a shortcut treat the removed marker as none.

inline constexpr std::uint16_t removedShortcutKeyCode = 65535;

std::string makeShortcutString(std::uint16_t keyCode, std::uint32_t modifiers);

// True, with both outputs set, when `text` starts with the form above; false otherwise,
// with the outputs untouched. Matching is case-sensitive; blanks and line breaks may stand
// before each part, and whatever follows the ")" is ignored. Each number may carry a sign;
// the key code keeps its low 16 bits and the modifiers their low 32 bits, so "KCM:(70000,0)"
// reads as key code 4464.
bool parseShortcutString(std::string_view text, std::uint16_t& keyCode, std::uint32_t& modifiers);

std::optional<KeyCodeAndModifiers> keyCodeAndModifiersFromShortcutString(std::string_view text);
