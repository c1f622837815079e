#pragma once

#include "platform/base/DispatchQueue.h"
#include "platform/base/ObserverToken.h"
#include "platform/store/CallbackList.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/RowRegistry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {

class FetchPlan;
class FetchRequest;
class Predicate;
class Store;
class ValueLayout;

// mainQueue and privateQueue contexts are bound to a queue (below). A confined context has
// none: it is used directly by whichever code owns it, one thread at a time (the sync side
// keeps one on its run queue), so it needs no perform().
enum class ConcurrencyType { mainQueue, privateQueue, confined };

// A scratch pad over a Store: the objects one queue works with, their unsaved changes,
// and the saves that write them (the role of a managed object context).
//
// Queues: a context belongs to one queue and is used only from work running on it. A
// main-queue context belongs to DispatchQueue::main() (the main run loop); a private-queue
// context has a serial queue of its own. perform() runs work there later;
// performAndWait() runs it there and waits (at once, when already on that queue). Code
// already on the right queue (the main thread for the main context) calls the context
// directly. A confined context runs both at once on the calling thread.
//
// Identity: at most one object per row in a context; objectWithID() answers the one
// registered, or a fault for it. Changes: insertObject(), the setters of ManagedObject and
// deleteObject() are tracked (insertedObjects(), updatedObjects() with changedKeys(),
// deletedObjects(), hasChanges()) until save() writes them all in one SQL transaction or
// refresh() / reset() drop them.
//
// Fetches run SQL for the stored rows and then apply the context's unsaved changes of the
// fetched entity, so results are what a save would leave in the file. The one limit: an
// unsaved change to another entity that a key path reaches ("list.name" after renaming
// the list) is seen only after it is saved.
//
// Signals (run on the context's queue, inside the call that causes them):
//   - will-save: at the start of save(), while changes can still be made;
//   - did-save: after the transaction committed, with what it wrote (the store also
//     relays it to its own observers: see Store.h);
//   - objects-did-change: the changes made since the last report, sent after each round of
//     work on the queue that changed something (and at once by processPendingChanges()),
//     and after a merge. Fetched-results controllers listen to it. A confined context has
//     no rounds of work: it reports at processPendingChanges(), save() and merges.
//
// Merging: mergeChanges(notification) brings the did-save of another context of the same
// store into this one: deleted objects die, updated objects are refreshed, inserted ones
// are reported. Objects with unsaved changes here keep those changes over the saved
// values (property-object-trump): the other keys take the saved values. Each object the
// merge deletes runs its prepareForDeletion() here first, as deleteObject() would, while it
// and its neighbours can still be read; what the hooks change stays as unsaved changes of
// this context. Key-value observers of the objects hear the merged keys.
class Context : public std::enable_shared_from_this<Context> {
public:
    static std::shared_ptr<Context> create(std::shared_ptr<Store> store, ConcurrencyType type,
                                           std::string label = "store.context");
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Store& store() const { return *store_; }
    ConcurrencyType concurrencyType() const { return type_; }
    // The queue the context belongs to; null for a confined context.
    DispatchQueue* queue() const;

    void perform(std::function<void()> work);
    void performAndWait(const std::function<void()>& work);

