/*
 * Keeps the queue's arranged clippings in step with a fetched-results controller over the store
 * context. Each fetch (on sync, new sort descriptors or a new fetch predicate) replaces the
 * controller and sets the arranged array anew from the shown fetched objects. Between fetches,
 * FetchDelegate gathers the inserted and removed clippings, and fetchedContentDidChange turns them
 * into one removal, one insertion or a whole new array. Every change passes through
 * changeArrangedObjects, which hands any announced QueueChange to the live observers, applies the
 * change and then reselects the remembered clippings. The selection memory follows selection
 * changes and the deletion notification, and hidden object ids keep clippings out of the rows.
 */
#include "capture/queue/PasteboardContentsQueue.h"

#include "foundation/observing/ArraySearch.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"

#include <algorithm>
#include <any>
#include <map>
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

    // Both lists start empty for each round of changes, so reports left from an earlier round
    // can't be applied again.
    void controllerWillChangeContent(FetchedResultsController&) override {
        inserted_.clear();
        removed_.clear();
    }
    void controllerDidChangeObject(FetchedResultsController&,
                                   const std::shared_ptr<ManagedObject>& object,
                                   std::optional<std::size_t> index,
                                   FetchedResultsController::ChangeType type,
                                   std::optional<std::size_t> newIndex) override {
        // Objects that are not PasteboardContents are ignored. An insert needs its new index and a
        // remove needs its old one; moves and updates fall through and are dropped.
        auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object);
        if (!clipping) return;
        if (type == FetchedResultsController::ChangeType::insert && newIndex) {
            inserted_.push_back({std::move(clipping), *newIndex});
        } else if (type == FetchedResultsController::ChangeType::remove && index) {
            removed_.push_back({std::move(clipping), *index});
        }
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        // std::exchange hands the lists over and leaves the members empty, so a did-change that
        // arrives without a will-change can't apply the same reports twice.
        queue_.fetchedContentDidChange(std::exchange(inserted_, {}), std::exchange(removed_, {}));
    }

private:
    PasteboardContentsQueue& queue_; // owns the delegate
    std::vector<Reported> inserted_; // new index in the fetch
    std::vector<Reported> removed_;  // index in the fetch before the change
};

std::shared_ptr<PasteboardContentsQueue> PasteboardContentsQueue::create() {
    // The constructor is private, so make_shared can't reach it. The closure holds only a
    // weak_ptr, so the notification center doesn't keep the queue alive, and the closure does
    // nothing once the queue is gone.
    std::shared_ptr<PasteboardContentsQueue> queue(new PasteboardContentsQueue());
    queue->deletionObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardContents::willBeDeletedNotification, nullptr,
        [weak = std::weak_ptr<PasteboardContentsQueue>(queue)](
            const platform::Notification& notification) {
            auto self = weak.lock();
            auto found = notification.userInfo.find("object");
            if (!self || found == notification.userInfo.end()) return;
            // A clipping of another context (a clearing on a background context) is none
            // of the queue's, and its deletion is told on that context's thread.
            const auto* clipping = std::any_cast<Clipping>(&found->second);
            if (clipping && *clipping && (*clipping)->context() == self->context_.get())
                self->updateSelectionMemoryOnDeletion(*clipping);
        });
    return queue;
}

PasteboardContentsQueue::PasteboardContentsQueue()
    : delegate_(std::make_unique<FetchDelegate>(*this)) {}

PasteboardContentsQueue::~PasteboardContentsQueue() {
    // controller_ is shared and may outlive the queue. Clearing its delegate stops it from calling
    // into the FetchDelegate that is destroyed with the queue.
    if (controller_) controller_->setDelegate(nullptr);
}

// MARK: Fetching

namespace {

// Rows fill a screen a few dozen at a time.
constexpr std::size_t fetchBatchSize = 64;

// True only when both lists have the same length and each pair has the same key path and order
// with no comparator on either side. For example, [date desc] against [date desc] is true, [date
// desc] against [date asc] is false, and any comparator makes it false, so such descriptors always
// fetch again.
bool sameOrder(const std::vector<platform::store::SortDescriptor>& a,
               const std::vector<platform::store::SortDescriptor>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.keyPath == y.keyPath && x.order == y.order && !x.comparator && !y.comparator &&
               !x.objectComparator && !y.objectComparator;
    });
}

} // namespace

