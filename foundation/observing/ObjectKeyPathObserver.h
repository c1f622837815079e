// Not used by the program yet: the display-list controller, which observes its lists.
#pragma once

#include "platform/base/KeyValueObservable.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

// Runs a block whenever one of the observed key paths of an object changes, one block per
// key path. The owner keeps the observer for as long as it wants the blocks to run:
//
//     defaultsObserver_ = ObjectKeyPathObserver::create(defaultsKeyValues);
//     defaultsObserver_->observeKeyPath("TrashRetainSeconds", [this] { retentionChanged(); });
//     ...
//     defaultsObserver_.reset();   // no more blocks
//
// The observer keeps its object alive. Blocks run on the thread that changes the object,
// after the change; they take no arguments and read what they need from the object.
// Observing a key path again replaces its block.
class ObjectKeyPathObserver {
public:
    using Action = std::function<void()>;

    static std::shared_ptr<ObjectKeyPathObserver>
    create(std::shared_ptr<platform::KeyValueObservable> object);

    ObjectKeyPathObserver(const ObjectKeyPathObserver&) = delete;
    ObjectKeyPathObserver& operator=(const ObjectKeyPathObserver&) = delete;

    const std::shared_ptr<platform::KeyValueObservable>& object() const { return object_; }

    void observeKeyPath(const std::string& keyPath, Action action);

private:
    explicit ObjectKeyPathObserver(std::shared_ptr<platform::KeyValueObservable> object);

    struct Observation {
        Action action;
        platform::ObserverToken token;
    };

    // Declared first so that it goes last: the observations end while it still exists.
    std::shared_ptr<platform::KeyValueObservable> object_;
    std::map<std::string, Observation> keyPathsToActions_;
};
