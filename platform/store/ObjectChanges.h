#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::store {

class Context;
class ManagedObject;

// The objects one event touched, by kind: a save (did-save signal) or a round of changes
// in a context (objects-did-change signal, which also reports what a merge brought in).
//
// The objects belong to `context` and are used on its queue only. Another context reads
// just their objectID()s, which is all mergeChanges() does.
struct ObjectChanges {
    const Context* context = nullptr;
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::vector<std::shared_ptr<ManagedObject>> updated;
    // For each object of `updated`, at the same index, the names of the properties that
    // changed.
    std::vector<std::vector<std::string>> changedKeys;
    std::vector<std::shared_ptr<ManagedObject>> deleted;

    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

} // namespace platform::store
