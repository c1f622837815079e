/*
 * Tests the fetched results controllers and the objects that follow the store through them. These
 * are the list controller's change notifications, the failure alert of a clipping fetch, the sort
 * order of clippings and lookup by index path, the list controller's rank sort, and the
 * recent-objects list kept in user defaults. Each test gets a freshly opened store from the
 * fixture's SetUp. Changes reach observers only through the context, so tests call
 * processPendingChanges or save before checking results.
 */
#include "ModelTestSupport.h"
#include "model/FetchedResultsExtras.h"
#include "model/PasteboardContentsFRC.h"
#include "model/PasteboardContentsListController.h"
#include "model/PasteboardContentsListFRC.h"
#include "model/RecentMOsInUserDefaults.h"
#include "platform/base/NotificationCenter.h"

using platform::store::key;
using platform::store::Order;

namespace {

class FetchedResultsTest : public ModelTest {
protected:
    // The base setup must run before openStore, and every test's context() relies on the store it
    // opens.
    void SetUp() override {
        ModelTest::SetUp();
        opened = openStore();
    }
    platform::store::Context& context() { return *opened.context; }
    OpenStore opened;
};

TEST_F(FetchedResultsTest, ListChangesArePostedWithTheirNamesAndKeys) {
    auto lists = PasteboardContentsListFRC::createWithMOC(opened.context);
    ASSERT_TRUE(lists->controller()->performFetch());
    std::vector<std::pair<std::string, std::vector<std::string>>> heard;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens;
    // Observers are registered with the FRC delegate as sender. Each one records the
    // notification's name and its userInfo keys in the order they iterate.
    for (const char* name :
         {FRCWillChangeContent, FRCDidChangeObject, FRCDidChangeSection, FRCDidChangeContent})
        tokens.push_back(center.addObserver(name, &lists->frcDelegate(), [&](const auto& note) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : note.userInfo)
                keys.push_back(key);
            heard.emplace_back(note.name, keys);
        }));
    auto list = PasteboardContentsList::createWithName("Inbox", {}, context());
    // Processing pending changes is what makes the controller report the new list.
    context().processPendingChanges();
    using Keys = std::vector<std::string>;
    // One insert gives will-change, one object change, then did-change. No section change is
    // expected.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], std::make_pair(std::string("FRCWillChangeContent"), Keys{"controller"}));
    EXPECT_EQ(heard[1], std::make_pair(std::string("FRCDidChangeObject"),
                                       Keys{"anObject", "controller", "newIndexPath", "type"}));
    EXPECT_EQ(heard[2], std::make_pair(std::string("FRCDidChangeContent"), Keys{"controller"}));
    EXPECT_EQ(lists->listObjects(), PasteboardContentsList::Lists{list});
}

// The predicate names a key that does not exist, so the fetch fails. The controller is still
// returned, empty, and a single alert shows the error.
TEST_F(FetchedResultsTest, AFailingFetchIsShownAndTheControllerStillComesBack) {
    auto frc =
        PasteboardContentsFRC::createAndFetchFromMOC(opened.context, key("noSuchKey") == 1, {}, 0);
    ASSERT_TRUE(frc);
    EXPECT_TRUE(frc->contentsObjects().empty());
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].alert.message, "Unable to load list");
    EXPECT_EQ(alerts->shown()[0].alert.informativeText.rfind("Error: ", 0), 0u);
}

