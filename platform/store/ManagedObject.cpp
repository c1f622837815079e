/*
 * Gives stored objects generic, name-based access to their properties, working through the owning
 * Context for anything not already in memory. Reads come from the inline value slots, or from the
 * compact slots of a batched fault, and otherwise fire the fault through context_->loadRow. Writes
 * convert the value, notify observers around the change and report the property to the context
 * with markChanged. Relationships store row ids: to-ones are materialized from the slot, and
 * to-many member lists are loaded on first use. Both sides of a relationship are updated through
 * the context's setPrimitiveToOne, insertMember and removeMember.
 */
#include "platform/store/ManagedObject.h"

#include "platform/base/SystemLog.h"
#include "platform/base/Value.h"
#include "platform/store/Attribute.h"
#include "platform/store/Context.h"
#include "platform/store/Entity.h"
#include "platform/store/FetchBatch.h"
#include "platform/store/ObjectValues.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace platform::store {

namespace {

// The object at the end of the key path's to-one hops, and the last key.
std::pair<ManagedObject*, std::string> walk(ManagedObject& start, const std::string& path,
                                            std::shared_ptr<ManagedObject>& holder) {
    ManagedObject* current = &start;
    std::size_t begin = 0;
    // Each dot ends a to-one hop. For "list.owner.name" the walk follows "list", then "owner", and
    // returns that object with the key "name"; holder keeps the current hop alive while only a raw
    // pointer refers to it.
    for (std::size_t dot; (dot = path.find('.', begin)) != std::string::npos; begin = dot + 1) {
        holder = current->object(path.substr(begin, dot - begin));
        // A hop that is unknown, a to-many or nil ends the walk with no object.
        if (!holder) return {nullptr, {}};
        current = holder.get();
    }
    return {current, path.substr(begin)};
}

} // namespace

std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> keys;
    // The indexes count value slots first, then to-manys. With 5 value slots, index 6 names the
    // second to-many.
    changed_.forEach([&](std::size_t index) {
        int slot = int(index);
        keys.push_back(
            slot < id_.entity()->valueSlotCount()
                ? id_.entity()->slotName(slot)
                : id_.entity()->toManyAtSlot(slot - id_.entity()->valueSlotCount())->name);
    });
    return keys;
}

ManagedObject::ManagedObject() {
    // The block is built in place in the object's own bytes; being trivially destructible, it
    // needs no destructor call beyond destroy().
    static_assert(sizeof(ValueBlock) <= sizeof(valueBlock_) &&
                      alignof(ValueBlock) <= alignof(void*),
                  "too few or too loosely aligned bytes for the value block");
    static_assert(std::is_trivially_destructible_v<ValueBlock>);
    new (valueBlock_) ValueBlock();
}

ManagedObject::~ManagedObject() {
    // The storage pointer is taken before destroy(). Only a block the object allocated itself is
    // freed; storage made along with the object is not.
    std::byte* storage = values().storage();
    values().destroy();
    if (ownsValues_) delete[] storage;
}

void ManagedObject::attachValues(const ValueLayout& layout, std::byte* storage) {
    // A null storage is replaced by an allocation of the object's own, unless the layout is empty.
    if (!storage && layout.size() > 0) {
        storage = new std::byte[layout.size()];
        ownsValues_ = true;
    }
    values().attach(layout, storage);
}

Value ManagedObject::slotValue(int slot) {
    // A batched fault answers the slots its batch fetched without firing. For fetchedSlots {2, 5},
    // slot 5 reads position 1 when compact, and slot 5 otherwise.
    if (fault_ && batch_) {
        const std::vector<int>& fetched = *batch_->fetchedSlots;
        auto at = std::find(fetched.begin(), fetched.end(), slot);
        if (at != fetched.end())
            return values().get(compactValues_ ? int(at - fetched.begin()) : slot);
    }
    // Any other read of a fault fires it first; if the load fails the read gives nil.
    if (fault_ && !fireFault()) return {};
    // A slot beyond the attached layout, or no layout at all, reads as nil instead of out of
    // range.
    return values().isAttached() && slot < values().layout()->slotCount() ? values().get(slot)
                                                                          : Value();
}

