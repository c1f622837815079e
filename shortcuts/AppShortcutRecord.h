// Not used by the program yet: per-application keystroke records in the settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How to press copy, cut and paste in one application that doesn't take the usual
// Command-C, Command-X and Command-V, wants modifier keys pressed as keys, or needs time
// before the keys arrive. The records of all applications are kept by AppShortcutMappings.
//
//     AppShortcutRecord record;
//     record.appBundleID = "org.example.Terminal";
//     record.keyCodes = AppShortcutRecord::KeyCodes{{"Paste", {55, 56, 9}}};   // Shift-Command-V
//     record.delay = 0.3;
struct AppShortcutRecord {
    // Command name ("Copy", "Cut", "Paste") to the keys pressed for it, in order
    // (pressKeyCodes in KeyboardEvents.h).
    using KeyCodes = std::map<std::string, std::vector<std::uint16_t>>;

    // The modifier keys of the lists go down and up as keys (pressKeyCodes' `literally`).
    bool pressesModifierKeysLiterally = false;
    std::string appBundleID;
    std::optional<std::string> appPath;
    std::optional<std::string> appName;
    std::optional<KeyCodes> keyCodes;
    // Seconds to wait before pressing the paste keys in this application; 0 leaves it to the
    // general delay of the paste.
    double delay = 0;

    // The application's icon as the desktop names it: the Icon key of the desktop entry at
    // appPath (a name of the icon theme, platform/desktop/IconTheme.h, or an absolute
    // path); nothing without a path, an entry there or the key.
    std::optional<std::string> appIcon() const;

    // Several lines for logs: bundle identifier, path, icon, name, key codes, the literal
    // switch and the delay.
    std::string description() const;

    bool operator==(const AppShortcutRecord&) const = default;
};
