#pragma once

// The key store over user defaults. A flag is a stored value: `contains` also answers a
// registered default of the key, as reading the defaults does.
//
//     auto& store = OV::UserDefaultsKeyStore::standard();   // over the standard defaults
//     OV::UserDefaultsKeyStore marks(platform::UserDefaults::inMemory());   // tests

#include "sync/KeyStore.h"

#include <memory>

namespace platform {
class UserDefaults;
}

namespace OV {

// Formerly NSUserDefaultsKeyStore.
class UserDefaultsKeyStore : public KeyStore {
public:
    explicit UserDefaultsKeyStore(std::shared_ptr<platform::UserDefaults> defaults);

    // The store over the standard user defaults, made on first use and never destroyed.
    static const std::shared_ptr<UserDefaultsKeyStore>& standard();

    bool contains(const std::string& key) override;
    void setBool(const std::string& key, bool value) override;
    void remove(const std::string& key) override;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace OV
