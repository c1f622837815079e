/*
 * Stored attributes of a clipping are read and written by key, with missing values as nullopt.
 * Every creation path goes through createInMOC with a wrapper maker, which sets the dates and a
 * rank placed below recent clippings. Copying, checksums, comparisons and descriptions read the
 * contents through the items wrapper inside preserveAnyFaultsOfItemsDuring, so items that were
 * faults go back to being faults. Fetches treat a nil trashDate as live. The display info sits
 * behind a mutex, and the per-context switch for deleting applications lives in a process-wide
 * attachment map.
 */
#include "model/PasteboardContents.h"

#include "foundation/text/DateExtras.h"
#include "foundation/text/StringExtras.h"
#include "foundation/text/TextShortening.h"
#include "model/ObjectAttachments.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/StoredValues.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/SortDescriptor.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

using platform::Date;
using platform::Value;
using platform::store::Context;
using platform::store::FetchRequest;
using platform::store::key;
using platform::store::Order;

namespace {

// Contexts whose switch is off; a context without an entry may delete applications.
ObjectAttachments<platform::store::Context, std::atomic<bool>>& appDeletionSwitches() {
    // A function-local static, built on the first call and shared by every context.
    static ObjectAttachments<platform::store::Context, std::atomic<bool>> switches;
    return switches;
}

} // namespace

std::optional<std::string> PasteboardContents::name() {
    return optionalString(*this, "name");
}
void PasteboardContents::setName(const std::optional<std::string>& name) {
    setOptional(*this, "name", name);
}
Date PasteboardContents::creationDate() {
    return value("creationDate").asDate();
}
void PasteboardContents::setCreationDate(Date date) {
    setValue("creationDate", date);
}
std::optional<Date> PasteboardContents::lastUseDate() {
    return optionalDate(*this, "lastUseDate");
}
void PasteboardContents::setLastUseDate(const std::optional<Date>& date) {
    setOptional(*this, "lastUseDate", date);
}
std::uint64_t PasteboardContents::useCount() {
    return unsignedInteger("useCount");
}
void PasteboardContents::setUseCount(std::uint64_t count) {
    setUnsignedInteger("useCount", count);
}
std::optional<double> PasteboardContents::rowHeight() {
    // Anything stored that is not a number, nil included, reads as no height.
    Value height = value("rowHeight");
    if (!height.isNumber()) return std::nullopt;
    return height.asDouble();
}
void PasteboardContents::setRowHeight(const std::optional<double>& height) {
    setOptional(*this, "rowHeight", height);
}
std::optional<std::string> PasteboardContents::desc() {
    return optionalString(*this, "desc");
}
void PasteboardContents::setDesc(const std::optional<std::string>& desc) {
    setOptional(*this, "desc", desc);
}
std::optional<std::int64_t> PasteboardContents::rankInList() {
    Value rank = value("rankInList");
    if (!rank.isInteger()) return std::nullopt;
    return rank.asInteger();
}
void PasteboardContents::setRankInList(const std::optional<std::int64_t>& rank) {
    setOptional(*this, "rankInList", rank);
}
std::optional<std::string> PasteboardContents::shortcut() {
    return optionalString(*this, "shortcut");
}
void PasteboardContents::setShortcut(const std::optional<std::string>& shortcut) {
    setOptional(*this, "shortcut", shortcut);
}
std::optional<Date> PasteboardContents::trashDate() {
    return optionalDate(*this, "trashDate");
}
void PasteboardContents::setTrashDate(const std::optional<Date>& date) {
    setOptional(*this, "trashDate", date);
}
std::optional<Date> PasteboardContents::pasteDate() {
    return optionalDate(*this, "pasteDate");
}
void PasteboardContents::setPasteDate(const std::optional<Date>& date) {
    setOptional(*this, "pasteDate", date);
}

