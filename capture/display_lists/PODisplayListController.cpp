/*
 * Creates and caches the queue window's display lists, tracks which one is current, and loads one
 * into a queue. The fixed lists are made lazily with the controller's defaults. User lists'
 * display lists live in a map together with an observer that removes them when their list is about
 * to be deleted. The trash list brings a defaults observer that removes it once retention is
 * switched off. The current list is held weakly. Each change to it is written to the defaults, and
 * displayListWithKeyPrefix reads it back, turning a stored global ID into a user list through the
 * data ID map and the context.
 */
#include "capture/display_lists/PODisplayListController.h"

#include "capture/queue/PasteboardContentsQueue.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/UserDefaultsKeyValues.h"

using platform::Value;

namespace {

// Appended to the key prefix, e.g. "Current" gives "CurrentDisplayListType" and
// "CurrentDisplayListListGID".
const char* const typeSuffix = "DisplayListType";
const char* const listGIDSuffix = "DisplayListListGID";

} // namespace

std::shared_ptr<PODisplayListController> PODisplayListController::create() {
    return std::shared_ptr<PODisplayListController>(new PODisplayListController());
}

std::shared_ptr<platform::UserDefaults> PODisplayListController::defaults() const {
    return defaults_ ? defaults_ : platform::UserDefaults::standardShared();
}

// MARK: The lists

template <class List>
PODisplayListController::DisplayList PODisplayListController::made(DisplayList& slot) {
    // Defaults are handed over only at creation, so a later setDefaults on the controller does not
    // reach lists already made.
    if (!slot) {
        slot = List::create();
        slot->setDefaults(defaults());
    }
    return slot;
}

PODisplayListController::DisplayList PODisplayListController::allList() {
    return made<POAllDisplayList>(allList_);
}

PODisplayListController::DisplayList PODisplayListController::unstarredList() {
    return made<POUnstarredDisplayList>(unstarredList_);
}

PODisplayListController::DisplayList PODisplayListController::myShortcutsList() {
    return made<POShortcutsDisplayList>(myShortcutsList_);
}

PODisplayListController::DisplayList PODisplayListController::trashList() {
    if (trashList_) return trashList_;
    trashList_ = POTrashDisplayList::create(moc_, defaults());
    // The observer is kept in a member, so watching lasts as long as the controller or until
    // trashList_ is made again.
    defaultsObserver_ =
        ObjectKeyPathObserver::create(platform::UserDefaultsKeyValues::create(defaults()));
    defaultsObserver_->observeKeyPath(POTrashDisplayList::retainSecondsKey,
                                      [this] { trashRetentionChanged(); });
    return trashList_;
}

// Retention switched off: the trash list leaves the history and stops being current.
void PODisplayListController::trashRetentionChanged() {
    // Any nonzero retention, or a trash list never made, leaves everything as it is.
    if (defaults()->doubleForKey(POTrashDisplayList::retainSecondsKey) != 0 || !trashList_) return;
    if (beforeRemoving_) beforeRemoving_(trashList_);
    removeDisplayListFromHistory(trashList_);
}

std::shared_ptr<POFavoritesDisplayList>
PODisplayListController::favoritesList(const std::shared_ptr<PasteboardContentsList>& list) {
    if (!list) return nullptr;
    auto found = favoritesListMap_.find(list);
    if (found != favoritesListMap_.end()) return found->second.displayList;
    auto displayList = POFavoritesDisplayList::create(list);
    displayList->setDefaults(defaults());
    // The callback holds only a weak reference, so after the controller is gone it does nothing.
    // weak_from_this needs shared ownership, which create() and the private constructor ensure.
    std::weak_ptr<PODisplayListController> weak = weak_from_this();
    auto observer =
        Notificationer::createWithName(PasteboardContentsList::willBeDeletedNotification,
                                       list.get(), [weak](const std::any& payload) {
                                           if (auto self = weak.lock())
                                               self->listWillBeDeleted(payload);
                                       });
    favoritesListMap_.emplace(list, Favorites{displayList, std::move(observer)});
    return displayList;
}