// The dates are 10, 11 and 12 seconds, and the ranks are 0, 0 and 5.
TEST_F(FetchedResultsTest, ClippingsInQueueOrderAndAtIndexPaths) {
    std::vector<std::shared_ptr<PasteboardContents>> made;
    for (int index = 0; index < 3; ++index) {
        made.push_back(insertClipping(context()));
        made.back()->setCreationDate(platform::Date::fromSecondsSince1970(10 + index));
        made.back()->setRankInList(index == 2 ? 5 : 0);
    }
    // The sort puts higher rankInList first, then older creationDate. made[2] (rank 5) leads, then
    // made[0] (10 s) and made[1] (11 s).
    auto frc = PasteboardContentsFRC::createAndFetchFromMOC(
        opened.context, key("trashDate").isNil(),
        {{"rankInList", Order::descending, {}, {}}, {"creationDate", Order::ascending, {}, {}}}, 0);
    EXPECT_EQ(frc->contentsObjects(), (PasteboardContents::Clippings{made[2], made[0], made[1]}));
    // entry(2,0) gives the third clipping and entry(0,0) the first. entry(7,0) is past the end and
    // entry(0,1) names a missing section, so both give nothing.
    EXPECT_EQ(frc->posAtIndexPaths({IndexPath::entry(2, 0), IndexPath::entry(7, 0),
                                    IndexPath::entry(0, 1), IndexPath::entry(0, 0)}),
              (PasteboardContents::Clippings{made[1], made[2]}));
    auto pather = indexPather(frc->controller());
    EXPECT_EQ(pather->indexPathForLastEntry(), IndexPath::entry(2, 0));
}

// In name order Apple would come before Zebra, so the order Zebra then Apple can only come from
// the ranks 1 and 2.
TEST_F(FetchedResultsTest, TheRankOrderOfListsIsChosenOnce) {
    auto defaults = platform::UserDefaults::inMemory();
    auto zebra = PasteboardContentsList::createWithName("Zebra", {}, context());
    zebra->setRankInList(1);
    auto apple = PasteboardContentsList::createWithName("Apple", {}, context());
    apple->setRankInList(2);
    defaults->set("SortListsViewByRank", true);
    PasteboardContentsListController controller(*defaults);
    controller.syncWithMOC(opened.context);
    EXPECT_EQ(controller.arrangedObjects(), (PasteboardContentsList::Lists{zebra, apple}));
    // The setting changes, but the second sync keeps the rank order picked at the first sync.
    defaults->set("SortListsViewByRank", false);
    controller.syncWithMOC(opened.context);
    EXPECT_EQ(controller.arrangedObjects(), (PasteboardContentsList::Lists{zebra, apple}));
    EXPECT_EQ(controller.createListNamed("New", {})->name(), "New");
}

TEST_F(FetchedResultsTest, RecentObjectsFollowTheStore) {
    auto defaults = platform::UserDefaults::inMemory();
    auto lists = PasteboardContentsListFRC::createWithMOC(opened.context);
    ASSERT_TRUE(lists->controller()->performFetch());
    auto work = PasteboardContentsList::createWithName("Work", {}, context());
    auto home = PasteboardContentsList::createWithName("Home", {}, context());
    // saveOrError gives no error on success, so ASSERT_FALSE means the save succeeded.
    ASSERT_FALSE(saveOrError(context(), "test"));
    {
        // The block limits this object's life, so only the later reader is left observing the
        // store.
        RecentMOsInUserDefaults recents(defaults, "RecentLists", 5, opened.context,
                                        lists->frcDelegate());
        recents.addRecent(work);
        recents.addRecent(home);
        // After the deletion is saved, the deleted list drops out both from the recents and from
        // the array stored in defaults.
        context().deleteObject(work);
        ASSERT_FALSE(saveOrError(context(), "test"));
        EXPECT_EQ(recents.recents(), (std::vector<RecentMOsInUserDefaults::Object>{home}));
        EXPECT_EQ(defaults->arrayForKey("RecentLists")->size(), 1u);
    }
    // The rewritten array holds the deleted list's ID and a string that is no ID. Reading it back
    // keeps only "Home".
    defaults->set("RecentLists", platform::Value(platform::Value::Array{
                                     work->localID(), home->localID(), "not an id"}));
    RecentMOsInUserDefaults reread(defaults, "RecentLists", 5, opened.context,
                                   lists->frcDelegate());
    EXPECT_EQ(reread.recents(), (std::vector<RecentMOsInUserDefaults::Object>{home}));
}

} // namespace
