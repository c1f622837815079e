#pragma once

#include <memory>

namespace platform::store {
class ManagedObject;
}

// What the clipping model needs of the sync engine's logger of local changes: leaving an
// object out of what it logs at the next save of its context. The merge of saved changes
// (SavedChangesMerge.h) hands it the objects that another context deleted, which that
// context's own logger has logged already. The sync engine implements it.
class ObjectChangeLogger {
public:
    virtual ~ObjectChangeLogger() = default;
    virtual void
    ignoreObjectInNextSave(const std::shared_ptr<platform::store::ManagedObject>& object) = 0;
};
