// The program's sync: nothing is made or logged while the user's switch is off; switched on
// (at launch or later) the manager is made over the store and its saves reach the sync
// server; shutting down lets the running pass end on the main loop and releases the manager.
#include "app/application/AppSync.h"

#include "cloudsync/ChangeSubscription.h"
#include "cloudsync/CloudSyncMgr.h"
#include "foundation/data/SQLite.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/URL.h"
#include "platform/base/UserDefaults.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/qt/QtAlerts.h"
#include "platform/store/Context.h"
#include "sync/DefaultsSyncStatusReporter.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/SyncErrors.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace {

using OV::Sync::CloudSyncMgr;
using platform::UserDefaults;

constexpr const char* switchKey = "SyncEnabled";

class AppSyncTest : public testing::Test {
protected:
    void SetUp() override {
        // The site's identity is kept in the settings folder: the scratch folder's here.
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) savedConfig = config;
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        platform::RunLoop::setMain(loop);
        UserDefaults::setStandard(standard);
        platform::Alerts::setShared(alerts);
        db =
            PasteboardDB::loadAtURL(platform::URL::fileURL(folder / "Pasteboard.storedata"), false);
        ASSERT_TRUE(db);
        defaults->set(CloudSyncMgr::kDatabasePathKey, cloudPath());
        defaults->set(CloudSyncMgr::kSyncPeriodKey, 3600);
    }
    void TearDown() override {
        platform::Alerts::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
        if (savedConfig)
            setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    std::string cloudPath() const { return folder / "Cloud.db"; }
    std::string syncFolder() const { return folder / "Sync"; }

    void shutDown(AppSync& sync) {
        sync.shutdown(60, [&](const std::function<bool()>& done, double seconds) {
            EXPECT_TRUE(loop->runUntil(done, seconds)) << "the last pass never ended";
        });
    }

    // Records in the zone of the sync server, or -1 while it has none.
    int recordsOnServer() {
        platform::cloud::Configuration configuration;
        configuration.backend = platform::cloud::Configuration::Backend::embedded;
        configuration.databasePath = cloudPath();
        auto database = platform::cloud::CloudDatabase::open(configuration);
        if (!database.ok()) return -1;
        auto changes = database.value->fetchChanges(AppSync::zoneName, std::nullopt, 10000);
        return changes.ok() ? static_cast<int>(changes.value.changes.size()) : -1;
    }

    void saveClipping() {
        auto& context = *db->mainMOC();
        auto clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
        auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
            PasteboardContentsItemsWrapper::entityName);
        wrapper->setString("synced text");
        clipping->setItemsWrapper(wrapper);
        clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9));
        context.save();
    }

    ScratchFolder folder;
    std::optional<std::string> savedConfig;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<UserDefaults> standard = UserDefaults::inMemory();
    std::shared_ptr<platform::FakeAlerts> alerts = std::make_shared<platform::FakeAlerts>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<PasteboardDB> db;
};

TEST_F(AppSyncTest, SwitchedOnAtLaunchSavesReachTheServer) {
    defaults->set(switchKey, true);
    AppSync sync(db, defaults, syncFolder());
    sync.start();
    ASSERT_NE(sync.manager(), nullptr);
    EXPECT_TRUE(sync.manager()->syncEnabled());
    saveClipping();
    EXPECT_TRUE(loop->runUntil([&] { return recordsOnServer() > 0; }, 60));
    // A clipping saved just before the end is cut off cleanly.
    saveClipping();
    shutDown(sync);
    EXPECT_EQ(sync.manager(), nullptr);
}

// Quitting takes this machine's subscription off the server rather than cancelling its own
// removal: no rows are left behind, and nothing is logged as failed.
TEST_F(AppSyncTest, QuittingRemovesThisMachinesSubscriptionFromTheServer) {
    LogCapture log;
    defaults->set(switchKey, true);
    AppSync sync(db, defaults, syncFolder());
    sync.start();
    ASSERT_NE(sync.manager(), nullptr);
    ASSERT_TRUE(
        loop->runUntil([&] { return sync.manager()->changeSubscriber()->isSubscribed(); }, 60));
    const std::string id = sync.manager()->changeSubscriber()->subscriptionID();
    // The removal is activity of the quit: the manager is not idle (and so not destroyed)
    // until the server has answered it, which reaches the main loop only when it runs.
    ASSERT_TRUE(loop->runUntil([&] { return sync.manager()->idle(); }, 60));
    sync.manager()->shutdownAndDo({});
    EXPECT_FALSE(sync.manager()->idle());
    shutDown(sync);

    platform::cloud::Configuration configuration;
    configuration.backend = platform::cloud::Configuration::Backend::embedded;
    configuration.databasePath = cloudPath();
    auto database = platform::cloud::CloudDatabase::open(configuration);
    ASSERT_TRUE(database.ok());
    const auto subscriptions = database.value->fetchSubscriptions();
    ASSERT_TRUE(subscriptions.ok());
    for (const auto& subscription : subscriptions.value)
        EXPECT_NE(subscription.id, id);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Unable to unsubscribe"), std::string::npos) << line;
}

