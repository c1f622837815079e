/*
 * Sends the editing command that matches a key press to the focused widget, by slot name. The
 * event form turns a QKeyEvent into a virtual key code and event flags for interceptCommandKeys.
 * That method checks them against a table of the six commands and calls executeAction on the first
 * enabled match.
 */
#include "app/controls/CommandKeysInterceptor.h"

#include "app/shortcuts_ui/KeyEventCodes.h"
#include "foundation/ui_support/MenuItemShortcut.h"
#include "shortcuts/KeyCodeFromChar.h"
#include "shortcuts/KeyboardShortcut.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

bool CommandKeysInterceptor::interceptCommandKeysInEvent(const QKeyEvent& event) const {
    // A key with no virtual code can match no command, so the event is left alone.
    const std::optional<std::uint16_t> keyCode = virtualKeyCodeOfKeyEvent(event);
    return keyCode && interceptCommandKeys(*keyCode, eventFlagsOfKeyEvent(event));
}

bool CommandKeysInterceptor::interceptCommandKeys(std::uint16_t keyCode,
                                                  std::uint64_t eventFlags) const {
    // The flags are masked, then compared whole, so an extra modifier fails the match: Ctrl+Alt+C
    // copies nothing.
    const std::uint64_t flags = eventFlags & KeyboardShortcut::eventModifiersMask;
    constexpr std::uint64_t command = OV::ModifierFlagCommand;
    constexpr std::uint64_t shiftCommand = OV::ModifierFlagCommand | OV::ModifierFlagShift;
    const struct {
        bool on;
        std::uint64_t flags;
        // The key is a function, not a code, so each match asks for the key under the current
        // layout.
        std::uint16_t (*key)();
        const char* action;
    } commands[] = {
        {copy_, command, keyCodeForC, "copy"},      {paste_, command, keyCodeForV, "paste"},
        {cut_, command, keyCodeForX, "cut"},        {undo_, command, keyCodeForZ, "undo"},
        {redo_, shiftCommand, keyCodeForZ, "redo"}, {selectAll_, command, keyCodeForA, "selectAll"},
    };
    // Undo and redo share Z and differ only in Shift. The first enabled match decides, and its
    // answer is executeAction's.
    for (const auto& c : commands)
        if (c.on && flags == c.flags && keyCode == c.key()) return executeAction(c.action);
    return false;
}

bool CommandKeysInterceptor::executeAction(const char* action) {
    QWidget* target = QApplication::focusWidget();
    // False when no widget has the focus or the focused one has no invokable method of that name.
    return target && QMetaObject::invokeMethod(target, action);
}
