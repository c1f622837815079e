#pragma once

#include "foundation/observing/ArrayObserver.h"
#include "foundation/observing/Change.h"
#include "model/PasteboardContents.h"
#include "platform/base/IndexSet.h"
#include "platform/base/ObservableArray.h"
#include "platform/base/ObserverToken.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {
class Context;
}

// The queue: the clippings of the store's main context in the queue's order, as the queue
// window shows them and the paste commands take them. It is an array controller of our
// own over a fetched-results controller: its arranged objects are an ObservableArray that
// changes one step at a time (an insertion, a removal, or a whole new array), and it keeps
// a selection that follows the clippings, not the rows, across every change.
//
//     auto queue = PasteboardContentsQueue::create();
//     queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
//     queue->syncWithMOC(context);
//     auto rows = queue->observeArrangedObjects();   // an ArrayObserver for the table
//     rows->setAfterInsertion([&](auto& clippings, auto& indexes) { ... });
//
// Changes. New clippings are put at their sorted place among the rows (next to the row
// they follow in the fetch); removed ones go. A change of a sort key does not move a row
// by itself: rows move at rearrangeObjects(), which PasteboardContentsQueueSorter calls
// after each save that disturbs the order, announcing the move. Whoever is about to change
// the queue may announce the change (`setQueueChange`: an insertion whose rows are found
// afterwards, a removal, a MovementChange); the observers made by observeArrangedObjects()
// then report that change instead of the array's own notification. An announced change is
// used up by the next change of the queue's contents.
//
// Large queues. The fetch answers faults that hold no values (rows away from the view take
// a default height without reading their clippings), filled a batch of neighbours at a time
// as the rows are read.
//
// Selection memory. The clippings to keep selected: after each change of the arranged
// objects, those of them still in the queue are selected again, wherever they now are. A
// new selection replaces the memory, or, while `evolvesSelectionMemory`, adds the newly
// selected clippings and forgets the deselected ones (others stay remembered); while
// `freezesSelectionMemory`, selections leave it alone. A clipping about to be deleted is
// forgotten ("PasteboardContentsWillBeDeletedNotification").
//
// Main thread only (the main context's queue). Holds no Qt: the window's table model is
// built on top of it.
class PasteboardContentsQueue : public std::enable_shared_from_this<PasteboardContentsQueue> {
public:
    using Clipping = std::shared_ptr<PasteboardContents>;
    using Clippings = PasteboardContents::Clippings;
    using QueueChange = Change<Clipping>;

    static constexpr const char* beforeChangingSelectionIndexesNotification =
        "BeforeChangingSelectionIndexes";
    static constexpr const char* afterChangingSelectionIndexesNotification =
        "AfterChangingSelectionIndexes";
    static constexpr const char* oldSelectionIndexesKey = "OldSelectionIndexes"; // IndexSet
    static constexpr const char* newSelectionIndexesKey = "NewSelectionIndexes"; // IndexSet

    static std::shared_ptr<PasteboardContentsQueue> create();
    ~PasteboardContentsQueue();
    PasteboardContentsQueue(const PasteboardContentsQueue&) = delete;
    PasteboardContentsQueue& operator=(const PasteboardContentsQueue&) = delete;

    // Follows the clippings of `context` (its queue's thread only) and fetches them; false
    // with *error when the fetch can't run (the queue is then empty).
    bool syncWithMOC(std::shared_ptr<platform::store::Context> context,
                     platform::ErrorInfo* error = nullptr);
    const std::shared_ptr<platform::store::Context>& managedObjectContext() const {
        return context_;
    }

    // The order, and which clippings the fetch takes; a change fetches again when synced
    // (the same plain sort keys again are no change).
    const std::vector<platform::store::SortDescriptor>& sortDescriptors() const {
        return sortDescriptors_;
    }
    bool setSortDescriptors(std::vector<platform::store::SortDescriptor> sortDescriptors,
                            platform::ErrorInfo* error = nullptr);
    const std::optional<platform::store::Predicate>& fetchPredicate() const {
        return fetchPredicate_;
    }
    bool setFetchPredicate(std::optional<platform::store::Predicate> predicate,
                           platform::ErrorInfo* error = nullptr);
    // Which fetched clippings are shown; a change rearranges.
    const std::optional<platform::store::Predicate>& filterPredicate() const {
        return filterPredicate_;
    }
    void setFilterPredicate(std::optional<platform::store::Predicate> predicate);

    // Fetches again: a whole new array.
    bool fetch(platform::ErrorInfo* error = nullptr);
    // Puts every shown clipping at its sorted place: a whole new array (or the announced
    // change). The fetch keeps up with changes of the clippings' own keys; a change of a
    // related object that the order reads ("list.name") is seen only by fetching again,
    // which `sortKeysOfRelatedObjectsChanged` asks for.
    void rearrangeObjects(bool sortKeysOfRelatedObjectsChanged = false);

