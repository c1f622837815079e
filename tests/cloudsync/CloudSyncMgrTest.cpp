// Sync managers of two machines (each its own clipping store and settings) that share one
// embedded record-zone database file: a clipping saved on one arrives on the other through
// the logged change and the push; switching sync off, deleting the server's data and a
// missing account behave as the user expects. Also the upload-only uploader.
//
// The main loop is a ManualRunLoop whose clock never moves here, so the repeating timer
// never fires: every pass comes from a logged change, a push or the switch.

#include "cloudsync/CloudSyncMgr.h"

#include "cloudsync/ChangeSubscription.h"
#include "cloudsync/LocalChangeUploader.h"
#include "cloudsync/SyncServerClient.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/URL.h"
#include "platform/base/UserDefaults.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStatusObserver.h"
#include "sync/UserDefaultsSiteInfo.h"
#include "tests/cloudsync/ClippingSyncMgr.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

using OV::Sync::CloudSyncMgr;
using platform::ManualRunLoop;
using platform::UserDefaults;
using platform::store::Context;
using platform::store::key;

namespace {

constexpr const char* zone = "Pasteboard";
constexpr const char* switchKey = OV::Sync::SyncStatusObserver::kSyncEnabledKey;
constexpr double deadline = 60;

// The main loop, the standard defaults and the alerts of the test; put back afterwards.
struct Environment {
    Environment() {
        platform::RunLoop::setMain(loop);
        UserDefaults::setStandard(standard);
        platform::Alerts::setShared(alerts);
    }
    ~Environment() {
        platform::Alerts::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
    }
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    std::shared_ptr<UserDefaults> standard = UserDefaults::inMemory();
    std::shared_ptr<platform::FakeAlerts> alerts = std::make_shared<platform::FakeAlerts>();
};

struct Machine {
    std::string folder;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<PasteboardDB> db;
    std::unique_ptr<ClippingSyncMgr> manager;
    int passes = 0;
    platform::ObserverToken passToken;

    Context& context() { return *db->mainMOC(); }
};

class CloudSyncMgrTest : public testing::Test {
protected:
    // Passes merge into the main contexts on the main loop: they end while it runs, and
    // the managers are destroyed with nothing running.
    void TearDown() override {
        for (Machine* machine : {&a, &b, &c}) {
            if (!machine->manager) continue;
            EXPECT_TRUE(run([&] { return machine->manager->idle(); }));
        }
    }

    std::string databasePath() const { return folder / "Cloud.db"; }

    void makeMachine(Machine& machine, const std::string& name) {
        machine.folder = folder / name;
        std::filesystem::create_directories(machine.folder);
        machine.db = PasteboardDB::loadAtURL(
            platform::URL::fileURL(machine.folder + "/Pasteboard.storedata"), false);
        ASSERT_TRUE(machine.db);
        machine.defaults->set(CloudSyncMgr::kBackendKey, "embedded");
        machine.defaults->set(CloudSyncMgr::kDatabasePathKey, databasePath());
        machine.defaults->set(CloudSyncMgr::kSyncPeriodKey, 3600);
        machine.defaults->set(switchKey, true);
        machine.manager = std::make_unique<ClippingSyncMgr>(machine.db->mainMOC());
        machine.manager->setUp(machine.folder, machine.defaults, zone, {});
        machine.passToken = platform::NotificationCenter::defaultCenter().addObserver(
            CloudSyncMgr::kCompletedCurrentSync, machine.manager.get(),
            [&machine](const platform::Notification&) { ++machine.passes; });
    }

    // Both started, both subscribed, and each through its first pass.
    void startBoth() {
        a.manager->start(true);
        b.manager->start(true);
        ASSERT_TRUE(run([&] {
            return a.passes > 0 && b.passes > 0 && a.manager->changeSubscriber()->isSubscribed() &&
                   b.manager->changeSubscriber()->isSubscribed();
        }));
    }

    bool run(const std::function<bool()>& condition) {
        return env.loop->runUntil(condition, deadline);
    }

    // A pass asked for now, run to its end.
    bool passOf(Machine& machine) {
        const int before = machine.passes;
        machine.manager->sync();
        return run([&] { return machine.passes > before && machine.manager->inProgress() == 0; });
    }

