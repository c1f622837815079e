/*
 * Keeps a map from key path to its three accessor functions and routes reads, writes and
 * observations through it. Every lookup goes through accessors, which logs an unknown key path and
 * answers nullptr so that each caller can fall back.
 */
#include "platform/base/KeyValueObject.h"

#include "platform/base/SystemLog.h"
#include "platform/base/Value.h"

namespace platform {

void KeyValueObject::exposeKeyPath(std::string keyPath, Accessors accessors) {
    // Exposing a key path again replaces its accessors rather than keeping the first ones.
    keyPaths_.insert_or_assign(std::move(keyPath), std::move(accessors));
}

const KeyValueObject::Accessors* KeyValueObject::accessors(const std::string& keyPath,
                                                           const char* use) const {
    auto found = keyPaths_.find(keyPath);
    if (found != keyPaths_.end()) return &found->second;
    // A misspelt or forgotten key path would otherwise fail silently.
    systemLog(className() + " can't " + use + " the unknown key path '" + keyPath + "'");
    return nullptr;
}

Value KeyValueObject::valueForKeyPath(const std::string& keyPath) const {
    const Accessors* found = accessors(keyPath, "read");
    return found ? found->get() : Value();
}

void KeyValueObject::setValueForKeyPath(const std::string& keyPath, const Value& value) {
    const Accessors* found = accessors(keyPath, "write");
    if (!found) return;
    // Only key paths exposed through exposeKeyPath can have an empty set; exposeProperty always
    // supplies one.
    if (!found->set) {
        systemLog(className() + " can't write the read-only key path '" + keyPath + "'");
        return;
    }
    found->set(value);
}

ObserverToken KeyValueObject::addObserverForKeyPath(const std::string& keyPath,
                                                    KeyValueObservingOptions options,
                                                    Observer observer) {
    const Accessors* found = accessors(keyPath, "observe");
    // An unknown key path gets a default-constructed token.
    return found ? found->observe(options, std::move(observer)) : ObserverToken();
}

// Called by the setter that exposeProperty builds when a value can't be converted; the property
// keeps its value.
void KeyValueObject::refuse(const std::string& keyPath, const Value& value) const {
    systemLog(className() + " can't set '" + keyPath + "' to the " + value.typeName() + " " +
              value.description());
}

} // namespace platform
