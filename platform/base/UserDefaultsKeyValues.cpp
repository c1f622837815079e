/*
 * Adapts a shared UserDefaults to the key-value interface by mapping each key path to the defaults
 * key of the same name, for reads, writes and observation.
 */
#include "platform/base/UserDefaultsKeyValues.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <utility>

namespace platform {

std::shared_ptr<UserDefaultsKeyValues>
UserDefaultsKeyValues::create(std::shared_ptr<UserDefaults> defaults) {
    return std::shared_ptr<UserDefaultsKeyValues>(new UserDefaultsKeyValues(std::move(defaults)));
}

UserDefaultsKeyValues::UserDefaultsKeyValues(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

Value UserDefaultsKeyValues::valueForKeyPath(const std::string& keyPath) const {
    // A key with neither a stored nor a registered value answers a null Value rather than nullopt.
    return defaults_->object(keyPath).value_or(Value());
}

void UserDefaultsKeyValues::setValueForKeyPath(const std::string& keyPath, const Value& value) {
    defaults_->set(keyPath, value);
}

ObserverToken UserDefaultsKeyValues::addObserverForKeyPath(const std::string& keyPath,
                                                           KeyValueObservingOptions,
                                                           Observer observer) {
    // The options are not used. The key the defaults pass is dropped, and every change reaches the
    // observer in the same form: kind `setting`, an empty second field and false.
    return defaults_->addObserver(keyPath, [observer = std::move(observer)](const std::string&) {
        observer({KeyValueChangeKind::setting, {}, false});
    });
}

} // namespace platform