void ManagedObject::expandValues() {
    if (!compactValues_) return;
    const std::vector<int>& fetched = *batch_->fetchedSlots;
    // The fetched values are copied out before the compact block is freed, then set back at their
    // entity slots. For fetchedSlots {2, 5}, kept[0] goes to slot 2 and kept[1] to slot 5.
    std::vector<Value> kept(fetched.size());
    for (std::size_t index = 0; index < fetched.size(); ++index)
        kept[index] = values().get(int(index));
    std::byte* old = values().storage();
    values().destroy();
    if (ownsValues_) delete[] old;
    // Both flags are cleared first, so that attachValues decides ownership afresh for the new
    // block.
    compactValues_ = false;
    ownsValues_ = false;
    attachValues(id_.entity()->valueLayout(), nullptr);
    for (std::size_t index = 0; index < fetched.size(); ++index)
        if (!kept[index].isNull()) values().set(fetched[index], std::move(kept[index]));
}

bool ManagedObject::fireFault() {
    // Only a context can fill a fault, and only from a permanent row. An unsaved insertion
    // (temporary id) or a dead object answers false.
    if (!fault_) return true;
    if (!context_ || id_.isTemporary()) return false;
    return context_->loadRow(*this, nullptr);
}

void ManagedObject::dropValues(const PropertySet* keep) {
    // keep uses changed_ numbering: decoded objects by value slot, member lists offset by the
    // value-slot count.
    auto kept = [&](std::size_t index) { return keep && keep->contains(index); };
    if (rare_)
        for (std::size_t slot = 0; slot < rare_->decoded.size(); ++slot)
            if (!kept(slot)) rare_->decoded[slot].reset();
    std::size_t valueSlots = std::size_t(id_.entity()->valueSlotCount());
    if (members_)
        for (std::size_t index = 0; index < members_->size(); ++index)
            if (!kept(valueSlots + index)) (*members_)[index].reset();
    // Without keep, or when already a fault, the values go and the object becomes a fault.
    // expandValues runs first because changes to batch_ and fault_ must follow it. With keep on a
    // filled object, its values stay.
    if (!keep || fault_) {
        expandValues();
        values().clear();
        batch_.reset();
        fault_ = true;
    }
}

Value ManagedObject::value(const std::string& key) {
    // A to-one reads as its slot (the related row id); a to-many or unknown key gives nil.
    if (const Attribute* attribute = id_.entity()->attributeNamed(key))
        return slotValue(attribute->slot);
    const Relationship* relationship = id_.entity()->relationshipNamed(key);
    return relationship && !relationship->toMany ? slotValue(relationship->slot) : Value();
}

std::int64_t ManagedObject::integer(const std::string& key) {
    return value(key).asInteger();
}

std::uint64_t ManagedObject::unsignedInteger(const std::string& key) {
    // The 64 bits are reinterpreted: UINT64_MAX is stored as -1 and read back as UINT64_MAX.
    return static_cast<std::uint64_t>(value(key).asInteger());
}

bool ManagedObject::setUnsignedInteger(const std::string& key, std::uint64_t number) {
    return setValue(key, Value(static_cast<std::int64_t>(number)));
}

bool ManagedObject::setValue(const std::string& key, Value value) {
    const Attribute* attribute = id_.entity()->attributeNamed(key);
    // The fault is fired first so that the equality check below compares loaded values.
    if (!attribute || !isAlive() || !fireFault()) return false;
    // The type name is taken before the value is moved into the conversion, for the log line.
    const char* typeName = value.typeName();
    std::optional<Value> stored = ValueLayout::converted(std::move(value), attribute->type);
    if (!stored) {
        systemLogFormat("Store: %s.%s cannot hold the %s value; left unchanged",
                        id_.entity()->name().c_str(), key.c_str(), typeName);
        return false;
    }
    // An equal value answers true without notifying observers or marking the object changed.
    if (values().equals(attribute->slot, *stored)) return true;
    // Observers hear the prior notice before the slot changes and the after notice once the
    // context has been told. A cached decoded object of the slot is dropped because it no longer
    // matches the bytes.
    willChange(attribute->slot);
    values().set(attribute->slot, std::move(*stored));
    if (rare_ && std::size_t(attribute->slot) < rare_->decoded.size())
        rare_->decoded[std::size_t(attribute->slot)].reset();
    context_->markChanged(*this, attribute->slot);
    didChange(attribute->slot);
    return true;
}

std::shared_ptr<const void> ManagedObject::transformableObject(const std::string& key) {
    const Attribute* attribute = id_.entity()->attributeNamed(key);
    if (!attribute || attribute->type != AttributeType::transformable) return nullptr;
    Value data = slotValue(attribute->slot);
    if (!data.isData()) return nullptr;
    auto& decoded = decodedSlot(attribute->slot);
    // Decoded once and cached until setValue or dropValues resets the slot.
    if (!decoded) decoded = attribute->options.transformer->decode(data.asData());
    return decoded;
}

