/*
 * Implements the display lists' filtering and sorting. Class-wide settings (the content-type
 * predicate function and the two disallow blocks) sit in one mutex-guarded static and are read by
 * every list. Each list's sort settings are read from and written to the defaults under keys built
 * from its ID. Reads fall back to the list's defaults when a value is absent, invalid or
 * disallowed. fetchPredicate joins the kind's fixed predicate with the user's narrowing into one
 * conjunction. The three fixed kinds supply only a title, an ID and that fixed predicate.
 */
#include "capture/display_lists/PODisplayList.h"

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"

#include <mutex>

using platform::Value;
using platform::store::key;
using platform::store::Predicate;
using platform::store::StringOptions;

namespace {

// The class-wide settings; set at start, read on the main thread.
struct ClassSettings {
    // std::mutex is not recursive, so no setter may run while this is held.
    std::mutex mutex;
    PODisplayList::ContentTypePredicateFunction contentTypePredicate;
    std::function<bool()> disallowsSortTags;
    std::function<bool()> disallowsReverseSort;
};

ClassSettings& classSettings() {
    static ClassSettings settings;
    return settings;
}

// The block is copied under the lock and called after the lock is released. A block that itself
// calls one of the static setters would otherwise deadlock. An unset block counts as "no".
bool asks(std::function<bool()> ClassSettings::*block) {
    std::function<bool()> copy;
    {
        std::lock_guard lock(classSettings().mutex);
        copy = classSettings().*block;
    }
    return copy && copy();
}

} // namespace

void PODisplayList::setContentTypePredicateFunction(ContentTypePredicateFunction function) {
    std::lock_guard lock(classSettings().mutex);
    classSettings().contentTypePredicate = std::move(function);
}

void PODisplayList::setDisallowsSortTags(std::function<bool()> block) {
    std::lock_guard lock(classSettings().mutex);
    classSettings().disallowsSortTags = std::move(block);
}

void PODisplayList::setDisallowsReverseSort(std::function<bool()> block) {
    std::lock_guard lock(classSettings().mutex);
    classSettings().disallowsReverseSort = std::move(block);
}

std::shared_ptr<platform::UserDefaults> PODisplayList::defaults() const {
    return defaults_ ? defaults_ : platform::UserDefaults::standardShared();
}

std::string PODisplayList::idForProperty(const std::string& property) {
    return displayListID() + "." + property;
}

// A stored number that is no sort tag (an edited or newer settings file) counts as none:
// the sort-order functions stop the program on an invalid tag.
std::optional<int> PODisplayList::storedSortTag(const std::string& property) {
    if (asks(&ClassSettings::disallowsSortTags)) return std::nullopt;
    auto stored = defaults()->object(idForProperty(property));
    if (!stored || !stored->isNumber()) return std::nullopt;
    std::int64_t tag = stored->asInteger();
    // Range and validity are checked before narrowing to int. For example, a stored 12 or -1 gives
    // nullopt, and the caller then uses defaultSortTag1/2.
    if (tag < 0 || tag > 8 || !isValidSortTag(int(tag))) return std::nullopt;
    return int(tag);
}

int PODisplayList::sortTag1() {
    return storedSortTag("sortTag1").value_or(defaultSortTag1());
}

void PODisplayList::setSortTag1(int tag) {
    defaults()->set(idForProperty("sortTag1"), Value(std::int64_t(tag)));
}

int PODisplayList::sortTag2() {
    return storedSortTag("sortTag2").value_or(defaultSortTag2());
}

void PODisplayList::setSortTag2(int tag) {
    defaults()->set(idForProperty("sortTag2"), Value(std::int64_t(tag)));
}

bool PODisplayList::reverseSort() {
    if (asks(&ClassSettings::disallowsReverseSort)) return false;
    return defaults()->boolForKey(idForProperty("reverseSort"));
}

void PODisplayList::setReverseSort(bool reverse) {
    // reverseSort() reads false while reversing is disallowed. So setReverseSort(false) writes
    // nothing then, and a stored true stays in place.
    if (reverseSort() == reverse) return;
    defaults()->set(idForProperty("reverseSort"), Value(reverse));
}

void PODisplayList::setSortTag(int tag) {
    const int old = sortTag1();
    if (tag == old) return;
    // The secondary is decided before sortTag1 changes, because `old` is the primary still stored.
    // Example: old tag A, new tag B that needs a secondary order. sortTag2 becomes A if A can
    // serve as one, else newItemsOnTop. A new tag needing no secondary clears sortTag2 to
    // undefined.
    if (sortTagNeedsSecondaryOrder(tag))
        setSortTag2(sortTagServesAsSecondaryOrder(old) ? old : POSortTag::newItemsOnTop);
    else
        setSortTag2(POSortTag::undefined);
    setSortTag1(tag);
    // A tag that can't be reversed also drops a stored reverse flag, so a later switch to a
    // reversible tag starts unreversed.
    if (!sortTagCanBeReversed(tag)) setReverseSort(false);
}

