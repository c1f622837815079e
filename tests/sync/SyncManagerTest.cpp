/*
 * Tests SyncManager by building a RecordingManager over one fake local data set and recording, in
 * a thread-safe Journal, each status-callback request, set-up call, reported error and sync
 * request. Each test then checks the journal's order against what the manager must do: request the
 * status callback before set-up, fill a logger's empty callbacks, record a declined start, erase a
 * restored log before the loggers refill it, and prefix errors with their task name. Work that the
 * manager queues is awaited by running an empty sync() on its run queue, which returns only after
 * earlier work has finished.
 */
#include "sync/SyncManager.h"

#include "foundation/runtime/DispatchRunQueue.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/UserDefaults.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStatusReporter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/FakeLocalData.h"
#include "tests/sync/MemorySiteInfo.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using OV::Sync::SyncManager;

// Things that happened, in order, from any thread.
class Journal {
public:
    // Takes the lock so that events added from the sync queue and the test thread never interleave
    // inside the vector.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so the caller compares a snapshot that later adds cannot
    // change.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    // Mutable so that the const events() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class RecordingReporter : public OV::Sync::SyncStatusReporter {
public:
    explicit RecordingReporter(Journal& journal) : journal_(journal) {}
    void excludeSite(OV::Sync::RemoteSiteClient&) override {}
    // Journals every request, so a test can see that the manager asks for the callback once and
    // before set-up.
    StatusCallback syncStatusCallback() override {
        journal_.add("statusCallback");
        // Captures this, so the reporter must outlive every use of the returned callback.
        return [this](OV::Sync::RemoteSiteClient&, OV::Sync::SyncStatus, std::uint64_t) {
            ++progressReports;
        };
    }
    void setStatus(const std::string&, const std::string&) override {}
    void reportFailure(const std::string&) override {}
    void reportError(OV::Sync::RemoteSiteClient&, const OV::Error*) override {}
    void forgetAlerts(const std::string&) override {}

    // Atomic because the engine calls the status callback on its queue while the test thread reads
    // the count.
    std::atomic<int> progressReports = 0;

private:
    Journal& journal_;
};

// A logger whose registration is whatever the test makes it.
class FakeLogger : public OV::Sync::LocalChangeLogger {
public:
    // Counts first and then runs the test's registration, if any; with no registration set, a call
    // is only counted.
    void logNotYetLogged() override {
        ++registrations;
        if (registration) registration();
    }
    std::function<void()> registration;
    std::atomic<int> registrations = 0;
};

// The manager with its error handler recording into the journal.
class RecordingManager : public SyncManager {
public:
    // The manager gets a RecordingReporter on the same journal, which is why a test can cast
    // statusReporter() back to RecordingReporter.
    RecordingManager(Journal& journal, std::unique_ptr<OV::Sync::SiteInfo> siteInfo,
                     const std::string& folder, const SetUp& setUp)
        : SyncManager(std::move(siteInfo), folder, std::make_unique<RecordingReporter>(journal),
                      setUp),
          journal_(journal) {}
    // The "error: " prefix keeps errors apart from other journal events.
    void handleError(OV::Error& error) override { journal_.add("error: " + error.message()); }

private:
    Journal& journal_;
};

class SyncManagerTest : public ::testing::Test {
protected:
    // A manager over fake local data whose set-up adds the given loggers.
    std::unique_ptr<RecordingManager> makeManager(std::vector<FakeLogger*> loggers = {}) {
        // The set-up lambda copies the logger list, journals "setUp", keeps the engine so a test
        // can compare it with syncEngine(), adds fake local data that accepts every ID, and
        // appends the loggers.
        auto manager = std::make_unique<RecordingManager>(
            journal_, std::make_unique<MemorySiteInfo>(siteInfo_), folder_.path(),
            [this, loggers](auto& dataSources, auto& list, OV::Sync::SyncEngine& engine) {
                journal_.add("setUp");
                engine_ = &engine;
                dataSources.addLocalAppData(std::make_unique<FakeLocalData>(),
                                            [](const std::string&) { return true; });
                for (FakeLogger* logger : loggers)
                    list.emplace_back(logger);
            });
        // An in-memory key store keeps engine state from carrying over between tests.
        manager->syncEngine().integrator().setKeyStore(platform::UserDefaults::inMemory());
        // By default a sync request only journals "syncAll"; tests replace it to wait on the
        // request.
        manager->setSyncAll([this] { journal_.add("syncAll"); });
        return manager;
    }

    // Logs a write of `globalID` on the manager's queue, as a logger does.
    static void logWrite(SyncManager& manager, const std::string& globalID) {
        // sync() blocks until the write is logged, so a later check sees it.
        manager.runQueue().sync(
            [&] { manager.syncEngine().logDataWrite("local:" + globalID, globalID, 0); });
    }

    static bool isLogged(SyncManager& manager, const std::string& globalID) {
        bool logged = false;
        manager.runQueue().sync([&] {
            bool pending = false;
            // The pending flag is required by the call but not checked here.
            logged = manager.syncEngine().hasLoggedGlobalDataID(globalID, pending);
        });
        return logged;
    }

