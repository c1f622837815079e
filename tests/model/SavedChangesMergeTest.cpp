/*
 * Tests merging the changes saved in one store context into another context. Each test opens a
 * store, makes changes in a private context on the same store, and captures what that save
 * reported. It then hands those changes to mergeSavedChanges, called from a serial queue of its
 * own while the main loop runs the target context's work. Observers registered in SetUp record the
 * three merge notifications and their senders, and check that each carries the saved changes in
 * its user info. The tests also cover the per-context switch that lets deleting a clipping delete
 * its application, and the hook that trashes clippings of blacklisted applications.
 */
#include "model/SavedChangesMerge.h"

#include "ModelTestSupport.h"
#include "model/ObjectChangeLogger.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"

#include <atomic>

namespace {

using platform::store::ObjectChanges;

// Collects every object the merge asks the logger to leave out of its next save, so a test can
// check that a merged deletion reached it.
class RecordingLogger : public ObjectChangeLogger {
public:
    void
    ignoreObjectInNextSave(const std::shared_ptr<platform::store::ManagedObject>& object) override {
        ignored.push_back(object);
    }
    std::vector<std::shared_ptr<platform::store::ManagedObject>> ignored;
};

class SavedChangesMergeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        opened = openStore();
        // Subscribes to the three merge notifications by name and appends each name and sender in
        // arrival order, so tests can check both the sequence and which context posted them.
        for (const char* name : {"WillMergeSavedPOChangesToMOC", "IsMergingSavedPOChangesToMOC",
                                 "DidMergeSavedPOChangesToMOC"})
            tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& note) {
                    posted.push_back(note.name);
                    senders.push_back(note.sender);
                    EXPECT_TRUE(
                        note.userInfo.contains("NSManagedObjectContextDidSaveNotification"));
                }));
    }
    void TearDown() override {
        // Clears the trash hook a test may have installed, so a lambda capturing that test's
        // locals is not left behind for the next test.
        setTrashPOsAction({});
        ModelTest::TearDown();
    }

    // Saves in `source` and answers what the save reported.
    static ObjectChanges saveReporting(platform::store::Context& source) {
        ObjectChanges saved;
        // The observer copies whatever the save reports into `saved`, which is what a merge is
        // later given.
        auto token =
            source.addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
        EXPECT_FALSE(saveOrError(source, "source"));
        return saved;
    }

    // Merges as the sync side does, from a queue of its own, while the main loop runs the
    // target's work.
    void merge(const ObjectChanges& saved, ObjectChangeLogger* logger) {
        // Atomic because the sync queue writes it while the main loop reads it in runUntil's
        // predicate.
        std::atomic<bool> done{false};
        auto syncQueue = platform::DispatchQueue::serial("sync");
        syncQueue->async([&] {
            mergeSavedChanges(saved, target(), logger);
            done = true;
            platform::DispatchQueue::main().async([] {}); // wakes the loop to see it
        });
        EXPECT_TRUE(loop->runUntil([&] { return done.load(); }));
    }
    std::shared_ptr<platform::store::Context> target() { return opened.context; }

    OpenStore opened;
    std::vector<platform::ObserverToken> tokens;
    std::vector<std::string> posted;
    std::vector<const void*> senders;
};

TEST_F(SavedChangesMergeTest, DeletionsKeepAppsAndReachTheLoggerAndEveryStepIsAnnounced) {
    auto& target = *opened.context;
    auto app = target.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
    app->setName("Editor");
    auto clipping = insertClipping(target);
    clipping->setApplication(app);
    ASSERT_FALSE(saveOrError(target, "setup"));
    ASSERT_TRUE(clipping->itemsWrapper());

    auto source = createPrivate(opened.store);
    ObjectChanges saved;
    // The source's work runs inside performAndWait; its switch is turned off there so that
    // deleting the clipping leaves the application alone in the source's save.
    source->performAndWait([&] {
        // The sync side deletes the clipping alone.
        PasteboardContents::setMayDeleteAppOnDeletion(*source, false);
        source->deleteObject(objectWithLocalID(*source, clipping->localID()));
        saved = saveReporting(*source);
    });
    // The source's save alone leaves the target unchanged; only the merge below applies it.
    EXPECT_FALSE(objectWithLocalID(target, app->localID()).get() == nullptr)
        << "the target has not merged yet";

    RecordingLogger logger;
    merge(saved, &logger);
    EXPECT_EQ(posted, (std::vector<std::string>{"WillMergeSavedPOChangesToMOC",
                                                "IsMergingSavedPOChangesToMOC",
                                                "DidMergeSavedPOChangesToMOC"}));
    // All three notifications name the target context as their sender.
    EXPECT_EQ(senders, (std::vector<const void*>(3, &target)));
    EXPECT_TRUE(clipping->isDeleted());
    // The test never touches the target's switch, yet the application survives the merged deletion
    // and the switch reads on afterwards.
    EXPECT_FALSE(app->isDeleted()) << "the merged deletion took the application along";
    EXPECT_TRUE(PasteboardContents::mayDeleteAppOnDeletion(target)) << "switched on again";
    bool loggedClipping = false;
    for (const auto& object : logger.ignored)
        loggedClipping |= object == clipping;
    EXPECT_TRUE(loggedClipping);
    // The merge leaves no unsaved changes behind in the target.
    EXPECT_FALSE(target.hasChanges());
}