platform::store::FetchRequest PasteboardContentsQueue::request() const {
    // A large queue is shown a screen at a time, and rows away from the view take a default
    // height without reading their clippings: the clippings come as faults that hold no
    // values, filled a batch of neighbours at a time as their rows come near the view.
    auto request = platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                       .batchSize(fetchBatchSize);
    // Without a fetch predicate, every clipping of the entity is fetched.
    if (fetchPredicate_) request.where(*fetchPredicate_);
    for (const auto& descriptor : sortDescriptors_)
        request.sortedBy(descriptor);
    return request;
}

bool PasteboardContentsQueue::syncWithMOC(std::shared_ptr<platform::store::Context> context,
                                          platform::ErrorInfo* error) {
    context_ = std::move(context);
    return fetch(error);
}

bool PasteboardContentsQueue::fetch(platform::ErrorInfo* error) {
    // With no context, nothing is fetched, the arranged objects stay as they are, and the answer
    // is true.
    if (!context_) return true;
    // The old controller is detached first, so its late reports can't reach the delegate now
    // shared with the new one.
    if (controller_) controller_->setDelegate(nullptr);
    controller_ = FetchedResultsController::create(context_, request());
    controller_->setDelegate(delegate_.get());
    const bool fetched = controller_->performFetch(error);
    if (!fetched) controller_.reset(); // the next sort descriptors fetch again
    // After a failed fetch there is no controller, so shownObjects yields nothing and the queue
    // becomes empty.
    arrangeFetchedObjects();
    return fetched;
}

bool PasteboardContentsQueue::setSortDescriptors(
    std::vector<platform::store::SortDescriptor> sortDescriptors, platform::ErrorInfo* error) {
    // The same plain keys again change nothing; comparators can't be compared.
    if (controller_ && sameOrder(sortDescriptors, sortDescriptors_)) return true;
    // The descriptors are kept even before a context is set, so the first fetch uses them.
    sortDescriptors_ = std::move(sortDescriptors);
    return fetch(error);
}

bool PasteboardContentsQueue::setFetchPredicate(std::optional<platform::store::Predicate> predicate,
                                                platform::ErrorInfo* error) {
    // Predicates are not compared, so every call fetches again.
    fetchPredicate_ = std::move(predicate);
    return fetch(error);
}

void PasteboardContentsQueue::setFilterPredicate(
    std::optional<platform::store::Predicate> predicate) {
    // The filter runs in memory over the fetched objects; it never fetches again.
    filterPredicate_ = std::move(predicate);
    arrangeFetchedObjects();
}

PasteboardContentsQueue::Clippings PasteboardContentsQueue::shownObjects() const {
    Clippings shown;
    if (!controller_) return shown;
    shown.reserve(controller_->fetchedObjects().size());
    for (const auto& object : controller_->fetchedObjects()) {
        auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object);
        // The fetch predicate is already applied by the fetch. Only hidden ids and the filter are
        // checked here, and the hash lookup is skipped when nothing is hidden.
        if (!clipping || (!hidden_.empty() && hidden_.contains(clipping->objectID()))) continue;
        if (!filterPredicate_ || context_->evaluate(*filterPredicate_, *clipping))
            shown.push_back(std::move(clipping));
    }
    return shown;
}

void PasteboardContentsQueue::rearrangeObjects(bool sortKeysOfRelatedObjectsChanged) {
    if (sortKeysOfRelatedObjectsChanged) {
        // Fetching again here discards the fetch's success flag and any error.
        fetch();
    } else {
        arrangeFetchedObjects();
    }
}

void PasteboardContentsQueue::arrangeFetchedObjects() {
    Clippings shown = shownObjects();
    changeArrangedObjects([&] { arranged_.set(std::move(shown)); });
}

