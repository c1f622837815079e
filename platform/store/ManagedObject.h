#pragma once

#include "platform/base/KeyValueObservable.h"
#include "platform/base/KeyValueObservers.h"
#include "platform/store/ObjectID.h"
#include "platform/store/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {

class Context;
class Entity;
class ValueBlock;
class ValueLayout;
struct FetchBatch;
struct Relationship;
class FetchPlan;

// One stored object, as seen by one Context. Entity classes derive from it (registered
// with Entity::objectClass<T>()) and give their properties typed accessors on top of the
// generic ones here:
//
//     class PasteboardContents : public store::ManagedObject {
//     public:
//         platform::Date creationDate() { return value("creationDate").asDate(); }
//         void setCreationDate(platform::Date date) { setValue("creationDate", date); }
//         std::uint64_t useCount() { return unsignedInteger("useCount"); }
//         auto list() { return objectAs<PasteboardContentsList>("list"); }
//     protected:
//         void prepareForDeletion() override { ... }
//     };
//
// Lifetime and identity: objects are made by their context (insertObject, fetch,
// objectWithID) and held by shared_ptr. Within one context there is at most one object
// per stored row, so pointer equality is identity. The context keeps every object with
// unsaved changes alive until the save; others live as long as someone holds them.
//
// Faults: an object may exist before its values are read (a fault, isFault()). The first
// read of a property fires it (one row read from the store); refresh() turns it back into
// a fault. Relationship members are read on first use, separately. A fault made by a fetch
// with a batch size answers the properties that fetch read without firing, and firing it
// fills the other faults of its batch along (see FetchRequest.h).
//
// Relationships are kept consistent on both sides: setting `clipping.list` adds the
// clipping to the list's `entries`, and the reverse.
//
// Threads: an object is used only on its context's queue. objectID() is the exception:
// once permanent it never changes, and may be read anywhere.
//
// Key-value observing: the keys of an object are its attributes and relationships (flat
// keys; valueForKeyPath() also follows to-ones, "list.name"). Observers run on the
// context's queue, inside the call that makes the change: a setter, a relationship kept
// consistent from the other side, touch(), a refresh that drops or reloads values, and a
// merge of another context's save (for the keys that save changed). A to-one reads as the
// row id of its object, a to-many as nil.
//
// Deleted and invalidated objects: after deleteObject(), after the save that removes it,
// after a merge that deletes it, when its row is found gone while firing the fault, or when
// its context is gone, an object is "dead": reads give nil (or the values it still held
// when its context went away), writes change nothing and answer false. None of these
// touches freed memory or the store.
class ManagedObject : public KeyValueObservable,
                      public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject();
    ~ManagedObject() override;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const Entity& entity() const { return *id_.entity(); }
    const ObjectID& objectID() const { return id_; }
    // The object's identity as text: objectID().uriRepresentation().
    std::string localID() const { return id_.uriRepresentation(); }
    // The context the object lives in; null once it is dead.
    Context* context() const { return context_; }

    bool isFault() const { return fault_; }
    bool isInserted() const { return state_ == State::inserted; }
    bool isUpdated() const { return state_ == State::updated; }
    // True from deleteObject() on, and for every dead object that was deleted, whether
    // here, by the save of another context, or found missing from the store.
    bool isDeleted() const { return deleted_; }
    bool hasChanges() const { return state_ != State::clean; }
    // The names of the attributes and relationships changed since the last save.
    std::vector<std::string> changedKeys() const;

    // Attributes and to-one relationships by name. A relationship reads as the row id of
    // the object it leads to (nil when none). Unknown keys read as nil.
    Value value(const std::string& key);
    // Sets an attribute. The value is converted to the attribute's kind where that is
    // lossless (integer to real, boolean to integer); anything else (NaN too), an unknown
    // key, or a dead object changes nothing and answers false.
    bool setValue(const std::string& key, Value value);

    std::int64_t integer(const std::string& key);
    // Unsigned attributes hold the same 64 bits as a signed value in memory and in the file.
    std::uint64_t unsignedInteger(const std::string& key);
    bool setUnsignedInteger(const std::string& key, std::uint64_t number);

    // A transformable attribute's object, decoded through its BlobTransformer on first read
    // (null when nil, or when the stored bytes do not decode). T must be the type the
    // transformer makes.
    template <class T> std::shared_ptr<const T> transformable(const std::string& key) {
        return std::static_pointer_cast<const T>(transformableObject(key));
    }
    std::shared_ptr<const void> transformableObject(const std::string& key);
    bool setTransformable(const std::string& key, std::shared_ptr<const void> object);

    // To-one relationships.
    std::shared_ptr<ManagedObject> object(const std::string& key);
    template <class T> std::shared_ptr<T> objectAs(const std::string& key) {
        return std::dynamic_pointer_cast<T>(object(key));
    }
    // Sets a to-one (null clears it), keeping the inverse up to date. The object must live
    // in the same context and not be dead.
    bool setObject(const std::string& key, const std::shared_ptr<ManagedObject>& target);

    // To-many relationships: the members (in order for an ordered one).
    std::vector<std::shared_ptr<ManagedObject>> objects(const std::string& key);
    std::size_t objectCount(const std::string& key);
    // Adds `member` at `index` (clamped to the end; ordered relationships only heed it),
    // taking it from any other owner. Adding a member again moves it.
    bool insertObject(const std::string& key, const std::shared_ptr<ManagedObject>& member,
                      std::size_t index = SIZE_MAX);
    bool removeObject(const std::string& key, const std::shared_ptr<ManagedObject>& member);
    // Makes `members` the relationship's members, in that order.
    bool setObjects(const std::string& key,
                    const std::vector<std::shared_ptr<ManagedObject>>& members);

    // Signals a change of `key` without a new value: its observers hear it, and the object
    // counts as updated in that key, so objects-did-change, the next save and the contexts
    // that merge it report it like any change. False for an unknown key or a dead object.
    bool touch(const std::string& key);

    Value valueForKeyPath(const std::string& keyPath) const override;
    // Sets an attribute (see setValue) of the object the key path leads to.
    void setValueForKeyPath(const std::string& keyPath, const Value& value) override;
    [[nodiscard]] ObserverToken addObserverForKeyPath(const std::string& keyPath,
                                                      KeyValueObservingOptions options,
                                                      Observer observer) override;