    // A new object of the entity, inserted (awakeFromInsert has run); null for an unknown
    // entity.
    std::shared_ptr<ManagedObject> insertObject(const std::string& entityName);
    template <class T> std::shared_ptr<T> insert(const std::string& entityName) {
        return std::dynamic_pointer_cast<T>(insertObject(entityName));
    }
    // Marks the object deleted: prepareForDeletion() runs, then its relationships are
    // nullified or cascaded by their delete rules. An inserted object dies at once. Does
    // nothing for a dead object or one of another context.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // The objects that match, in order; empty with *error filled when the request cannot
    // run (unknown entity or key, a comparison of mismatched kinds, an SQL failure).
    std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request,
                                                      ErrorInfo* error = nullptr);
    template <class T>
    std::vector<std::shared_ptr<T>> fetch(const FetchRequest& request, ErrorInfo* error = nullptr) {
        std::vector<std::shared_ptr<T>> typed;
        for (auto& object : fetch(request, error))
            if (auto cast = std::dynamic_pointer_cast<T>(object)) typed.push_back(std::move(cast));
        return typed;
    }
    // How many objects fetch() would answer (limit and offset included); nothing on error.
    std::optional<std::size_t> count(const FetchRequest& request, ErrorInfo* error = nullptr);

    // The object of the id: the registered one, or else a fault for it (not checked
    // against the store: firing it finds out). Null for a null id or one of another store.
    std::shared_ptr<ManagedObject> objectWithID(const ObjectID& id);
    // The object of the id when it exists (reading its row when needed); null with *error
    // filled when it does not, or is deleted here.
    std::shared_ptr<ManagedObject> existingObject(const ObjectID& id, ErrorInfo* error = nullptr);

    // Reads ahead what is about to be used of many stored objects: the rows of those of
    // `ids` that are faults here, with one read of the store per FetchRequest::maxBatchSize
    // objects of an entity instead of one read each; then, along each of `keyPaths`
    // ("itemsWrapper", "itemsWrapper.items"), the objects its relationships reach, the
    // members of a to-many listed for many owners at once. A key an entity doesn't have is
    // passed over. Answers the object of each id as existingObject() would: null for one
    // that is not in the store or is deleted here. The context keeps an object only while
    // someone holds it: `along` receives the objects read along the paths.
    std::vector<std::shared_ptr<ManagedObject>>
    prefetch(const std::vector<ObjectID>& ids, const std::vector<std::string>& keyPaths,
             std::vector<std::shared_ptr<ManagedObject>>& along);

    // Every live object the context holds (faults too), in no particular order.
    std::vector<std::shared_ptr<ManagedObject>> registeredObjects() const;

    bool hasChanges() const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;

    // Writes every change in one transaction. On failure (a required value missing, the
    // disk full, the file locked) nothing is written, *error says why, and the changes stay
    // in the context. A context without changes answers true at once. An updated object
    // whose row another save has deleted meanwhile cannot be written: the save logs its
    // localID and the keys lost, leaves it out of the did-save, and the object dies here
    // (reported as deleted), the rest of the save going through.
    bool save(ErrorInfo* error = nullptr);

    // Without mergeChanges: drops the object's unsaved changes and turns it into a fault.
    // With it: keeps the unsaved changes and reloads everything else from the store (a
    // fault when it has none). Inserted and dead objects are left alone.
    void refresh(ManagedObject& object, bool mergeChanges);
    // Forgets every object and change: all objects of the context die.
    void reset();

    void mergeChanges(const ObjectChanges& didSave);

    // Sends objects-did-change now for the changes not yet reported.
    void processPendingChanges();

    [[nodiscard]] ObserverToken addWillSaveObserver(std::function<void(Context&)> observer);
    [[nodiscard]] ObserverToken
    addDidSaveObserver(std::function<void(const ObjectChanges&)> observer);
    [[nodiscard]] ObserverToken
    addObjectsDidChangeObserver(std::function<void(const ObjectChanges&)> observer);

    // Whether the object satisfies the predicate, evaluated in memory (for an object of
    // this context; false when the predicate does not fit its entity).
    bool evaluate(const Predicate& predicate, ManagedObject& object);