    static void saveClipping(Machine& machine, const std::string& name) {
        Context& context = machine.context();
        auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
        auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
            PasteboardContentsItemsWrapper::entityName);
        wrapper->setCrc64(std::hash<std::string>{}(name));
        wrapper->setString("text of " + name);
        made->setItemsWrapper(wrapper);
        made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9));
        made->setName(name);
        auto app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName("Editor");
        app->setBundleID("org.example.editor");
        made->setApplication(app);
        context.save();
    }

    static bool hasClipping(Machine& machine, const std::string& name) {
        return !objectsWithEntityName(machine.context(), PasteboardContents::entityName,
                                      key("name") == name)
                    .empty();
    }

    std::unique_ptr<platform::cloud::CloudDatabase> peer() {
        platform::cloud::Configuration configuration;
        configuration.backend = platform::cloud::Configuration::Backend::embedded;
        configuration.databasePath = databasePath();
        auto opened = platform::cloud::CloudDatabase::open(configuration);
        EXPECT_TRUE(opened.ok());
        return std::move(opened.value);
    }

    // The zone's live records, or -1 when the zone is gone.
    int recordsInZone() {
        auto database = peer();
        if (database->fetchZone(zone)) return -1;
        auto changes = database->fetchChanges(zone, std::nullopt, 10000);
        if (!changes.ok()) return -1;
        return static_cast<int>(changes.value.changes.size());
    }

    std::string progressDetail() const {
        return env.standard->stringForKey("CSProgressDetail").value_or("");
    }

    ScratchFolder folder;
    Environment env;
    Machine a;
    Machine b;
    Machine c;
};

TEST_F(CloudSyncMgrTest, ClippingSavedOnOneMachineArrivesOnTheOtherByPush) {
    makeMachine(a, "A");
    makeMachine(b, "B");
    startBoth();
    // No timer runs (virtual time stands still): only A's logged change and B's push can
    // carry the clipping over.
    saveClipping(a, "hello");
    EXPECT_TRUE(run([&] { return hasClipping(b, "hello"); }));
    EXPECT_TRUE(env.standard->boolForKey(CloudSyncMgr::kRejectUniversalClipboardKey));
}

// A change logged while a pass runs is not left for the timer.
TEST_F(CloudSyncMgrTest, AChangeDuringAPassGetsAPassOfItsOwn) {
    makeMachine(a, "A");
    makeMachine(b, "B");
    startBoth();
    saveClipping(a, "first");
    ASSERT_TRUE(run([&] { return a.manager->sm()->syncEngine().isSyncing(); }));
    saveClipping(a, "during the pass");
    a.manager->sync();
    EXPECT_TRUE(run([&] { return hasClipping(b, "during the pass"); }));
}

TEST_F(CloudSyncMgrTest, SwitchingSyncOffStopsItAndOnAgainCatchesUp) {
    makeMachine(a, "A");
    makeMachine(b, "B");
    startBoth();

    b.defaults->set(switchKey, false);
    ASSERT_TRUE(run([&] { return !b.manager->syncEnabled(); }));

    const int passesOfA = a.passes;
    saveClipping(a, "while off");
    ASSERT_TRUE(run([&] { return a.passes > passesOfA && a.manager->inProgress() == 0; }));
    ASSERT_TRUE(passOf(b));
    EXPECT_FALSE(hasClipping(b, "while off"));

    b.defaults->set(switchKey, true);
    EXPECT_TRUE(run([&] { return hasClipping(b, "while off"); }));
}