void PasteboardContentsQueue::fetchedContentDidChange(const std::vector<Reported>& inserted,
                                                      const std::vector<Reported>& removed) {
    // current is read before any mutation, and every row number below is a position in it.
    const Clippings& current = arranged_.get();
    // Rows are found by searching outward from where the fetch had the object: the rows
    // and the fetch differ only by the moves not yet rearranged, so that is where they are.
    IndexSet removedRows;
    for (const auto& [clipping, index] : removed) {
        // A hidden clipping has no row; once gone it needs hiding no more.
        if (!hidden_.empty() && hidden_.erase(clipping->objectID())) continue;
        const std::size_t row = OV::indexOfObjectOriginallyAt(current, clipping, index);
        // A removed clipping that had no row, such as one filtered out, leaves nothing to remove.
        if (row != platform::NotFound) removedRows.add(row);
    }

    // Each new clipping goes after the row it follows in the fetch (the nearest object
    // before it there that is not new and is shown), so rows not rearranged yet keep their
    // places.
    std::unordered_set<const PasteboardContents*> fresh;
    for (const auto& [clipping, index] : inserted)
        if (showsContents(*clipping)) fresh.insert(clipping.get());
    // Nothing visible changed, so the announced change is dropped without being reported.
    if (fresh.empty() && removedRows.empty()) {
        setQueueChange(nullptr);
        return;
    }
    if (fresh.empty()) {
        // Removals only: a single removal step.
        changeArrangedObjects([&] { arranged_.remove(removedRows); });
        return;
    }

    const auto& fetched = controller_->fetchedObjects();
    // The row (in `current`) that each new clipping follows; NotFound for the top.
    std::map<std::size_t, std::vector<Reported>> following;
    for (const auto& [clipping, index] : inserted) {
        if (!fresh.count(clipping.get())) continue;
        std::size_t anchor = platform::NotFound;
        // Walks backward from index − 1 to 0. Because `before-- > 0` tests before it decrements,
        // index 0 runs no iteration and the anchor stays NotFound.
        for (std::size_t before = index; before-- > 0;) {
            // The request is for PasteboardContents' entity, so the fetched objects are cast
            // without a check.
            const auto* object = static_cast<const PasteboardContents*>(fetched[before].get());
            if (fresh.count(object)) continue;
            const std::size_t row = OV::indexOfObjectOriginallyAt(
                current, std::static_pointer_cast<PasteboardContents>(fetched[before]), before);
            // A neighbour that has no row or is being removed can't anchor a new clipping, so the
            // walk goes on to the one before it.
            if (row == platform::NotFound || removedRows.contains(row)) continue;
            anchor = row;
            break;
        }
        following[anchor].push_back({clipping, index});
    }
    // Within a group, the fetch's order.
    for (auto& [anchor, group] : following) {
        std::sort(group.begin(), group.end(),
                  [](const Reported& a, const Reported& b) { return a.index < b.index; });
    }

    if (removedRows.empty()) {
        Clippings added;
        IndexSet rows;
        std::size_t shift = 0; // new clippings placed before the current group
        for (auto& [anchor, group] : following) {
            // Rows count positions in the array after the insertion. For example, with rows
            // [A,B,C] and a fetch of [A,X,B,Y,C], X anchors on 0 and Y on 1. X gets 0+1+0 = 1, and
            // Y gets 1+1+1 = 3, giving [A,X,B,Y,C].
            const std::size_t first = (anchor == platform::NotFound ? 0 : anchor + 1) + shift;
            for (std::size_t k = 0; k < group.size(); ++k) {
                rows.add(first + k);
                added.push_back(std::move(group[k].clipping));
            }
            shift += group.size();
        }
        changeArrangedObjects([&] { arranged_.insert(std::move(added), rows); });
        return;
    }

    Clippings next;
    // Sized for the result: the current rows, less the removed ones, plus the new clippings.
    next.reserve(current.size() - removedRows.count() + fresh.size());
    // Appends the new clippings that follow row `after`, in fetch order.
    auto emitGroup = [&](std::size_t after) {
        if (auto group = following.find(after); group != following.end())
            for (auto& reported : group->second)
                next.push_back(std::move(reported.clipping));
    };
    // The top group comes first, then each kept row followed by its group. Removed rows are never
    // anchors, so no group is lost with them.
    emitGroup(platform::NotFound);
    for (std::size_t row = 0; row < current.size(); ++row) {
        if (removedRows.contains(row)) continue;
        next.push_back(current[row]);
        emitGroup(row);
    }
    // When removals and insertions come together, the change is a whole new array.
    changeArrangedObjects([&] { arranged_.set(std::move(next)); });
}

void PasteboardContentsQueue::changeArrangedObjects(const std::function<void()>& mutation) {
    // The announced change reaches each observer before the mutation, so the observer reports it
    // for this change. Expired observers are pruned in the same pass, and the change is cleared so
    // it is used only once.
    if (auto change = queueChange()) {
        std::erase_if(observers_, [&](const auto& weak) {
            auto observer = weak.lock();
            if (observer) observer->setNextChange(change);
            return !observer;
        });
        setQueueChange(nullptr);
    }
    mutation();
    // After each change, the remembered clippings are selected again at their new rows.
    reselectRememberedObjects();
}

