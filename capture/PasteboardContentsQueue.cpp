/*
 * Keeps the arranged, optionally filtered rows of clippings that a fetched-results controller
 * draws from a store context, along with a row selection and a remembered set of selected
 * clippings that outlives rearranging. Changing the context, sort descriptors or fetch predicate
 * rebuilds the controller and refetches. Between fetches, the FetchDelegate collects inserts and
 * removals, and fetchedContentDidChange splices them into the rows without reordering the rest.
 * Every change to the rows goes through changeArrangedObjects, which first hands any pending
 * QueueChange to live observers and afterwards reselects the remembered clippings. A deletion
 * notification, observed through a weak reference set up in create, drops clippings from the
 * memory.
 */
#include "capture/PasteboardContentsQueue.h"

#include "foundation/ArraySearch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"

#include <algorithm>
#include <any>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using platform::IndexSet;
using platform::store::FetchedResultsController;
using platform::store::ManagedObject;

// Gathers what the fetched-results controller reports between its will- and
// did-change-content, and hands it to the queue at the end. Moves and updates are left
// out: a row moves only when the queue is rearranged.
class PasteboardContentsQueue::FetchDelegate final : public FetchedResultsController::Delegate {
public:
    explicit FetchDelegate(PasteboardContentsQueue& queue) : queue_(queue) {}

    void controllerWillChangeContent(FetchedResultsController&) override {
        // Each batch starts empty, so only changes between this call and the matching did-change
        // reach the queue.
        inserted_.clear();
        removed_.clear();
    }
    void controllerDidChangeObject(FetchedResultsController&,
                                   const std::shared_ptr<ManagedObject>& object,
                                   std::optional<std::size_t>, FetchedResultsController::ChangeType type,
                                   std::optional<std::size_t>) override {
        if (type == FetchedResultsController::ChangeType::insert) {
            // Inserted objects of any other type are dropped.
            if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
                inserted_.push_back(std::move(clipping));
        } else if (type == FetchedResultsController::ChangeType::remove) {
            // Only the address is kept: removals are matched against arranged rows by pointer
            // identity.
            removed_.push_back(dynamic_cast<const PasteboardContents*>(object.get()));
        }
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        // std::exchange hands over the batch and leaves both lists empty for the next one.
        queue_.fetchedContentDidChange(std::exchange(inserted_, {}), std::exchange(removed_, {}));
    }

private:
    PasteboardContentsQueue& queue_; // owns the delegate
    std::vector<Clipping> inserted_;
    std::vector<const PasteboardContents*> removed_;
};

std::shared_ptr<PasteboardContentsQueue> PasteboardContentsQueue::create() {
    // The queue is owned by a shared_ptr before the observer is added, because the block needs a
    // weak_ptr to it.
    std::shared_ptr<PasteboardContentsQueue> queue(new PasteboardContentsQueue());
    queue->deletionObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardContents::willBeDeletedNotification, nullptr,
        [weak = std::weak_ptr<PasteboardContentsQueue>(queue)](
            const platform::Notification& notification) {
            // Holding the queue weakly means the block never keeps it alive, and does nothing once
            // it is gone.
            auto self = weak.lock();
            auto found = notification.userInfo.find("object");
            if (!self || found == notification.userInfo.end()) return;
            // any_cast on a pointer gives null when the "object" entry holds anything but a
            // Clipping, and such notifications are ignored.
            if (const auto* clipping = std::any_cast<Clipping>(&found->second))
                self->updateSelectionMemoryOnDeletion(*clipping);
        });
    return queue;
}

PasteboardContentsQueue::PasteboardContentsQueue() : delegate_(std::make_unique<FetchDelegate>(*this)) {}

PasteboardContentsQueue::~PasteboardContentsQueue() {
    // Detaches the delegate, which is destroyed along with the queue, from the controller.
    if (controller_) controller_->setDelegate(nullptr);
}

// MARK: Fetching

platform::store::FetchRequest PasteboardContentsQueue::request() const {
    auto request = platform::store::FetchRequest::forEntity(PasteboardContents::entityName);
    // Only the fetch predicate narrows the request; the filter predicate is applied later, in
    // shownObjects, so changing it needs no refetch.
    if (fetchPredicate_) request.where(*fetchPredicate_);
    for (const auto& descriptor : sortDescriptors_)
        request.sortedBy(descriptor);
    return request;
}

