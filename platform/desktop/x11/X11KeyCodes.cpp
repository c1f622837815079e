#include "platform/desktop/x11/X11KeyCodes.h"

#include "platform/desktop/KeyCodes.h"

#include <array>
#include <span>
#include <utility>

namespace platform {
namespace {

// Virtual key code and evdev X key code (the Linux input code + 8) of each key at the same
// place, with the name of the key on a US keyboard. The modifier keys follow the program's
// mapping: primary on Control, super on Super, alt on Alt.
constexpr X11Key keyTable[] = {
    // Letters, digits and punctuation of the main block.
    {0, 38, "A"},
    {1, 39, "S"},
    {2, 40, "D"},
    {3, 41, "F"},
    {4, 43, "H"},
    {5, 42, "G"},
    {6, 52, "Z"},
    {7, 53, "X"},
    {8, 54, "C"},
    {9, 55, "V"},
    {10, 94, "ISO extra key"}, // the key beside left Shift on ISO keyboards
    {11, 56, "B"},
    {12, 24, "Q"},
    {13, 25, "W"},
    {14, 26, "E"},
    {15, 27, "R"},
    {16, 29, "Y"},
    {17, 28, "T"},
    {18, 10, "1"},
    {19, 11, "2"},
    {20, 12, "3"},
    {21, 13, "4"},
    {22, 15, "6"},
    {23, 14, "5"},
    {24, 21, "="},
    {25, 18, "9"},
    {26, 16, "7"},
    {27, 20, "-"},
    {28, 17, "8"},
    {29, 19, "0"},
    {30, 35, "]"},
    {31, 32, "O"},
    {32, 30, "U"},
    {33, 34, "["},
    {34, 31, "I"},
    {35, 33, "P"},
    {36, 36, "Return"},
    {37, 46, "L"},
    {38, 44, "J"},
    {39, 48, "'"},
    {40, 45, "K"},
    {41, 47, ";"},
    {42, 51, "Backslash"},
    {43, 59, ","},
    {44, 61, "/"},
    {45, 57, "N"},
    {46, 58, "M"},
    {47, 60, "."},
    {48, 23, "Tab"},
    {49, 65, "Space"},
    {50, 49, "Grave accent"},
    {51, 22, "Backspace"},
    {53, 9, "Escape"},
    // Modifier keys.
    {keycode::rightPrimary, 105, "Right Ctrl"}, // Control_R
    {keycode::primary, 37, "Ctrl"},
    {keycode::shift, 50, "Shift"},
    {keycode::capsLock, 66, "Caps Lock"},
    {keycode::alt, 64, "Alt"},
    {keycode::super, 133, "Super"},
    {keycode::rightShift, 62, "Right Shift"},
    {keycode::rightAlt, 108, "Right Alt"}, // AltGr in many layouts
    {keycode::rightSuper, 134, "Right Super"},
    // Keypad.
    {65, 91, "Keypad ."},
    {67, 63, "Keypad *"},
    {69, 86, "Keypad +"},
    {71, 77, "Num Lock"}, // Clear on Mac keyboards
    {75, 106, "Keypad /"},
    {76, 104, "Keypad Enter"},
    {78, 82, "Keypad -"},
    {81, 125, "Keypad ="},
    {82, 90, "Keypad 0"},
    {83, 87, "Keypad 1"},
    {84, 88, "Keypad 2"},
    {85, 89, "Keypad 3"},
    {86, 83, "Keypad 4"},
    {87, 84, "Keypad 5"},
    {88, 85, "Keypad 6"},
    {89, 79, "Keypad 7"},
    {91, 80, "Keypad 8"},
    {92, 81, "Keypad 9"},
    {95, 103, "Keypad ,"}, // JIS keyboards
    // Function keys.
    {122, 67, "F1"},
    {120, 68, "F2"},
    {99, 69, "F3"},
    {118, 70, "F4"},
    {96, 71, "F5"},
    {97, 72, "F6"},
    {98, 73, "F7"},
    {100, 74, "F8"},
    {101, 75, "F9"},
    {109, 76, "F10"},
    {103, 95, "F11"},
    {111, 96, "F12"},
    {105, 191, "F13"},
    {107, 192, "F14"},
    {113, 193, "F15"},
    {106, 194, "F16"},
    {64, 195, "F17"},
    {79, 196, "F18"},
    {80, 197, "F19"},
    {90, 198, "F20"},
    // Navigation and editing.
    {114, 118, "Insert"}, // Help on Mac keyboards
    {115, 110, "Home"},
    {116, 112, "Page Up"},
    {117, 119, "Delete"},
    {119, 115, "End"},
    {121, 117, "Page Down"},
    {123, 113, "Left"},
    {124, 114, "Right"},
    {125, 116, "Down"},
    {126, 111, "Up"},
    // Media, menu and the keys of Japanese keyboards.
    {72, 123, "Volume Up"},
    {73, 122, "Volume Down"},
    {74, 121, "Mute"},
    {93, 132, "Yen"},
    {94, 97, "Ro"}, // the underscore key of Japanese keyboards
    {102, 131, "Eisu"},
    {104, 130, "Kana"},
    {110, 135, "Menu"},
};

// Both directions as arrays indexed by code, built once at compile time.
constexpr std::uint16_t kNone = 0xFFFF;

struct Lookup {
    std::array<std::uint16_t, 128> toX{};
    std::array<std::uint16_t, 256> toVirtual{};
    bool hasDuplicates = false;
};

constexpr Lookup makeLookup() {
    Lookup lookup;
    lookup.toX.fill(kNone);
    lookup.toVirtual.fill(kNone);
    for (const X11Key& key : keyTable) {
        const std::uint16_t virtualCode = key.virtualKeyCode;
        const std::uint8_t xCode = key.x11KeyCode;
        if (lookup.toX[virtualCode] != kNone || lookup.toVirtual[xCode] != kNone)
            lookup.hasDuplicates = true;
        lookup.toX[virtualCode] = xCode;
        lookup.toVirtual[xCode] = virtualCode;
    }
    return lookup;
}

constexpr Lookup lookup = makeLookup();
static_assert(!lookup.hasDuplicates, "a key code stands twice in keyTable");

constexpr std::pair<std::uint32_t, std::uint16_t> modifierTable[] = {
    {modifier::primary, x11mask::control}, {modifier::shift, x11mask::shift},
    {modifier::capsLock, x11mask::lock},   {modifier::alt, x11mask::alt},
    {modifier::super, x11mask::super},
};

} // namespace

std::span<const X11Key> x11KeyTable() {
    return keyTable;
}

std::optional<std::uint8_t> x11KeyCodeOf(std::uint16_t virtualKeyCode) {
    if (virtualKeyCode >= lookup.toX.size() || lookup.toX[virtualKeyCode] == kNone)
        return std::nullopt;
    return std::uint8_t(lookup.toX[virtualKeyCode]);
}

std::optional<std::uint16_t> virtualKeyCodeOf(std::uint8_t x11KeyCode) {
    if (lookup.toVirtual[x11KeyCode] == kNone) return std::nullopt;
    return lookup.toVirtual[x11KeyCode];
}

std::uint16_t x11ModifiersOf(std::uint32_t modifierBits) {
    std::uint16_t mask = 0;
    for (const auto& [bit, x11] : modifierTable)
        if (modifierBits & bit) mask |= x11;
    return mask;
}

std::uint32_t modifierBitsOf(std::uint16_t x11Modifiers) {
    std::uint32_t bits = 0;
    for (const auto& [bit, x11] : modifierTable)
        if (x11Modifiers & x11) bits |= bit;
    return bits;
}

} // namespace platform
