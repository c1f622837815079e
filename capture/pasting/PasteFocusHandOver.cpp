/*
 * Decides whether the keyboard focus must move before a paste, and moves it. Two lookup tables
 * come from the user defaults: the parts of the identifiers of clipboard-owning applications, and
 * the applications that take keystrokes while inactive. Each is built on its first use and then
 * cached in the instance, so later changes to those settings are not seen.
 * prepareFrontmostAppForPaste consults both tables. The free function at the end keeps one static
 * instance over the standard defaults.
 */
#include "capture/pasting/PasteFocusHandOver.h"

#include "platform/base/UserDefaults.h"
#include "platform/desktop/WindowActivator.h"
#include "shortcuts/StoredValues.h"

#include <chrono>
#include <thread>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <utility>

namespace {

// Lower-cases through ICU with the root locale, so the result does not depend on the user's locale
// and non-ASCII letters fold too.
std::string lowerCased(const std::string& text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

// Long enough for the window manager to move the focus before the keys arrive.
constexpr auto focusPause = std::chrono::milliseconds(10);

} // namespace

PasteFocusHandOver::PasteFocusHandOver(std::shared_ptr<platform::UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

// Adjustments apply in array order, so ["X", "-x"] leaves no "x" while ["-x", "X"] leaves "x".
// Entries that are not strings are skipped.
const std::set<std::string>& PasteFocusHandOver::clipboardOwningAppBundleIDParts() {
    if (!clipboardOwningAppBundleIDParts_) {
        std::set<std::string> parts{"exml", "syncrosvnclient",       "sqldeveloper", "netbeans",
                                    "java", "com.microsoft.rdc.mac", "libreoffice"};
        for (const platform::Value& adjustment :
             userDefaults_->arrayForKey("ClipboardOwningAppBundleIDParts")
                 .value_or(platform::Value::Array{})) {
            if (!adjustment.isString()) continue;
            const std::string& text = adjustment.asString();
            if (text.starts_with("-"))
                parts.erase(lowerCased(text.substr(1)));
            else
                parts.insert(lowerCased(text));
        }
        clipboardOwningAppBundleIDParts_ = std::move(parts);
    }
    return *clipboardOwningAppBundleIDParts_;
}

// Stored entries replace built-in ones of the same key. Lookup is exact and case-sensitive, and an
// application with no entry answers false.
bool PasteFocusHandOver::acceptsKeystrokesWhenInactive(const std::string& bundleID) {
    if (!appsAcceptKeystrokesWhenInactive_) {
        std::map<std::string, bool> table{{"com.adobe.Acrobat.Pro", true}};
        if (const auto stored = userDefaults_->dictionaryForKey("AppsAcceptKeystrokesWhenInactive"))
            for (const auto& [app, accepts] : *stored)
                table[app] = storedBool(accepts);
        appsAcceptKeystrokesWhenInactive_ = std::move(table);
    }
    const auto entry = appsAcceptKeystrokesWhenInactive_->find(bundleID);
    return entry != appsAcceptKeystrokesWhenInactive_->end() && entry->second;
}

// Checks the whole lower-cased identifier, then each dot-separated part: "A.B.C" tries "a.b.c",
// then "a", "b" and "c". After the last part, dot equals size, so start passes size and the loop
// ends.
bool PasteFocusHandOver::isClipboardOwner(const std::string& bundleID) {
    const std::set<std::string>& owners = clipboardOwningAppBundleIDParts();
    const std::string lower = lowerCased(bundleID);
    if (owners.contains(lower)) return true;
    for (std::size_t start = 0; start <= lower.size();) {
        const std::size_t dot = std::min(lower.find('.', start), lower.size());
        if (owners.contains(lower.substr(start, dot - start))) return true;
        start = dot + 1;
    }
    return false;
}

bool PasteFocusHandOver::prepareFrontmostAppForPaste(bool queueWindowIsKey,
                                                     const FrontmostApplication& front,
                                                     platform::WindowID ownWindow) {
    const bool ownerMode = isClipboardOwner(front.bundleIdentifier);
    // A clipboard owner always continues to the hand-over below, even if the queue window did not
    // have the focus; only a non-owner can return early.
    if (ownerMode) {
        if (ownWindow != platform::WindowID::none) platform::activateWindow(ownWindow);
    } else if (!queueWindowIsKey) {
        return false; // the focus is with the application already
    }
    // Keystroke-accepting applications keep the focus where it is. The answer is false even when
    // this program's own window was just activated for a clipboard owner.
    if (acceptsKeystrokesWhenInactive(front.bundleIdentifier)) return false;
    platform::activateWindow(front.window);
    std::this_thread::sleep_for(focusPause);
    return true;
}

// A function-local static, built on the first call, so the defaults are read lazily and the cached
// tables persist for the whole run.
bool prepareFrontmostAppForPaste(bool queueWindowIsKey, const FrontmostApplication& front,
                                 platform::WindowID ownWindow) {
    static PasteFocusHandOver handOver(platform::UserDefaults::standardShared());
    return handOver.prepareFrontmostAppForPaste(queueWindowIsKey, front, ownWindow);
}
