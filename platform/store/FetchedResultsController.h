#pragma once

#include "platform/base/ObserverToken.h"
#include "platform/store/FetchRequest.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {

class Context;
class FetchPlan;
class ManagedObject;
struct ObjectChanges;

// A fetch that stays current (a section-less fetched-results controller): after
// performFetch(), every objects-did-change of its context (local changes, saves, merges)
// updates fetchedObjects() and tells the delegate what happened, between
// willChangeContent and didChangeContent:
//   - insert: an object now matches (newIndex);
//   - remove: an object was deleted or stopped matching (index);
//   - move: a sort key of the object changed and its place with it (index -> newIndex);
//   - update: an object changed where it stands (index and newIndex, which differ only
//     by the inserts and removals around it).
// Indexes of removals and moves' `index` are in the old list, the others in the new one,
// as table views apply them. With a limit (or an offset), fetchedObjects() is that window
// of the order: a change that moves objects in or out of it refetches the window, and the
// objects that leave or enter it are reported as removals and insertions.
//
// Used on its context's queue; the delegate is not owned and must outlive the controller
// or be cleared first.
class FetchedResultsController {
public:
    enum class ChangeType { insert = 1, remove = 2, move = 3, update = 4 };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void controllerWillChangeContent(FetchedResultsController&) {}
        virtual void controllerDidChangeObject(FetchedResultsController&,
                                               const std::shared_ptr<ManagedObject>& object,
                                               std::optional<std::size_t> index, ChangeType type,
                                               std::optional<std::size_t> newIndex) {}
        virtual void controllerDidChangeContent(FetchedResultsController&) {}
    };

    static std::shared_ptr<FetchedResultsController> create(std::shared_ptr<Context> context,
                                                            FetchRequest request);
    ~FetchedResultsController();

    // Fetches and starts following changes; false with *error when the request cannot run.
    bool performFetch(ErrorInfo* error = nullptr);
    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    std::optional<std::size_t> indexOfObject(const ManagedObject& object) const;

    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    const FetchRequest& fetchRequest() const { return request_; }

private:
    struct Change {
        std::shared_ptr<ManagedObject> object;
        bool sortKey = false;  // a key of the order changed
        bool inserted = false; // reported inserted (an unsaved insertion reports no keys)
    };
    using Changes = std::unordered_map<ManagedObject*, Change>;
    struct Report;
    // The steps of followInPlace() (FetchedResultsController.cpp).
    struct InPlace;

    FetchedResultsController(std::shared_ptr<Context> context, FetchRequest request);
    void contextDidChange(const ObjectChanges& changes);
    bool followInPlace(const Changes& changed, const std::unordered_set<ManagedObject*>& deleted,
                       std::vector<Report>& reports);
    std::vector<std::shared_ptr<ManagedObject>>
    resorted(const Changes& changed, const std::unordered_set<ManagedObject*>& deleted) const;
    void reportDifference(const std::vector<std::shared_ptr<ManagedObject>>& next,
                          const Changes& changed, std::vector<Report>& reports) const;
    std::optional<std::size_t> placeOf(const ManagedObject* object);
    // The index of an object, found by a search of the order (for one whose order keys are
    // those it was placed by); nullopt when the search doesn't meet it.
    std::optional<std::size_t> searchedPlaceOf(ManagedObject& object) const;
    // plan_->compare for a search among the fetched objects: a fault of a batched fetch is
    // compared on its stored row, so that the search fills no batch on its way.
    int compareKept(ManagedObject& kept, ManagedObject& object) const;
    void notePlaces();
    void forgetPlaces();

    std::shared_ptr<Context> context_;
    FetchRequest request_;
    std::unique_ptr<FetchPlan> plan_;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    Delegate* delegate_ = nullptr;
    ObserverToken observation_;

    // Where each fetched object was, as of a count of shifts: every insertion or removal
    // in objects_ moves the others by one at most, so an object is found within that many
    // places of its note. Exactly the fetched objects have one, while placesNoted_; the
    // first change after a fetch that needs them notes them.
    struct Place {
        std::size_t index = 0;
        std::uint64_t shifts = 0;
    };
    std::unordered_map<const ManagedObject*, Place> places_;
    bool placesNoted_ = false;
    std::uint64_t shifts_ = 0;
};

} // namespace platform::store
