#include "ModelTestSupport.h"
#include "model/PasteboardContentsApp.h"
#include "model/SavedChangesMerge.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/FetchRequest.h"

namespace {

using platform::store::ObjectChanges;

// A clipping deleted by another context (the sync side), whose application stays in the
// store: the context that merges the deletion hears of it as of its own deletions.
class MergedDeletionTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        opened = openStore();
        auto& target = *opened.context;
        app = target.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName("Editor");
        clipping = insertClipping(target);
        clipping->setApplication(app);
        ASSERT_FALSE(saveOrError(target, "setup"));

        auto source = createPrivate(opened.store);
        source->performAndWait([&] {
            PasteboardContents::setMayDeleteAppOnDeletion(*source, false);
            source->deleteObject(objectWithLocalID(*source, clipping->localID()));
            auto token =
                source->addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
            EXPECT_FALSE(saveOrError(*source, "source"));
        });
        deletions = platform::NotificationCenter::defaultCenter().addObserver(
            PasteboardContents::willBeDeletedNotification, nullptr,
            [this](const platform::Notification& note) { senders.push_back(note.sender); });
    }

    // Runs `merge` as main-queue work, where the target context lives.
    void onMainQueue(const std::function<void()>& merge) {
        platform::DispatchQueue::main().async(merge);
        loop->runPending();
    }

    bool appIsStored() {
        return platform::store::Context::create(opened.store,
                                                platform::store::ConcurrencyType::confined)
                   ->count(platform::store::FetchRequest::forEntity(
                       PasteboardContentsApp::entityName)) == 1u;
    }

    OpenStore opened;
    std::shared_ptr<PasteboardContentsApp> app;
    std::shared_ptr<PasteboardContents> clipping;
    ObjectChanges saved;
    platform::ObserverToken deletions;
    std::vector<const void*> senders;
};

TEST_F(MergedDeletionTest, TheSyncMergeAnnouncesTheDeletionAndKeepsTheApplication) {
    onMainQueue([&] { mergeSavedChanges(saved, opened.context, nullptr); });
    EXPECT_TRUE(clipping->isDeleted());
    EXPECT_EQ(senders, std::vector<const void*>{clipping.get()});
    EXPECT_FALSE(app->isDeleted()) << "the merge's switch keeps the application";
    EXPECT_FALSE(opened.context->hasChanges());
    EXPECT_TRUE(appIsStored());
}

// Without the merge's switch, the same deletion takes the application along: the switch
// is what keeps it above.
TEST_F(MergedDeletionTest, APlainMergeLetsTheApplicationGo) {
    onMainQueue([&] { opened.context->mergeChanges(saved); });
    EXPECT_EQ(senders, std::vector<const void*>{clipping.get()});
    EXPECT_TRUE(app->isDeleted());
    ASSERT_FALSE(saveOrError(*opened.context, "merged"));
    EXPECT_FALSE(appIsStored());
}

} // namespace
