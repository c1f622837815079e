#pragma once

#include <QKeyEvent>
#include <cstdint>
#include <optional>

// A Qt key event in the program's key code space (platform/desktop/KeyCodes.h): its virtual
// key code from the X key code Qt's xcb platform hands over as the native scan code, and its
// modifiers as event flags (OV::ModifierFlagShift ...): Control is command, Alt option,
// Shift shift and Meta (Super) control, as hot keys map them.
//
//     if (auto keyCode = virtualKeyCodeOfKeyEvent(*event)) ... eventFlagsOfKeyEvent(*event) ...

// Nothing for a key with no virtual key code, or an event without a native scan code.
std::optional<std::uint16_t> virtualKeyCodeOfKeyEvent(const QKeyEvent& event);
std::uint64_t eventFlagsOfQtModifiers(Qt::KeyboardModifiers modifiers);
// Caps lock comes from the native modifier state (X's Lock mask), as Qt has no flag for it.
std::uint64_t eventFlagsOfKeyEvent(const QKeyEvent& event);
