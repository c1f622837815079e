// The store and the change log are two files that commit one after the other: at every
// commit point of an integration the store saves first, then the log commits. A process
// killed between the two must not bring the downloaded objects back as new ones when the
// download comes again: remote data for a global data ID the log does not know is written
// into the stored object that ID names, found by its own data.
//
// Each case forks a child that integrates a download and dies at one commit point; the
// parent opens what the child left and integrates the same download again.

#include "foundation/runtime/DispatchRunQueue.h"
#include "model/ContextExtras.h"
#include "model/DataIDMap.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "sync/GlobalDataID.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncEngine.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/MemorySiteInfo.h"
#include "tests/sync/PasteboardRecords.h"
#include "tests/sync/VectorBatch.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using OV::Sync::Change;

const std::string app = "APP_com.example.editor";
const std::string list = "LIST_Work_2023-11-14 22:13:20 +0000";
const std::string clipA = "CLIP_a1_2023-11-14 22:13:20 +0000";
const std::string clipB = "CLIP_b2_2023-11-14 22:13:20 +0000";

Change remote(std::uint64_t count, const std::string& globalID,
              const std::shared_ptr<OV::Bytes>& record) {
    return Change(OV::Sync::DataChange, "R", count, {{"R", count}}, 100, "", globalID, false, false,
                  record);
}

// The clippings refer to the application and the list before those arrive, so the first
// commits make placeholders. The records are those of the objects on the remote machine.
std::vector<Change> download() {
    auto store = platform::store::Store::openInMemory(pasteboardModel());
    auto context = createPrivate(store);
    std::vector<Change> changes;
    context->performAndWait([&] {
        const auto date = platform::Date::fromSecondsSince1970(1'700'000'000);
        auto editor = context->insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        editor->setName("Editor");
        editor->setBundleID("com.example.editor");
        auto work = context->insert<PasteboardContentsList>(PasteboardContentsList::entityName);
        work->setName("Work");
        work->setCreationDate(date);
        const auto clipping = [&](std::uint64_t crc, const char* name) {
            auto made = context->insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context->insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setCrc64(crc);
            made->setItemsWrapper(wrapper);
            made->setCreationDate(date);
            made->setName(name);
            made->setApplication(editor);
            return made;
        };
        auto first = clipping(0xa1, "first");
        first->setList(work);
        auto second = clipping(0xb2, "second");
        changes = {remote(1, clipA, pasteboardRecords::record(*first)),
                   remote(2, clipB, pasteboardRecords::record(*second)),
                   remote(3, app, pasteboardRecords::record(*editor)),
                   remote(4, list, pasteboardRecords::record(*work))};
    });
    return changes;
}

// One site's store, log and engine in a folder. `atCommit` runs at each commit point:
// after each piece's store save, before its log commit, and once the log committed all.
class Site {
public:
    explicit Site(const std::string& folder) {
        platform::ErrorInfo error;
        store_ = platform::store::Store::openSQLite(pasteboardModel(),
                                                    folder + "/Pasteboard.storedata", &error);
        engine_ = std::make_unique<OV::Sync::SyncEngine>(
            set_, std::make_unique<MemorySiteInfo>("L"), folder, *queue_);
        // Kept in a file, as the marks of integrations under way must outlive a crash.
        engine_->integrator().setKeyStore(platform::UserDefaults::atPath(folder + "/Keys.json"));
        engine_->integrator().setIntegrationCommitThreshold(1);
        set_.addLocalAppData(std::make_unique<OV::Sync::LocalPasteboardObjects>(*engine_, store_),
                             OV::Sync::isPasteboardObjectGlobalID);
    }
    ~Site() {
        queue_->sync([] {});
    }

    void integrate(const std::function<void()>& atCommit) {
        auto token = engine_->integrationSignal().add([&](auto*, OV::Error* error) {
            if (!error) atCommit();
        });
        VectorBatch batch(download());
        engine_->integrator().integrateRemoteChanges(client_, batch);
        // The log has committed; the client has not yet made the batch's place durable.
        atCommit();
    }

    // Global data ID of every stored object, with how many objects have it and what
    // the log maps it to.
    std::map<std::string, int> objectsByGlobalID() {
        std::map<std::string, int> counts;
        pasteboardRecords::forEachObject(store_, [&](platform::store::ManagedObject& object) {
            const std::string id = deriveGlobalIDFromPasteboardObject(object);
            ++counts[id];
            EXPECT_EQ(engine_->dataIDMap().globalIDFromLocalID(object.localID()), id);
        });
        return counts;
    }

    std::string linksOfClipA() {
        std::string links;
        auto context = createPrivate(store_);
        context->performAndWait([&] {
            auto clipping = std::dynamic_pointer_cast<PasteboardContents>(
                objectWithLocalID(*context, engine_->dataIDMap().localIDFromGlobalID(clipA)));
            if (!clipping) return;
            links = (clipping->list() ? clipping->list()->name() : "-") + " " +
                    (clipping->application() ? clipping->application()->name() : "-");
        });
        return links;
    }

private:
    std::unique_ptr<OV::Async::RunQueue> queue_ = OV::Async::DispatchRunQueue::create("SyncQueue");
    std::shared_ptr<platform::store::Store> store_;
    OV::Sync::LocalAppDataSet set_;
    std::unique_ptr<OV::Sync::SyncEngine> engine_;
    OV::Sync::InMemoryRemoteSite server_;
    OV::Sync::InMemoryRemoteSiteClient client_{server_, "Server"};
};

TEST(CrashConsistency, aDownloadIntegratedAgainAfterAKillAtAnyCommitPointMakesNoDuplicates) {
    if (underThreadSanitizer) {
        GTEST_SKIP() << "ThreadSanitizer stops a forked child of a threaded process that "
                        "starts threads, as this child must";
    }
    auto defaults = platform::UserDefaults::standardShared();
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    // A child must not inherit a lock that another thread of this process held at the fork:
    // the main loop, which a store's saves post their log syncs to, is one without a thread.
    platform::RunLoop::setMain(std::make_shared<platform::ManualRunLoop>());
    // Four pieces of one change each, the last commit, and after it.
    for (int killAt = 1; killAt <= 6; ++killAt) {
        SCOPED_TRACE("killed at commit point " + std::to_string(killAt));
        ScratchFolder folder;
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            alarm(30); // a child stuck on a lock of a thread it did not inherit dies
            int point = 0;
            try {
                Site site(folder.path());
                site.integrate([&] {
                    if (++point == killAt) _exit(0);
                });
            } catch (...) {
                _exit(2);
            }
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

        Site site(folder.path());
        site.integrate([] {});
        const std::map<std::string, int> once = {{app, 1}, {list, 1}, {clipA, 1}, {clipB, 1}};
        EXPECT_EQ(site.objectsByGlobalID(), once);
        EXPECT_EQ(site.linksOfClipA(), "Work Editor");
    }
    platform::RunLoop::setMain(nullptr);
    platform::UserDefaults::setStandard(defaults);
}

} // namespace
