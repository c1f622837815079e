/*
 * Computes the record's two derived values: the icon, which is read from the desktop entry file at
 * appPath on every call, and a multi-line log text that includes that icon. In the log text, an
 * absent optional field shows as "(null)".
 */
#include "shortcuts/AppShortcutRecord.h"

#include "platform/base/Value.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

std::string orNull(const std::optional<std::string>& text) {
    return text.value_or("(null)");
}

} // namespace

std::optional<std::string> AppShortcutRecord::appIcon() const {
    if (!appPath) return std::nullopt;
    // A path that can't be opened makes the first getline fail, so the result is nullopt.
    std::ifstream entry(*appPath);
    std::string line, group;
    const auto trimmed = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        // Dropping a trailing '\r' lets files with "\r\n" line ends match too.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    };
    while (std::getline(entry, line)) {
        const std::string_view text = trimmed(line);
        if (text.starts_with('[')) {
            // Takes the text between '[' and ']' as the current group; keys are read only in the
            // "Desktop Entry" group.
            group = std::string(text.substr(1, text.find(']') - 1));
            continue;
        }
        if (group != "Desktop Entry") continue;
        const std::size_t equals = text.find('=');
        // The key is trimmed, so "Icon = name" matches as well. The first Icon line in the group
        // decides the result, and an empty value gives nullopt.
        if (equals == std::string_view::npos || trimmed(text.substr(0, equals)) != "Icon") continue;
        const std::string_view icon = trimmed(text.substr(equals + 1));
        return icon.empty() ? std::nullopt : std::optional<std::string>(icon);
    }
    return std::nullopt;
}

std::string AppShortcutRecord::description() const {
    std::string keyCodesText = "(null)";
    if (keyCodes) {
        platform::Value::Dictionary commands;
        for (const auto& [command, codes] : *keyCodes)
            commands[command] = platform::Value::Array(codes.begin(), codes.end());
        // The key codes are printed in the same command-to-array form that user defaults store
        // them in.
        keyCodesText = platform::Value(commands).description();
    }
    char delayText[64];
    // "%lf" prints six decimals, so a delay of 0.3 shows as "0.300000".
    std::snprintf(delayText, sizeof delayText, "%lf", delay);
    return "bundleID: " + appBundleID + "\n\tpath: " + orNull(appPath) +
           "\n\ticon: " + orNull(appIcon()) + "\n\tname: " + orNull(appName) +
           "\n\tkey codes: " + keyCodesText +
           "\n\tpress modifiers literally: " + (pressesModifierKeysLiterally ? "1" : "0") +
           "\n\tdelay: " + delayText;
}
