#include "shortcuts/KeyboardEvents.h"

#include "platform/desktop/KeyStroke.h"

#include <cassert>
#include <chrono>
#include <thread>

namespace {

struct ModifierForms {
    std::uint64_t eventFlag;
    std::uint32_t modifierBit;
};

constexpr ModifierForms modifierForms[] = {
    {OV::ModifierFlagCapsLock, platform::modifier::capsLock},
    {OV::ModifierFlagShift, platform::modifier::shift},
    {OV::ModifierFlagControl, platform::modifier::super},
    {OV::ModifierFlagOption, platform::modifier::alt},
    {OV::ModifierFlagCommand, platform::modifier::primary},
};

// The pause after each key event of a press.
constexpr std::uint32_t pauseMicroseconds = 1000;

} // namespace

std::uint32_t modifierBitsFromEventFlags(std::uint64_t flags) {
    std::uint32_t modifiers = 0;
    for (const ModifierForms& forms : modifierForms)
        if (flags & forms.eventFlag) modifiers |= forms.modifierBit;
    return modifiers;
}

std::uint64_t eventFlagsFromModifierBits(std::uint32_t modifiers) {
    std::uint64_t flags = 0;
    for (const ModifierForms& forms : modifierForms)
        if (modifiers & forms.modifierBit) flags |= forms.eventFlag;
    return flags;
}

std::uint64_t eventFlagOfModifierKeyCode(std::uint16_t keyCode) {
    using namespace platform::keycode;
    switch (keyCode) {
    case rightPrimary:
    case primary:
        return OV::ModifierFlagCommand;
    case shift:
    case rightShift:
        return OV::ModifierFlagShift;
    case capsLock:
        return OV::ModifierFlagCapsLock;
    case alt:
    case rightAlt:
        return OV::ModifierFlagOption;
    case super:
    case rightSuper:
        return OV::ModifierFlagControl;
    default:
        return 0;
    }
}

std::vector<std::uint16_t> modifierKeyCodesForEventFlags(std::uint64_t flags) {
    struct ModifierKey {
        std::uint64_t eventFlag;
        std::uint16_t keyCode;
    };
    static constexpr ModifierKey inPressingOrder[] = {
        {OV::ModifierFlagCommand, platform::keycode::primary},
        {OV::ModifierFlagOption, platform::keycode::alt},
        {OV::ModifierFlagControl, platform::keycode::super},
        {OV::ModifierFlagShift, platform::keycode::shift},
        {OV::ModifierFlagCapsLock, platform::keycode::capsLock},
    };
    std::vector<std::uint16_t> keyCodes;
    for (const ModifierKey& key : inPressingOrder)
        if (flags & key.eventFlag) keyCodes.push_back(key.keyCode);
    return keyCodes;
}

std::array<std::uint16_t, 2> keyCodesOfDigit(int digit) {
    assert(digit >= 0 && digit <= 9 && "Not a digit");
    static constexpr std::array<std::uint16_t, 2> keyCodes[] = {
        {29, 82}, {18, 83}, {19, 84}, {20, 85}, {21, 86},
        {23, 87}, {22, 88}, {26, 89}, {28, 91}, {25, 92},
    };
    return keyCodes[digit];
}

bool postKeyboardEvent(platform::KeyStroke& stroke, std::uint16_t keyCode, bool keyDown,
                       std::uint32_t microseconds) {
    const bool posted = keyDown ? stroke.keyDown(keyCode, nullptr) : stroke.keyUp(keyCode, nullptr);
    if (posted && microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    return posted;
}

// A failure returns at once: the stroke's end releases whatever it still holds down.
//
// The user's modifiers go up in the hold of the first key, so the desktop is asked once
// (which keys are down, whether the keyboard is free) before that key goes out; the events
// are checked after. Pauses come between keys only, outside any hold, which keeps other
// programs waiting.
bool pressKeyCodes(const std::vector<std::uint16_t>& keyCodes, bool globally, bool literally) {
    if (keyCodes.empty()) return true;
    std::vector<std::uint16_t> modifierKeys;
    std::vector<std::uint16_t> otherKeys;
    std::uint64_t flags = 0;
    for (std::uint16_t keyCode : keyCodes) {
        if (const std::uint64_t flag = eventFlagOfModifierKeyCode(keyCode)) {
            modifierKeys.push_back(keyCode);
            flags |= flag;
        } else {
            otherKeys.push_back(keyCode);
        }
    }

    platform::KeyStroke stroke;
    // Each key is let go of first in case something left it down: the user, most often,
    // still holding the hot key that set the paste off. The first one before the hold, whose
    // start frees the keyboard: until then the hot key's grab takes the release and so learns
    // that the hot key came up (else its next press, soon after, would count as the key's
    // auto-repeat). Whether that works is no matter.
    const bool firstKeyReleased = !literally && !otherKeys.empty();
    if (firstKeyReleased) stroke.keyUp(otherKeys.front(), nullptr);
    stroke.holdOtherInput(true);
    if (!stroke.releaseHeldModifiers(nullptr)) return false;

    if (literally) {
        // Pressed one by one with pauses between them, which no hold should span.
        stroke.holdOtherInput(false);
        for (std::uint16_t keyCode : modifierKeys)
            if (!postKeyboardEvent(stroke, keyCode, true, pauseMicroseconds)) return false;
    }

    // Pressed literally, the modifier keys are down already; otherwise each key gets them.
    const std::uint32_t heldModifiers = literally ? 0 : modifierBitsFromEventFlags(flags);
    for (std::size_t index = 0; index < otherKeys.size(); ++index) {
        const std::uint16_t keyCode = otherKeys[index];
        if (index > 0 || !firstKeyReleased) stroke.keyUp(keyCode, nullptr);
        if (!stroke.press(keyCode, heldModifiers, nullptr)) return false;
        stroke.holdOtherInput(false);
        // The pauses after the key's down and up, before whatever follows it.
        if (literally || index + 1 < otherKeys.size())
            std::this_thread::sleep_for(std::chrono::microseconds(2 * pauseMicroseconds));
    }
    stroke.holdOtherInput(false);

    if (literally)
        for (std::uint16_t keyCode : modifierKeys)
            if (!postKeyboardEvent(stroke, keyCode, false, pauseMicroseconds)) return false;
    // press() put the user's modifiers back after each key unless the literal ones were
    // down; now they are up. The keys went whether or not this works.
    stroke.pressReleasedModifiersAgain(nullptr);
    return stroke.flush(nullptr);
}