bool PasteboardContentsQueue::syncWithMOC(std::shared_ptr<platform::store::Context> context,
                                          platform::ErrorInfo* error) {
    // The new context is fetched from at once; the setters below refetch from it.
    context_ = std::move(context);
    return fetch(error);
}

bool PasteboardContentsQueue::fetch(platform::ErrorInfo* error) {
    // With no context nothing is fetched, and the call reports success.
    if (!context_) return true;
    // Each fetch builds a new controller; the old one is detached first so its later reports don't
    // reach the queue.
    if (controller_) controller_->setDelegate(nullptr);
    controller_ = FetchedResultsController::create(context_, request());
    controller_->setDelegate(delegate_.get());
    const bool fetched = controller_->performFetch(error);
    // The rows are rebuilt even when the fetch fails, so they always match the new controller.
    arrangeFetchedObjects();
    return fetched;
}

bool PasteboardContentsQueue::setSortDescriptors(
    std::vector<platform::store::SortDescriptor> sortDescriptors, platform::ErrorInfo* error) {
    // Takes effect only through the refetch that follows, whose success is returned.
    sortDescriptors_ = std::move(sortDescriptors);
    return fetch(error);
}

bool PasteboardContentsQueue::setFetchPredicate(std::optional<platform::store::Predicate> predicate,
                                                platform::ErrorInfo* error) {
    fetchPredicate_ = std::move(predicate);
    return fetch(error);
}

void PasteboardContentsQueue::setFilterPredicate(std::optional<platform::store::Predicate> predicate) {
    // The filter only narrows objects already fetched, so rearranging them is enough.
    filterPredicate_ = std::move(predicate);
    arrangeFetchedObjects();
}

PasteboardContentsQueue::Clippings PasteboardContentsQueue::shownObjects() const {
    Clippings shown;
    if (!controller_) return shown;
    shown.reserve(controller_->fetchedObjects().size());
    for (const auto& object : controller_->fetchedObjects()) {
        auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object);
        // Objects that aren't PasteboardContents, and those the filter predicate rejects, get no
        // row.
        if (clipping && (!filterPredicate_ || context_->evaluate(*filterPredicate_, *clipping)))
            shown.push_back(std::move(clipping));
    }
    return shown;
}

void PasteboardContentsQueue::rearrangeObjects(bool sortKeysOfRelatedObjectsChanged) {
    // A refetch re-sorts in the store, for when sort keys of related objects changed; otherwise
    // the fetched order is kept and only filtered again.
    if (sortKeysOfRelatedObjectsChanged) {
        fetch();
    } else {
        arrangeFetchedObjects();
    }
}

void PasteboardContentsQueue::arrangeFetchedObjects() {
    Clippings shown = shownObjects();
    // The whole row list is replaced in one step.
    changeArrangedObjects([&] { arranged_.set(std::move(shown)); });
}