std::shared_ptr<PasteboardContentsItemsWrapper> PasteboardContents::itemsWrapper() {
    return objectAs<PasteboardContentsItemsWrapper>("itemsWrapper");
}
bool PasteboardContents::setItemsWrapper(
    const std::shared_ptr<PasteboardContentsItemsWrapper>& wrapper) {
    return setObject("itemsWrapper", wrapper);
}
std::shared_ptr<PasteboardContentsList> PasteboardContents::list() {
    return objectAs<PasteboardContentsList>("list");
}
bool PasteboardContents::setList(const std::shared_ptr<PasteboardContentsList>& list) {
    return setObject("list", list);
}
std::shared_ptr<PasteboardContentsApp> PasteboardContents::application() {
    return objectAs<PasteboardContentsApp>("application");
}
bool PasteboardContents::setApplication(const std::shared_ptr<PasteboardContentsApp>& application) {
    return setObject("application", application);
}

bool PasteboardContents::mayDeleteAppOnDeletion(const platform::store::Context& context) {
    // A missing entry gives a null pointer and so true. The stored flag means "off", so
    // setMayDeleteAppOnDeletion(context, false) stores true and this then returns false.
    auto off = appDeletionSwitches().find(context);
    return !off || !*off;
}

void PasteboardContents::setMayDeleteAppOnDeletion(const platform::store::Context& context,
                                                   bool may) {
    // A new entry starts as false (not off) before the inverted value is stored.
    appDeletionSwitches()
        .findOrMake(context, [] { return std::make_shared<std::atomic<bool>>(false); })
        ->store(!may);
}

void PasteboardContents::prepareForDeletion() {
    auto self = std::static_pointer_cast<PasteboardContents>(shared_from_this());
    // The post comes before the application is let go, so observers still see the clipping whole;
    // the payload is a shared pointer to it.
    platform::NotificationCenter::defaultCenter().post(willBeDeletedNotification, this,
                                                       {{"object", self}});
    auto app = application();
    if (!app) return;
    setApplication(nullptr);
    // The application is deleted only when all hold: a context, the switch on there, no entries
    // counted, not blacklisted and not already deleted.
    if (context() && mayDeleteAppOnDeletion(*context()) && app->objectCount("entries") == 0 &&
        !app->blacklisted() && !app->isDeleted())
        context()->deleteObject(app);
}

std::any PasteboardContents::info() const {
    std::lock_guard lock(infoMutex_);
    return info_;
}

void PasteboardContents::setInfo(std::any info) {
    std::any old; // released after the lock
    // The lock is declared after `old`, so it is released first and the earlier info is destroyed
    // outside it.
    std::lock_guard lock(infoMutex_);
    old.swap(info_);
    info_ = std::move(info);
}

// MARK: Creation and copying

namespace {

// The rank a clipping made now gets: minus its creation time in whole seconds, lowered
// below the live clippings that already hold that rank or one a little lower (those made
// within the same second, or just before in a burst). Clippings made within one second
// so get distinct ranks in creation order; a tie would leave their order to their
// creation dates, which a drag in the queue can't change. The window keeps a clipping
// whose clock ran far ahead (one synced from another machine) from dragging new ranks
// along with it.
std::int64_t rankBelowRecentClippings(Context& context, std::int64_t rank) {
    // How far below the rank, in seconds of creation time, live clippings are looked for.
    constexpr std::int64_t window = 1000;
    // This keeps rank - window and the lowest rank minus one from going below the int64 minimum.
    if (rank < std::numeric_limits<std::int64_t>::min() + window + 1) return rank;
    // The lowest live rank in [rank - 1000, rank] comes first in ascending order, and a limit of 1
    // keeps only it.
    auto lowest = context.fetch<PasteboardContents>(
        FetchRequest::forEntity(PasteboardContents::entityName)
            .where(key("trashDate").isNil() && key("rankInList") <= rank &&
                   key("rankInList") >= rank - window)
            .sortedBy("rankInList", Order::ascending)
            .limit(1));
    if (lowest.empty()) return rank;
    // One below it. Example: rank -1700000000 with live clippings at -1700000000 and -1700000001
    // gives -1700000002. The value_or fallback yields the rank itself.
    return lowest.front()->rankInList().value_or(rank + 1) - 1;
}

} // namespace

