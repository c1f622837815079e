#pragma once

#include <memory>

namespace platform {
class Data;
} // namespace platform

namespace platform::store {

// Turns the in-memory object of a transformable attribute into the bytes stored in its
// BLOB column and back (the role of a value transformer in the model). The object is held
// as shared_ptr<const void>; the attribute's owner knows its real type and reads it with
// ManagedObject::transformable<T>().
//
// decode() receives bytes from the file, which may be damaged or come from another
// version: it must answer null rather than trust them. Implementations hold no state
// between calls and may be used from any context's queue at once.
class BlobTransformer {
public:
    virtual ~BlobTransformer() = default;
    virtual Data encode(const std::shared_ptr<const void>& object) const = 0;
    virtual std::shared_ptr<const void> decode(const Data& data) const = 0;
};

} // namespace platform::store
