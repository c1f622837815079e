#pragma once

#include <cstdint>
#include <string>

// What a shortcut recorder has collected so far, as the shortcut controllers read it when a
// recording field reports a step. The recorder of the shortcut field implements it; tests
// use a plain object.
//
// Modifier flags are event flags (OV::ModifierFlagShift ...), only those of
// KeyboardShortcut::eventModifiersMask.
class ShortcutRecording {
public:
    // The key code when no key has been recorded.
    static constexpr std::uint64_t noKeyCode = UINT64_MAX;

    virtual ~ShortcutRecording() = default;

    // Whether anything changed since the recording started.
    virtual bool updatedRecording() const = 0;
    // The recorded virtual key code, or noKeyCode.
    virtual std::uint64_t keyCode() const = 0;
    virtual std::uint64_t modifierFlags() const = 0;
    // The recording as the user sees it (modifier names and key name).
    virtual std::string string() const = 0;
};