std::shared_ptr<PasteboardContents> PasteboardContents::createInMOC(Context& context) {
    // The result may be null; each caller below checks it.
    return context.insert<PasteboardContents>(entityName);
}

std::shared_ptr<PasteboardContents> PasteboardContents::createInMOC(
    Context& context,
    const std::function<std::shared_ptr<PasteboardContentsItemsWrapper>(Context&)>& makeWrapper) {
    auto clipping = createInMOC(context);
    if (!clipping) return nullptr;
    // One Date serves as both creation and last use, and it is also the date the rank is computed
    // from.
    Date now = Date::now();
    clipping->setLastUseDate(now);
    clipping->setCreationDate(now);
    clipping->setRankInList(rankForNewContents(context, now));
    // The wrapper is made after the clipping is inserted and ranked; a null wrapper from the maker
    // is set as is.
    clipping->setItemsWrapper(makeWrapper(context));
    return clipping;
}

std::shared_ptr<PasteboardContents> PasteboardContents::createWithTypesAndData(const TADs& entries,
                                                                               Context& context) {
    // The lambda runs synchronously inside createInMOC, so capturing `entries` by reference is
    // enough.
    return createInMOC(context, [&](Context& context) {
        return PasteboardContentsItemsWrapper::createWithTypesAndData(entries, context);
    });
}

std::shared_ptr<PasteboardContents>
PasteboardContents::createWithItems(const std::vector<platform::PasteboardItem>& pasteboardItems,
                                    Context& context,
                                    const std::function<bool(const std::string&)>& avoidReading) {
    return createInMOC(context, [&](Context& context) {
        return PasteboardContentsItemsWrapper::createWithItems(pasteboardItems, context,
                                                               avoidReading);
    });
}

std::shared_ptr<PasteboardContents>
PasteboardContents::createWithPrepared(const PreparedContents& prepared, Context& context) {
    return createInMOC(context, [&](Context& context) {
        return PasteboardContentsItemsWrapper::createWithPrepared(prepared, context);
    });
}

namespace {

// Copies every stored attribute except pasteDate, plus the info; relationships (wrapper, list,
// application) are left alone.
void copyAttributes(PasteboardContents& to, PasteboardContents& from) {
    to.setName(from.name());
    to.setCreationDate(from.creationDate());
    to.setLastUseDate(from.lastUseDate());
    to.setUseCount(from.useCount());
    to.setRowHeight(from.rowHeight());
    to.setDesc(from.desc());
    to.setRankInList(from.rankInList());
    to.setShortcut(from.shortcut());
    // A clone of a trashed clipping is trashed too.
    to.setTrashDate(from.trashDate());
    to.setInfo(from.info());
}

} // namespace

std::shared_ptr<PasteboardContents> PasteboardContents::cloneInMOC(Context& context) {
    auto clone = createInMOC(context);
    if (!clone) return nullptr;
    copyAttributes(*clone, *this);
    // Cloning reads the items, so it runs inside the fault guard; without a wrapper the clone
    // stays without one.
    preserveAnyFaultsOfItemsDuring([&] {
        if (auto wrapper = itemsWrapper()) clone->setItemsWrapper(wrapper->cloneInMOC(context));
    });
    return clone;
}

void PasteboardContents::setPropertiesFrom(PasteboardContents& other) {
    copyAttributes(*this, other);
    auto mine = itemsWrapper();
    auto theirs = other.itemsWrapper();
    // When neither has a wrapper, or only the other does but this clipping has no context, the
    // contents stay as they are.
    if (mine && theirs) {
        mine->setPropertiesFrom(*theirs);
    } else if (mine) {
        // The wrapper is detached before it is deleted, and it is deleted only when there is a
        // context.
        setItemsWrapper(nullptr);
        if (context()) context()->deleteObject(mine);
    } else if (theirs && context()) {
        setItemsWrapper(theirs->cloneInMOC(*context()));
    }
}

