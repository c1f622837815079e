/*
 * Keeps the queue sorted across saves of its context by observing each save. On will-save it
 * collects clippings whose sort keys changed, skipping clippings the save inserts. On did-save it
 * keeps those the queue shows, finds their rows and announces the move before rearranging.
 * contentsToSort_ and relatedObjectsChanged_ carry state from one callback to the other, so the
 * two must run in that order for a given save.
 */
#include "capture/queue/PasteboardContentsQueueSorter.h"

#include "foundation/observing/ArraySearch.h"
#include "foundation/observing/MovementChange.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/Context.h"

#include <string>
#include <utility>
#include <vector>

using Clipping = PasteboardContentsQueue::Clipping;
using platform::store::ManagedObject;

std::shared_ptr<PasteboardContentsQueueSorter>
PasteboardContentsQueueSorter::create(std::shared_ptr<PasteboardContentsQueue> queue,
                                      std::function<SortedKeyPaths()> sortedKeyPaths,
                                      std::function<bool()> reverseOrder) {
    // The constructor is private, so the object is built with new rather than make_shared.
    std::shared_ptr<PasteboardContentsQueueSorter> sorter(new PasteboardContentsQueueSorter());
    sorter->queue_ = std::move(queue);
    sorter->sortedKeyPaths_ = std::move(sortedKeyPaths);
    sorter->reverseOrder_ = std::move(reverseOrder);
    // A queue without a context gets no observers, and saves then never reorder it.
    if (const auto& context = sorter->queue_->managedObjectContext()) {
        // The observers hold only a weak pointer, so they don't keep the sorter alive. Once it is
        // gone, their callbacks do nothing.
        std::weak_ptr<PasteboardContentsQueueSorter> weak = sorter;
        sorter->willSave_ = context->addWillSaveObserver([weak](platform::store::Context& c) {
            if (auto self = weak.lock()) self->sortedObjectsWillSave(c);
        });
        sorter->didSave_ =
            context->addDidSaveObserver([weak](const platform::store::ObjectChanges& changes) {
                if (auto self = weak.lock()) self->sortedObjectsDidSave(changes);
            });
    }
    return sorter;
}

namespace {

std::vector<std::string> keysOf(const std::set<std::string>& keys) {
    return {keys.begin(), keys.end()};
}

} // namespace

void PasteboardContentsQueueSorter::findContentsWhoseKeyPaths(
    const SortedKeyPaths& keyPaths, ManagedObject& object,
    const std::function<void(const Clipping&)>& action) {
    // Returns the watched keys for one related object name, or nothing when that relationship
    // isn't watched.
    auto related = [&](const char* name) -> std::vector<std::string> {
        auto found = keyPaths.related.find(name);
        return found == keyPaths.related.end() ? std::vector<std::string>() : keysOf(found->second);
    };
    auto eachEntry = [&](const char* name) {
        const auto keys = related(name);
        // A list or application counts only when it changed in one of its watched keys. Each of
        // its entries that is a clipping is then reported.
        if (keys.empty() || !hasChangesInAnyOfKeys(object, keys)) return;
        for (const auto& entry : object.objects("entries"))
            if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(entry))
                action(clipping);
    };

    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object)) {
        // A clipping's own keys plus the relationship names, so re-pointing its list or wrapper
        // also counts. For the alphabetical order this gives "name" and "itemsWrapper".
        std::vector<std::string> keys = keysOf(keyPaths.keys);
        for (const auto& [name, _] : keyPaths.related)
            keys.push_back(name);
        if (hasChangesInAnyOfKeys(*clipping, keys))
            action(std::static_pointer_cast<PasteboardContents>(clipping->shared_from_this()));
    } else if (auto* wrapper = dynamic_cast<PasteboardContentsItemsWrapper*>(&object)) {
        const auto keys = related("itemsWrapper");
        if (keys.empty() || !hasChangesInAnyOfKeys(*wrapper, keys)) return;
        // A wrapper reports the clipping that owns it, if there is one.
        if (auto owner = wrapper->contents()) action(owner);
    } else if (dynamic_cast<PasteboardContentsList*>(&object)) {
        eachEntry("list");
    } else if (dynamic_cast<PasteboardContentsApp*>(&object)) {
        eachEntry("application");
    }
}

void PasteboardContentsQueueSorter::sortedObjectsWillSave(platform::store::Context& context) {
    const auto inserted = context.insertedObjects();
    // Starts with every inserted object and then removes each inserted clipping together with its
    // wrapper and items. What remains, such as a new list, can still disturb existing clippings.
    ObjectSet others(inserted.begin(), inserted.end());
    for (const auto& object : inserted) {
        if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object)) {
            clipping->removeWrapperAndItemsFromSet(others);
            others.erase(object);
        }
    }
    // Cleared here so that a save whose did-save never arrived leaves nothing behind.
    contentsToSort_.clear();
    const SortedKeyPaths keyPaths = sortedKeyPaths_ ? sortedKeyPaths_() : SortedKeyPaths();
    relatedObjectsChanged_ = false;
    auto find = [&](ManagedObject& object) {
        // Anything that is not a clipping is a related object. Finding a clipping through it makes
        // the queue refetch in moveOutOfOrderRows.
        const bool related = !dynamic_cast<PasteboardContents*>(&object);
        findContentsWhoseKeyPaths(keyPaths, object, [&](const Clipping& clipping) {
            if (clipping->isInserted()) return;
            contentsToSort_.insert(clipping);
            relatedObjectsChanged_ = relatedObjectsChanged_ || related;
        });
    };
    for (const auto& object : others)
        find(*object);
    for (const auto& object : context.updatedObjects())
        find(*object);
}

void PasteboardContentsQueueSorter::sortedObjectsDidSave(const platform::store::ObjectChanges&) {
    PasteboardContentsQueue::Clippings shown;
    // The exchange empties the set before the early return, so the next save starts fresh.
    for (const auto& clipping : std::exchange(contentsToSort_, {}))
        if (queue_->showsContents(*clipping)) shown.push_back(clipping);
    if (shown.empty()) return;
    const bool reverse = reverseOrder_ && reverseOrder_();
    // The rows of the shown clippings are searched forward unless the order is reversed.
    moveOutOfOrderRows(OV::indexSetOfObjects(queue_->arrangedObjectsArray(), shown, !reverse));
}

void PasteboardContentsQueueSorter::moveOutOfOrderRows(const platform::IndexSet& rows) {
    if (rows.empty()) return;
    const bool reverse = reverseOrder_ && reverseOrder_();
    // The move has no destination yet. Where the rows land is found after the change, by searching
    // in the same direction.
    auto move = MovementChange<Clipping>::moveFrom(rows, std::nullopt);
    move->willFindToIndexSetAfterChangeViaForwardSearch(!reverse);
    queue_->setQueueChange(move);
    // The move is given the arranged objects as they stand, before rearrangeObjects reorders them.
    move->observe()(queue_->arrangedObjectsArray(), true);
    // When a related object changed, this flag lets the queue see the change through a new fetch.
    queue_->rearrangeObjects(relatedObjectsChanged_);
}