// Each machine subscribes under an ID of its own: one switching sync off leaves the others'
// subscriptions, so their pushes go on (no timer runs here).
TEST_F(CloudSyncMgrTest, OneMachineSwitchingSyncOffLeavesTheOthersTheirPushes) {
    makeMachine(a, "A");
    makeMachine(b, "B");
    makeMachine(c, "C");
    startBoth();
    c.manager->start(true);
    // The subscription completes on the subscriber's queue, which doesn't wake the main loop.
    ASSERT_TRUE(run([&] { return c.passes > 0 && c.manager->changeSubscriber()->isSubscribed(); }));
    const std::string idOfA = a.manager->changeSubscriber()->subscriptionID();
    EXPECT_NE(idOfA, b.manager->changeSubscriber()->subscriptionID());

    a.defaults->set(switchKey, false);
    ASSERT_TRUE(run([&] { return !a.manager->changeSubscriber()->isSubscribed(); }));
    const auto subscriptions = peer()->fetchSubscriptions();
    ASSERT_TRUE(subscriptions.ok());
    EXPECT_EQ(subscriptions.value.size(), 2u);
    for (const auto& subscription : subscriptions.value)
        EXPECT_NE(subscription.id, idOfA);

    saveClipping(c, "after A left");
    EXPECT_TRUE(run([&] { return hasClipping(b, "after A left"); }));
    EXPECT_FALSE(hasClipping(a, "after A left"));
}

TEST_F(CloudSyncMgrTest, DeletingTheServerDataStopsSyncAndNothingRefillsItWithoutConsent) {
    makeMachine(a, "A");
    makeMachine(b, "B");
    startBoth();
    saveClipping(a, "kept locally");
    ASSERT_TRUE(run([&] { return hasClipping(b, "kept locally"); }));
    ASSERT_TRUE(run([&] { return a.manager->inProgress() == 0 && b.manager->inProgress() == 0; }));
    ASSERT_GT(recordsInZone(), 0);

    std::optional<bool> deleted;
    a.manager->userDeleteDataFromSite(a.manager->serverClient(), [&](bool ok) { deleted = ok; });
    EXPECT_FALSE(a.manager->syncEnabled());
    EXPECT_FALSE(a.defaults->boolForKey(switchKey));
    EXPECT_TRUE(a.manager->serverClient()->isZoneDeletedOnPurpose());
    ASSERT_TRUE(run([&] { return deleted.has_value(); }));
    ASSERT_TRUE(*deleted);
    ASSERT_EQ(recordsInZone(), -1);

    // B finds the zone gone and is not asked, or says no: nothing is re-created.
    ASSERT_TRUE(passOf(b));
    b.manager->setShouldRecreatePurgedZone([] { return false; });
    saveClipping(b, "after the deletion");
    ASSERT_TRUE(passOf(b));
    EXPECT_EQ(recordsInZone(), -1);
    EXPECT_TRUE(env.alerts->shown().empty());

    // A's own pass, sync being off, sends nothing either.
    ASSERT_TRUE(passOf(a));
    EXPECT_EQ(recordsInZone(), -1);

    // The user of B agrees: the zone comes back with B's data.
    b.manager->setShouldRecreatePurgedZone([] { return true; });
    ASSERT_TRUE(passOf(b));
    EXPECT_TRUE(run([&] { return recordsInZone() > 0; }));
}

TEST_F(CloudSyncMgrTest, TurningSyncOnAgainAfterDeletingStartsOver) {
    makeMachine(a, "A");
    makeMachine(b, "B");
    startBoth();
    saveClipping(a, "first");
    ASSERT_TRUE(run([&] { return hasClipping(b, "first"); }));
    std::optional<bool> deleted;
    a.manager->userDeleteDataFromSite(a.manager->serverClient(), [&](bool ok) { deleted = ok; });
    ASSERT_TRUE(run([&] { return deleted.has_value(); }));
    ASSERT_TRUE(*deleted);
    ASSERT_EQ(recordsInZone(), -1);

    a.defaults->set(switchKey, true);
    ASSERT_TRUE(run([&] { return a.manager->syncEnabled(); }));
    EXPECT_FALSE(a.manager->serverClient()->isZoneDeletedOnPurpose());
    EXPECT_TRUE(run([&] { return recordsInZone() > 0; }));
}

