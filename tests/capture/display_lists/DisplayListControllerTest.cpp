// The display-list controller: loading lists into the queue, remembering the current one
// across a restart, and dropping lists that go away.

#include "capture/display_lists/PODisplayListController.h"
#include "capture/queue/POTrash.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "foundation/runtime/Error.h"
#include "tests/capture/DisplayListsTestSupport.h"

#include <map>

namespace {

// The sync engine's map, for the lists a test registers; `fails` makes every answer throw.
class FakeDataIDMap final : public OV::Sync::DataIDMap {
public:
    // An unknown global ID gives an empty string rather than throwing.
    std::string localIDFromGlobalID(const std::string& globalID) override {
        if (fails) throw OV::Error("Error in mapping global data ID '" + globalID + "'", 0);
        auto found = localIDs.find(globalID);
        return found == localIDs.end() ? "" : found->second;
    }
    std::string globalIDFromLocalID(const std::string& localID) override {
        if (fails) throw OV::Error("Error in mapping local data ID '" + localID + "'", 0);
        // The reverse lookup scans every entry and returns the first match in key order, or ""
        // when none matches.
        for (const auto& [global, local] : localIDs)
            if (local == localID) return global;
        return "";
    }
    // Maps a global ID to a local ID.
    std::map<std::string, std::string> localIDs;
    bool fails = false;
};

} // namespace

class DisplayListControllerTest : public DisplayListsTest {
protected:
    void SetUp() override {
        DisplayListsTest::SetUp();
        // Only Work is registered in the map below; Home stays unknown to it, and the test of
        // lists without a global identity relies on that.
        work = makeList("Work");
        home = makeList("Home");
        make(named("memo").list(work));
        make(named("recipe").list(home));
        make(named("loose"));
        save();
        map.localIDs["LIST_Work"] = work->localID();
        controller = makeController();
        // The queue is synced with the context before any list is loaded into it.
        ASSERT_TRUE(queue->syncWithMOC(opened.context));
    }

    // A controller as the program makes one at each start.
    std::shared_ptr<PODisplayListController> makeController() {
        // Each new controller shares this fixture's map, defaults and history, as a restarted
        // program reads the same stored keys.
        auto made = PODisplayListController::create();
        made->setMoc(opened.context);
        made->setDataIDMap(&map);
        made->setDefaults(defaults);
        made->setHistoryTracker(history);
        return made;
    }

