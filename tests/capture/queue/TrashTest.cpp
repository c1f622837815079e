// Trashing and untrashing, deleting for good in batches, and the trash list's retention on
// the main loop's virtual clock.

#include "capture/display_lists/POTrashDisplayList.h"
#include "capture/queue/POTrash.h"
#include "foundation/observing/Notificationer.h"
#include "platform/store/FetchRequest.h"
#include "tests/capture/DisplayListsTestSupport.h"

using platform::store::FetchRequest;
using platform::store::key;

class TrashTest : public DisplayListsTest {
protected:
    // The names of the clippings left in the store, sorted.
    std::vector<std::string> remaining() { return fetchedNames(platform::store::Predicate()); }

    std::shared_ptr<POTrashDisplayList> trash;
};

TEST_F(TrashTest, TrashingKeepsPlaceAndListAndDropsTheShortcut) {
    auto list = makeList("Work");
    auto clipping = make(named("memo").list(list).shortcut("KCM:(9,256)"));
    clipping->setRankInList(7);
    save();
    trashPOs({clipping}, true);
    EXPECT_TRUE(clipping->trashDate());
    EXPECT_FALSE(clipping->shortcut());
    EXPECT_FALSE(context().hasChanges());
    untrashPOs({clipping}, true);
    EXPECT_FALSE(clipping->trashDate());
    EXPECT_FALSE(clipping->shortcut());
    EXPECT_EQ(clipping->list(), list);
    EXPECT_EQ(clipping->rankInList(), 7);
}

TEST_F(TrashTest, AListGoesToTheTrashWithItsEntriesAndComesBackWithOne) {
    auto list = makeList("Work");
    auto memo = make(named("memo").list(list));
    auto note = make(named("note").list(list));
    save();
    bool announced = false;
    auto observer =
        Notificationer::createWithName(PasteboardContentsList::willBeDeletedNotification,
                                       list.get(), [&](const std::any&) { announced = true; });
    trashPOList(list);
    EXPECT_TRUE(announced);
    EXPECT_TRUE(list->trashDate() && memo->trashDate() && note->trashDate());
    EXPECT_FALSE(context().hasChanges());

    untrashPOs({memo}, true);
    EXPECT_FALSE(list->trashDate());
    EXPECT_FALSE(memo->trashDate());
    EXPECT_TRUE(note->trashDate());
}

TEST_F(TrashTest, ATrashedListIsDeletedWithItsEntries) {
    auto list = makeList("Work");
    make(named("memo").list(list));
    make(named("loose"));
    save();
    trashPOList(list);
    trashPOList(list);
    EXPECT_EQ(remaining(), std::vector<std::string>{"loose"});
    EXPECT_EQ(countAllOfEntity(context(), PasteboardContentsList::entityName), std::size_t(0));
}

TEST_F(TrashTest, TrashOrDeleteTrashesTheLiveAndDeletesTheTrashed) {
    auto live = make(named("live"));
    make(named("binned").trashed());
    save();
    auto all = context().fetch<PasteboardContents>(FetchRequest::forEntity("PasteboardContents"));
    trashOrDeletePOs(all);
    EXPECT_EQ(remaining(), std::vector<std::string>{"live"});
    EXPECT_TRUE(live->trashDate());
}

TEST_F(TrashTest, DeletionGoesInBatchesOnTheMainLoop) {
    POs clippings;
    for (int index = 0; index < 12; ++index)
        clippings.push_back(make(named("c" + std::to_string(100 + index)).trashed()));
    clippings.push_back(make(named("live")));
    save();
    bool completed = false;
    // The live one is skipped and doesn't count toward a batch.
    std::swap(clippings[2], clippings[12]);
    deletePOsInBackground(clippings, 5, std::nullopt, [&] { completed = true; });
    EXPECT_EQ(remaining().size(), 13u - 5u);
    loop->advance(0.24);
    EXPECT_EQ(remaining().size(), 8u);
    loop->advance(0.01);
    EXPECT_EQ(remaining().size(), 3u);
    EXPECT_FALSE(completed);
    loop->advance(0.25);
    EXPECT_EQ(remaining(), std::vector<std::string>{"live"});
    EXPECT_TRUE(completed);
}

// MARK: Retention

class TrashRetentionTest : public TrashTest {
protected:
    void SetUp() override {
        TrashTest::SetUp();
        trash = POTrashDisplayList::create(opened.context, defaults);
    }
    // The list goes while its loop is still the main one: the answer of a fetch under way
    // reaches this test's loop, not the next test's (or a default one).
    void TearDown() override {
        trash.reset();
        TrashTest::TearDown();
    }

