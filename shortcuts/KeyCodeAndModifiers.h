#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// One keyboard shortcut: a virtual key code and the modifier keys held with it, in the
// modifier bits that stored shortcuts use (primary 0x100, shift 0x200, caps lock 0x400,
// alt 0x800, super 0x1000; platform/desktop/KeyCodes.h). A plain value, so it serves as the
// key of the hot keys a registrar keeps:
//
//     std::unordered_map<KeyCodeAndModifiers, Action> actions;
//     actions[makeKeyCodeAndModifiers(9, 0x100)] = paste;   // Command-V
//
// The key code is the virtual key code of the stored code space (V is 9 whatever the
// layout); the platform layer maps it to the keys of the machine.
struct KeyCodeAndModifiers {
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;

    // The modifiers in the low half and the key code above them, so two shortcuts hash
    // alike only when they are equal.
    std::uint64_t hash() const { return modifiers | (std::uint64_t(keyCode) << 32); }

    bool operator==(const KeyCodeAndModifiers&) const = default;
};

inline KeyCodeAndModifiers makeKeyCodeAndModifiers(std::uint16_t keyCode, std::uint32_t modifiers) {
    return {keyCode, modifiers};
}

template <> struct std::hash<KeyCodeAndModifiers> {
    std::size_t operator()(const KeyCodeAndModifiers& value) const {
        return std::hash<std::uint64_t>{}(value.hash());
    }
};