private:
    friend class ManagedObject;
    friend class FetchedResultsController;

    Context(std::shared_ptr<Store> store, ConcurrencyType type, std::string label);

    std::shared_ptr<ManagedObject> registered(const Entity& entity, std::int64_t row) const;
    std::shared_ptr<ManagedObject> materialize(const Entity& entity, std::int64_t row);
    // A new fault for a stored row, not registered yet; with `fetched`, one that holds only
    // the values of that layout (see Entity::makeFault()).
    std::shared_ptr<ManagedObject> makeStored(const Entity& entity, std::int64_t row,
                                              const ValueLayout* fetched = nullptr);
    void registerObject(const std::shared_ptr<ManagedObject>& object);
    // Calls visit(object) for every registered object still alive, inserted ones too.
    template <class Visit> void forEachRegistered(Visit visit) const;
    void unregister(ManagedObject& object);
    void kill(ManagedObject& object, bool deleted);
    void markChanged(ManagedObject& object, int index);
    void setState(ManagedObject& object, ManagedObject::State state);
    void noteForReport(ManagedObject& object);
    bool loadRow(ManagedObject& object, const PropertySet* onlyMissing);
    // Fills a fault of a batched fetch and the other faults of its batch.
    bool loadBatch(ManagedObject& object);
    // Fills the faults (of `entity`, sorted by row) with one read of at most `capacity` rows;
    // those whose rows are missing die as deleted. False when the read failed.
    bool
    readFaults(const Entity& entity,
               const std::vector<std::pair<std::int64_t, std::shared_ptr<ManagedObject>>>& faults,
               std::size_t capacity, std::vector<bool>& filled);
    // Fills the stored faults among `objects` in reads of many rows (see prefetch()).
    void fillFaults(const std::vector<std::shared_ptr<ManagedObject>>& objects);
    // The steps of prefetch() along its key paths (Context.cpp says what each is for).
    struct Prefetch;
    // For a fault of a batched fetch: reads its stored row into `values` (by slot) and leaves
    // it and its batch unfilled. False for any other object, or when the row wasn't read.
    bool peekStoredRow(ManagedObject& object, std::vector<Value>& values);
    // The object's row was not found when read: it dies, reported as deleted.
    void rowMissing(ManagedObject& object);
    bool loadMembers(ManagedObject& owner, const Relationship& toMany);
    // For an object another context deleted: applies its delete rules to this context's
    // unsaved changes that name it, and takes it out of the member lists read here.
    void followDeleteRules(ManagedObject& object);
    bool hasChangesOf(const Entity& entity) const;
    std::vector<std::shared_ptr<ManagedObject>> fetchWithPlan(const FetchPlan& plan,
                                                              const FetchRequest& request,
                                                              bool forCount, std::size_t* total,
                                                              ErrorInfo* error);
    // The steps of fetchWithPlan() (Context.cpp says what each is for).
    void countStoredRows(const FetchPlan& plan, const FetchRequest& request, std::size_t* total,
                         ErrorInfo* error);
    bool fetchStoredObjects(const FetchPlan& plan, const FetchRequest& request, std::size_t limit,
                            std::size_t offset, bool batched,
                            std::vector<std::shared_ptr<ManagedObject>>& results, ErrorInfo* error);
    void addUnsavedMatches(const FetchPlan& plan,
                           std::vector<std::shared_ptr<ManagedObject>>& results);
    // The steps of save(), in order (Context.cpp says what each is for).
    struct SaveWork;
    bool checkRequiredValues(SaveWork& work, ErrorInfo* error);
    void listSaveBatch(SaveWork& work);
    void emptyDanglingReferences(const SaveWork& work);
    void noteLostObjects(SaveWork& work);
    ObjectChanges settleSavedObjects(const SaveWork& work);
    void turnIntoFault(ManagedObject& object, const PropertySet* keep);
    // turnIntoFault() between the observers' prior and after calls for the properties at
    // `changed` (indexes as in ManagedObject::changed_).
    void refreshNotifying(ManagedObject& object, const PropertySet* keep,
                          const std::vector<int>& changed);
    std::vector<std::shared_ptr<ManagedObject>> changedObjects(ManagedObject::State state) const;

    // Relationship upkeep (ManagedObject's setters call these).
    void setToOne(ManagedObject& object, const Relationship& toOne, ManagedObject* target);
    void setPrimitiveToOne(ManagedObject& object, const Relationship& toOne, ManagedObject* target);
    void removeMember(ManagedObject& owner, const Relationship& toMany, std::int64_t row);
    void insertMember(ManagedObject& owner, const Relationship& toMany, std::int64_t row,
                      std::size_t position);

    std::shared_ptr<Store> store_;
    ConcurrencyType type_;
    std::shared_ptr<DispatchQueue> privateQueue_;
    // Registered objects by entity index, then row; weak so that unchanged objects go
    // when nobody holds them.
    std::vector<RowRegistry> registry_;
    // Inserted objects not saved yet, by entity index, then temporary row.
    std::vector<InsertedRegistry> inserted_;
    std::size_t registryCount_ = 0, registrySweepAt_ = 1024;
    // Every object with unsaved changes, in the order of its first change; entries whose
    // object went back to clean are skipped and swept at the next save.
    std::vector<std::shared_ptr<ManagedObject>> changed_;
    // How many objects of each entity have unsaved changes: fetches of an entity without
    // any skip the in-memory pass.
    std::vector<std::size_t> pendingCount_;
    std::vector<std::shared_ptr<ManagedObject>> toReport_;
    bool reportScheduled_ = false;
    CallbackList<void(Context&)> willSave_;
    CallbackList<void(const ObjectChanges&)> didSave_;
    CallbackList<void(const ObjectChanges&)> didChange_;
    std::shared_ptr<bool> alive_; // perform() work after the context went does nothing
};

} // namespace platform::store