// A server that doesn't answer holds the quit up for the deadline only (on the main loop's
// clock), and the failure is logged once: not again when the link is cancelled.
TEST_F(AppSyncTest, AQuitWaitsForASilentServerOnlyUntilTheDeadline) {
    LogCapture log;
    defaults->set(switchKey, true);
    AppSync sync(db, defaults, syncFolder());
    sync.start();
    ASSERT_NE(sync.manager(), nullptr);
    ASSERT_TRUE(
        loop->runUntil([&] { return sync.manager()->changeSubscriber()->isSubscribed(); }, 60));
    ASSERT_TRUE(loop->runUntil([&] { return sync.manager()->idle(); }, 60));
    // Another process holds the sync file: the removal waits for it.
    auto holder = OV::SQLite::open(cloudPath(), false);
    holder->execute("begin exclusive");
    sync.manager()->shutdownAndDo({});
    loop->runPending();
    EXPECT_FALSE(sync.manager()->idle());
    loop->advance(CloudSyncMgr::kQuitUnsubscribeDeadline);
    EXPECT_TRUE(sync.manager()->idle());
    holder->execute("rollback");
    shutDown(sync);
    int failures = 0;
    for (const std::string& line : log.lines())
        if (line.find("Unable to unsubscribe") != std::string::npos) {
            ++failures;
            EXPECT_NE(line.find("no answer within"), std::string::npos) << line;
        }
    EXPECT_EQ(failures, 1);
}

