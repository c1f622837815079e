// The program's settings file as a person edits it and its state file: on the whole road of
// clipboard changes, recordings, saves and a paste, no counter or marker reaches the
// settings file, and the state is written in batches; the old sync key moves once.
#include "app/application/SettingsFiles.h"

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/queue_window/QueueWindow.h"
#include "capture/clipboard/PasteboardMonitor.h"
#include "capture/pasting/Sandbox.h"
#include "capture/queue/QueueMgr.h"
#include "capture/recording/PasteboardRecorder.h"
#include "foundation/ui_support/RateAppController.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardDB.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SettingsFile.h"
#include "platform/base/Timer.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "sync/SyncStatusObserver.h"
#include "sync/UserDefaultsKeyStore.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/QueueMgrFixture.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::SettingsFile;
using platform::UserDefaults;
using platform::Value;

// Holds the first save made off the main thread at its start until let go. Opening the store
// starts its clean-up on a worker, which saves at a time of the scheduler's choosing: held,
// it saves where the test lets it. (A save marks itself in the state while it runs; observers
// run on the thread of the change.)
class WorkerSaveHold {
public:
    explicit WorkerSaveHold(UserDefaults& defaults)
        : defaults_(defaults),
          token_(defaults.addObserver(savingKey, [this](const std::string&) { holdHere(); })) {}
    ~WorkerSaveHold() { letGo(); }

    // Whether the save reached the hold within a while.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
    }
    void letGo() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static constexpr const char* savingKey = "isSaveToMOCInProgress";

    void holdHere() {
        if (std::this_thread::get_id() == mainThread_ || !defaults_.boolForKey(savingKey)) return;
        std::unique_lock lock(mutex_);
        if (held_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }

    UserDefaults& defaults_;
    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    platform::ObserverToken token_;
};

class SettingsFilesTest : public QueueMgrFixture {
protected:
    void SetUp() override {
        defaults = UserDefaults::atPath(settingsPath, statePath);
        QueueMgrFixture::SetUp();
    }
    void TearDown() override {
        // The standard defaults outlive the test (replaced ones are kept): stop watching
        // before the loop goes.
        closeSettingsFiles(*defaults);
        if (editorFetches) editorFetches->invalidate();
        window.reset();
        QueueMgrFixture::TearDown();
    }

    void startProgram() {
        openSettingsFiles(*defaults, *loop);
        deletePastedClippingsLater();
        ASSERT_NO_FATAL_FAILURE(openManager());
        window = QueueWindow::createForQueueMgr(manager, PasteboardContentsCacheLoader::create(),
                                                *defaults);
        loop->advance(0.33);
    }

    // The settings file an earlier run left, read as the program starts.
    // (In a folder of its own: the instance of the first path stays open.)
    void writeSettings(const std::string& text) {
        fs::create_directories(files / "earlier");
        settingsPath = files.writeFile("earlier/Defaults.json", text);
        statePath = files / "earlier-state/State.json";
        defaults = UserDefaults::atPath(settingsPath, statePath);
        UserDefaults::setStandard(defaults);
    }

    // The store an earlier run left, with an item no clipping holds: the clean-up at the next
    // opening deletes it, then marks its job done (two saves on its worker).
    void leaveStoreWithALooseItem() {
        platform::ErrorInfo error;
        const auto db = PasteboardDB::loadFromURL(clippingsStoreURL("Tovrelle"), false, &error);
        ASSERT_TRUE(db) << error.logText();
        PasteboardContentsItem::createWithTypesAndData(
            {PasteboardContentsItemTypeAndData::pasteboardEntry(
                "public.utf8-plain-text", platform::Data::fromString("loose"))},
            *db->mainMOC());
        ASSERT_TRUE(db->mainMOC()->save(&error)) << error.logText();
    }

    static ino_t inodeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // The file's inode, the file kept under another name: a rewrite (a new file renamed over
    // it) can't be given that inode again, as it could once the old file was gone.
    ino_t keptInodeOf(const std::string& path) {
        const fs::path kept = fs::path(files / "kept") / std::to_string(++keptFiles);
        fs::create_directories(kept.parent_path());
        fs::create_hard_link(path, kept);
        return inodeOf(path);
    }

    // The editor in front fetches what each paste wrote, within 10 ms.
    void editorFetchesEachPaste() {
        editorFetches = loop->scheduleTimer(0.01, true, [this](platform::Timer&) {
            if (pasteboard->ownContentsRequested() == false) pasteboard->readAsAnotherApplication();
        });
    }

    OffscreenApp app;
    ScratchFolder files;
    std::string settingsPath = files / "config/Defaults.json";
    std::string statePath = files / "state/State.json";
    std::unique_ptr<QueueWindow> window;
    std::shared_ptr<platform::Timer> editorFetches;
    int keptFiles = 0;
};