bool ManagedObject::setTransformable(const std::string& key, std::shared_ptr<const void> object) {
    const Attribute* attribute = id_.entity()->attributeNamed(key);
    if (!attribute || attribute->type != AttributeType::transformable) return false;
    Value encoded = object ? Value(attribute->options.transformer->encode(object)) : Value();
    if (!setValue(key, std::move(encoded))) return false;
    // After a successful set the given object becomes the cache, so the next read need not decode
    // the bytes it just encoded.
    decodedSlot(attribute->slot) = std::move(object);
    return true;
}

std::shared_ptr<const void>& ManagedObject::decodedSlot(int slot) {
    // Grows only, to cover the requested slot.
    if (!rare_) rare_ = std::make_unique<Rare>();
    auto& decoded = rare_->decoded;
    decoded.resize(std::max(decoded.size(), std::size_t(slot) + 1));
    return decoded[std::size_t(slot)];
}

std::shared_ptr<ManagedObject> ManagedObject::relatedObject(const Relationship& toOne) {
    Value row = slotValue(toOne.slot);
    // The slot holds the target's row id; a non-integer value means no target. A target that has
    // been deleted reads as null.
    if (!row.isInteger() || !context_) return nullptr;
    auto target = context_->materialize(*toOne.destination, row.asInteger());
    return target && !target->deleted_ ? target : nullptr;
}

std::shared_ptr<ManagedObject> ManagedObject::object(const std::string& key) {
    const Relationship* relationship = id_.entity()->relationshipNamed(key);
    return relationship && !relationship->toMany ? relatedObject(*relationship) : nullptr;
}

bool ManagedObject::setObject(const std::string& key,
                              const std::shared_ptr<ManagedObject>& target) {
    const Relationship* relationship = id_.entity()->relationshipNamed(key);
    if (!relationship || relationship->toMany || !isAlive() || !fireFault()) return false;
    // A non-null target must be alive, in the same context and of the relationship's destination
    // entity; a null target clears the relationship.
    if (target && (target->context_ != context_ || !target->isAlive() ||
                   target->id_.entity() != relationship->destination))
        return false;
    context_->setToOne(*this, *relationship, target.get());
    return true;
}

std::vector<std::int64_t>* ManagedObject::members(const Relationship& toMany) {
    if (!context_) return nullptr;
    auto& list = makeMemberLists()[std::size_t(toMany.slot)];
    // An unread list is loaded by the context; if the load fails, the answer is null.
    if (!list && !context_->loadMembers(*this, toMany)) return nullptr;
    return &*list;
}

