/*
 * Builds the observer, checks the value once, then registers a key-value observer whose callback
 * checks again. The block runs on every change notification that finds the awaited value, not only
 * when the value first arrives.
 */
#include "foundation/observing/ValueObserver.h"

#include <utility>

std::shared_ptr<ValueObserver> ValueObserver::observeObject(platform::KeyValueObservable& object,
                                                            std::string keyPath,
                                                            platform::Value value,
                                                            Callback callback) {
    std::shared_ptr<ValueObserver> observer(
        new ValueObserver(object, std::move(keyPath), std::move(value), std::move(callback)));
    // The check comes before registering, so a value that is already there fires the block once
    // without any change.
    observer->callbackIfAwaitedValue();
    observer->token_ = object.addObserverForKeyPath(
        observer->keyPath_, platform::KeyValueObservingOptions::none,
        [raw = observer.get()](auto&) { raw->callbackIfAwaitedValue(); });
    return observer;
}

ValueObserver::ValueObserver(platform::KeyValueObservable& object, std::string keyPath,
                             platform::Value value, Callback callback)
    : object_(&object), keyPath_(std::move(keyPath)), value_(std::move(value)),
      callback_(std::move(callback)) {}

void ValueObserver::callbackIfAwaitedValue() {
    // The match uses platform::Value's inequality, so a null awaited value matches only a null
    // current value.
    if (object_->valueForKeyPath(keyPath_) != value_) return;
    // A copy: the callback may release this observer.
    const Callback callback = callback_;
    if (callback) callback();
}