std::int64_t PasteboardContents::rankForCreationDate(Date date) {
    // Cut toward zero: 1700000000.9 s gives -1700000000, and -5.5 s (before 1970) gives 5.
    double seconds = std::trunc(date.secondsSince1970());
    // A NaN or infinite date gives rank 0.
    if (!std::isfinite(seconds)) return 0;
    return -static_cast<std::int64_t>(seconds);
}

std::int64_t PasteboardContents::rankForNewContents(Context& context, Date date) {
    return rankBelowRecentClippings(context, rankForCreationDate(date));
}

void PasteboardContents::setRankInListWithNegativeCreationDate() {
    // Unlike creation, this leaves the rank unadjusted, so clippings made within one second can
    // tie.
    setRankInList(rankForCreationDate(creationDate()));
}

void PasteboardContents::receiveItemsFromContents(PasteboardContents& other) {
    // Taking from itself would clear its own wrapper.
    if (&other == this) return;
    auto theirs = other.itemsWrapper();
    // The own wrapper is deleted only when it differs from the incoming one, so a shared wrapper
    // survives; without a context it is merely detached.
    if (auto mine = itemsWrapper(); mine && mine != theirs && context()) {
        setItemsWrapper(nullptr);
        context()->deleteObject(mine);
    }
    // The other clipping lets go first, so the wrapper ends up referenced from this clipping
    // alone.
    other.setItemsWrapper(nullptr);
    setItemsWrapper(theirs);
    // The contents changed, so display info derived from the old ones is dropped.
    setInfo({});
}

void PasteboardContents::refreshAfterChange(const std::function<void()>& change) {
    auto wrapper = itemsWrapper();
    setItemsWrapper(wrapper);
    if (change) change();
    if (wrapper) wrapper->refreshOtherPropertiesAfterChangingItems();
    setInfo({});
}

// MARK: Contents

std::uint64_t PasteboardContents::crc64() {
    // A clipping without a wrapper sums to 0, the same convention hasSameContentsAs uses.
    std::uint64_t sum = 0;
    preserveAnyFaultsOfItemsDuring([&] {
        if (auto wrapper = itemsWrapper()) sum = wrapper->crc64();
    });
    return sum;
}

DistinctTypesAndData PasteboardContents::distinctTypesAndData() {
    DistinctTypesAndData distinct;
    preserveAnyFaultsOfItemsDuring([&] {
        if (auto wrapper = itemsWrapper()) wrapper->readDistinctTypesAndData(distinct);
    });
    return distinct;
}

std::vector<platform::PasteboardItem> PasteboardContents::pasteboardItemsByTransformer(
    const Transformer& transformer, const std::function<bool(const std::string&)>& avoidWriting) {
    // A transformer's result is returned as is; `avoidWriting` and shouldAvoidOutput apply only on
    // the default path.
    if (transformer) return transformer(*this);
    std::vector<platform::PasteboardItem> written;
    if (auto wrapper = itemsWrapper())
        for (const auto& item : wrapper->items())
            if (!item->shouldAvoidOutput())
                written.push_back(item->pasteboardItemWithoutSomeTypes(avoidWriting));
    return written;
}

bool PasteboardContents::hasSameContentsAs(PasteboardContents& other, const Comparison& compare) {
    bool same = false;
    // Both clippings get the guard, so neither leaves items loaded after the comparison.
    preserveAnyFaultsOfItemsDuring([&] {
        other.preserveAnyFaultsOfItemsDuring([&] {
            // A clipping without a wrapper has no contents, and so the checksum of none.
            auto mine = itemsWrapper(), theirs = other.itemsWrapper();
            // Two clippings without wrappers compare equal here, and so does a missing wrapper
            // against one whose checksum is 0.
            if ((mine ? mine->crc64() : 0) == (theirs ? theirs->crc64() : 0))
                same = true;
            else
                same = compare && compare(*this, other);
        });
    });
    return same;
}

bool PasteboardContents::isApproxSubsetOfContents(PasteboardContents& other) {
    return hasSameContentsAs(other, [](PasteboardContents& mine, PasteboardContents& theirs) {
        auto a = mine.itemsWrapper(), b = theirs.itemsWrapper();
        // The subset test needs both wrappers; either missing makes it false.
        return a && b && a->readIfApproxSubsetOf(*b);
    });
}

