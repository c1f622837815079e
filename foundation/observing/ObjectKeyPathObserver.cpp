/*
 * Keeps one Observation per key path in a map and registers with the object only the first time a
 * key path is observed.
 */
#include "foundation/observing/ObjectKeyPathObserver.h"

#include <utility>

std::shared_ptr<ObjectKeyPathObserver>
ObjectKeyPathObserver::create(std::shared_ptr<platform::KeyValueObservable> object) {
    return std::shared_ptr<ObjectKeyPathObserver>(new ObjectKeyPathObserver(std::move(object)));
}

ObjectKeyPathObserver::ObjectKeyPathObserver(std::shared_ptr<platform::KeyValueObservable> object)
    : object_(std::move(object)) {}

void ObjectKeyPathObserver::observeKeyPath(const std::string& keyPath, Action action) {
    Observation& observation = keyPathsToActions_[keyPath];
    observation.action = std::move(action);
    // An active token means the registered block already looks up this key path's action at each
    // change, so storing the new action is enough.
    if (observation.token.isActive()) return;
    observation.token = object_->addObserverForKeyPath(
        keyPath, platform::KeyValueObservingOptions::none, [this, keyPath](auto&) {
            // A copy: the action may release this observer.
            const Action action = keyPathsToActions_.at(keyPath).action;
            if (action) action();
        });
}