    // A clipping that went to the trash `hoursAgo` hours before the trash list's now().
    std::shared_ptr<PasteboardContents> trashedAgo(const std::string& name, double hoursAgo) {
        auto clipping = make(named(name));
        clipping->setTrashDate(trash->now().adding(-hoursAgo * 3600));
        return clipping;
    }

    // Moves virtual time to the next expiry tick and lets its fetch (on the private
    // context's queue) come back and delete the first batch.
    void tick(std::size_t remainingAfterFirstBatch) {
        loop->advance(30);
        EXPECT_TRUE(loop->runUntil([&] { return remaining().size() == remainingAfterFirstBatch; }))
            << remaining().size();
    }
};

TEST_F(TrashRetentionTest, ExpiredTrashGoesAfterThreeDaysOnTheLoopsClock) {
    EXPECT_EQ(trash->trashRemovalMessage(), "Deleted items will be removed after 3 days");
    trashedAgo("expired", 72 + 1.0 / 3600);
    trashedAgo("two days", 48);
    trashedAgo("almost", 72 - 0.5);
    make(named("live"));
    auto list = makeList("Old list");
    list->setTrashDate(trash->now().adding(-73 * 3600));
    save();

    tick(3);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"almost", "live", "two days"}));
    EXPECT_EQ(countAllOfEntity(context(), PasteboardContentsList::entityName), std::size_t(0));

    // Half an hour of virtual time later "almost" has expired too.
    loop->advance(30 * 60 - 30);
    tick(2);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"live", "two days"}));
}

TEST_F(TrashRetentionTest, ALargeTrashGoesTenPerTickOldestFirst) {
    for (int index = 0; index < 25; ++index)
        trashedAgo("c" + std::to_string(100 + index), 100 - index);
    save();
    tick(20);
    loop->advance(0.25);
    EXPECT_EQ(remaining().size(), 15u);
    EXPECT_EQ(remaining().front(), "c110");
    loop->advance(29);
    EXPECT_EQ(remaining().size(), 15u);
    loop->advance(0.75);
    EXPECT_TRUE(loop->runUntil([&] { return remaining().size() == 10u; }));
    loop->advance(0.25);
    EXPECT_EQ(remaining().size(), 5u);
    EXPECT_EQ(remaining().front(), "c120");
}

// Between the fetch of expired trash and the batch that deletes it, the user may restore a
// clipping, or restore it and trash it again: neither is expired trash any more.
TEST_F(TrashRetentionTest, AClippingRestoredMeanwhileIsKept) {
    POs clippings;
    for (int index = 0; index < 7; ++index)
        clippings.push_back(trashedAgo("c" + std::to_string(index), 100 - index));
    save();
    tick(2);
    untrashPOs({clippings[5]}, true);
    untrashPOs({clippings[6]}, false);
    trashPOs({clippings[6]}, true);
    loop->advance(0.25);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"c5", "c6"}));
}

TEST_F(TrashRetentionTest, TheTimerGoesWithTheList) {
    trashedAgo("expired", 100);
    save();
    trash.reset();
    loop->advance(60);
    loop->runPending();
    EXPECT_EQ(remaining(), std::vector<std::string>{"expired"});
}

// The expiry fetch runs on another thread and hands its finds back to the main loop. A list
// that goes while its fetch is under way waits for it, so nothing it started still runs
// afterwards (on a loop that may be gone by then): what the fetch found is on the loop.
TEST_F(TrashRetentionTest, AListThatGoesWaitsForItsFetch) {
    trashedAgo("expired", 100);
    save();
    loop->advance(30);
    trash.reset();
    loop->runPending();
    EXPECT_EQ(remaining(), std::vector<std::string>{});
}

TEST(TrashRemovalDuration, NamesTheLargestWholeUnit) {
    struct Case {
        long seconds;
        const char* text;
    };
    const Case cases[] = {{1, "1 second"},   {59, "59 seconds"}, {60, "1 minute"},
                          {90, "1 minute"},  {120, "2 minutes"}, {3600, "1 hour"},
                          {7200, "2 hours"}, {86400, "1 day"},   {259200, "3 days"}};
    for (const Case& c : cases)
        EXPECT_EQ(POTrashDisplayList::trashRemovalDuration(c.seconds), c.text) << c.seconds;
}