bool PasteboardContents::hasSameContentsOrPlainTextAs(PasteboardContents& other) {
    return hasSameContentsAs(other, [](PasteboardContents& mine, PasteboardContents& theirs) {
        auto a = mine.itemsWrapper(), b = theirs.itemsWrapper();
        if (!a || !b) return false;
        auto first = a->string();
        if (!first || first != b->string()) return false;
        // Two long texts may share only the beginning the column keeps.
        return first->size() < maxBytesOfStringInStore - 3 || a->wholeString() == b->wholeString();
    });
}

bool PasteboardContents::isValid() {
    // A null context makes the clipping invalid, as does a missing wrapper.
    return !isDeleted() && context() && itemsWrapper();
}

void PasteboardContents::removeWrapperAndItemsFromSet(ObjectSet& objects) {
    preserveAnyFaultsOfItemsDuring([&] {
        auto wrapper = itemsWrapper();
        if (!wrapper) return;
        // Items go before the wrapper; with no wrapper the set is left unchanged.
        for (const auto& item : wrapper->items())
            objects.erase(item);
        objects.erase(wrapper);
    });
}

// MARK: Memory

void PasteboardContents::preserveAnyFaultsOfItemsDuring(const std::function<void()>& work) {
    auto wrapper = itemsWrapper();
    // The fault state is read before `work`, which may load the wrapper; a missing wrapper counts
    // as not a fault.
    bool wasFault = wrapper && wrapper->isFault();
    work();
    // A wrapper that was already loaded stays loaded with its items.
    if (wasFault) turnItemsIntoFaults();
}

void PasteboardContents::turnItemsIntoFaults() {
    auto wrapper = itemsWrapper();
    // Without a wrapper or a context there is nothing to refresh.
    if (!wrapper || !context()) return;
    // Refreshing drops unsaved changes, so objects that have some stay as they are.
    for (const auto& item : wrapper->items())
        if (!item->hasChanges()) context()->refresh(*item, false);
    // The wrapper goes last, since its items are reached through it.
    if (!wrapper->hasChanges()) context()->refresh(*wrapper, false);
}

// MARK: Fetches

namespace {

FetchRequest clippings() {
    return FetchRequest::forEntity(PasteboardContents::entityName);
}

std::shared_ptr<PasteboardContents> firstOtherThan(const PasteboardContents::Clippings& found,
                                                   const PasteboardContents* other) {
    for (const auto& clipping : found)
        if (clipping.get() != other) return clipping;
    return nullptr;
}

} // namespace

std::shared_ptr<PasteboardContents> PasteboardContents::mostRecentlyCreatedDuplicate() {
    if (!context()) return nullptr;
    // Newest first, limited to 2, so one other clipping is left after skipping this one. Reading
    // the checksum goes through crc64(), which keeps faults.
    auto found = context()->fetch<PasteboardContents>(
        clippings()
            .where(key("itemsWrapper.crc64") == crc64() && key("trashDate").isNil())
            .sortedBy("creationDate", Order::descending)
            .limit(2));
    return firstOtherThan(found, this);
}

std::shared_ptr<PasteboardContents>
PasteboardContents::mostRecentlyCreatedInMOC(Context& context,
                                             const PasteboardContents* otherThan) {
    // With `otherThan` null this simply returns the newest live clipping.
    auto found = context.fetch<PasteboardContents>(clippings()
                                                       .where(key("trashDate").isNil())
                                                       .sortedBy("creationDate", Order::descending)
                                                       .limit(2));
    return firstOtherThan(found, otherThan);
}

PasteboardContents::Clippings
PasteboardContents::mostRecentlyCreated(bool newestFirst, Context& context, std::size_t count) {
    // No trashDate condition, so trashed clippings count.
    return context.fetch<PasteboardContents>(
        clippings()
            .sortedBy("creationDate", newestFirst ? Order::descending : Order::ascending)
            .limit(count));
}