protected:
    // Runs once, when the object is inserted into a context (set initial values here).
    virtual void awakeFromInsert() {}
    // Runs when deleteObject() is called for the object, before its relationships are
    // cleared or cascaded (so they can still be read).
    virtual void prepareForDeletion() {}
    // Runs after the object has dropped its values: it became a fault again, or died.
    // Clear transient state here.
    virtual void didTurnIntoFault() {}

private:
    friend class Context;
    friend class Entity;
    friend class FetchPlan;
    enum class State : std::uint8_t { clean, inserted, updated, deleted };
    using MemberLists = std::vector<std::optional<std::vector<std::int64_t>>>;

    // Reads of the in-memory values, firing the fault first.
    Value slotValue(int slot);
    // Gives the object its value slots: `storage` (the layout's size, made along with the
    // object), or a block of its own when null.
    void attachValues(const ValueLayout& layout, std::byte* storage);
    std::shared_ptr<ManagedObject> relatedObject(const Relationship& toOne);
    std::size_t memberCount(const Relationship& toMany);
    // The member list of a to-many, read on first use; null when the object is dead.
    std::vector<std::int64_t>* members(const Relationship& toMany);
    bool fireFault();
    bool isAlive() const { return context_ && !deleted_; }
    bool isChanged(int index) const { return changed_.contains(std::size_t(index)); }
    // Drops the values and member lists, leaving those whose slot `keep` says to keep (a
    // fault keeps no values: those a batched fetch gave it may be out of date).
    void dropValues(const PropertySet* keep);
    // The index of a property in changed_ (value slot, then to-many); -1 when unknown.
    int propertyIndex(const std::string& key) const;
    // Tell the observers of the property at `index` (as in changed_) of a change.
    void willChange(int index) const { notifyObservers(index, true); }
    void didChange(int index) const { notifyObservers(index, false); }
    void notifyObservers(int index, bool prior) const;
    // The place of a to-many's member list (holding none while unread); null when the
    // object holds no member lists.
    std::optional<std::vector<std::int64_t>>* memberList(int slot) {
        return members_ && std::size_t(slot) < members_->size() ? &(*members_)[std::size_t(slot)]
                                                                : nullptr;
    }
    MemberLists& makeMemberLists();
    // The object's value slots (ObjectValues.h).
    inline ValueBlock& values();
    inline const ValueBlock& values() const;
    // Lays values() out by the entity, keeping the fetched values of a compact fault.
    void expandValues();
    bool hasObservers() const { return rare_ && rare_->observers; }
    // The decoded object of a transformable's slot, made on first use.
    std::shared_ptr<const void>& decodedSlot(int slot);

    Context* context_ = nullptr; // cleared by the context when it goes or the object dies
    ObjectID id_;                // its entity is the object's
    State state_ = State::clean;
    bool fault_ = true;
    bool deleted_ = false;
    bool reported_ = false;   // queued for the next objects-did-change report
    bool listed_ = false;     // in the context's list of changed objects
    bool ownsValues_ = false; // values()'s bytes are a block of their own, not the object's
    // values() holds only the slots batch_ fetched, laid out by batch_->fetchedLayout (value k
    // is slot (*batch_->fetchedSlots)[k]): a fault made by a batched fetch takes that much
    // memory until expandValues(), which every change of its batch_, its fault_ or its state
    // comes after.
    bool compactValues_ = false;
    // The value slots, laid out by the entity. While a fault they mean nothing, except the
    // slots batch_ fetched. The bytes hold a ValueBlock, which values() gives; so that the many
    // sources including this header need not see the block's code, its definition is in
    // ObjectValues.h, which the store's sources that read or write the slots include.
    alignas(void*) std::byte valueBlock_[2 * sizeof(void*)];
    // The batch of a fault made by a batched fetch; null once filled or dropped.
    std::shared_ptr<const FetchBatch> batch_;
    // The member list of each to-many, read on first use; made for entities with to-manys.
    std::unique_ptr<MemberLists> members_;
    // The changed properties: value slots, then to-manys.
    PropertySet changed_;
    // What few objects ever use, made on first use: a save of many objects makes none.
    struct Rare {
        // Decoded objects of transformable attributes, by value slot.
        std::vector<std::shared_ptr<const void>> decoded;
        // Key-value observers by property index.
        std::unique_ptr<std::map<int, KeyValueObservers>> observers;
    };
    std::unique_ptr<Rare> rare_;
};

} // namespace platform::store