// The user list is going (deleted or trashed): so does its display list, with its settings.
void PODisplayListController::listWillBeDeleted(const std::any& payload) {
    // A payload holding anything other than a shared_ptr to a list is ignored.
    auto list = std::any_cast<std::shared_ptr<PasteboardContentsList>>(&payload);
    if (!list) return;
    auto found = favoritesListMap_.find(*list);
    if (found == favoritesListMap_.end()) return;
    // Copied out first: erasing the entry below drops the map's reference and the deletion
    // observer.
    DisplayList displayList = found->second.displayList;
    // Order matters: the callback sees the list before it leaves the history, and the current-list
    // keys are cleared before its sort settings are removed.
    if (beforeRemoving_) beforeRemoving_(displayList);
    removeDisplayListFromHistory(displayList);
    displayList->removeFromUserDefaults();
    favoritesListMap_.erase(found);
}

PODisplayListController::DisplayList
PODisplayListController::favoritesOrUnstarredListForPO(PasteboardContents& clipping) {
    if (auto list = clipping.list()) return favoritesList(list);
    return unstarredList();
}

PODisplayListController::Type
PODisplayListController::typeOfDisplayList(const DisplayList& displayList) {
    // Null maps to all, as does a list matching none of the fixed ones.
    if (!displayList) return all;
    if (displayList->list()) return favorites;
    // Each comparison calls the accessor, which makes that list if it is missing. Reaching the
    // trashList() check also starts the retention observer.
    if (displayList == allList()) return all;
    if (displayList == unstarredList()) return unstarred;
    if (displayList == myShortcutsList()) return myShortcuts;
    if (displayList == trashList()) return trash;
    return all;
}

PODisplayListController::DisplayList
PODisplayListController::displayListOfType(std::uint32_t type,
                                           const std::shared_ptr<PasteboardContentsList>& list) {
    switch (type) {
    case all:
        return allList();
    case unstarred:
        return unstarredList();
    case myShortcuts:
        return myShortcutsList();
    case favorites:
        // Favourites with a null list give null through favoritesList, with nothing logged.
        return favoritesList(list);
    case trash:
        return trashList();
    default:
        OV::logMessage("Unsupported display list type %d", int(type));
        return nullptr;
    }
}

PODisplayListController::DisplayList
PODisplayListController::displayListWithID(const std::string& displayListID) {
    if (displayListID == POAllDisplayList::listID) return allList();
    if (displayListID == POUnstarredDisplayList::listID) return unstarredList();
    if (displayListID == POShortcutsDisplayList::listID) return myShortcutsList();
    if (displayListID == POTrashDisplayList::listID) return trashList();
    // Any other ID is taken as a user list's local ID; an object that isn't a list casts to null
    // and gives null.
    if (!moc_) return nullptr;
    return favoritesList(
        std::dynamic_pointer_cast<PasteboardContentsList>(objectWithLocalID(*moc_, displayListID)));
}

// MARK: Remembering the current list

// The type and the user list's identity go together. When the identity of a user list can't
// be had (no map, or the map doesn't know the list yet, or fails), nothing is remembered:
// keeping the type with an older list's identity would bring back that other list.
void PODisplayListController::saveDisplayList(const DisplayList& displayList,
                                              const std::string& keyPrefix) {
    auto& store = *defaults();
    auto forget = [&] {
        store.removeObject(key(keyPrefix, typeSuffix));
        store.removeObject(key(keyPrefix, listGIDSuffix));
    };
    // A null list clears both keys, so nothing is restored at the next launch.
    if (!displayList) return forget();
    auto list = displayList->list();
    if (!list) {
        // A fixed list stores its type number (e.g. 5 for the trash) and drops any leftover global
        // ID.
        store.set(key(keyPrefix, typeSuffix), Value(std::int64_t(typeOfDisplayList(displayList))));
        store.removeObject(key(keyPrefix, listGIDSuffix));
        return;
    }
    std::string globalID;
    if (dataIDMap_) {
        try {
            globalID = dataIDMap_->globalIDFromLocalID(list->localID());
        } catch (const OV::Error& error) {
            OV::logMessage("Error: %s", error.message().c_str());
        }
    }
    if (globalID.empty()) return forget();
    store.set(key(keyPrefix, typeSuffix), Value(std::int64_t(favorites)));
    store.set(key(keyPrefix, listGIDSuffix), Value(globalID));
}