std::shared_ptr<PasteboardContents> PasteboardContents::contentsInMOC(Context& context,
                                                                      const std::string& shortcut) {
    auto found = context.fetch<PasteboardContents>(
        clippings().where(key("shortcut") == shortcut && key("trashDate").isNil()).limit(1));
    return found.empty() ? nullptr : found.front();
}

PasteboardContents::Clippings
PasteboardContents::mostRecentlyCreatedInMOC(Context& context, std::size_t count, bool older,
                                             PasteboardContents& clipping) {
    Clippings taken;
    // A count of 0 gives an empty list without fetching.
    if (count == 0) return taken;
    Date date = clipping.creationDate();
    auto live = key("trashDate").isNil();
    // Live clippings sharing the exact creation date; their sort key is all equal, so their order
    // is the store's.
    auto sameDate =
        context.fetch<PasteboardContents>(clippings()
                                              .where(key("creationDate") == date && live)
                                              .sortedBy("creationDate", Order::descending));
    auto position = std::find_if(sameDate.begin(), sameDate.end(),
                                 [&](const auto& each) { return each.get() == &clipping; });
    // A clipping missing from this list (not live) takes no neighbours of its own date.
    if (position != sameDate.end()) {
        if (older) {
            // Older: those after it in the list, up to count.
            for (auto next = position + 1; next != sameDate.end() && taken.size() < count; ++next)
                taken.push_back(*next);
        } else {
            // Newer: up to count of those right before it. Example: [a, b, c, X, d] with count 2
            // gives [b, c] newer and [d] older.
            auto first = position - std::min<std::ptrdiff_t>(position - sameDate.begin(),
                                                             std::ptrdiff_t(count));
            taken.assign(first, position);
        }
    }
    if (taken.size() >= count) return taken;
    // Only the shortfall is fetched, from strictly earlier or later dates, nearest first in both
    // directions.
    auto others = context.fetch<PasteboardContents>(
        clippings()
            .where((older ? key("creationDate") < date : key("creationDate") > date) && live)
            .sortedBy("creationDate", older ? Order::descending : Order::ascending)
            .limit(count - taken.size()));
    // Older rows are appended; newer rows are inserted at the front, reversing their ascending
    // order. Example: taken [b, c] plus later e, f gives [f, e, b, c], newest first.
    for (auto& other : others)
        if (older)
            taken.push_back(other);
        else
            taken.insert(taken.begin(), other);
    return taken;
}

// MARK: Descriptions

std::string PasteboardContents::userDescription() {
    std::string description = "Clipping";
    preserveAnyFaultsOfItemsDuring([&] {
        // A stored name wins even when empty: then there is no fallback to the text and no quoted
        // part.
        std::optional<std::string> label = name();
        if (!label)
            if (auto wrapper = itemsWrapper())
                if (auto string = wrapper->string())
                    label = OV::shortenToLength(OV::removeLeadingSpaces(*string), 40, true);
        if (label && !label->empty()) description += " '" + *label + "'";
    });
    return description + " created on " + OV::simpleDateAndTimeFormat(creationDate());
}

std::string PasteboardContents::detailedDumpVs(PasteboardContents* other) {
    std::string out;
    auto dump = [&out](PasteboardContents& clipping, PasteboardContents* vs) {
        // snprintf cuts the text to fit the buffer rather than overrunning it.
        char address[48];
        std::snprintf(address, sizeof address,
                      "Contents %p: ", static_cast<const void*>(&clipping));
        out += address;
        clipping.preserveAnyFaultsOfItemsDuring([&] {
            auto wrapper = clipping.itemsWrapper();
            auto theirs = vs ? vs->itemsWrapper() : nullptr;
            // Each side is written against the other's wrapper; without a wrapper only the address
            // line is written.
            if (wrapper) wrapper->readDetailsIntoString(out, theirs.get());
        });
    };
    dump(*this, other);
    if (other) {
        out += "--- VS ---\n";
        // The same dump, run again with the two clippings swapped.
        dump(*other, this);
    }
    return out;
}