    std::vector<std::string> queueNames() {
        auto names = namesOf(queue->arrangedObjectsArray());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<PasteboardContentsList> work, home;
    FakeDataIDMap map;
    std::shared_ptr<PODisplayListController::History> history =
        std::make_shared<PODisplayListController::History>();
    std::shared_ptr<PODisplayListController> controller;
    std::shared_ptr<PasteboardContentsQueue> queue = PasteboardContentsQueue::create();
};

TEST_F(DisplayListControllerTest, LoadingAListFiltersAndSortsTheQueue) {
    int updates = 0;
    auto observer = controller->currentDisplayListUpdateObserver([&] { ++updates; });
    auto favorites = controller->favoritesList(work);
    // Loading returns the queue it filled, or nullptr when nothing needed loading (see below). The
    // empty string is the filter text.
    EXPECT_EQ(controller->loadDisplayList(favorites, nullptr, 0, "", queue, false), queue);
    EXPECT_EQ(queueNames(), std::vector<std::string>{"memo"});
    EXPECT_EQ(controller->currentDisplayList(), favorites);
    EXPECT_EQ(history->currentHistoryObject(), PODisplayListController::DisplayList(favorites));
    EXPECT_EQ(updates, 1);

    // The same list with the same filter: nothing to load, unless forced.
    EXPECT_EQ(controller->loadDisplayList(favorites, nullptr, 0, "", queue, false), nullptr);
    EXPECT_EQ(updates, 1);
    // Forcing reloads the same list and counts one more update.
    EXPECT_EQ(controller->loadDisplayList(favorites, nullptr, 0, "", queue, true), queue);
    EXPECT_EQ(updates, 2);

    auto all = controller->allList();
    // Filtering on "e" keeps all three names, which all contain it; "ci" keeps only "recipe".
    EXPECT_EQ(controller->loadDisplayList(all, nullptr, 0, "e", queue, false), queue);
    EXPECT_EQ(queueNames(), (std::vector<std::string>{"loose", "memo", "recipe"}));
    EXPECT_EQ(controller->loadDisplayList(all, nullptr, 0, "ci", queue, false), queue);
    EXPECT_EQ(queueNames(), std::vector<std::string>{"recipe"});
}

TEST_F(DisplayListControllerTest, ANewControllerRestoresTheCurrentList) {
    struct Case {
        const char* what;
        std::function<PODisplayListController::DisplayList(PODisplayListController&)> list;
        std::int64_t type;
        std::optional<std::string> globalID;
    };
    // Each kind of list saves its own type number, and only the user list also saves a global ID.
    const std::vector<Case> cases = {
        {"all", [](auto& c) { return c.allList(); }, 1, std::nullopt},
        {"unstarred", [](auto& c) { return c.unstarredList(); }, 2, std::nullopt},
        {"my shortcuts", [](auto& c) { return c.myShortcutsList(); }, 3, std::nullopt},
        {"a user list", [this](auto& c) { return c.favoritesList(work); }, 4, "LIST_Work"},
        {"trash", [](auto& c) { return c.trashList(); }, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from another list, so each case writes both keys afresh.
        controller->loadDisplayList(c.type == 4 ? controller->allList()
                                                : controller->favoritesList(work),
                                    nullptr, 0, "", queue, false);
        auto chosen = c.list(*controller);
        controller->loadDisplayList(chosen, nullptr, 0, "", queue, false);
        EXPECT_EQ(defaults->integerForKey("CurrentDisplayListType"), c.type);
        EXPECT_EQ(defaults->stringForKey("CurrentDisplayListListGID"), c.globalID);

        auto restarted = makeController();
        // The prefix "Current" selects the keys CurrentDisplayListType and
        // CurrentDisplayListListGID.
        auto restored = restarted->displayListWithKeyPrefix("Current");
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->displayListID(), chosen->displayListID());
        EXPECT_EQ(restored->list(), chosen->list());
    }
}

// A user list the sync engine doesn't know yet (or a failing map) can't be remembered; the
// type alone would bring back whichever list was saved before it.
TEST_F(DisplayListControllerTest, AListWithoutAGlobalIdentityIsNotRestoredAsAnother) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the map fails" : "the map doesn't know the list");
        controller->loadDisplayList(controller->favoritesList(work), nullptr, 0, "", queue, false);
        ASSERT_EQ(defaults->stringForKey("CurrentDisplayListListGID"), "LIST_Work");
        // With the map failing, the load throws inside the map; with it working, Home maps to "".
        // Either way both keys are removed rather than left pointing at Work.
        map.fails = failing;
        controller->loadDisplayList(controller->favoritesList(home), nullptr, 0, "", queue, false);
        // Reset before makeController, so the restore check runs with a working map.
        map.fails = false;
        EXPECT_FALSE(defaults->object("CurrentDisplayListType"));
        EXPECT_FALSE(defaults->object("CurrentDisplayListListGID"));
        EXPECT_EQ(makeController()->displayListWithKeyPrefix("Current"), nullptr);
    }
}

TEST_F(DisplayListControllerTest, SavedKeysThatLeadNowhereRestoreNothing) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> type;
        std::optional<std::string> globalID;
        bool mapFails;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, false},
        {"unknown type", 9, std::nullopt, false},
        {"user list without identity", 4, std::nullopt, false},
        {"user list gone", 4, "LIST_Gone", false},
        {"map fails", 4, "LIST_Work", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "Test" prefix keeps these cases off the keys the controller itself writes; both keys
        // are cleared in each case.
        defaults->removeObject("TestDisplayListType");
        defaults->removeObject("TestDisplayListListGID");
        if (c.type) defaults->set("TestDisplayListType", platform::Value(*c.type));
        if (c.globalID) defaults->set("TestDisplayListListGID", platform::Value(*c.globalID));
        map.fails = c.mapFails;
        EXPECT_EQ(controller->displayListWithKeyPrefix("Test"), nullptr);
    }
}