TEST_F(SavedChangesMergeTest, TheAppSwitchBelongsToOneContext) {
    auto other = createPrivate(opened.store);
    // The switch is per context: turning it off in the main context leaves a second context on the
    // same store with it still on.
    PasteboardContents::setMayDeleteAppOnDeletion(*opened.context, false);
    other->performAndWait([&] { EXPECT_TRUE(PasteboardContents::mayDeleteAppOnDeletion(*other)); });

    // With the switch off here, deleting the last clipping keeps the application; in the
    // other context, at the same time, it goes.
    auto setUp = [](platform::store::Context& context) {
        auto app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName("Editor");
        auto clipping = insertClipping(context);
        clipping->setApplication(app);
        context.deleteObject(clipping);
        return app;
    };
    EXPECT_FALSE(setUp(*opened.context)->isDeleted());
    other->performAndWait([&] { EXPECT_TRUE(setUp(*other)->isDeleted()); });

    PasteboardContents::setMayDeleteAppOnDeletion(*opened.context, true);
    EXPECT_TRUE(setUp(*opened.context)->isDeleted());

    // A blacklisted application is kept when its last clipping is deleted, even with the switch
    // on.
    auto blacklisted =
        opened.context->insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
    blacklisted->setName("Passwords");
    blacklisted->setBlacklisted(true);
    auto clipping = insertClipping(*opened.context);
    clipping->setApplication(blacklisted);
    opened.context->deleteObject(clipping);
    EXPECT_FALSE(blacklisted->isDeleted());
}

TEST_F(SavedChangesMergeTest,
       BlacklistedAppsSendTheirClippingsToTheTrashAndEmptyMergesSaveNothing) {
    auto& target = *opened.context;
    auto app = target.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
    app->setName("Editor");
    auto clipping = insertClipping(target);
    clipping->setApplication(app);
    ASSERT_FALSE(saveOrError(target, "setup"));

    std::vector<std::shared_ptr<PasteboardContents>> trashed;
    // The hook records the clippings the merge hands it and stamps each with a trash date, a
    // change the target must then save.
    setTrashPOsAction([&](const std::vector<std::shared_ptr<PasteboardContents>>& clippings) {
        for (const auto& each : clippings)
            each->setTrashDate(platform::Date::now());
        trashed = clippings;
    });
    auto source = createPrivate(opened.store);
    ObjectChanges saved;
    source->performAndWait([&] {
        // Blacklisting the application in the source is the change whose merge should trash the
        // application's clipping in the target.
        auto sourceApp = std::dynamic_pointer_cast<PasteboardContentsApp>(
            objectWithLocalID(*source, app->localID()));
        sourceApp->setBlacklisted(true);
        saved = saveReporting(*source);
    });
    int saves = 0;
    auto token = target.addDidSaveObserver([&](const ObjectChanges&) { ++saves; });
    merge(saved, nullptr);
    // Exactly the one clipping is trashed, and the target saves once, as counted by the observer
    // above.
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0], clipping);
    EXPECT_EQ(saves, 1) << "the trashed clippings are saved";
    EXPECT_TRUE(clipping->trashDate());

    // An empty change set still posts all three notifications but causes no further save, so the
    // count stays at 1.
    posted.clear();
    merge(ObjectChanges{}, nullptr);
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(saves, 1);
}

} // namespace
