/*
 * Keeps the "Recently Deleted" display list and purges expired trash. A repeating timer calls
 * expirationTimerFired, which takes the expiration date from the retention default and calls
 * deleteTrashBeforeDate. The fetches find trashed clippings and lists in a private context on its
 * own queue. Only their object IDs go to the main context's queue, where they are resolved again;
 * clippings are then deleted in batches and lists at once. Time is the calendar date taken at
 * construction plus the main run loop's elapsed time.
 */
#include "capture/display_lists/POTrashDisplayList.h"

#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

#include <cstdio>

using platform::Value;
using platform::store::FetchRequest;
using platform::store::key;
using platform::store::ObjectID;
using platform::store::Order;
using platform::store::Predicate;

namespace {

// This is the limit for each fetch, so one tick takes at most 10 clippings and, separately, at
// most 10 lists.
constexpr std::size_t expiredPerTick = 10;
// Clippings go to deletePOsInBackground 5 at a time, so a full tick of 10 makes two batches.
constexpr std::size_t deletionBatchSize = 5;

// Objects with a nil trashDate (not trashed) never match, whatever the date.
Predicate trashedBefore(platform::Date date) {
    return key("trashDate").isNotNil() && key("trashDate") < date;
}

// The oldest trash comes first, so a limit keeps the longest-trashed objects and leaves the rest
// for later ticks.
FetchRequest trashRequest(const char* entityName, platform::Date date, std::size_t limit) {
    return FetchRequest::forEntity(entityName)
        .where(trashedBefore(date))
        .sortedBy("trashDate", Order::ascending)
        .limit(limit);
}

// IDs come from another context and are turned into objects of `context`. An ID that no longer
// resolves, resolves to another type, or is marked deleted is dropped, so the result can be
// shorter than `ids`.
template <class T>
std::vector<std::shared_ptr<T>> objectsInContext(const std::vector<ObjectID>& ids,
                                                 platform::store::Context& context) {
    std::vector<std::shared_ptr<T>> objects;
    for (const auto& id : ids)
        if (auto object = std::dynamic_pointer_cast<T>(context.existingObject(id)))
            if (!object->isDeleted()) objects.push_back(std::move(object));
    return objects;
}

} // namespace

// fetchContext_ is a private context on the main context's store, so the trash fetches run off the
// main queue. startDate_ and startTime_ are taken together to pair the calendar date with run-loop
// time.
POTrashDisplayList::POTrashDisplayList(std::shared_ptr<platform::store::Context> mainContext,
                                       std::shared_ptr<platform::UserDefaults> defaults)
    : moc_(std::move(mainContext)), fetchContext_(createPrivate(moc_->store().shared_from_this())),
      startDate_(platform::Date::now()), startTime_(platform::RunLoop::main().now()) {
    setTitle("Recently Deleted");
    setDefaults(std::move(defaults));
    // Registered values only fill in keys the defaults don't hold: 259200 seconds (3 days) of
    // retention and a 30-second check interval.
    this->defaults()->registerDefaults(
        {{retainSecondsKey, Value(std::int64_t(259200))}, {checkingIntervalKey, Value(30.0)}});
}

POTrashDisplayList::~POTrashDisplayList() {
    // The fetch under way (and those queued behind it) ends first, its answer posted to the
    // main queue; the context then goes here, and its queue's thread is joined.
    fetchContext_->performAndWait([] {});
}

std::shared_ptr<POTrashDisplayList>
POTrashDisplayList::create(std::shared_ptr<platform::store::Context> mainContext,
                           std::shared_ptr<platform::UserDefaults> defaults) {
    std::shared_ptr<POTrashDisplayList> list(
        new POTrashDisplayList(std::move(mainContext), std::move(defaults)));
    // The timer is made here, not in the constructor, because it needs a weak_ptr to the list,
    // which exists only once the shared_ptr owns it. The interval is read once, so a later change
    // to the default does not reschedule it.
    list->expirationTimer_ = WeakTargetTimer::timerWithTimeInterval(
        list->defaults()->doubleForKey(checkingIntervalKey), std::weak_ptr(list),
        &POTrashDisplayList::expirationTimerFired, true);
    return list;
}

std::optional<Predicate> POTrashDisplayList::fullListFetchPredicate() {
    // Built once; it matches every trashed object with no date bound, unlike the expiry fetches.
    static const Predicate predicate = key("trashDate").isNotNil();
    return predicate;
}