    // Waits for the manager to ask for a sync; the registrations run on its queue.
    void waitForSyncRequest() {
        std::promise<void> asked;
        std::once_flag once;
        // The promise and flag are locals captured by reference; call_once keeps a second request
        // from setting the promise twice, which would throw.
        manager_->setSyncAll([&] {
            journal_.add("syncAll");
            std::call_once(once, [&] { asked.set_value(); });
        });
        // The thirty-second limit turns a request that never comes into a failure instead of a
        // hang.
        ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // The request has returned once the queue is idle; only then may its locals go.
        manager_->runQueue().sync([] {});
        // Clearing the callback drops its references to the locals above.
        manager_->setSyncAll({});
    }

    ScratchFolder folder_;
    MemorySiteInfo siteInfo_{"A"};
    Journal journal_;
    OV::Sync::SyncEngine* engine_ = nullptr;
    std::unique_ptr<RecordingManager> manager_;
};

TEST_F(SyncManagerTest, buildsTheQueueAndEngineThenSetUpThenFillsEmptyCallbacks) {
    auto* bare = new FakeLogger;
    auto* own = new FakeLogger;
    int ownLogged = 0;
    std::vector<std::string> ownErrors;
    // This logger's callbacks are set before the manager sees it; the bare one's are left empty
    // for the manager to fill.
    own->didLog = [&] { ++ownLogged; };
    own->logError = [&](OV::Error& error) { ownErrors.push_back(error.message()); };
    manager_ = makeManager({bare, own});

    EXPECT_EQ(journal_.events(), (std::vector<std::string>{"statusCallback", "setUp"}));
    EXPECT_EQ(engine_, &manager_->syncEngine());
    EXPECT_EQ(&manager_->syncEngine().runQueue(), &manager_->runQueue());
    auto* queue = dynamic_cast<OV::Async::DispatchRunQueue*>(&manager_->runQueue());
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->queue().label(), "SyncQueue");

    // The bare logger reaches the manager; the other keeps its own callbacks.
    OV::Error error("disk full", 1);
    bare->logError(error);
    bare->didLog();
    own->logError(error);
    own->didLog();
    // The bare logger's error went to handleError and its didLog became a sync request; the other
    // logger's calls never reached the journal.
    EXPECT_EQ(journal_.events(),
              (std::vector<std::string>{"statusCallback", "setUp", "error: disk full", "syncAll"}));
    EXPECT_EQ(ownLogged, 1);
    EXPECT_EQ(ownErrors, std::vector<std::string>{"disk full"});
}

TEST_F(SyncManagerTest, theEngineReportsProgressToTheReporter) {
    manager_ = makeManager();
    OV::Sync::InMemoryRemoteSite server;
    OV::Sync::InMemoryRemoteSiteClient client(server, "Server");
    manager_->syncEngine().addRemoteSite(client);
    // A logged write gives the sync something to report progress on.
    logWrite(*manager_, "G1");

    std::promise<void> finished;
    manager_->syncEngine().sync({}, {}, [&] { finished.set_value(); });
    finished.get_future().wait();
    EXPECT_GT(static_cast<RecordingReporter&>(manager_->statusReporter()).progressReports, 0);
    // The client is removed and the queue drained before the client and server are destroyed at
    // the end of this scope, while the fixture's manager still lives.
    manager_->syncEngine().removeRemoteSite(client);
    manager_->runQueue().sync([] {});
}

TEST_F(SyncManagerTest, aDeclinedStartOnlyRecordsTheRefusal) {
    auto* logger = new FakeLogger;
    manager_ = makeManager({logger});
    manager_->logAllUnregisteredDataAndSyncAll(false);
    // Draining the queue makes sure no queued registration or sync request is still to come.
    manager_->runQueue().sync([] {});

    EXPECT_TRUE(manager_->declinedUnregisteredData());
    EXPECT_FALSE(manager_->loggedAllUnregisteredData());
    EXPECT_EQ(logger->registrations, 0);
    EXPECT_EQ(journal_.events(), (std::vector<std::string>{"statusCallback", "setUp"}));
}

