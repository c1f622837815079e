// Not used by the program yet: the trash display list, with the display-list controller.
#pragma once

#include "capture/display_lists/PODisplayList.h"
#include "capture/queue/POTrash.h"
#include "foundation/runtime/WeakTargetTimer.h"
#include "platform/base/Date.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform::store {
class Context;
}

// "Recently Deleted": the trashed clippings, newest deletion first. While it exists, its
// timer removes expired trash ("TrashRetainSeconds" in the trash, 3 days by default) every
// "TrashCheckingTimeInterval" seconds (30; read once when the list is made), at most 10
// clippings and 10 lists per tick, oldest first, the clippings in batches of 5
// (deletePOsInBackground). A clipping untrashed or trashed again between the fetch and its
// batch stays.
//
// The fetches run one at a time in a private context the list keeps; a list that goes waits
// for the fetch under way, so nothing it started runs on another thread after it (the
// answer of that fetch is already on the main queue by then).
//
// Time passes on the main run loop's clock: the list takes the calendar date once when it
// is made and counts on from there with the loop, so tests move days of retention forward
// on virtual time.
//
//     auto trash = POTrashDisplayList::create(mainContext, defaults);
//     label->setText(trash->trashRemovalMessage());   // "... after 3 days"
class POTrashDisplayList : public PODisplayList {
public:
    static constexpr const char* listID = "TrashList";
    static constexpr const char* retainSecondsKey = "TrashRetainSeconds";
    static constexpr const char* checkingIntervalKey = "TrashCheckingTimeInterval";

    // Registers the two defaults in `defaults` and starts the timer on the main run loop.
    static std::shared_ptr<POTrashDisplayList>
    create(std::shared_ptr<platform::store::Context> mainContext,
           std::shared_ptr<platform::UserDefaults> defaults);
    ~POTrashDisplayList() override;

    std::optional<platform::store::Predicate> fullListFetchPredicate() override;
    std::string displayListID() override { return listID; }
    int defaultSortTag1() override { return POSortTag::mostRecentlyDeleted; }

    const std::shared_ptr<platform::store::Context>& moc() const { return moc_; }
    // The calendar date now, on the main run loop's clock.
    platform::Date now() const;
    // now() less "TrashRetainSeconds".
    platform::Date trashExpirationDate() const;

    // Up to `limit` clippings (or lists) trashed before the date, oldest first, fetched in a
    // private context of the store; nothing when the fetch fails (logged).
    static POs poTrashBeforeDate(platform::Date date, std::size_t limit,
                                 platform::store::Context& context);
    static PasteboardContentsList::Lists poListTrashBeforeDate(platform::Date date,
                                                               std::size_t limit,
                                                               platform::store::Context& context);
    // Fetches both in the list's private context and calls `block` on the main queue with
    // them as objects of the main context (those gone meanwhile left out).
    using TrashBlock = std::function<void(const POs&, const PasteboardContentsList::Lists&)>;
    void findTrashBeforeDate(platform::Date date, std::size_t limit, TrashBlock block);
    // Deletes what findTrashBeforeDate finds; `completion` runs when the clippings' last
    // batch is done.
    void deleteTrashBeforeDate(platform::Date date, std::size_t limit,
                               std::function<void()> completion = {});

    // "Deleted items will be removed after 3 days".
    std::string trashRemovalMessage() const;
    // "3 days", "1 minute", "2 hours", "1 second".
    static std::string trashRemovalDuration(long seconds);

private:
    POTrashDisplayList(std::shared_ptr<platform::store::Context> mainContext,
                       std::shared_ptr<platform::UserDefaults> defaults);
    void expirationTimerFired(platform::Timer& timer);

    std::shared_ptr<platform::store::Context> moc_;
    // Where findTrashBeforeDate fetches: a private context of moc_'s store.
    std::shared_ptr<platform::store::Context> fetchContext_;
    platform::Date startDate_;
    double startTime_ = 0;
    std::shared_ptr<WeakTargetTimer> expirationTimer_;
};
