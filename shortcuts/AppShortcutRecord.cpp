#include "shortcuts/AppShortcutRecord.h"

#include "platform/base/Value.h"

#include <cstdio>

namespace {

std::string orNull(const std::optional<std::string>& text) {
    return text.value_or("(null)");
}

} // namespace

std::string AppShortcutRecord::description() const {
    std::string keyCodesText = "(null)";
    if (keyCodes) {
        platform::Value::Dictionary commands;
        for (const auto& [command, codes] : *keyCodes)
            commands[command] = platform::Value::Array(codes.begin(), codes.end());
        keyCodesText = platform::Value(commands).description();
    }
    char delayText[64];
    std::snprintf(delayText, sizeof delayText, "%lf", delay);
    return "bundleID: " + appBundleID + "\n\tpath: " + orNull(appPath) +
           "\n\tname: " + orNull(appName) + "\n\tkey codes: " + keyCodesText +
           "\n\tpress modifiers literally: " + (pressesModifierKeysLiterally ? "1" : "0") +
           "\n\tdelay: " + delayText;
}
