#pragma once

#include "platform/base/KeyValueObservers.h"

#include <utility>

namespace platform {

// A property whose changes can be observed: a value of type T together with the observers
// that hear each `set`. Classes hold one per observable property and hand it out (or expose
// it by name through KeyValueObject, see KeyValueObservable.h):
//
//     class Recorder {
//     public:
//         platform::Observable<bool>& isRecording() { return isRecording_; }
//     private:
//         platform::Observable<bool> isRecording_{false};
//     };
//
//     token_ = recorder.isRecording().addObserver(
//         platform::KeyValueObservingOptions::none,
//         [&](const platform::KeyValueChange&) { update(recorder.isRecording().get()); });
//     recorder.isRecording().set(true);   // update(true) runs
//
// Every `set` notifies, also one that writes an equal value: observers that only care
// about a different value compare for themselves. Observers registered with the prior
// option hear first a prior notification, while `get` still answers the old value; then
// everyone hears the after notification. Both are of kind setting, without indexes.
//
// Read, write and observe an Observable on one thread (its owner's; in this program the
// main thread). Observer tokens may be destroyed anywhere, also after the property.
template <class T> class Observable {
public:
    using Observer = KeyValueObservers::Observer;

    Observable() = default;
    explicit Observable(T value) : value_(std::move(value)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }

    void set(T value) {
        observers_.notify({KeyValueChangeKind::setting, {}, true});
        value_ = std::move(value);
        observers_.notify({KeyValueChangeKind::setting, {}, false});
    }

    [[nodiscard]] ObserverToken addObserver(KeyValueObservingOptions options, Observer observer) {
        return observers_.add(options, std::move(observer));
    }

private:
    T value_{};
    KeyValueObservers observers_;
};

} // namespace platform
