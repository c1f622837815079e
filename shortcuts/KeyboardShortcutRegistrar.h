#pragma once

#include "shortcuts/GlobalKeyboardShortcut.h"
#include "shortcuts/KeyCodeAndModifiers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Keeps the program's global hot keys, one per combination, each owned by the command that
// installed it (its shortcut's defaults key, such as "PasteNextShortcut"). A hot key is
// registered from its install until its removal.
//
//     auto& registrar = KeyboardShortcutRegistrar::defaultRegistrar();
//     if (auto failure = registrar.installGlobalShortcutWithKeyCode(9, 0x900, pasteNext,
//                                                                   "PasteNextShortcut"))
//         label.setText(*failure);   // "Can't install the shortcut" ...
//     registrar.removeGlobalShortcutWithKeyCode(9, 0x900, "PasteNextShortcut");
//
// A command can't take a combination another command holds, and can't remove it either,
// so changing one command's shortcut never silences another's. Main thread only.
class KeyboardShortcutRegistrar {
public:
    using Handler = std::function<void()>;

    // The failure texts of an install, shown to the user as they are.
    static constexpr const char* rejectedText = "This shortcut may not be used";
    static constexpr const char* invalidText = "Invalid shortcut";
    static constexpr const char* inUseText = "This shortcut is already used by another command";
    static constexpr const char* notInstalledText = "Can't install the shortcut";

    // The program's registrar, made on first use.
    static KeyboardShortcutRegistrar& defaultRegistrar();

    // Whether the combination may be a global shortcut at all: a key pressed without
    // control, option or command would be taken from every application (with shift alone,
    // its capital letter), so only the function keys F1 to F19 may go without.
    static bool isValidGlobalShortcut(std::uint16_t keyCode, std::uint32_t modifiers);

    // Keeps the combination from ever being installed.
    void rejectShortcutWithKeyCode(std::uint16_t keyCode, std::uint32_t modifiers);
    bool isRejectedKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) const;

    // Registers the combination for `owner`, with `handler` to run on each press; nothing
    // on success, else why not (the texts above, checked in that order). When the owner
    // holds the combination already, only its handler is replaced.
    std::optional<std::string> installGlobalShortcutWithKeyCode(std::uint16_t keyCode,
                                                                std::uint32_t modifiers,
                                                                Handler handler,
                                                                const std::string& owner);
    // The installed hot key of the combination, whoever owns it, or nullptr.
    std::shared_ptr<GlobalKeyboardShortcut>
    globalShortcutWithKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) const;
    // Who installed the combination, or nothing when it isn't installed.
    std::optional<std::string> ownerOfGlobalShortcutWithKeyCode(std::uint16_t keyCode,
                                                                std::uint32_t modifiers) const;
    // Unregisters the combination when `owner` installed it; otherwise does nothing.
    void removeGlobalShortcutWithKeyCode(std::uint16_t keyCode, std::uint32_t modifiers,
                                         const std::string& owner);

private:
    struct Installed {
        std::shared_ptr<GlobalKeyboardShortcut> shortcut;
        std::string owner;
    };

    std::unordered_set<KeyCodeAndModifiers> rejectedKeyCodesAndModifiers_;
    // The only strong reference to each installed hot key.
    std::unordered_map<KeyCodeAndModifiers, Installed> installedGlobalShortcuts_;
};