void PasteboardContentsQueue::fetchedContentDidChange(
    const std::vector<Clipping>& inserted, const std::vector<const PasteboardContents*>& removed) {
    const Clippings& current = arranged_.get();
    IndexSet removedRows;
    if (!removed.empty()) {
        const std::unordered_set<const PasteboardContents*> gone(removed.begin(), removed.end());
        // Removed clippings are found by address among the current rows; with rows A, B, C and B
        // removed, removedRows is {1}.
        for (std::size_t row = 0; row < current.size(); ++row)
            if (gone.count(current[row].get())) removedRows.add(row);
    }

    // Each new clipping goes after the row it follows in the fetch (the rows before it in
    // the fetch that are shown), so rows not rearranged yet keep their places.
    std::unordered_set<const PasteboardContents*> fresh;
    // New clippings that the fetch or filter predicate would hide are ignored.
    for (const auto& clipping : inserted)
        if (showsContents(*clipping)) fresh.insert(clipping.get());
    if (fresh.empty() && removedRows.empty()) {
        // Nothing shown changed, so any pending QueueChange is dropped here instead of being
        // delivered with a later change.
        setQueueChange(nullptr);
        return;
    }

    Clippings next;
    IndexSet insertedRows;
    if (fresh.empty()) {
        // Removals alone go through remove, so that observers learn which rows went.
        changeArrangedObjects([&] { arranged_.remove(removedRows); });
    } else {
        std::unordered_map<const PasteboardContents*, std::size_t> rowOf;
        // Row of each surviving clipping, used to find the anchor of each new one.
        for (std::size_t row = 0; row < current.size(); ++row)
            if (!removedRows.contains(row)) rowOf.emplace(current[row].get(), row);
        // Groups of new clippings by the row they follow (NotFound: the top).
        std::unordered_map<std::size_t, Clippings> following;
        std::size_t anchor = platform::NotFound;
        // The fetch is walked in order, and the anchor is the last surviving row seen: for fetch
        // A, N, B over rows A=0, B=1, N follows row 0.
        for (const auto& object : controller_->fetchedObjects()) {
            auto* raw = static_cast<PasteboardContents*>(object.get());
            if (fresh.count(raw)) {
                following[anchor].push_back(std::static_pointer_cast<PasteboardContents>(object));
            } else if (auto found = rowOf.find(raw); found != rowOf.end()) {
                anchor = found->second;
            }
        }
        next.reserve(current.size() - removedRows.count() + fresh.size());
        // Appends the group that follows a row, recording each clipping's row in the new list.
        auto emitGroup = [&](std::size_t after) {
            auto group = following.find(after);
            if (group == following.end()) return;
            for (auto& clipping : group->second) {
                insertedRows.add(next.size());
                next.push_back(std::move(clipping));
            }
        };
        // New clippings with no shown row before them in the fetch go first: fetch N1, A, N2 over
        // row A gives N1, A, N2, with insertedRows {0, 2}.
        emitGroup(platform::NotFound);
        for (std::size_t row = 0; row < current.size(); ++row) {
            if (removedRows.contains(row)) continue;
            next.push_back(current[row]);
            emitGroup(row);
        }
        // Without removals, the new rows are applied as an insertion at insertedRows; a mix of
        // inserts and removals replaces the whole list.
        if (removedRows.empty()) {
            Clippings added;
            for (std::size_t row : insertedRows)
                added.push_back(next[row]);
            changeArrangedObjects([&] { arranged_.insert(std::move(added), insertedRows); });
        } else {
            changeArrangedObjects([&] { arranged_.set(std::move(next)); });
        }
    }
}

void PasteboardContentsQueue::changeArrangedObjects(const std::function<void()>& mutation) {
    // A pending QueueChange goes to each live observer before the mutation, so they see it along
    // with the change it describes. Expired observers are pruned in the same pass, and the change
    // is cleared so that it is delivered once.
    if (auto change = queueChange()) {
        std::erase_if(observers_, [&](const auto& weak) {
            auto observer = weak.lock();
            if (observer) observer->setNextChange(change);
            return !observer;
        });
        setQueueChange(nullptr);
    }
    mutation();
    // After every mutation, the remembered clippings are selected again at their new rows.
    reselectRememberedObjects();
}

std::shared_ptr<ArrayObserver<PasteboardContentsQueue::Clipping>>
PasteboardContentsQueue::observeArrangedObjects() {
    auto observer = ArrayObserver<Clipping>::observeObject(arranged_);
    // Expired observers are pruned on each new registration, so the list doesn't grow with dead
    // entries.
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(observer);
    return observer;
}

std::shared_ptr<PasteboardContentsQueue::QueueChange> PasteboardContentsQueue::queueChange() const {
    // The pending change is read and swapped only under changeMutex_.
    std::lock_guard lock(changeMutex_);
    return queueChange_;
}

void PasteboardContentsQueue::setQueueChange(std::shared_ptr<QueueChange> change) {
    std::lock_guard lock(changeMutex_);
    // Swapping moves the old change into the parameter, so it is released after the lock is
    // dropped.
    std::swap(queueChange_, change);
}

// MARK: Selection

PasteboardContentsQueue::Clippings PasteboardContentsQueue::selectedObjects() const {
    Clippings selected;
    for (std::size_t row : selection_)
        selected.push_back(arranged_.get()[row]);
    return selected;
}

bool PasteboardContentsQueue::setSelectionIndexes(IndexSet indexes) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Observers are told before and after, with the old and the new indexes, even when nothing
    // changes.
    center.post(beforeChangingSelectionIndexesNotification, this,
                {{oldSelectionIndexesKey, selection_}});
    const bool changed = updateSelectionMemoryOnSelectionChange([&] {
        IndexSet fitting;
        for (std::size_t row : indexes) {
            // Indexes past the last row are dropped: with five rows, 1, 4, 9 becomes 1, 4.
            if (row >= arranged_.count()) break;
            fitting.add(row);
        }
        // An unchanged selection returns false and leaves the memory untouched.
        if (fitting == selection_) return false;
        selection_ = std::move(fitting);
        return true;
    });
    center.post(afterChangingSelectionIndexesNotification, this,
                {{newSelectionIndexesKey, selection_}});
    return changed;
}

