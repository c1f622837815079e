#pragma once

#include "platform/base/ObserverToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

// One shortcut kept in user defaults under a key, in the text form of ShortcutString.h,
// with a block that runs whenever the stored text changes, whoever changed it:
//
//     auto stored = KeyboardShortcutInUserDefaults::create(defaults, "PasteNextShortcut");
//     stored->setOnChangedShortcut([] { ...reinstall... });
//     stored->saveKeyCode(9, 0x100);        // "KCM:(9,256)"; the block runs once
//     std::uint16_t keyCode; std::uint32_t modifiers;
//     if (stored->retrieveKeyCode(keyCode, modifiers)) ...
//
// Earlier versions kept a shortcut as two integers under "<key>KeyCode" and
// "<key>Modifiers"; creating the object moves such a pair into the text form and removes it.
//
// The block runs on the thread that changed the defaults; move work that needs the main
// thread there yourself (the shortcut controllers do).
class KeyboardShortcutInUserDefaults
    : public std::enable_shared_from_this<KeyboardShortcutInUserDefaults> {
public:
    static std::shared_ptr<KeyboardShortcutInUserDefaults>
    create(std::shared_ptr<platform::UserDefaults> userDefaults, std::string shortcutKey);

    KeyboardShortcutInUserDefaults(const KeyboardShortcutInUserDefaults&) = delete;
    KeyboardShortcutInUserDefaults& operator=(const KeyboardShortcutInUserDefaults&) = delete;

    void setOnChangedShortcut(std::function<void()> block);

    const std::shared_ptr<platform::UserDefaults>& userDefaults() const { return userDefaults_; }
    const std::string& shortcutKey() const { return shortcutKey_; }
    // The stored text as this object last saw it; nullopt when there was none.
    std::optional<std::string> lastStoredShortcut() const;

    void saveKeyCode(std::uint16_t keyCode, std::uint32_t modifiers);
    // False when the key holds no text or a text of another form. The removed-shortcut key
    // code (65535) comes back as it is: it is for the caller to treat it as no shortcut.
    bool retrieveKeyCode(std::uint16_t& keyCode, std::uint32_t& modifiers) const;

private:
    KeyboardShortcutInUserDefaults(std::shared_ptr<platform::UserDefaults> userDefaults,
                                   std::string shortcutKey);

    void migrateLegacyShortcut();
    void storedValueChanged();

    std::shared_ptr<platform::UserDefaults> userDefaults_;
    std::string shortcutKey_;
    platform::ObserverToken observation_;

    // Defaults report changes on the thread that made them, so these are shared with it.
    mutable std::mutex mutex_;
    std::function<void()> onChangedShortcut_;
    std::optional<std::string> lastStoredShortcut_;
};