TEST_F(AppSyncTest, NothingIsMadeUntilSyncIsSwitchedOn) {
    AppSync sync(db, defaults, syncFolder());
    sync.start();
    saveClipping();
    loop->runPending();
    EXPECT_EQ(sync.manager(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(syncFolder()));

    defaults->set(switchKey, true);
    ASSERT_TRUE(loop->runUntil([&] { return sync.manager() != nullptr; }, 60));
    // What was saved before is logged and sent once sync is on.
    EXPECT_TRUE(loop->runUntil([&] { return recordsOnServer() > 0; }, 60));
    EXPECT_TRUE(std::filesystem::exists(syncFolder() + "/ChangeLog.db"));
    // Off again: the manager follows the switch.
    defaults->set(switchKey, false);
    EXPECT_TRUE(loop->runUntil([&] { return !sync.manager()->syncEnabled(); }, 60));
    shutDown(sync);
}

// A machine that synced before starts with sync off (or has it switched off), and the user
// deletes or uses again a clipping the others have; then sync goes on again. What was done
// meanwhile reaches the server: a deletion that never went out would leave the clipping on
// every other machine, and a use that was never logged loses against an older deletion made
// elsewhere.
TEST_F(AppSyncTest, WhatWasDoneWhileSyncWasOffReachesTheServerWhenItIsOnAgain) {
    struct Case {
        const char* what;
        bool deletes;
    };
    for (const Case& edit : {Case{"deleted", true}, Case{"used again", false}}) {
        SCOPED_TRACE(edit.what);
        ScratchFolder scratch;
        const std::string cloud = scratch / "Cloud.db", syncFolder = scratch / "Sync";
        // A machine of its own: its name and counter are kept in its state folder.
        const char* state = std::getenv("XDG_STATE_HOME");
        const std::string savedState = state ? state : "";
        setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
        struct RestoreState {
            std::string value;
            ~RestoreState() { setenv("XDG_STATE_HOME", value.c_str(), 1); }
        } restoreState{savedState};
        auto store = PasteboardDB::loadAtURL(
            platform::URL::fileURL(scratch / "Pasteboard.storedata"), false);
        ASSERT_TRUE(store);
        defaults->set(CloudSyncMgr::kDatabasePathKey, cloud);
        const auto serverRecords = [&] {
            std::vector<platform::cloud::RecordChange> records;
            platform::cloud::Configuration configuration;
            configuration.backend = platform::cloud::Configuration::Backend::embedded;
            configuration.databasePath = cloud;
            auto database = platform::cloud::CloudDatabase::open(configuration);
            if (!database.ok()) return records;
            auto changes = database.value->fetchChanges(AppSync::zoneName, std::nullopt, 10000);
            if (!changes.ok()) return records;
            for (auto& change : changes.value.changes)
                if (change.name.starts_with("CLIP_")) records.push_back(std::move(change));
            return records;
        };
        const auto save = [&](const std::string& text, double seconds) {
            auto& context = *store->mainMOC();
            auto clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setString(text);
            clipping->setItemsWrapper(wrapper);
            clipping->setCreationDate(platform::Date::fromSecondsSince1970(seconds));
            context.save();
            return clipping;
        };

        defaults->set(switchKey, true);
        std::optional<platform::cloud::Record> before;
        std::shared_ptr<PasteboardContents> clipping;
        {
            AppSync first(store, defaults, syncFolder);
            first.start();
            clipping = save("kept by the other machines", 1.7e9);
            ASSERT_TRUE(loop->runUntil([&] { return serverRecords().size() == 1; }, 60));
            before = serverRecords().front().record;
            ASSERT_TRUE(before.has_value());
            shutDown(first);
        }
        // The next start, with sync off.
        defaults->set(switchKey, false);
        AppSync second(store, defaults, syncFolder);
        second.start();
        loop->runPending();
        auto& context = *store->mainMOC();
        if (edit.deletes) {
            context.deleteObject(clipping);
        } else {
            clipping->setLastUseDate(platform::Date::fromSecondsSince1970(1.8e9));
            clipping->setUseCount(clipping->useCount() + 1);
        }
        context.save();
        defaults->set(switchKey, true);
        ASSERT_TRUE(loop->runUntil([&] { return second.manager() != nullptr; }, 60));
        // A clipping copied once sync is on again: when it is on the server, so is whatever
        // was logged before it.
        save("a marker", 1.8e9 + 1);
        ASSERT_TRUE(loop->runUntil([&] { return serverRecords().size() == 2; }, 60));
        std::optional<platform::cloud::RecordChange> after;
        for (auto& change : serverRecords())
            if (change.name == before->name) after = std::move(change);
        ASSERT_TRUE(after.has_value());
        // Deleted: a record without the clipping's data, or none.
        const bool holdsData = after->record && after->record->fields.contains("serializedData");
        EXPECT_EQ(holdsData, !edit.deletes);
        if (after->record) {
            EXPECT_NE(after->record->changeTag, before->changeTag) << "never sent";
        }
        shutDown(second);
    }
    defaults->set(CloudSyncMgr::kDatabasePathKey, cloudPath());
}

// The box that tells of a full storage on the sync server (or another failure the user must
// act on) goes by itself once the site syncs again: it no longer stands there saying what is
// no longer so.
TEST(SyncAlertsOnScreen, AFailuresBoxGoesOnceTheSiteSyncsAgain) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    UserDefaults::setStandard(UserDefaults::inMemory());
    platform::Alerts::setShared(std::make_shared<platform::QtAlerts>());
    OV::Sync::InMemoryRemoteSite server;
    OV::Sync::InMemoryRemoteSiteClient site(server, "Server");
    OV::Sync::DefaultsSyncStatusReporter reporter;
    const auto shownBox = []() -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box && box->isVisible() && box->text() == "Your Server storage is full!")
                return box;
        return nullptr;
    };
    bool synced = false, shownAfter = true;
    QTimer::singleShot(0, [&] {
        EXPECT_NE(shownBox(), nullptr) << "the box never came";
        reporter.reportError(site, nullptr); // a good pass
        synced = true;
        QMessageBox* left = shownBox();
        shownAfter = left != nullptr;
        if (left) left->close(); // the user, so that the test goes on
    });
    const OV::Sync::ExceededRemoteStorageSyncError full("quota exceeded");
    reporter.reportError(site, &full);
    for (int round = 0; round < 100 && !synced; ++round)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(synced);
    EXPECT_FALSE(shownAfter) << "the box stayed after the sync worked again";
    EXPECT_EQ(shownBox(), nullptr);
    platform::Alerts::setShared(nullptr);
    UserDefaults::setStandard(nullptr);
    platform::RunLoop::setMain(nullptr);
}

} // namespace
