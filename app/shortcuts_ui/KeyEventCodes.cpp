/*
 * Translates Qt key events into the program's key codes and modifier flags. The native scan code
 * selects the virtual key code, Qt modifiers become OV flags, and caps lock comes from the native
 * X modifier mask.
 */
#include "app/shortcuts_ui/KeyEventCodes.h"

#include "foundation/ui_support/MenuItemShortcut.h"
#include "platform/desktop/x11/X11KeyCodes.h"

std::optional<std::uint16_t> virtualKeyCodeOfKeyEvent(const QKeyEvent& event) {
    const quint32 scanCode = event.nativeScanCode();
    // Zero or anything above 0xFF can't go through the one-byte lookup, so it yields nothing.
    if (scanCode == 0 || scanCode > 0xFF) return std::nullopt;
    return platform::virtualKeyCodeOf(static_cast<std::uint8_t>(scanCode));
}

std::uint64_t eventFlagsOfQtModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= OV::ModifierFlagShift;
    if (modifiers & Qt::ControlModifier) flags |= OV::ModifierFlagCommand;
    if (modifiers & Qt::AltModifier) flags |= OV::ModifierFlagOption;
    if (modifiers & Qt::MetaModifier) flags |= OV::ModifierFlagControl;
    return flags;
}

std::uint64_t eventFlagsOfKeyEvent(const QKeyEvent& event) {
    std::uint64_t flags = eventFlagsOfQtModifiers(event.modifiers());
    if (event.nativeModifiers() & platform::x11mask::lock) flags |= OV::ModifierFlagCapsLock;
    return flags;
}
