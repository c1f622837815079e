/*
 * Keeps keys in a shared user-defaults store: checking, boolean writes and removal go straight
 * through to it. standard() hands out one process-wide instance over the standard shared defaults.
 */
#include "sync/NSUserDefaultsKeyStore.h"

#include "platform/base/UserDefaults.h"

namespace OV {

NSUserDefaultsKeyStore::NSUserDefaultsKeyStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

const std::shared_ptr<NSUserDefaultsKeyStore>& NSUserDefaultsKeyStore::standard() {
    // Never destroyed: integrations still running on other threads while the process exits
    // may reach it.
    static const auto* store = new std::shared_ptr<NSUserDefaultsKeyStore>(
        std::make_shared<NSUserDefaultsKeyStore>(platform::UserDefaults::standardShared()));
    // Every caller gets a reference to the same pointer, so copies of it share one store.
    return *store;
}

bool NSUserDefaultsKeyStore::contains(const std::string& key) {
    // A key counts as present whenever object() returns a value, whatever its type.
    return defaults_->object(key).has_value();
}

void NSUserDefaultsKeyStore::setBool(const std::string& key, bool value) {
    defaults_->set(key, platform::Value(value));
}

void NSUserDefaultsKeyStore::remove(const std::string& key) {
    defaults_->removeObject(key);
}

} // namespace OV
