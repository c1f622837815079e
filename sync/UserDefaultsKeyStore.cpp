/*
 * Implements KeyStore flags over a UserDefaults object. setBool writes a Boolean value, remove
 * deletes the key, and contains only asks whether any object is present, so a stored false still
 * counts as contained. standard() hands out one shared instance over the standard defaults.
 */
#include "sync/UserDefaultsKeyStore.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

namespace OV {

UserDefaultsKeyStore::UserDefaultsKeyStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

const std::shared_ptr<UserDefaultsKeyStore>& UserDefaultsKeyStore::standard() {
    // Never destroyed: integrations still running on other threads while the process exits
    // may reach it.
    static const auto* store = new std::shared_ptr<UserDefaultsKeyStore>(
        std::make_shared<UserDefaultsKeyStore>(platform::UserDefaults::standardShared()));
    // As a function-local static, the store is initialised exactly once, even when the first calls
    // come from several threads.
    return *store;
}

bool UserDefaultsKeyStore::contains(const std::string& key) {
    return defaults_->object(key).has_value();
}

void UserDefaultsKeyStore::setBool(const std::string& key, bool value) {
    defaults_->set(key, platform::Value(value));
}

void UserDefaultsKeyStore::remove(const std::string& key) {
    defaults_->removeObject(key);
}

} // namespace OV
