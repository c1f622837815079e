// Not used by the program yet: the sync manager and the display-list controller, which observe
// values.
#pragma once

#include "platform/base/KeyValueObservable.h"
#include "platform/base/Value.h"

#include <functional>
#include <memory>
#include <string>

// Waits for a key path of an object to hold a given value, and runs a block each time it
// does: at once when the key path already holds it, then after every change that leaves
// it holding the value (also a write of the same value again).
//
//     readyObserver_ = ValueObserver::observeObject(*loader, "state", "ready", [this] {
//         showResults();
//     });
//
// Values match when equal (a null awaited value matches only null). The owner keeps the
// observer for as long as it wants the block; the object must outlive it (it is not kept
// alive by the observer).
class ValueObserver {
public:
    using Callback = std::function<void()>;

    static std::shared_ptr<ValueObserver> observeObject(platform::KeyValueObservable& object,
                                                        std::string keyPath, platform::Value value,
                                                        Callback callback);

    ValueObserver(const ValueObserver&) = delete;
    ValueObserver& operator=(const ValueObserver&) = delete;

    platform::KeyValueObservable& object() const { return *object_; }
    const std::string& keyPath() const { return keyPath_; }
    const platform::Value& value() const { return value_; }

private:
    ValueObserver(platform::KeyValueObservable& object, std::string keyPath, platform::Value value,
                  Callback callback);

    void callbackIfAwaitedValue();

    platform::KeyValueObservable* object_; // not owned: outlives the observer
    std::string keyPath_;
    platform::Value value_;
    Callback callback_;
    platform::ObserverToken token_;
};
