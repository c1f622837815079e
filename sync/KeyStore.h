#pragma once

// Boolean flags by text key, kept where they outlive the process: the remote change
// integrator marks an integration under way with one ("Integrating<site>Changes") and finds
// it again after a crash. UserDefaultsKeyStore keeps them in user defaults.

#include <string>

namespace OV {

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // True when any value is kept under the key.
    virtual bool contains(const std::string& key) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void remove(const std::string& key) = 0;
};

} // namespace OV