TEST_F(CloudSyncMgrTest, TheTimerSyncsEachPeriodAndAChangedPeriodRestartsIt) {
    makeMachine(a, "A");
    a.manager->start(true);
    ASSERT_TRUE(run([&] { return a.passes > 0 && a.manager->idle(); }));

    int passes = a.passes;
    env.loop->advance(3599);
    ASSERT_TRUE(run([&] { return a.manager->idle(); }));
    EXPECT_EQ(a.passes, passes);
    env.loop->advance(1);
    EXPECT_TRUE(run([&] { return a.passes > passes && a.manager->idle(); }));

    a.defaults->set(CloudSyncMgr::kSyncPeriodKey, 10);
    env.loop->runPending();
    passes = a.passes;
    env.loop->advance(10);
    EXPECT_TRUE(run([&] { return a.passes > passes && a.manager->idle(); }));
}

struct BadAccount {
    const char* name;
    std::map<std::string, std::string> settings;
};

// A sync file left empty in the settings, or never set, is the default file.
TEST(CloudSyncMgrSettingsTest, AnEmptySyncFileIsTheDefaultOne) {
    for (const char* stored : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        auto defaults = platform::UserDefaults::inMemory();
        if (stored) defaults->set(CloudSyncMgr::kDatabasePathKey, stored);
        const auto configuration = CloudSyncMgr::configurationFromDefaults(*defaults);
        EXPECT_EQ(configuration.backend, platform::cloud::Configuration::Backend::embedded);
        EXPECT_TRUE(configuration.databasePath.ends_with("/Tovrelle/Sync/SyncServer.db"))
            << configuration.databasePath;
    }
}

// The server's time-outs are settings; unset ones keep the built-in values, and no
// negative one stands.
TEST(CloudSyncMgrSettingsTest, TheServersTimeOutsAreSettable) {
    auto defaults = platform::UserDefaults::inMemory();
    defaults->set(CloudSyncMgr::kBackendKey, "postgres");
    defaults->set(CloudSyncMgr::kServerHostKey, "sync.example.org");
    const platform::cloud::PostgresServer builtIn;
    auto server = CloudSyncMgr::configurationFromDefaults(*defaults).server;
    EXPECT_EQ(server.connectTimeout, builtIn.connectTimeout);
    EXPECT_EQ(server.statementTimeout, builtIn.statementTimeout);
    EXPECT_EQ(server.keepAliveTimeout, builtIn.keepAliveTimeout);
    defaults->set(CloudSyncMgr::kServerConnectTimeoutKey, 4);
    defaults->set(CloudSyncMgr::kServerStatementTimeoutKey, 2.5);
    defaults->set(CloudSyncMgr::kServerKeepAliveTimeoutKey, -1);
    server = CloudSyncMgr::configurationFromDefaults(*defaults).server;
    EXPECT_EQ(server.connectTimeout, 4);
    EXPECT_EQ(server.statementTimeout, 2.5);
    EXPECT_EQ(server.keepAliveTimeout, 0);
}

TEST_F(CloudSyncMgrTest, NoUsableAccountIsReportedAsNotSignedIn) {
    const BadAccount accounts[] = {
        {"no backend", {{CloudSyncMgr::kBackendKey, "none"}}},
        {"unknown backend", {{CloudSyncMgr::kBackendKey, "carrier pigeon"}}},
        {"server without host", {{CloudSyncMgr::kBackendKey, "postgres"}}},
    };
    for (const BadAccount& account : accounts) {
        SCOPED_TRACE(account.name);
        env.standard->removeObject("CSProgressDetail");
        Machine machine;
        makeMachine(machine, std::string("bad ") + account.name);
        for (const auto& [settingKey, value] : account.settings)
            machine.defaults->set(settingKey, value);
        machine.manager->start(true);
        EXPECT_TRUE(run([&] {
            return progressDetail().find("please sign in to Sync Server") != std::string::npos;
        })) << progressDetail();
        EXPECT_TRUE(run([&] { return machine.passes > 0 && machine.manager->inProgress() == 0; }));
    }
}

// The destroyed manager's pass is over when the destructor returns: nothing of it completes
// later, and a new manager on the same folder carries the clipping over.
TEST_F(CloudSyncMgrTest, DestroyingTheManagerDuringAPassCancelsAndWaits) {
    makeMachine(a, "A");
    a.manager->start(true);
    saveClipping(a, "in flight");
    env.loop->runPending();
    ASSERT_FALSE(a.manager->idle()) << "no pass to cancel";
    const int passes = a.passes;
    a.manager.reset();
    // What was posted for the destroyed manager finds it gone.
    env.loop->runPending();
    EXPECT_EQ(a.passes, passes);

    makeMachine(b, "B");
    b.manager->start(true);
    a.manager = std::make_unique<ClippingSyncMgr>(a.db->mainMOC());
    a.manager->setUp(a.folder, a.defaults, zone, {});
    a.manager->start(true);
    EXPECT_TRUE(run([&] { return hasClipping(b, "in flight"); }));
}