PODisplayListController::DisplayList
PODisplayListController::displayListWithKeyPrefix(const std::string& keyPrefix) {
    auto& store = *defaults();
    auto type = store.object(key(keyPrefix, typeSuffix));
    if (!type || !type->isNumber()) return nullptr;
    const auto number = type->asInteger();
    // The range check keeps the narrowing to uint32 exact. Stored -1 gives null; stored 7 passes
    // but displayListOfType logs it and gives null.
    if (number != favorites) {
        if (number < 0 || number > std::int64_t(UINT32_MAX)) return nullptr;
        return displayListOfType(std::uint32_t(number), nullptr);
    }
    auto globalID = store.stringForKey(key(keyPrefix, listGIDSuffix));
    // A user list needs its stored global ID, the map and the context; missing any one gives null,
    // not a fixed list.
    if (!globalID || !dataIDMap_ || !moc_) return nullptr;
    try {
        auto list = std::dynamic_pointer_cast<PasteboardContentsList>(
            objectWithGlobalDataID(*globalID, *dataIDMap_, *moc_));
        return list ? favoritesList(list) : nullptr;
    } catch (const OV::Error& error) {
        OV::logMessage("Error in %s: %s", "-[PODisplayListController displayListWithKeyPrefix:]",
                       error.message().c_str());
        return nullptr;
    }
}

void PODisplayListController::setCurrentDisplayList(const DisplayList& displayList) {
    // Comparing against the locked weak pointer means a current list that was released counts as
    // null, so setting null then writes nothing.
    if (currentDisplayList() == displayList) return;
    current_ = displayList;
    saveDisplayList(displayList, keyPrefix_);
}

// MARK: Loading

std::shared_ptr<PasteboardContentsQueue> PODisplayListController::loadDisplayList(
    const DisplayList& displayList, std::shared_ptr<PasteboardContentsApp> application,
    std::int32_t contentType, const std::string& searchString,
    const std::shared_ptr<PasteboardContentsQueue>& queue, bool forceLoad) {
    if (!displayList || !queue) return nullptr;
    // The filter is updated before the early return, so the list keeps the new application, type
    // and search even when nothing is reloaded.
    const bool changed =
        displayList->changeApplication(std::move(application), contentType, searchString);
    if (displayList == currentDisplayList() && !changed && !forceLoad) return nullptr;
    setCurrentDisplayList(displayList);

    // Empty the queue first, so the new list arrives as one new array and not as a long
    // string of changes against the old one. Fetch errors leave the queue empty.
    queue->setQueueChange(nullptr);
    // The negated default predicate is what empties the queue here. The sort descriptors go in
    // while it is empty, so re-sorting touches no items.
    queue->setFetchPredicate(!platform::store::Predicate());
    queue->setSortDescriptors(displayList->sortDescriptors());
    queue->setQueueChange(nullptr);
    queue->setFetchPredicate(displayList->fetchPredicate());

    // History and listeners are told only after the queue has the new predicate.
    if (history_) history_->navigateToObject(displayList);
    notifyCurrentDisplayListUpdate();
    return queue;
}

void PODisplayListController::removeDisplayListFromHistory(const DisplayList& displayList) {
    if (history_) history_->removeObjectFromHistory(displayList);
    // Clearing the current list also removes its keys from the defaults through
    // setCurrentDisplayList.
    if (currentDisplayList() == displayList) setCurrentDisplayList(nullptr);
}

void PODisplayListController::notifyCurrentDisplayListUpdate() {
    // The controller itself is the sender, so observers from currentDisplayListUpdateObserver hear
    // only this controller's updates.
    Notificationer::notify(currentDisplayListUpdatedNotification, {}, this);
}

std::shared_ptr<Notificationer>
PODisplayListController::currentDisplayListUpdateObserver(std::function<void()> block) {
    return Notificationer::createWithName(currentDisplayListUpdatedNotification, this,
                                          [block = std::move(block)](const std::any&) { block(); });
}
