#pragma once

#include "platform/base/KeyValueObservers.h"
#include "platform/base/ObserverToken.h"

#include <map>
#include <memory>
#include <string>

namespace platform {

class Value;

// An object whose properties can be read, written and observed by name: our stand-in for
// key-value coding and observing. Code that must "observe key path X of object Y", or keep
// a property of one object equal to a property of another, goes through this interface.
//
// The pieces, from the bottom up:
//
// - Observable<T>: one typed property with its observers. Enough when the observing code
//   knows the class: `recorder.isRecording().addObserver(...)`.
// - ObservableArray<T>: an array property whose observers hear each insertion, removal,
//   replacement or whole-array setting with the indexes it touches.
// - KeyValueObservable (this class): the same for properties named by a key path, with
//   values as platform::Value, so that code that knows neither class nor type (binders,
//   generic observers, settings) can work on any object.
// - KeyValueObject: a KeyValueObservable built from the Observable members of a class,
//   each exposed under its key path. Most classes derive from it.
// - UserDefaultsKeyValues: a UserDefaults seen as a KeyValueObservable whose key paths are
//   the defaults keys, so that settings can be observed and bound like any property.
// - ValueTransformer: converts values on their way through a binding.
// - In foundation, the observers and binders built on this interface: ObjectKeyPathObserver
//   (a block per key path), ValueObserver (waits for a value), ValueBinder and
//   bindKeyPath/unbindKeyPath (keep two key paths equal, one way or both ways),
//   ArrayObserver (a block per kind of array change).
//
// Observing:
//
//     platform::ObserverToken token = object.addObserverForKeyPath(
//         "title", platform::KeyValueObservingOptions::none,
//         [&](const platform::KeyValueChange&) { show(object.valueForKeyPath("title")); });
//
// The observer runs on the thread that makes the change, after it (and, with the prior
// option, also before it), until the token is reset or destroyed. Keep the token for
// exactly as long as the callbacks are wanted.
//
// Implementing: derive from KeyValueObject and expose the properties, or implement the
// three functions yourself. A key path is the implementer's to interpret; most objects
// have flat keys ("title"), and an object that holds others may resolve "a.b" itself.
// `valueForKeyPath` answers a null Value for a key path it doesn't know;
// `setValueForKeyPath` with a null Value sets the property's empty value (a store of
// values, such as the defaults, removes the value instead). Every write
// notifies (see Observable); stores that can only tell of real changes, or can't tell of
// a change before it happens (UserDefaults), say so and skip those notifications.
//
// Associated objects: other code may attach objects to a KeyValueObservable under a key
// of its own (the address of a static variable), to live and die with it; the binders
// that feed an object's key paths are kept this way. They are released when the object
// goes, after its own members: their destructors must not read the object.
//
// An object is used from one thread (its owner's; the main thread for everything the
// interface shows). Not copyable: observers and associated objects belong to one object.
class KeyValueObservable {
public:
    using Observer = KeyValueObservers::Observer;

    KeyValueObservable() = default;
    KeyValueObservable(const KeyValueObservable&) = delete;
    KeyValueObservable& operator=(const KeyValueObservable&) = delete;
    virtual ~KeyValueObservable();

    virtual Value valueForKeyPath(const std::string& keyPath) const = 0;
    virtual void setValueForKeyPath(const std::string& keyPath, const Value& value) = 0;
    [[nodiscard]] virtual ObserverToken addObserverForKeyPath(const std::string& keyPath,
                                                              KeyValueObservingOptions options,
                                                              Observer observer) = 0;

    // The name of the object's class, for log lines ("Recorder").
    std::string className() const;

    // The object attached under `key`, or nullptr.
    std::shared_ptr<void> associatedObject(const void* key) const;
    // Attaches `object` under `key`, releasing the one attached before; nullptr detaches.
    void setAssociatedObject(const void* key, std::shared_ptr<void> object);

private:
    // Made on first use: most observables (every stored object among them) never attach one.
    std::unique_ptr<std::map<const void*, std::shared_ptr<void>>> associatedObjects_;
};

} // namespace platform