platform::Date POTrashDisplayList::now() const {
    // Example: made at date D when the loop read 100 s; when the loop reads 400 s, now() is D plus
    // 300 s.
    return startDate_.adding(platform::RunLoop::main().now() - startTime_);
}

platform::Date POTrashDisplayList::trashExpirationDate() const {
    // With the default 259200, anything trashed more than 3 days before now() is expired.
    return now().adding(-double(defaults()->integerForKey(retainSecondsKey)));
}

void POTrashDisplayList::expirationTimerFired(platform::Timer&) {
    deleteTrashBeforeDate(trashExpirationDate(), expiredPerTick);
}

POs POTrashDisplayList::poTrashBeforeDate(platform::Date date, std::size_t limit,
                                          platform::store::Context& context) {
    platform::ErrorInfo error;
    // A non-empty error description marks a failed fetch; it is logged and the fetch's result is
    // returned as it is.
    auto found = context.fetch<PasteboardContents>(
        trashRequest(PasteboardContents::entityName, date, limit), &error);
    if (!error.description.empty())
        OV::logMessage("Error fetching expired trashed POs: %s", error.logText().c_str());
    return found;
}

PasteboardContentsList::Lists
POTrashDisplayList::poListTrashBeforeDate(platform::Date date, std::size_t limit,
                                          platform::store::Context& context) {
    platform::ErrorInfo error;
    auto found = context.fetch<PasteboardContentsList>(
        trashRequest(PasteboardContentsList::entityName, date, limit), &error);
    if (!error.description.empty())
        OV::logMessage("Error fetching expired trash PO lists: %s", error.logText().c_str());
    return found;
}

void POTrashDisplayList::findTrashBeforeDate(platform::Date date, std::size_t limit,
                                             TrashBlock block) {
    // perform() runs the work only while the context lives, and holds it meanwhile.
    platform::store::Context* fetching = fetchContext_.get();
    // The main context is held weakly at both hops. If it is gone when the fetch ends or when the
    // main-queue work runs, nothing is delivered and `block` is never called.
    std::weak_ptr<platform::store::Context> main = moc_;
    fetchContext_->perform([fetching, main, date, limit, block = std::move(block)]() mutable {
        // Only object IDs cross from the private queue to the main one; the fetched objects stay
        // in the context that fetched them.
        std::vector<ObjectID> clippingIDs, listIDs;
        for (const auto& clipping : poTrashBeforeDate(date, limit, *fetching))
            clippingIDs.push_back(clipping->objectID());
        for (const auto& list : poListTrashBeforeDate(date, limit, *fetching))
            listIDs.push_back(list->objectID());
        auto context = main.lock();
        if (!context) return;
        context->perform([main, clippingIDs = std::move(clippingIDs), listIDs = std::move(listIDs),
                          block = std::move(block)] {
            auto context = main.lock();
            if (!context) return;
            block(objectsInContext<PasteboardContents>(clippingIDs, *context),
                  objectsInContext<PasteboardContentsList>(listIDs, *context));
        });
    });
}

void POTrashDisplayList::deleteTrashBeforeDate(platform::Date date, std::size_t limit,
                                               std::function<void()> completion) {
    // The block runs on the main queue. `completion` goes to the clipping batches only; lists are
    // deleted permanently, and only when some were found.
    findTrashBeforeDate(date, limit,
                        [date, completion = std::move(completion)](
                            const POs& clippings, const PasteboardContentsList::Lists& lists) {
                            // The batches look at each clipping again when they run, with
                            // the same limit date.
                            deletePOsInBackground(clippings, deletionBatchSize, date, completion);
                            if (!lists.empty()) permanentlyDeletePOLists(lists);
                        });
}

// Picks the largest unit the value reaches, in whole units rounded down, plural from two of that
// unit: 259200 gives "3 days", 5400 gives "1 hour", 59 gives "59 seconds". The one-second unit is
// never skipped.
std::string POTrashDisplayList::trashRemovalDuration(long seconds) {
    struct Unit {
        long seconds;
        const char* name;
    };
    static const Unit units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    for (const Unit& unit : units) {
        if (seconds < unit.seconds && unit.seconds != 1) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%ld %s%s", seconds / unit.seconds, unit.name,
                      seconds >= 2 * unit.seconds ? "s" : "");
        return text;
    }
    return {};
}

std::string POTrashDisplayList::trashRemovalMessage() const {
    // The retention is read from the defaults on each call, so the message follows the current
    // value.
    return "Deleted items will be removed after " +
           trashRemovalDuration(long(defaults()->integerForKey(retainSecondsKey)));
}
