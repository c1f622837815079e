#pragma once

// The value slots of a ManagedObject: for the store's own sources that read or write them
// (ManagedObject.h only declares the accessors, so that its many includers need not see
// ValueBlock.h).

#include "platform/store/ManagedObject.h"
#include "platform/store/ValueBlock.h"

#include <new>

namespace platform::store {

inline ValueBlock& ManagedObject::values() {
    return *std::launder(reinterpret_cast<ValueBlock*>(valueBlock_));
}

inline const ValueBlock& ManagedObject::values() const {
    return *std::launder(reinterpret_cast<const ValueBlock*>(valueBlock_));
}

} // namespace platform::store
