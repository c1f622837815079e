#pragma once

#include <string>

namespace platform::store {

class Entity;

// What deleting an object does to the objects a relationship reaches: nullify removes the
// deleted object from their inverse; cascade deletes them too.
enum class DeleteRule { nullify, cascade };

// Set by chaining: RelationshipOptions().cascade().ordered()
struct RelationshipOptions {
    RelationshipOptions& cascade() {
        deleteRule = DeleteRule::cascade;
        return *this;
    }
    // To-many only: the members keep the order they were given (an items list).
    RelationshipOptions& ordered() {
        isOrdered = true;
        return *this;
    }

    DeleteRule deleteRule = DeleteRule::nullify;
    bool isOrdered = false;
};

// One relationship of an Entity, as declared and then resolved by Model::finalize().
//
// How relationships are stored: a to-one is a column of its own entity's table holding
// the destination's row id. A to-many has no column: its inverse must be a to-one of the
// destination, and the members are the destination rows whose inverse column names the
// owner (so many-to-many relationships are not supported). An ordered to-many also keeps
// each member's position in a column beside that inverse column.
struct Relationship {
    std::string name;
    std::string destinationName;
    std::string inverseName; // may be empty for a to-one
    bool toMany = false;
    RelationshipOptions options;

    // Filled by Model::finalize().
    const Entity* entity = nullptr;
    const Entity* destination = nullptr;
    const Relationship* inverse = nullptr;
    // A to-one's place in an object's values, or a to-many's place in its member lists.
    int slot = -1;

    bool isOrdered() const { return toMany && options.isOrdered; }
    // The column holding the position of a member of the ordered to-many `orderedToMany`,
    // in the destination's table (beside the to-one inverse column).
    static std::string orderColumn(const Relationship& orderedToMany);
};

} // namespace platform::store
