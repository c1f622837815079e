#pragma once

#include "platform/store/Attribute.h"
#include "platform/store/Order.h"
#include "platform/store/Relationship.h"
#include "platform/store/TrailingAllocator.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::store {

class ManagedObject;
class Model;
class ValueLayout;

// A column of an index on several columns, in ascending order unless it says otherwise: an
// index serves a fetch sorted in its columns' orders (or in all of them reversed) without
// a sort.
struct IndexColumn {
    IndexColumn(const char* name) : name(name) {}
    IndexColumn(std::string name, Order order = Order::ascending)
        : name(std::move(name)), order(order) {}
    std::string name;
    Order order = Order::ascending;
};

// One kind of stored object: its attributes and relationships, and the C++ class its
// objects are made of. Declared through Model::addEntity():
//
//     model->addEntity("PasteboardContents")
//         .objectClass<PasteboardContents>()
//         .attribute("creationDate", AttributeType::date, AttributeOptions().required())
//         .attribute("useCount", AttributeType::unsignedInteger,
//         AttributeOptions().defaultValue(0)) .attribute("trashDate", AttributeType::date,
//         AttributeOptions().indexed()) .toOne("itemsWrapper", "PasteboardContentsItemsWrapper",
//         "contents",
//                RelationshipOptions().cascade())
//         .toOne("list", "PasteboardContentsList", "entries");
//
// Names become SQL table and column names, so Model::finalize() accepts only identifiers
// (a letter or '_' then letters, digits and '_', not starting with "Z_", which the store
// keeps for its own columns and tables).
class Entity {
public:
    Entity& attribute(std::string name, AttributeType type, AttributeOptions options = {});
    Entity& toOne(std::string name, std::string destination, std::string inverse = {},
                  RelationshipOptions options = {});
    Entity& toMany(std::string name, std::string destination, std::string inverse,
                   RelationshipOptions options = {});
    // Objects of the entity are made as T (a ManagedObject subclass with a default
    // constructor); without it they are plain ManagedObjects. Each object comes in one
    // allocation with its values.
    // An index on several attributes or to-ones together, in that order, for fetches that
    // match the first ones exactly and search or sort by the last (a range of one column
    // among the rows of a value of another), or that sort by them all. Single columns take
    // AttributeOptions::indexed().
    Entity& index(std::vector<IndexColumn> columns);
    template <class T> Entity& objectClass() {
        factory_ = [](std::size_t extra, std::byte** trailing) -> std::shared_ptr<ManagedObject> {
            return makeSharedWithTrailing<T>(extra, trailing);
        };
        return *this;
    }

    const std::string& name() const { return name_; }
    // The entity's place in its model: part of every object id.
    int index() const { return index_; }
    const Model& model() const { return *model_; }

    const std::deque<Attribute>& attributes() const { return attributes_; }
    const std::deque<Relationship>& relationships() const { return relationships_; }
    const std::vector<std::vector<IndexColumn>>& indexes() const { return indexes_; }
    const Attribute* attributeNamed(const std::string& name) const;
    const Relationship* relationshipNamed(const std::string& name) const;

    // Slots of an object's values: one per attribute, then one per to-one.
    int valueSlotCount() const { return valueSlotCount_; }
    int toManyCount() const { return toManyCount_; }
    // The property behind a value slot: exactly one of the two is set.
    const Attribute* attributeAtSlot(int slot) const;
    const Relationship* toOneAtSlot(int slot) const;
    // The to-many in member-list slot `slot`.
    const Relationship* toManyAtSlot(int slot) const { return toManys_[std::size_t(slot)]; }
    // The name of the property in value slot `slot`.
    const std::string& slotName(int slot) const;
    // Where each value slot lies in an object's values (set by Model::finalize()).
    const ValueLayout& valueLayout() const { return *valueLayout_; }

    std::shared_ptr<ManagedObject> makeObject() const;
    // A fault whose values are only those of `fetched` (the layout of a batched fetch's
    // values), in an allocation that size; expandValues() gives it the entity's layout.
    std::shared_ptr<ManagedObject> makeFault(const ValueLayout& fetched) const;

private:
    friend class Model;
    Entity(Model* model, std::string name, int index);

    Model* model_;
    std::string name_;
    int index_;
    // Deques: resolved relationships point at one another.
    std::deque<Attribute> attributes_;
    std::deque<Relationship> relationships_;
    std::function<std::shared_ptr<ManagedObject>(std::size_t, std::byte**)> factory_;
    std::vector<std::vector<IndexColumn>> indexes_;

    int valueSlotCount_ = 0;
    int toManyCount_ = 0;
    std::vector<const Relationship*> toOnes_;
    std::vector<const Relationship*> toManys_;
    // Shared by copies: a finalized model's layouts don't change.
    std::shared_ptr<const ValueLayout> valueLayout_;
};

} // namespace platform::store
