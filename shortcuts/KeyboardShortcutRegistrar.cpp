/*
 * Checks and keeps the program's global hot keys. An install checks the rejected set first, then
 * isValidGlobalShortcut, then the installed map, and only then asks GlobalKeyboardShortcut to
 * register; the entry it adds is the registrar's hold on the hot key, and removal erases that
 * entry. The lookups of a shortcut or an owner read the map only and register nothing.
 */
#include "shortcuts/KeyboardShortcutRegistrar.h"

#include "platform/desktop/KeyCodes.h"
#include "shortcuts/FunctionKeys.h"

#include <utility>

KeyboardShortcutRegistrar& KeyboardShortcutRegistrar::defaultRegistrar() {
    // Never destroyed: its hot keys would otherwise unregister at exit, after the desktop
    // services they unregister from may be gone.
    static KeyboardShortcutRegistrar* registrar = new KeyboardShortcutRegistrar;
    return *registrar;
}

bool KeyboardShortcutRegistrar::isValidGlobalShortcut(std::uint16_t keyCode,
                                                      std::uint32_t modifiers) {
    // Example: modifiers holding shift alone share no bit with commandLike, so such a combination
    // passes only when functionKeyNumber gives a nonzero number for its key.
    constexpr std::uint32_t commandLike =
        platform::modifier::super | platform::modifier::alt | platform::modifier::primary;
    return (modifiers & commandLike) != 0 || functionKeyNumber(keyCode) != 0;
}

void KeyboardShortcutRegistrar::rejectShortcutWithKeyCode(std::uint16_t keyCode,
                                                          std::uint32_t modifiers) {
    // A duplicate insert changes nothing; a combination that is already installed stays installed,
    // and only later installs are refused.
    rejectedKeyCodesAndModifiers_.insert({keyCode, modifiers});
}

bool KeyboardShortcutRegistrar::isRejectedKeyCode(std::uint16_t keyCode,
                                                  std::uint32_t modifiers) const {
    return rejectedKeyCodesAndModifiers_.contains({keyCode, modifiers});
}

std::optional<std::string> KeyboardShortcutRegistrar::installGlobalShortcutWithKeyCode(
    std::uint16_t keyCode, std::uint32_t modifiers, Handler handler, const std::string& owner) {
    // The order of the checks decides which text a combination that fails several of them gets:
    // rejected wins over invalid, invalid over in use.
    if (isRejectedKeyCode(keyCode, modifiers)) return rejectedText;
    if (!isValidGlobalShortcut(keyCode, modifiers)) return invalidText;

    const KeyCodeAndModifiers combination{keyCode, modifiers};
    if (auto installed = installedGlobalShortcuts_.find(combination);
        installed != installedGlobalShortcuts_.end()) {
        // Another owner's combination is refused; the same owner's keeps its registration and only
        // takes the new handler.
        if (installed->second.owner != owner) return inUseText;
        // Registering it again would fail: the desktop already has it for this program.
        installed->second.shortcut->setOnPressHandler(std::move(handler));
        return std::nullopt;
    }

    auto shortcut =
        GlobalKeyboardShortcut::shortcutWithKeyCode(keyCode, modifiers, std::move(handler));
    // A failed registration adds no entry, so a later install of the same combination tries again.
    if (!shortcut) return notInstalledText;
    installedGlobalShortcuts_[combination] = {std::move(shortcut), owner};
    return std::nullopt;
}

std::shared_ptr<GlobalKeyboardShortcut>
KeyboardShortcutRegistrar::globalShortcutWithKeyCode(std::uint16_t keyCode,
                                                     std::uint32_t modifiers) const {
    const auto installed = installedGlobalShortcuts_.find({keyCode, modifiers});
    return installed == installedGlobalShortcuts_.end() ? nullptr : installed->second.shortcut;
}

std::optional<std::string>
KeyboardShortcutRegistrar::ownerOfGlobalShortcutWithKeyCode(std::uint16_t keyCode,
                                                            std::uint32_t modifiers) const {
    const auto installed = installedGlobalShortcuts_.find({keyCode, modifiers});
    if (installed == installedGlobalShortcuts_.end()) return std::nullopt;
    return installed->second.owner;
}

void KeyboardShortcutRegistrar::removeGlobalShortcutWithKeyCode(std::uint16_t keyCode,
                                                                std::uint32_t modifiers,
                                                                const std::string& owner) {
    const auto installed = installedGlobalShortcuts_.find({keyCode, modifiers});
    // An owner mismatch is a silent no-op, so one command can't remove another command's hot key.
    if (installed == installedGlobalShortcuts_.end() || installed->second.owner != owner) return;
    installedGlobalShortcuts_.erase(installed);
}