ManagedObject::MemberLists& ManagedObject::makeMemberLists() {
    if (!members_) members_ = std::make_unique<MemberLists>();
    members_->resize(std::size_t(id_.entity()->toManyCount()));
    return *members_;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objects(const std::string& key) {
    std::vector<std::shared_ptr<ManagedObject>> result;
    const Relationship* relationship = id_.entity()->relationshipNamed(key);
    if (!relationship || !relationship->toMany || deleted_) return result;
    std::vector<std::int64_t>* rows = members(*relationship);
    if (!rows) return result;
    for (std::int64_t row : *rows) {
        auto member = context_->materialize(*relationship->destination, row);
        // Rows whose objects cannot be materialized, or are deleted, are left out.
        if (member && !member->deleted_) result.push_back(std::move(member));
    }
    return result;
}

std::size_t ManagedObject::memberCount(const Relationship& toMany) {
    std::vector<std::int64_t>* rows = deleted_ ? nullptr : members(toMany);
    if (!rows) return 0;
    return std::size_t(std::count_if(rows->begin(), rows->end(), [&](std::int64_t row) {
        // Uses registered() rather than materialize(), so counting makes no objects. An
        // unregistered row counts as a member.
        auto member = context_->registered(*toMany.destination, row);
        return !member || !member->deleted_;
    }));
}

std::size_t ManagedObject::objectCount(const std::string& key) {
    const Relationship* relationship = id_.entity()->relationshipNamed(key);
    return relationship && relationship->toMany ? memberCount(*relationship) : 0;
}

bool ManagedObject::insertObject(const std::string& key,
                                 const std::shared_ptr<ManagedObject>& member, std::size_t index) {
    const Relationship* toMany = id_.entity()->relationshipNamed(key);
    if (!toMany || !toMany->toMany || !isAlive() || !member || member->context_ != context_ ||
        !member->isAlive() || member->id_.entity() != toMany->destination || !member->fireFault())
        return false;
    // An ordered position means something only against the current members.
    if (toMany->isOrdered() && !members(*toMany)) return false;
    const Relationship& inverse = *toMany->inverse;
    std::int64_t memberRow = member->id_.row();
    Value owner = member->values().get(inverse.slot);
    // A member owned by another object of this entity is first taken out of that owner's list. A
    // member already in this object's list skips this step.
    if (owner.isInteger() && owner.asInteger() != id_.row()) {
        if (auto previous = context_->materialize(*id_.entity(), owner.asInteger()))
            context_->removeMember(*previous, *toMany, memberRow);
    }
    // The inverse is set at the primitive level, then the member is listed at index through the
    // context.
    context_->setPrimitiveToOne(*member, inverse, this);
    context_->insertMember(*this, *toMany, memberRow, index);
    return true;
}

bool ManagedObject::removeObject(const std::string& key,
                                 const std::shared_ptr<ManagedObject>& member) {
    const Relationship* toMany = id_.entity()->relationshipNamed(key);
    if (!toMany || !toMany->toMany || !isAlive() || !member || member->context_ != context_ ||
        !member->isAlive() || !member->fireFault())
        return false;
    Value owner = member->values().get(toMany->inverse->slot);
    // Only a current member, one whose inverse points at this object, can be removed; otherwise
    // nothing changes.
    if (!owner.isInteger() || owner.asInteger() != id_.row()) return false;
    context_->setPrimitiveToOne(*member, *toMany->inverse, nullptr);
    context_->removeMember(*this, *toMany, member->id_.row());
    return true;
}

bool ManagedObject::setObjects(const std::string& key,
                               const std::vector<std::shared_ptr<ManagedObject>>& members) {
    const Relationship* toMany = id_.entity()->relationshipNamed(key);
    if (!toMany || !toMany->toMany || !isAlive()) return false;
    // Current members missing from the new list are removed. Every given member is then inserted
    // at its position, which also reorders members that stay.
    for (auto& current : objects(key))
        if (std::find(members.begin(), members.end(), current) == members.end())
            removeObject(key, current);
    bool all = true;
    for (std::size_t index = 0; index < members.size(); ++index)
        all = insertObject(key, members[index], index) && all;
    return all;
}

int ManagedObject::propertyIndex(const std::string& key) const {
    if (const Attribute* attribute = id_.entity()->attributeNamed(key)) return attribute->slot;
    const Relationship* relationship = id_.entity()->relationshipNamed(key);
    if (!relationship) return -1;
    // To-manys follow the value slots: with 4 value slots, to-many slot 1 has index 5.
    return relationship->toMany ? id_.entity()->valueSlotCount() + relationship->slot
                                : relationship->slot;
}

void ManagedObject::notifyObservers(int index, bool prior) const {
    // Objects without observers skip the lookup; only the observers of that one property index are
    // told.
    if (!hasObservers()) return;
    auto found = rare_->observers->find(index);
    if (found != rare_->observers->end())
        found->second.notify({KeyValueChangeKind::setting, {}, prior});
}

bool ManagedObject::touch(const std::string& key) {
    int index = propertyIndex(key);
    // Fires the fault so that the object is filled before it is marked changed.
    if (index < 0 || !isAlive() || !fireFault()) return false;
    willChange(index);
    context_->markChanged(*this, index);
    didChange(index);
    return true;
}

Value ManagedObject::valueForKeyPath(const std::string& keyPath) const {
    // Reading may fire a fault, which changes nothing the caller can see.
    std::shared_ptr<ManagedObject> holder;
    auto [object, key] = walk(const_cast<ManagedObject&>(*this), keyPath, holder);
    return object ? object->value(key) : Value();
}

void ManagedObject::setValueForKeyPath(const std::string& keyPath, const Value& value) {
    std::shared_ptr<ManagedObject> holder;
    auto [object, key] = walk(*this, keyPath, holder);
    if (object) object->setValue(key, value);
}

ObserverToken ManagedObject::addObserverForKeyPath(const std::string& keyPath,
                                                   KeyValueObservingOptions options,
                                                   Observer observer) {
    // propertyIndex does not follow dots, so only flat keys can be observed. A key path such as
    // "list.name" is logged and gets an empty token.
    int index = propertyIndex(keyPath);
    if (index < 0) {
        systemLogFormat("Store: %s has no key \"%s\" to observe", id_.entity()->name().c_str(),
                        keyPath.c_str());
        return {};
    }
    if (!rare_) rare_ = std::make_unique<Rare>();
    auto& observers = rare_->observers;
    if (!observers) observers = std::make_unique<std::map<int, KeyValueObservers>>();
    return (*observers)[index].add(options, std::move(observer));
}

} // namespace platform::store