bool PODisplayList::hasSortTag(int tag) {
    return sortTag1() == tag || sortTag2() == tag;
}

std::vector<platform::store::SortDescriptor> PODisplayList::sortDescriptors() {
    const bool ascending = reverseSort();
    auto descriptors = pasteboardContentsSortDescriptors(sortTag1(), ascending);
    // With no primary descriptors the secondary tag is never consulted; the list is left in the
    // store's own order.
    if (descriptors.empty()) return descriptors;
    auto secondary = pasteboardContentsSortDescriptors(sortTag2(), ascending);
    descriptors.insert(descriptors.end(), secondary.begin(), secondary.end());
    return descriptors;
}

SortedKeyPaths PODisplayList::contentsKeyPathsForSorting() {
    SortedKeyPaths keyPaths;
    addSortedPasteboardContentsKeyPaths(sortTag1(), keyPaths);
    addSortedPasteboardContentsKeyPaths(sortTag2(), keyPaths);
    return keyPaths;
}

void PODisplayList::removeFromUserDefaults() {
    for (const char* property : {"sortTag1", "sortTag2", "reverseSort"})
        defaults()->removeObject(idForProperty(property));
}

Predicate PODisplayList::fetchPredicate() {
    Predicate predicate;
    // Each part is ANDed onto the running predicate, starting from a default-constructed one.
    // Parts that are absent (no fixed predicate, null application, content type 0, empty search)
    // add nothing.
    auto add = [&predicate](const Predicate& part) { predicate = predicate && part; };
    if (auto full = fullListFetchPredicate()) add(*full);
    // The application is matched by its object ID in the store, not by pointer.
    if (application_) add(key("application") == application_->objectID());
    if (contentType_ != 0) {
        // The function is copied under the lock and called outside it, as in asks().
        ContentTypePredicateFunction function;
        {
            std::lock_guard lock(classSettings().mutex);
            function = classSettings().contentTypePredicate;
        }
        if (function) add(function(contentType_));
    }
    if (!searchString_.empty()) {
        // contains() takes its needle as plain text, never as a LIKE pattern.
        const auto options = StringOptions::caseInsensitive | StringOptions::diacriticInsensitive;
        add(key("name").contains(searchString_, options) ||
            key("itemsWrapper.string").contains(searchString_, options));
    }
    return predicate;
}

std::optional<std::size_t> PODisplayList::fullCountInMOC(platform::store::Context& context) {
    // A list with no fixed predicate counts with a default Predicate, the same starting point
    // fetchPredicate uses.
    return countEntity(context, PasteboardContents::entityName,
                       fullListFetchPredicate().value_or(Predicate()));
}

bool PODisplayList::changeApplication(std::shared_ptr<PasteboardContentsApp> application,
                                      std::int32_t contentType, const std::string& searchString) {
    bool changed = false;
    // shared_ptr comparison is by pointer, so two application objects for the same app count as a
    // change.
    if (application_ != application) {
        application_ = std::move(application);
        changed = true;
    }
    if (contentType_ != contentType) {
        contentType_ = contentType;
        changed = true;
    }
    if (!sameSearchStringAs(searchString)) {
        searchString_ = searchString;
        changed = true;
    }
    return changed;
}

// MARK: The fixed lists

POAllDisplayList::POAllDisplayList() {
    setTitle("All");
}

std::shared_ptr<POAllDisplayList> POAllDisplayList::create() {
    return std::shared_ptr<POAllDisplayList>(new POAllDisplayList());
}

std::optional<Predicate> POAllDisplayList::fullListFetchPredicate() {
    // Built once, on the first call, and shared by every POAllDisplayList; the same holds for the
    // other two fixed kinds.
    static const Predicate predicate = key("trashDate").isNil();
    return predicate;
}

POUnstarredDisplayList::POUnstarredDisplayList() {
    setTitle("Unstarred");
}

std::shared_ptr<POUnstarredDisplayList> POUnstarredDisplayList::create() {
    return std::shared_ptr<POUnstarredDisplayList>(new POUnstarredDisplayList());
}

std::optional<Predicate> POUnstarredDisplayList::fullListFetchPredicate() {
    static const Predicate predicate = key("list").isNil() && key("trashDate").isNil();
    return predicate;
}

POShortcutsDisplayList::POShortcutsDisplayList() {
    setTitle("My Shortcuts");
}

std::shared_ptr<POShortcutsDisplayList> POShortcutsDisplayList::create() {
    return std::shared_ptr<POShortcutsDisplayList>(new POShortcutsDisplayList());
}

std::optional<Predicate> POShortcutsDisplayList::fullListFetchPredicate() {
    static const Predicate predicate = key("shortcut").isNotNil() && key("trashDate").isNil();
    return predicate;
}