// A log older than the site's counter comes from a backup: it is erased and refilled by the
// loggers before the sync request. That holds wherever the start is called from and however
// a logger runs its registration (at once when on the queue, or queued behind the call).
TEST_F(SyncManagerTest, aRestoredLogIsErasedAndRefilledBeforeTheSyncRequest) {
    // restored bumps the site counter; startOnQueue starts from a queued task; loggerQueues makes
    // the registration always post its write instead of running it directly.
    struct Case {
        const char* name;
        bool restored;
        bool startOnQueue;
        bool loggerQueues;
    };
    const Case cases[] = {
        {"restored, started by the owner", true, false, false},
        {"restored, started on the sync queue", true, true, false},
        {"restored, registration queued", true, false, true},
        {"restored, started on the queue, registration queued", true, true, true},
        {"current", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and site info per case keep one case's log out of the next.
        ScratchFolder folder;
        MemorySiteInfo siteInfo("A");
        // Each build copies siteInfo, so the second manager sees the counter as it stood after the
        // bump.
        const auto build = [&](FakeLogger* logger) {
            return std::make_unique<RecordingManager>(
                journal_, std::make_unique<MemorySiteInfo>(siteInfo), folder.path(),
                [logger](auto& dataSources, auto& loggers, auto&) {
                    dataSources.addLocalAppData(std::make_unique<FakeLocalData>(),
                                                [](const std::string&) { return true; });
                    if (logger) loggers.emplace_back(logger);
                });
        };
        {
            // The first manager logs OLD and is destroyed at the end of the block, leaving that
            // log in the folder.
            auto before = build(nullptr);
            logWrite(*before, "OLD");
        }
        // Raising the counter by 5 makes the stored log older than the site, as a restore from
        // backup would.
        if (c.restored) siteInfo.setSiteCounter(siteInfo.siteCounter() + 5);

        auto* logger = new FakeLogger;
        manager_ = build(logger);
        // Set after build because it uses manager_; when started from the sync queue without
        // loggerQueues it writes at once, else it posts the write, which must still land before
        // the request.
        logger->registration = [this, queues = c.loggerQueues] {
            auto work = [this] { manager_->syncEngine().logDataWrite("local:NEW", "NEW", 0); };
            if (!queues && manager_->runQueue().isCurrent())
                work();
            else
                manager_->runQueue().async(work);
        };
        // Starting values are the opposite of the expected ones, so a request that never
        // overwrites them fails the checks.
        std::atomic<bool> oldLoggedAtRequest = true;
        std::atomic<bool> newLoggedAtRequest = false;
        std::promise<void> asked;
        manager_->setSyncAll([&] {
            bool pending = false;
            oldLoggedAtRequest = manager_->syncEngine().hasLoggedGlobalDataID("OLD", pending);
            newLoggedAtRequest = manager_->syncEngine().hasLoggedGlobalDataID("NEW", pending);
            EXPECT_TRUE(manager_->loggedAllUnregisteredData());
            asked.set_value();
        });
        if (c.startOnQueue)
            manager_->runQueue().async(
                [this] { manager_->logAllUnregisteredDataAndSyncAll(true); });
        else
            manager_->logAllUnregisteredDataAndSyncAll(true);
        ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        manager_->runQueue().sync([] {});

        // OLD survives only in the current case; in every restored case it was erased before the
        // request.
        EXPECT_EQ(oldLoggedAtRequest, !c.restored);
        EXPECT_TRUE(newLoggedAtRequest);
        EXPECT_EQ(logger->registrations, 1);
        EXPECT_FALSE(manager_->declinedUnregisteredData());
        manager_->setSyncAll({});
        // The manager is destroyed while this case's folder still exists.
        manager_.reset();
    }
}

TEST_F(SyncManagerTest, aFailingRegistrationStopsNeitherTheOthersNorTheSyncRequest) {
    auto* failing = new FakeLogger;
    auto* working = new FakeLogger;
    // The failing logger is listed first, so the expected journal shows the manager moving on to
    // the next one.
    failing->registration = [] { throw OV::Error("store is locked", 3); };
    manager_ = makeManager({failing, working});
    working->registration = [this] {
        manager_->syncEngine().logDataWrite("local:W", "W", 0);
        journal_.add("registered");
    };
    manager_->logAllUnregisteredDataAndSyncAll(true);
    waitForSyncRequest();

    // The thrown message arrives with the registration task's prefix, and the working logger's
    // registration still comes before the request.
    EXPECT_EQ(journal_.events(), (std::vector<std::string>{
                                     "statusCallback", "setUp",
                                     "error: Can't log unregistered local changes: store is locked",
                                     "registered", "syncAll"}));
    EXPECT_TRUE(isLogged(*manager_, "W"));
    EXPECT_TRUE(manager_->loggedAllUnregisteredData());
}

TEST_F(SyncManagerTest, workOnTheSyncQueueReportsItsErrorsWithTheTaskName) {
    manager_ = makeManager();
    bool ranOnQueue = false;
    // The task must run on the sync queue, and its thrown error is reported as the task name, a
    // colon and the error's message.
    manager_->inSyncQueueDo("Can't tidy up", [&] {
        ranOnQueue = manager_->runQueue().isCurrent();
        throw OV::Error("no space", 28);
    });
    // A task that throws nothing adds no journal event.
    manager_->inSyncQueueDo("Can't tidy up", [] {});
    // The tasks may still be queued, so the queue is drained before checking.
    manager_->runQueue().sync([] {});
    EXPECT_TRUE(ranOnQueue);
    EXPECT_EQ(journal_.events(), (std::vector<std::string>{"statusCallback", "setUp",
                                                           "error: Can't tidy up: no space"}));
}

} // namespace