std::shared_ptr<ArrayObserver<PasteboardContentsQueue::Clipping>>
PasteboardContentsQueue::observeArrangedObjects() {
    auto observer = ArrayObserver<Clipping>::observeObject(arranged_);
    // Expired observers are also pruned on each new registration, so discarded observers don't
    // pile up.
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(observer);
    return observer;
}

std::shared_ptr<PasteboardContentsQueue::QueueChange> PasteboardContentsQueue::queueChange() const {
    std::lock_guard lock(changeMutex_);
    return queueChange_;
}

void PasteboardContentsQueue::setQueueChange(std::shared_ptr<QueueChange> change) {
    std::lock_guard lock(changeMutex_);
    // The swap leaves the previous change in the parameter, so it is released after the lock is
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
    // The before and after notifications are posted even when the selection ends up unchanged.
    center.post(beforeChangingSelectionIndexesNotification, this,
                {{oldSelectionIndexesKey, selection_}});
    const bool changed = updateSelectionMemoryOnSelectionChange([&] {
        IndexSet fitting;
        for (std::size_t row : indexes) {
            // Stops at the first index past the end, dropping it and the ones after it. With 3
            // rows, {0,2,5} becomes {0,2}.
            if (row >= arranged_.count()) break;
            fitting.add(row);
        }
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
    // The snapshot must come before `change`, since selectedObjects reads the current rows.
    Clippings before = selectedObjects();
    if (!change()) return false;
    updateSelectionMemoryFromSelection(before, selectedObjects());
    return true;
}

void PasteboardContentsQueue::updateSelectionMemoryFromSelection(const Clippings& before,
                                                                 const Clippings& after) {
    // Frozen while remembered clippings are reselected: clippings no longer shown can't be
    // selected, and replacing the memory with that smaller selection would forget them.
    if (freezesSelectionMemory_) return;
    if (!evolvesSelectionMemory_) {
        // Without evolving, the new selection replaces the memory outright.
        selectionMemory_ = std::set<Clipping>(after.begin(), after.end());
        return;
    }
    // For example, before {A,B}, after {B,C} and memory {A,B,D} give a memory of {B,C,D}.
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
    // The previous flag is restored afterwards, so nested calls leave the outer setting intact.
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
    freezeSelectionMemoryDuring(
        [&] { setSelectedObjects(Clippings(selectionMemory_.begin(), selectionMemory_.end())); });
}

// MARK: Questions

// MARK: Hiding

void PasteboardContentsQueue::hideContents(const Clippings& clippings) {
    for (const auto& clipping : clippings)
        if (clipping && !clipping->objectID().isTemporary()) hidden_.insert(clipping->objectID());
    arrangeFetchedObjects();
}

void PasteboardContentsQueue::showContentsAgain(const std::vector<platform::store::ObjectID>& ids) {
    std::size_t shown = 0;
    for (const auto& id : ids)
        shown += hidden_.erase(id);
    // The queue is rearranged only when some id was actually hidden; ids that were not hidden
    // change nothing.
    if (shown != 0) arrangeFetchedObjects();
}

bool PasteboardContentsQueue::showsContents(PasteboardContents& clipping) const {
    // Without a context, no clipping is shown.
    if (!context_) return false;
    if (!hidden_.empty() && hidden_.contains(clipping.objectID())) return false;
    if (fetchPredicate_ && !context_->evaluate(*fetchPredicate_, clipping)) return false;
    return !filterPredicate_ || context_->evaluate(*filterPredicate_, clipping);
}

PasteboardContentsQueue::Clipping
PasteboardContentsQueue::mostRecentlyCopiedInBackwardDirection(bool backward) const {
    if (!context_) return nullptr;
    Clipping anchor;
    // The anchor is the first selected row; failing that, the first remembered clipping in the
    // set's address order.
    if (!selection_.empty())
        anchor = arranged_.get()[selection_.first()];
    else if (!selectionMemory_.empty())
        anchor = *selectionMemory_.begin();
    if (!anchor) {
        // With no anchor, the newest clipping (backward) or the oldest one is answered.
        auto found = PasteboardContents::mostRecentlyCreated(backward, *context_, 1);
        return found.empty() ? nullptr : found.front();
    }
    auto found = PasteboardContents::mostRecentlyCreatedInMOC(*context_, 1, backward, *anchor);
    if (found.empty()) return nullptr;
    return backward ? found.front() : found.back();
}
