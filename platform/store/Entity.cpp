/*
 * Entities are declared by chained calls that append attributes, relationships and indexes in call
 * order, and are then looked up by name or by value slot. Value slots number the attributes first
 * and then the to-ones, so a slot below the attribute count names an attribute and any higher slot
 * names entry slot minus that count of toOnes_. makeObject() and makeFault() allocate each object
 * together with trailing bytes for its values, using the objectClass<T>() factory when one is set,
 * and point the object at those bytes through a ValueLayout.
 */
#include "platform/store/Entity.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/ValueLayout.h"

namespace platform::store {

// valueLayout_ starts as a default-constructed layout, so valueLayout() and makeObject() always
// have one to dereference.
Entity::Entity(Model* model, std::string name, int index)
    : model_(model), name_(std::move(name)), index_(index),
      valueLayout_(std::make_shared<const ValueLayout>()) {}

// These five types are the ones FetchPlan treats as numeric when it checks comparisons; strings
// and every other type give false.
bool Attribute::isNumeric() const {
    switch (type) {
    case AttributeType::integer:
    case AttributeType::unsignedInteger:
    case AttributeType::boolean:
    case AttributeType::real:
    case AttributeType::date:
        return true;
    default:
        return false;
    }
}

// The column is named after the to-many's inverse: an inverse named "list" gives "Z_list_ORDER".
std::string Relationship::orderColumn(const Relationship& orderedToMany) {
    return "Z_" + orderedToMany.inverseName + "_ORDER";
}

// Attributes keep their call order, and attributeAtSlot() indexes them by that order, so the order
// of declaration fixes the slot numbers. Duplicate names are not rejected here.
Entity& Entity::attribute(std::string name, AttributeType type, AttributeOptions options) {
    attributes_.push_back(Attribute{std::move(name), type, std::move(options)});
    return *this;
}

Entity& Entity::toOne(std::string name, std::string destination, std::string inverse,
                      RelationshipOptions options) {
    // A to-one and a to-many differ only in the boolean passed here.
    relationships_.push_back(
        Relationship{std::move(name), std::move(destination), std::move(inverse), false, options});
    return *this;
}

Entity& Entity::toMany(std::string name, std::string destination, std::string inverse,
                       RelationshipOptions options) {
    relationships_.push_back(
        Relationship{std::move(name), std::move(destination), std::move(inverse), true, options});
    return *this;
}

Entity& Entity::index(std::vector<IndexColumn> columns) {
    indexes_.push_back(std::move(columns));
    return *this;
}

// This is a linear scan in declaration order: the first match wins, and nullptr means there is no
// such attribute.
const Attribute* Entity::attributeNamed(const std::string& name) const {
    for (const Attribute& attribute : attributes_)
        if (attribute.name == name) return &attribute;
    return nullptr;
}

const Relationship* Entity::relationshipNamed(const std::string& name) const {
    for (const Relationship& relationship : relationships_)
        if (relationship.name == name) return &relationship;
    return nullptr;
}

// With three attributes, slot 2 gives attributes_[2] and slot 3 gives nullptr.
const Attribute* Entity::attributeAtSlot(int slot) const {
    return slot < int(attributes_.size()) ? &attributes_[std::size_t(slot)] : nullptr;
}

// With three attributes, slot 3 maps to toOnes_[0]. There is no upper bound check, so the slot
// must be below valueSlotCount().
const Relationship* Entity::toOneAtSlot(int slot) const {
    int index = slot - int(attributes_.size());
    return index >= 0 ? toOnes_[std::size_t(index)] : nullptr;
}

const std::string& Entity::slotName(int slot) const {
    if (const Attribute* attribute = attributeAtSlot(slot)) return attribute->name;
    // This dereferences without a check, so the slot must be a valid value slot.
    return toOneAtSlot(slot)->name;
}

std::shared_ptr<ManagedObject> Entity::makeObject() const {
    std::byte* trailing = nullptr;
    // extra is the byte size of the entity's values, and those bytes follow the object in the same
    // allocation.
    const std::size_t extra = valueLayout_->size();
    std::shared_ptr<ManagedObject> object =
        factory_ ? factory_(extra, &trailing)
                 : makeSharedWithTrailing<ManagedObject>(extra, &trailing);
    object->attachValues(*valueLayout_, trailing);
    return object;
}

std::shared_ptr<ManagedObject> Entity::makeFault(const ValueLayout& fetched) const {
    std::byte* trailing = nullptr;
    std::shared_ptr<ManagedObject> object =
        factory_ ? factory_(fetched.size(), &trailing)
                 : makeSharedWithTrailing<ManagedObject>(fetched.size(), &trailing);
    object->attachValues(fetched, trailing);
    // The flag marks the values as holding only the fetched slots.
    object->compactValues_ = true;
    return object;
}

} // namespace platform::store
