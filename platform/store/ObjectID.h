#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::store {

class Entity;
class Model;

// What an ObjectID knows of its store: the store's UUID (kept in the store file, so it
// survives reopening) and the model, kept alive so that an id never outlives its entity.
struct StoreIdentity {
    std::string uuid;
    std::shared_ptr<const Model> model;
};

// The stable identity of a stored object: store, entity and row. Cheap to copy, immutable,
// and usable on any thread (unlike the objects themselves), so this is what crosses from
// one context or queue to another.
//
// An object inserted and not yet saved has a temporary id; the save that stores it gives
// it its permanent id, which never changes again and is never given to another object of
// the store, even after the object is deleted. The text form (uriRepresentation, the
// system's "localID") is
//     tovrelle-store://<store uuid>/<Entity>/p<row id>      (permanent)
//     tovrelle-store://<store uuid>/<Entity>/t<number>      (temporary)
// Store::objectIDForURIRepresentation() reads it back.
class ObjectID {
public:
    // The null id, which names no object.
    ObjectID() = default;
    ObjectID(std::shared_ptr<const StoreIdentity> store, const Entity* entity, std::int64_t row)
        : store_(std::move(store)), entity_(entity), row_(row) {}

    bool isNull() const { return entity_ == nullptr; }
    explicit operator bool() const { return !isNull(); }
    const Entity* entity() const { return entity_; }
    // The row id in the entity's table; negative while the id is temporary.
    std::int64_t row() const { return row_; }
    bool isTemporary() const { return row_ < 0; }
    const std::string& storeUUID() const;
    const std::shared_ptr<const StoreIdentity>& storeIdentity() const { return store_; }

    std::string uriRepresentation() const;

    friend bool operator==(const ObjectID& a, const ObjectID& b);

    struct Hash {
        std::size_t operator()(const ObjectID& id) const {
            return std::hash<std::int64_t>()(id.row_) ^ (std::uintptr_t(id.entity_) >> 4);
        }
    };

private:
    std::shared_ptr<const StoreIdentity> store_;
    const Entity* entity_ = nullptr;
    std::int64_t row_ = 0;
};

} // namespace platform::store
