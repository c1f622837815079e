#pragma once

#include "foundation/observing/ValueBinder.h"

#include <map>
#include <memory>
#include <string>

// Bindings kept by the object they feed. `bindKeyPath` keeps `keyPath` of `receiver` equal
// to `objectKeyPath` of `object` through a ValueBinder that the receiver holds (as an
// associated object) until `unbindKeyPath` or until the receiver goes away:
//
//     bindKeyPath(*defaults, "ConfirmDeletion", *checkBox, "state", nullptr);
//     ...
//     unbindKeyPath(*defaults, "ConfirmDeletion");
//
// One binder per key path of the receiver: binding a key path again replaces (and so ends)
// its earlier binding. The answered binder is the one kept; set its two-way flag to carry
// changes of the receiver back to the object. The object is not kept alive: unbind before
// it goes away.

using ValueBinders = std::map<std::string, std::shared_ptr<ValueBinder>>;

std::shared_ptr<ValueBinder>
bindKeyPath(platform::KeyValueObservable& receiver, const std::string& keyPath,
            platform::KeyValueObservable& object, const std::string& objectKeyPath,
            std::shared_ptr<const platform::ValueTransformer> transformer = nullptr);

void unbindKeyPath(platform::KeyValueObservable& receiver, const std::string& keyPath);

// The receiver's binders by its key path; nullptr while it has none.
const ValueBinders* myValueBinders(const platform::KeyValueObservable& receiver);
