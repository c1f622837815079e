#include "shortcuts/KeyboardShortcutInUserDefaults.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "shortcuts/ShortcutString.h"

#include <utility>

std::shared_ptr<KeyboardShortcutInUserDefaults>
KeyboardShortcutInUserDefaults::create(std::shared_ptr<platform::UserDefaults> userDefaults,
                                       std::string shortcutKey) {
    std::shared_ptr<KeyboardShortcutInUserDefaults> stored(
        new KeyboardShortcutInUserDefaults(std::move(userDefaults), std::move(shortcutKey)));
    stored->migrateLegacyShortcut();
    // The observer holds the object only weakly: a change reported on another thread while
    // the last owner lets go finds it gone instead of half destroyed.
    stored->observation_ = stored->userDefaults_->addObserver(
        stored->shortcutKey_, [weakStored = stored->weak_from_this()](const std::string&) {
            if (auto self = weakStored.lock()) self->storedValueChanged();
        });
    stored->lastStoredShortcut_ = stored->userDefaults_->stringForKey(stored->shortcutKey_);
    return stored;
}

KeyboardShortcutInUserDefaults::KeyboardShortcutInUserDefaults(
    std::shared_ptr<platform::UserDefaults> userDefaults, std::string shortcutKey)
    : userDefaults_(std::move(userDefaults)), shortcutKey_(std::move(shortcutKey)) {}

void KeyboardShortcutInUserDefaults::setOnChangedShortcut(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    onChangedShortcut_ = std::move(block);
}

std::optional<std::string> KeyboardShortcutInUserDefaults::lastStoredShortcut() const {
    std::lock_guard lock(mutex_);
    return lastStoredShortcut_;
}

void KeyboardShortcutInUserDefaults::saveKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) {
    userDefaults_->set(shortcutKey_, makeShortcutString(keyCode, modifiers));
}

bool KeyboardShortcutInUserDefaults::retrieveKeyCode(std::uint16_t& keyCode,
                                                     std::uint32_t& modifiers) const {
    const std::optional<std::string> text = userDefaults_->stringForKey(shortcutKey_);
    return text && parseShortcutString(*text, keyCode, modifiers);
}

// A pair of legacy integers wins over the text unless the text already says the same, and
// goes away either way. A single legacy value is left alone: it can't be read as a shortcut.
void KeyboardShortcutInUserDefaults::migrateLegacyShortcut() {
    const std::string keyCodeKey = shortcutKey_ + "KeyCode";
    const std::string modifiersKey = shortcutKey_ + "Modifiers";
    if (!userDefaults_->object(keyCodeKey) || !userDefaults_->object(modifiersKey)) return;

    const auto legacyKeyCode = static_cast<std::uint16_t>(userDefaults_->integerForKey(keyCodeKey));
    const auto legacyModifiers =
        static_cast<std::uint32_t>(userDefaults_->integerForKey(modifiersKey));
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    if (!retrieveKeyCode(keyCode, modifiers) || keyCode != legacyKeyCode ||
        modifiers != legacyModifiers)
        saveKeyCode(legacyKeyCode, legacyModifiers);
    userDefaults_->removeObject(keyCodeKey);
    userDefaults_->removeObject(modifiersKey);
}

void KeyboardShortcutInUserDefaults::storedValueChanged() {
    std::optional<std::string> text = userDefaults_->stringForKey(shortcutKey_);
    std::function<void()> block;
    {
        std::lock_guard lock(mutex_);
        // A missing value counts as a change even after a missing one.
        if (text && text == lastStoredShortcut_) return;
        lastStoredShortcut_ = std::move(text);
        block = onChangedShortcut_;
    }
    if (block) block();
}