TEST_F(SettingsFilesTest, CopiesAndPastesNeverWriteTheSettingsFile) {
    writeSettings(R"({"PlaySounds": false})");
    const ino_t settingsBefore = keptInodeOf(settingsPath);
    ASSERT_NO_FATAL_FAILURE(leaveStoreWithALooseItem());
    WorkerSaveHold cleanUpSave(*defaults);
    startProgram();
    ASSERT_TRUE(cleanUpSave.waitUntilHeld()) << "the store's clean-up didn't save";
    editorFetchesEachPaste();

    manager->recorder()->setRecordsNewPasteboardContents(true);
    for (const char* text : {"one", "two", "three"}) {
        otherApplicationCopies(text);
        loop->advance(0.5);
    }
    window->clickedRow(0, Qt::NoModifier);
    loop->advance(1.0);
    EXPECT_EQ(queueTexts().size(), 2u) << "the paste wasn't taken and its clipping deleted";
    auto rater = RateAppController::create(defaults);
    rater->incrementUsageCountBy(1, true);

    EXPECT_EQ(inodeOf(settingsPath), settingsBefore) << "the settings file was rewritten";
    EXPECT_EQ(*SettingsFile(settingsPath).load(), (Value::Dictionary{{"PlaySounds", false}}));

    // The clean-up that the opening started saves on its worker whenever the scheduler lets
    // it, here as late as the batch: the batch comes once it ended.
    cleanUpSave.letGo();
    manager->db()->waitUntilCleanedUp();

    // The state reaches its file in one batch, with the last values.
    loop->advance(stateWriteInterval);
    auto state = SettingsFile(statePath).load();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->count(PasteboardMonitor::processedChangeCountKey), 1u);
    EXPECT_EQ(state->at(PasteboardMonitor::processedChangeCountKey),
              Value(pasteboard->changeCount()));
    EXPECT_EQ(state->count(RateAppController::usageCountKey), 1u);
    const ino_t stateAfterBatch = keptInodeOf(statePath);
    loop->advance(10 * stateWriteInterval);
    EXPECT_EQ(inodeOf(statePath), stateAfterBatch) << "nothing changed, nothing written";
}

// The sync engine marks each downloaded batch while it integrates it (set before, removed
// after): the mark is read at the next start after a crash, so it is on disk at once, but in
// the state file; the settings file is not rewritten twice for every batch.
TEST_F(SettingsFilesTest, TheIntegrationMarkGoesToTheStateFileAtOnce) {
    defaults->set("PlaySounds", false);
    openSettingsFiles(*defaults, *loop);
    const ino_t settingsBefore = keptInodeOf(settingsPath);
    ASSERT_NE(settingsBefore, 0u);
    OV::UserDefaultsKeyStore marks(defaults);
    const std::string mark = "IntegratingSync ServerChanges";
    marks.setBool(mark, true);
    auto state = SettingsFile(statePath).load();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->count(mark), 1u);
    marks.remove(mark);
    EXPECT_EQ(SettingsFile(statePath).load()->count(mark), 0u);
    EXPECT_EQ(inodeOf(settingsPath), settingsBefore) << "the settings file was rewritten";
    EXPECT_EQ(*SettingsFile(settingsPath).load(), (Value::Dictionary{{"PlaySounds", false}}));
}

// What earlier versions kept in the settings file moves once: counters and the sync status
// to the state file, the sync switch to its new name.
TEST_F(SettingsFilesTest, OldSettingsFilesAreMovedOnce) {
    writeSettings(
        R"({"iCloudSyncEnabled": true, "ProcessedChangeCount": 12, "CSProgress": "Idle",
                    "RACUsageCount": 4, "PCPContainerViewWidth": 300.0, "PlaySounds": true})");
    registerStateAndRenamedKeys(*defaults);
    EXPECT_TRUE(defaults->boolForKey(OV::Sync::SyncStatusObserver::kSyncEnabledKey));
    EXPECT_EQ(std::string(OV::Sync::SyncStatusObserver::kSyncEnabledKey), "SyncEnabled");
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 12);
    EXPECT_EQ(*SettingsFile(settingsPath).load(),
              (Value::Dictionary{{"SyncEnabled", true}, {"PlaySounds", true}}));
    EXPECT_EQ(*SettingsFile(statePath).load(),
              (Value::Dictionary{{"ProcessedChangeCount", 12},
                                 {"CSProgress", "Idle"},
                                 {"RACUsageCount", 4},
                                 {"PCPContainerViewWidth", 300.0}}));

    // Once: switching sync off later is not undone by the old key.
    defaults->set("SyncEnabled", false);
    registerStateAndRenamedKeys(*defaults);
    EXPECT_FALSE(defaults->boolForKey("SyncEnabled"));
    EXPECT_EQ(*SettingsFile(settingsPath).load(),
              (Value::Dictionary{{"SyncEnabled", false}, {"PlaySounds", true}}));
}

} // namespace
