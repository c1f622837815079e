#pragma once

#include <array>
#include <cstdint>

// The virtual key codes of the function keys F1 to F19, in order: functionKeyCodes[0] is
// F1. They are the only keys that may be a global shortcut without modifiers, and they show
// by name ("F5") rather than by a character they type.
inline constexpr std::array<std::uint16_t, 19> functionKeyCodes = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80};

// The number of the function key (5 for F5), or 0 for any other key.
constexpr int functionKeyNumber(std::uint16_t keyCode) {
    for (std::size_t index = 0; index < functionKeyCodes.size(); ++index)
        if (functionKeyCodes[index] == keyCode) return int(index) + 1;
    return 0;
}
