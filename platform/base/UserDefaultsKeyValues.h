#pragma once

#include "platform/base/KeyValueObservable.h"

#include <memory>
#include <string>

namespace platform {

class UserDefaults;

// A UserDefaults seen as a KeyValueObservable: each defaults key is a key path, so that
// settings are observed and bound like any other property.
//
//     auto defaults = platform::UserDefaultsKeyValues::create(UserDefaults::standardShared());
//     token_ = defaults->addObserverForKeyPath("TrashRetainSeconds",
//                                              platform::KeyValueObservingOptions::none,
//                                              [this](auto&) { trashRetentionChanged(); });
//
// (foundation's binders take it as origin or dependent, to keep a property in step with a
// setting.)
//
// Reading a key answers what `object(key)` answers (the stored value, else the registered
// one), null when there is neither. Writing stores the value; null removes it, so the
// registered default answers again.
//
// Unlike an Observable, the defaults tell only of real changes, and only after them:
// observers registered with the prior option hear no prior notification, and writing the
// value a key already has notifies no one. Observers run on the thread that changed the
// defaults.
class UserDefaultsKeyValues : public KeyValueObservable {
public:
    static std::shared_ptr<UserDefaultsKeyValues> create(std::shared_ptr<UserDefaults> defaults);

    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

    Value valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const std::string& keyPath, const Value& value) override;
    [[nodiscard]] ObserverToken addObserverForKeyPath(const std::string& keyPath,
                                                      KeyValueObservingOptions options,
                                                      Observer observer) override;

private:
    explicit UserDefaultsKeyValues(std::shared_ptr<UserDefaults> defaults);

    std::shared_ptr<UserDefaults> defaults_;
};

} // namespace platform