TEST_F(CloudSyncMgrTest, AManagerNotSetUpIsNeverStarted) {
    ClippingSyncMgr manager(nullptr);
    manager.start(true);
    EXPECT_FALSE(manager.started());
    EXPECT_EQ(manager.serverClient(), nullptr);
}

class UploaderTest : public CloudSyncMgrTest {};

TEST_F(UploaderTest, UploadsLocalChangesOnlyWithoutSubscribingOrDeletingTombstones) {
    makeMachine(b, "B");
    b.manager->start(true);
    ASSERT_TRUE(run([&] { return b.passes > 0 && b.manager->changeSubscriber()->isSubscribed(); }));

    const std::string storeFolder = folder / "Uploader";
    std::filesystem::create_directories(storeFolder);
    const auto storeURL = platform::URL::fileURL(storeFolder + "/Pasteboard.storedata");
    auto db = PasteboardDB::loadAtURL(storeURL, false);
    ASSERT_TRUE(db);
    auto defaults = UserDefaults::inMemory();
    defaults->set(CloudSyncMgr::kDatabasePathKey, databasePath());
    defaults->set(CloudSyncMgr::kSyncPeriodKey, 3600);
    defaults->set(switchKey, true);
    auto uploader = OV::Sync::LocalPOChangeUploader::create(db, storeURL, defaults, zone);
    ASSERT_TRUE(uploader->isSetUp());
    EXPECT_TRUE(uploader->disablesSubscription());
    EXPECT_TRUE(uploader->disablesTombstoneDeletion());
    EXPECT_EQ(std::filesystem::path(uploader->sm()->syncEngine().changeLogPath()).parent_path(),
              std::filesystem::path(storeFolder));
    uploader->start(true);
    ASSERT_NE(uploader->serverClient(), nullptr);
    EXPECT_TRUE(uploader->serverClient()->isUploadOnly());
    EXPECT_EQ(std::filesystem::path(uploader->serverClient()->clientFolder()).parent_path(),
              std::filesystem::path(storeFolder));

    // B's clipping is not downloaded into the uploader's store; the uploader's reaches B.
    saveClipping(b, "from B");
    Machine view;
    view.db = db;
    const int before = b.passes;
    ASSERT_TRUE(run([&] { return b.passes > before && b.manager->inProgress() == 0; }));
    Context& context = *db->mainMOC();
    auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    wrapper->setCrc64(42);
    wrapper->setString("uploaded");
    made->setItemsWrapper(wrapper);
    made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9));
    made->setName("from the uploader");
    const int zoneBefore = recordsInZone();
    context.save();
    ASSERT_TRUE(run([&] { return recordsInZone() > zoneBefore; }));
    // The uploader's push handling left the account's subscription alone: B hears of it.
    EXPECT_TRUE(run([&] { return hasClipping(b, "from the uploader"); }));
    EXPECT_TRUE(b.manager->changeSubscriber()->isSubscribed());
    EXPECT_FALSE(hasClipping(view, "from B"));
    EXPECT_TRUE(run([&] { return uploader->idle(); }));
    uploader.reset();
}

TEST_F(UploaderTest, AnUploaderWhoseSetUpFailedIsNotStarted) {
    auto defaults = UserDefaults::inMemory();
    defaults->set(switchKey, true);
    const auto storeURL = platform::URL::fileURL(folder / "None/Pasteboard.storedata");
    auto uploader = OV::Sync::LocalPOChangeUploader::create(nullptr, storeURL, defaults, zone);
    EXPECT_FALSE(uploader->isSetUp());
    uploader->start(true);
    EXPECT_FALSE(uploader->started());
    EXPECT_EQ(uploader->serverClient(), nullptr);
}

} // namespace