    platform::ObservableArray<Clipping>& arrangedObjects() { return arranged_; }
    const Clippings& arrangedObjectsArray() const { return arranged_.get(); }
    // An observer of the arranged objects that reports announced queue changes; the
    // caller keeps it for as long as it wants the blocks.
    std::shared_ptr<ArrayObserver<Clipping>> observeArrangedObjects();

    std::shared_ptr<QueueChange> queueChange() const;
    void setQueueChange(std::shared_ptr<QueueChange> change);

    // MARK: Selection

    const platform::IndexSet& selectionIndexes() const { return selection_; }
    Clippings selectedObjects() const;
    // Indexes past the end are dropped. Posts the before and after notifications (the
    // queue as sender). Answers whether the selection changed.
    bool setSelectionIndexes(platform::IndexSet indexes);
    // Selects those of the clippings that are shown; no notifications.
    bool setSelectedObjects(const Clippings& clippings);

    const std::set<Clipping>& selectionMemory() const { return selectionMemory_; }
    bool evolvesSelectionMemory() const { return evolvesSelectionMemory_; }
    void setEvolvesSelectionMemory(bool evolves) { evolvesSelectionMemory_ = evolves; }
    bool freezesSelectionMemory() const { return freezesSelectionMemory_; }
    void setFreezesSelectionMemory(bool freezes) { freezesSelectionMemory_ = freezes; }
    void evolveSelectionMemoryDuring(const std::function<void()>& work);
    void freezeSelectionMemoryDuring(const std::function<void()>& work);
    // Runs `change` (answering whether the selection changed) and then updates the memory
    // from the selection before and after it.
    bool updateSelectionMemoryOnSelectionChange(const std::function<bool()>& change);
    void updateSelectionMemoryFromSelection(const Clippings& before, const Clippings& after);
    void updateSelectionMemoryOnDeletion(const Clipping& clipping);

    // MARK: Questions

    // MARK: Hiding

    // Takes the clippings out of the arranged objects at once (a whole new array) and
    // keeps them out while their deletion runs elsewhere: a clearing of the queue on a
    // background context. Each stays hidden until the fetch reports it gone, or until
    // showContentsAgain() (its deletion failed). Saved clippings only: by their object ids.
    void hideContents(const Clippings& clippings);
    void showContentsAgain(const std::vector<platform::store::ObjectID>& ids);
    bool hidesAny() const { return !hidden_.empty(); }
    bool hides(const PasteboardContents& clipping) const {
        return !hidden_.empty() && hidden_.contains(clipping.objectID());
    }

    // Whether the clipping passes the fetch predicate and the filter, and is not hidden.
    bool showsContents(PasteboardContents& clipping) const;
    // The clipping created just before (backward) or after the first selected (or any
    // remembered) clipping; without one, the newest (backward) or oldest clipping.
    Clipping mostRecentlyCopiedInBackwardDirection(bool backward) const;

private:
    class FetchDelegate;
    PasteboardContentsQueue();

    platform::store::FetchRequest request() const;
    Clippings shownObjects() const;
    void arrangeFetchedObjects();
    // A clipping the fetch reported, with its index there.
    struct Reported {
        Clipping clipping;
        std::size_t index = 0;
    };
    // Applies what the fetch reported between its will- and did-change-content.
    void fetchedContentDidChange(const std::vector<Reported>& inserted,
                                 const std::vector<Reported>& removed);
    // Makes the arranged objects change, announcing the queue change to our observers.
    void changeArrangedObjects(const std::function<void()>& mutation);
    void reselectRememberedObjects();

    std::shared_ptr<platform::store::Context> context_;
    std::vector<platform::store::SortDescriptor> sortDescriptors_;
    std::optional<platform::store::Predicate> fetchPredicate_;
    std::optional<platform::store::Predicate> filterPredicate_;
    std::shared_ptr<platform::store::FetchedResultsController> controller_;
    std::unique_ptr<FetchDelegate> delegate_;
    platform::ObservableArray<Clipping> arranged_;
    std::vector<std::weak_ptr<ArrayObserver<Clipping>>> observers_;
    mutable std::mutex changeMutex_;
    std::shared_ptr<QueueChange> queueChange_;
    platform::IndexSet selection_;
    std::set<Clipping> selectionMemory_;
    bool evolvesSelectionMemory_ = false;
    bool freezesSelectionMemory_ = false;
    platform::ObserverToken deletionObservation_;
    std::unordered_set<platform::store::ObjectID, platform::store::ObjectID::Hash> hidden_;
};