bool PasteboardContentsQueue::setSelectedObjects(const Clippings& clippings) {
    return updateSelectionMemoryOnSelectionChange([&] {
        IndexSet rows = OV::indexSetOfObjects(arranged_.get(), clippings, true);
        if (rows == selection_) return false;
        selection_ = std::move(rows);
        return true;
    });
}

bool PasteboardContentsQueue::updateSelectionMemoryOnSelectionChange(
    const std::function<bool()>& change) {
    // The clippings selected before the change are taken first, so the memory can follow what the
    // change added and removed.
    Clippings before = selectedObjects();
    if (!change()) return false;
    updateSelectionMemoryFromSelection(before, selectedObjects());
    return true;
}

void PasteboardContentsQueue::updateSelectionMemoryFromSelection(const Clippings& before,
                                                                 const Clippings& after) {
    // While frozen, as during reselection, selection changes leave the memory alone.
    if (freezesSelectionMemory_) return;
    // Outside evolveSelectionMemoryDuring, the memory becomes exactly the new selection. Inside
    // it, only deselected clippings are forgotten and newly selected ones added. For memory {A, X}
    // and a selection going from A to B, plain gives {B} and evolving gives {B, X}.
    if (!evolvesSelectionMemory_) {
        selectionMemory_ = std::set<Clipping>(after.begin(), after.end());
        return;
    }
    const std::set<Clipping> old(before.begin(), before.end());
    const std::set<Clipping> now(after.begin(), after.end());
    for (const auto& clipping : old)
        if (!now.count(clipping)) selectionMemory_.erase(clipping);
    for (const auto& clipping : now)
        if (!old.count(clipping)) selectionMemory_.insert(clipping);
}

void PasteboardContentsQueue::updateSelectionMemoryOnDeletion(const Clipping& clipping) {
    selectionMemory_.erase(clipping);
}

void PasteboardContentsQueue::evolveSelectionMemoryDuring(const std::function<void()>& work) {
    // The previous flag is restored rather than cleared, so nested calls keep the outer setting.
    const bool previous = std::exchange(evolvesSelectionMemory_, true);
    work();
    evolvesSelectionMemory_ = previous;
}

void PasteboardContentsQueue::freezeSelectionMemoryDuring(const std::function<void()>& work) {
    const bool previous = std::exchange(freezesSelectionMemory_, true);
    work();
    freezesSelectionMemory_ = previous;
}

void PasteboardContentsQueue::reselectRememberedObjects() {
    freezeSelectionMemoryDuring([&] {
        // Remembered clippings that have no arranged row don't get selected, yet they stay in the
        // memory because it is frozen.
        setSelectedObjects(Clippings(selectionMemory_.begin(), selectionMemory_.end()));
    });
}

// MARK: Questions

bool PasteboardContentsQueue::showsContents(PasteboardContents& clipping) const {
    // Applies the same tests as fetch and filter: a clipping shows only if both predicates accept
    // it, and nothing shows without a context.
    if (!context_) return false;
    if (fetchPredicate_ && !context_->evaluate(*fetchPredicate_, clipping)) return false;
    return !filterPredicate_ || context_->evaluate(*filterPredicate_, clipping);
}

PasteboardContentsQueue::Clipping
PasteboardContentsQueue::mostRecentlyCopiedInBackwardDirection(bool backward) const {
    if (!context_) return nullptr;
    Clipping anchor;
    // The anchor is the first selected row, or else the memory's first element, where std::set
    // orders shared_ptrs by address.
    if (!selection_.empty()) anchor = arranged_.get()[selection_.first()];
    else if (!selectionMemory_.empty()) anchor = *selectionMemory_.begin();
    if (!anchor) {
        // With no anchor, the most recent clipping in the chosen direction is looked up directly.
        auto found = PasteboardContents::mostRecentlyCreated(backward, *context_, 1);
        return found.empty() ? nullptr : found.front();
    }
    auto found = PasteboardContents::mostRecentlyCreatedInMOC(*context_, 1, backward, *anchor);
    if (found.empty()) return nullptr;
    return backward ? found.front() : found.back();
}
