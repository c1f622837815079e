/*
 * Checks a Model's entities and makes them ready for use, all in finalize(). A first pass over
 * each entity checks entity and property names, transformers, defaults and index columns. A second
 * pass links each relationship to its destination and inverse, gives attributes their value slots
 * with to-ones after them, and builds each entity's ValueLayout. Once finalize() succeeds, later
 * calls return true at once; a failure returns false at the first problem found. Entities are kept
 * in a deque, so the references addEntity() returns and the Entity pointers finalize() stores stay
 * valid as more entities are added.
 */
#include "platform/store/Model.h"

#include "platform/base/ASCII.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Store.h"
#include "platform/store/ValueLayout.h"

#include <optional>
#include <set>

namespace platform::store {

namespace {

// Names reach SQL as quoted identifiers; keeping them to this alphabet means no quoting
// rule can ever be at stake.
bool isValidName(const std::string& name) {
    // rfind(prefix, 0) == 0 tests for a leading "Z_", so "Z_PK" is refused but "Zone" passes;
    // empty names and names over 100 characters are refused too.
    if (name.empty() || name.size() > 100 || name.rfind("Z_", 0) == 0) return false;
    // A name must start with a letter or underscore, so "2x" fails even though every character is
    // alphanumeric.
    if (!isAsciiAlpha(name[0]) && name[0] != '_') return false;
    for (char c : name)
        if (!isAsciiAlphanumeric(c) && c != '_') return false;
    return true;
}

// Always returns false, so a check can report its problem and leave finalize() in one `return
// fail(...)`.
bool fail(ErrorInfo* error, const std::string& description) {
    ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::invalidModel),
                   "The store's model is not valid: " + description);
    return false;
}

} // namespace

std::shared_ptr<Model> Model::create(int version) {
    return std::shared_ptr<Model>(new Model(version));
}

Entity& Model::addEntity(std::string name) {
    // An entity's number is its position in entities_, taken before the push, so the first entity
    // added is 0.
    entities_.push_back(Entity(this, std::move(name), int(entities_.size())));
    return entities_.back();
}

// Linear search returning the first match; finalize() refuses repeated names, so after it the
// match is unique.
const Entity* Model::entityNamed(const std::string& name) const {
    for (const Entity& entity : entities_)
        if (entity.name() == name) return &entity;
    return nullptr;
}

bool Model::finalize(ErrorInfo* error) {
    // A model already finalized is not checked again.
    if (finalized_) return true;
    std::set<std::string> entityNames;
    for (Entity& entity : entities_) {
        // insert().second is false when the name is already in the set, which catches a repeated
        // entity.
        if (!isValidName(entity.name_) || !entityNames.insert(entity.name_).second)
            return fail(error, "bad or repeated entity name \"" + entity.name_ + "\"");
        // Attributes and relationships share this set, so an attribute and a relationship of one
        // entity cannot have the same name.
        std::set<std::string> propertyNames;
        for (Attribute& attribute : entity.attributes_) {
            if (!isValidName(attribute.name) || !propertyNames.insert(attribute.name).second)
                return fail(error, "bad or repeated property name \"" + entity.name_ + "." +
                                       attribute.name + "\"");
            if (attribute.type == AttributeType::transformable && !attribute.options.transformer)
                return fail(error, entity.name_ + "." + attribute.name + " has no transformer");
            // The default goes into new objects as their values are kept.
            std::optional<Value> initial =
                ValueLayout::converted(Value(attribute.options.initialValue), attribute.type);
            if (!initial)
                return fail(error, entity.name_ + "." + attribute.name +
                                       " cannot hold its default value " +
                                       attribute.options.initialValue.description());
            // The converted value replaces the declared default, so later readers of initialValue
            // see it already in the attribute's type.
            attribute.options.initialValue = std::move(*initial);
        }
        for (Relationship& relationship : entity.relationships_) {
            if (!isValidName(relationship.name) || !propertyNames.insert(relationship.name).second)
                return fail(error, "bad or repeated property name \"" + entity.name_ + "." +
                                       relationship.name + "\"");
        }
        for (const auto& index : entity.indexes_) {
            // An index needs at least two columns.
            if (index.size() < 2)
                return fail(error, entity.name_ + " has an index of fewer than two columns");
            for (const IndexColumn& column : index) {
                const Relationship* relationship = entity.relationshipNamed(column.name);
                // A column must name an attribute or a to-one relationship; naming a to-many or an
                // unknown property fails.
                if (!entity.attributeNamed(column.name) && !(relationship && !relationship->toMany))
                    return fail(error, "the index of " + entity.name_ + " names \"" + column.name +
                                           "\", no attribute or to-one");
            }
        }
    }
    // This pass runs only after every name was checked, so entityNamed() finds at most one
    // destination.
    for (Entity& entity : entities_) {
        // Attributes take slots 0 to n-1 and to-ones follow: with 3 attributes and 2 to-ones, the
        // to-ones get 3 and 4 and valueSlotCount_ is 5.
        int slot = int(entity.attributes_.size());
        for (std::size_t i = 0; i < entity.attributes_.size(); ++i)
            entity.attributes_[i].slot = int(i);
        for (Relationship& relationship : entity.relationships_) {
            std::string where = entity.name_ + "." + relationship.name;
            relationship.entity = &entity;
            relationship.destination = entityNamed(relationship.destinationName);
            if (!relationship.destination)
                return fail(error, where + " leads to an unknown entity");
            if (!relationship.inverseName.empty()) {
                relationship.inverse =
                    relationship.destination->relationshipNamed(relationship.inverseName);
                // The inverse must name this relationship back and lead back to this entity, or
                // the pair is refused.
                if (!relationship.inverse ||
                    relationship.inverse->inverseName != relationship.name ||
                    relationship.inverse->destinationName != entity.name_)
                    return fail(error, where + " and its inverse do not name each other");
            }
            if (relationship.toMany) {
                // A to-many needs a to-one inverse, so many-to-many pairs are refused.
                if (!relationship.inverse || relationship.inverse->toMany)
                    return fail(error, where + " needs a to-one inverse");
                // To-manys are numbered apart from value slots, from 0 in the order they are
                // declared.
                relationship.slot = entity.toManyCount_++;
                entity.toManys_.push_back(&relationship);
            } else {
                if (relationship.options.isOrdered) return fail(error, where + " is a to-one");
                relationship.slot = slot++;
                entity.toOnes_.push_back(&relationship);
            }
        }
        entity.valueSlotCount_ = slot;
        std::vector<ValueLayout::Kind> kinds;
        for (const Attribute& attribute : entity.attributes_)
            kinds.push_back(ValueLayout::kindOf(attribute.type));
        // Slots past the attributes belong to to-ones and get the integer kind.
        kinds.resize(std::size_t(slot), ValueLayout::Kind::integer); // to-ones: row ids
        entity.valueLayout_ = std::make_shared<const ValueLayout>(kinds);
    }
    finalized_ = true;
    return true;
}

} // namespace platform::store
