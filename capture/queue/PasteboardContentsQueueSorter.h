#pragma once

#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "platform/base/IndexSet.h"
#include "platform/base/ObserverToken.h"

#include <functional>
#include <memory>
#include <set>

namespace platform::store {
class Context;
class ManagedObject;
struct ObjectChanges;
} // namespace platform::store

// Keeps the queue in order across saves of its context. Before a save it notes the
// clippings whose sort keys the save changes (directly, or through their items wrapper,
// list or source application, as `sortedKeyPaths` says); after the save it moves the rows
// of those the queue shows into their sorted places, announcing the move as a
// MovementChange so that the table can move just those rows. Clippings the save inserts
// are left out: the queue places new clippings itself.
//
//     auto sorter = PasteboardContentsQueueSorter::create(queue, [] {
//         SortedKeyPaths keys;
//         addSortedPasteboardContentsKeyPaths(POSortTag::manual, keys);
//         return keys;
//     }, [] { return true; });
//
// `reverseOrder` says in which direction the moved clippings are searched for (from the
// end when it answers true). Follows the context the queue was synced with when created.
class PasteboardContentsQueueSorter
    : public std::enable_shared_from_this<PasteboardContentsQueueSorter> {
public:
    static std::shared_ptr<PasteboardContentsQueueSorter>
    create(std::shared_ptr<PasteboardContentsQueue> queue,
           std::function<SortedKeyPaths()> sortedKeyPaths, std::function<bool()> reverseOrder);

    void sortedObjectsWillSave(platform::store::Context& context);
    void sortedObjectsDidSave(const platform::store::ObjectChanges& changes);
    // Calls `action` with each clipping whose sorted keys `object` has unsaved changes in.
    static void findContentsWhoseKeyPaths(
        const SortedKeyPaths& keyPaths, platform::store::ManagedObject& object,
        const std::function<void(const PasteboardContentsQueue::Clipping&)>& action);
    // Announces the rows' move and rearranges the queue.
    void moveOutOfOrderRows(const platform::IndexSet& rows);

    const std::set<PasteboardContentsQueue::Clipping>& contentsToSort() const {
        return contentsToSort_;
    }

private:
    PasteboardContentsQueueSorter() = default;

    std::shared_ptr<PasteboardContentsQueue> queue_;
    std::function<SortedKeyPaths()> sortedKeyPaths_;
    std::function<bool()> reverseOrder_;
    std::set<PasteboardContentsQueue::Clipping> contentsToSort_;
    // Whether some of them were found through a related object (their list, wrapper or
    // application), whose change the queue's fetch sees only when fetched again.
    bool relatedObjectsChanged_ = false;
    platform::ObserverToken willSave_, didSave_;
};