TEST_F(DisplayListControllerTest, DeletingOrTrashingTheCurrentUserListForgetsIt) {
    for (bool trashing : {false, true}) {
        SCOPED_TRACE(trashing ? "trashed" : "deleted");
        auto list = makeList(trashing ? "Trashed" : "Deleted");
        save();
        // Registering the new list makes loading it save a global ID, so there is something to
        // forget.
        map.localIDs["LIST_Current"] = list->localID();
        std::vector<PODisplayListController::DisplayList> removed;
        // The callback receives each display list about to be removed, which lets the test check
        // it was the current one.
        controller->setBeforeRemovingDisplayList(
            [&](const auto& gone) { removed.push_back(gone); });
        auto favorites = controller->favoritesList(list);
        controller->loadDisplayList(favorites, nullptr, 0, "", queue, false);
        // The stored sort tag must also be removed once the list goes away.
        favorites->setSortTag(POSortTag::alphabetical);
        ASSERT_EQ(defaults->integerForKey("CurrentDisplayListType"), 4);

        if (trashing)
            trashPOList(list);
        else
            context().deleteObject(list);
        EXPECT_EQ(removed, std::vector<PODisplayListController::DisplayList>{favorites});
        EXPECT_EQ(controller->currentDisplayList(), nullptr);
        EXPECT_FALSE(defaults->object("CurrentDisplayListType"));
        EXPECT_FALSE(defaults->object("CurrentDisplayListListGID"));
        EXPECT_FALSE(defaults->object(favorites->idForProperty("sortTag1")));
        EXPECT_NE(history->currentHistoryObject(), PODisplayListController::DisplayList(favorites));
        // A new request makes a new display list.
        EXPECT_NE(controller->favoritesList(list), favorites);
        // Saved at the end of each case so that the next case's makeList and save start from a
        // saved context.
        save();
    }
}

TEST_F(DisplayListControllerTest, SwitchingTrashRetentionOffDropsTheTrashList) {
    auto trash = controller->trashList();
    controller->loadDisplayList(trash, nullptr, 0, "", queue, false);
    // With a nonzero retention the trash list stays current.
    defaults->set("TrashRetainSeconds", platform::Value(std::int64_t(3600)));
    EXPECT_EQ(controller->currentDisplayList(), trash);
    // A retention of 0 drops the trash list: it is no longer current, the history is emptied, and
    // the saved type is removed.
    defaults->set("TrashRetainSeconds", platform::Value(std::int64_t(0)));
    EXPECT_EQ(controller->currentDisplayList(), nullptr);
    EXPECT_FALSE(history->currentHistoryObject());
    EXPECT_FALSE(defaults->object("CurrentDisplayListType"));
}

TEST_F(DisplayListControllerTest, ListsByTypeAndByID) {
    // The built-in lists are found by fixed IDs, and a user list by its local ID.
    EXPECT_EQ(controller->displayListWithID("AllList"), controller->allList());
    EXPECT_EQ(controller->displayListWithID("TrashList"), controller->trashList());
    EXPECT_EQ(controller->displayListWithID(work->localID()), controller->favoritesList(work));
    EXPECT_EQ(controller->displayListWithID("no such list"), nullptr);
    // Type 7 is not a known type, so no list is returned.
    EXPECT_EQ(controller->displayListOfType(7, nullptr), nullptr);
    EXPECT_EQ(controller->typeOfDisplayList(controller->favoritesList(home)),
              PODisplayListController::favorites);
    EXPECT_EQ(controller->typeOfDisplayList(controller->myShortcutsList()),
              PODisplayListController::myShortcuts);
    auto loose = context().fetch<PasteboardContents>(
        platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
            .where(platform::store::key("name") == "loose"));
    ASSERT_EQ(loose.size(), 1u);
    // The loose clipping is in no list, so its list is the unstarred one.
    EXPECT_EQ(controller->favoritesOrUnstarredListForPO(*loose[0]), controller->unstarredList());
}
