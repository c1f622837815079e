// Not used by the program yet: display lists in the interface (favourites, the trash, user lists).
#pragma once

#include "capture/display_lists/PODisplayList.h"
#include "capture/display_lists/POFavoritesDisplayList.h"
#include "capture/display_lists/POTrashDisplayList.h"
#include "foundation/observing/HistoryTracker.h"
#include "foundation/observing/Notificationer.h"
#include "foundation/observing/ObjectKeyPathObserver.h"
#include "model/DataIDMap.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class PasteboardContentsQueue;

// The display lists of the queue window, which one is current, and loading one into the
// queue (its predicate and order become the queue's, and the queue fetches again). The
// current list is remembered in the defaults across launches: its type under
// "<prefix>DisplayListType" and, for a user list, the list's global data ID under
// "<prefix>DisplayListListGID" (prefix "Current" by default). The two are written together:
// a type is never left beside the identity of another list.
//
//     auto controller = PODisplayListController::create();
//     controller->setMoc(mainContext);
//     controller->setDataIDMap(&map);
//     controller->setHistoryTracker(history);
//     auto list = controller->displayListWithKeyPrefix("Current");   // at start
//     controller->loadDisplayList(list ? list : controller->allList(), nullptr, 0, "", queue,
//                                 true);
//
// Display lists of user lists go when their list is deleted or trashed, the trash list when
// "TrashRetainSeconds" becomes 0; `beforeRemovingDisplayList` hears of each first. Main
// thread only.
class PODisplayListController : public std::enable_shared_from_this<PODisplayListController> {
public:
    static constexpr const char* currentDisplayListUpdatedNotification =
        "CurrentDisplayListUpdated";
    using DisplayList = std::shared_ptr<PODisplayList>;
    using History = HistoryTracker<DisplayList>;

    // The stored numbers of the kinds of display list.
    enum Type : std::uint32_t { all = 1, unstarred = 2, myShortcuts = 3, favorites = 4, trash = 5 };

    static std::shared_ptr<PODisplayListController> create();
    PODisplayListController(const PODisplayListController&) = delete;
    PODisplayListController& operator=(const PODisplayListController&) = delete;

    const std::shared_ptr<platform::store::Context>& moc() const { return moc_; }
    void setMoc(std::shared_ptr<platform::store::Context> context) { moc_ = std::move(context); }
    // Not owned: the sync engine's map outlives the controller.
    OV::Sync::DataIDMap* dataIDMap() const { return dataIDMap_; }
    void setDataIDMap(OV::Sync::DataIDMap* map) { dataIDMap_ = map; }
    // The standard defaults when none were set.
    std::shared_ptr<platform::UserDefaults> defaults() const;
    void setDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
        defaults_ = std::move(defaults);
    }
    const std::string& currentDisplayListKeyPrefix() const { return keyPrefix_; }
    void setCurrentDisplayListKeyPrefix(std::string prefix) { keyPrefix_ = std::move(prefix); }
    const std::shared_ptr<History>& historyTracker() const { return history_; }
    void setHistoryTracker(std::shared_ptr<History> history) { history_ = std::move(history); }
    using BeforeRemoving = std::function<void(const DisplayList&)>;
    void setBeforeRemovingDisplayList(BeforeRemoving block) { beforeRemoving_ = std::move(block); }
    std::uint64_t maxQueueSize() const { return maxQueueSize_; }
    void setMaxQueueSize(std::uint64_t size) { maxQueueSize_ = size; }

    // Made on first request, with the controller's defaults.
    DisplayList allList();
    DisplayList unstarredList();
    DisplayList myShortcutsList();
    // Also starts watching "TrashRetainSeconds".
    DisplayList trashList();
    std::shared_ptr<POFavoritesDisplayList>
    favoritesList(const std::shared_ptr<PasteboardContentsList>& list);
    DisplayList favoritesOrUnstarredListForPO(PasteboardContents& clipping);

    Type typeOfDisplayList(const DisplayList& displayList);
    // Null (logged) for a type that is none of the five, and for favourites without a list.
    DisplayList displayListOfType(std::uint32_t type,
                                  const std::shared_ptr<PasteboardContentsList>& list);
    // A fixed list's ID ("AllList" ...) or a user list's localID.
    DisplayList displayListWithID(const std::string& displayListID);

    void saveDisplayList(const DisplayList& displayList, const std::string& keyPrefix);
    DisplayList displayListWithKeyPrefix(const std::string& keyPrefix);

    // Not retained: null once its owner let it go.
    DisplayList currentDisplayList() const { return current_.lock(); }
    void setCurrentDisplayList(const DisplayList& displayList);

    // Filters the list and makes it the queue's; null when it was current already with the
    // same filter and `forceLoad` is off.
    std::shared_ptr<PasteboardContentsQueue>
    loadDisplayList(const DisplayList& displayList,
                    std::shared_ptr<PasteboardContentsApp> application, std::int32_t contentType,
                    const std::string& searchString,
                    const std::shared_ptr<PasteboardContentsQueue>& queue, bool forceLoad);
    void removeDisplayListFromHistory(const DisplayList& displayList);

    void notifyCurrentDisplayListUpdate();
    // Runs the block for each update of this controller while the caller keeps the result.
    std::shared_ptr<Notificationer> currentDisplayListUpdateObserver(std::function<void()> block);

private:
    PODisplayListController() = default;
    template <class List> DisplayList made(DisplayList& slot);
    void listWillBeDeleted(const std::any& payload);
    void trashRetentionChanged();
    void removeDisplayList(const DisplayList& displayList);
    std::string key(const std::string& prefix, const char* suffix) const { return prefix + suffix; }

    std::shared_ptr<platform::store::Context> moc_;
    OV::Sync::DataIDMap* dataIDMap_ = nullptr;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string keyPrefix_ = "Current";
    std::shared_ptr<History> history_;
    BeforeRemoving beforeRemoving_;
    std::uint64_t maxQueueSize_ = 0;
    DisplayList allList_, unstarredList_, myShortcutsList_, trashList_;
    struct Favorites {
        std::shared_ptr<POFavoritesDisplayList> displayList;
        std::shared_ptr<Notificationer> deletionObserver;
    };
    std::map<std::shared_ptr<PasteboardContentsList>, Favorites> favoritesListMap_;
    std::weak_ptr<PODisplayList> current_;
    std::shared_ptr<ObjectKeyPathObserver> defaultsObserver_;
};
