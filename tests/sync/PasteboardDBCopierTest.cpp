/*
 * Tests PasteboardDBCopier, which saves the live clipping store and its change log into a backup
 * folder and merges a backup into another store. fill() builds the objects through the world's
 * saves, so every object is logged, and backupLog() reads back the backup's ChangeLog.db for the
 * six known IDs. The tests check that a stale folder is emptied, that a selection limits both the
 * objects and their log records, that an unfinished save leaves no folder behind, that folders
 * holding the live files are refused, and how a merge matches objects with and without the
 * backup's log.
 */
#include "sync/PasteboardDBCopier.h"

#include "model/PasteboardObjectGlobalID.h"
#include "platform/store/FetchRequest.h"
#include "sync/ChangeLog.h"
#include "sync/PasteboardDBCopyOp.h"
#include "sync/SyncErrors.h"
#include "tests/sync/PasteboardObjectsWorld.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using OV::Sync::CopyProgress;
using OV::Sync::PasteboardDBCopier;
using platform::URL;
using platform::store::Context;
using platform::store::key;
using platform::store::Predicate;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using World = PasteboardObjectsWorld;

// The global IDs the filled objects are logged under. workID keeps the list's first name "Work"
// after it is renamed.
const std::string clip0 = "CLIP_a0_2023-11-14 22:13:20 +0000";
const std::string clip1 = "CLIP_a1_2023-11-14 22:13:21 +0000";
const std::string clip2 = "CLIP_a2_2023-11-14 22:13:22 +0000";
const std::string workID = "LIST_Work_2023-11-14 22:13:20 +0000";
const std::string homeID = "LIST_Home_2023-11-14 22:13:20 +0000";
const std::string editorID = "APP_com.example.editor";

// Clippings in the list "Work" (then renamed "Projects", which keeps its logged ID), one
// outside it, and the list "Home"; every object logged by the world's logger.
void fill(World& world) {
    // Insertion and renaming are two saves, so the rename is logged as a change to an object
    // already logged, under its first ID.
    world.save([](Context& context) {
        auto work = World::insertList(context, "Work", created);
        auto editor = World::insertApp(context, "com.example.editor");
        // Three clippings; only the first two get the "Work" list and the editor application, so
        // the third has neither.
        for (int i = 0; i < 3; ++i) {
            auto clipping =
                World::insertClipping(context, 0xa0 + i, created + i, "clip " + std::to_string(i));
            if (i < 2) {
                clipping->setList(work);
                clipping->setApplication(editor);
            }
        }
        World::insertList(context, "Home", created);
    });
    world.save([](Context& context) {
        auto lists = context.fetch<PasteboardContentsList>(
            platform::store::FetchRequest::forEntity(PasteboardContentsList::entityName)
                .where(key("name") == std::string("Work")));
        lists.at(0)->setName("Projects");
    });
}

URL storeURL(World& world) {
    return URL::fileURL(world.folder_ / "Pasteboard.storedata");
}

// Collects a map's keys into a set for the unordered matchers.
template <class Value> std::set<std::string> keys(const std::map<std::string, Value>& log) {
    std::set<std::string> ids;
    for (const auto& [id, entry] : log)
        ids.insert(id);
    return ids;
}

// The backup's change log, by global ID → local ID.
std::map<std::string, std::string> backupLog(const std::string& folder) {
    OV::Sync::ChangeLog log(folder + "/ChangeLog.db", true);
    std::map<std::string, std::string> entries;
    // Only the six known IDs are looked up; any ID whose local ID comes back empty is left out of
    // the map.
    for (const auto& id : {clip0, clip1, clip2, workID, homeID, editorID}) {
        bool tombstone = false;
        auto local = log.localIDFromGlobalDataID(id, tombstone);
        if (!local.empty()) entries[id] = local;
    }
    return entries;
}

class PasteboardDBCopierTest : public ::testing::Test {
protected:
    void SetUp() override {
        fill(world_);
        // backupLog() reads the backup's log as "ChangeLog.db", so the live log must carry that
        // name too.
        ASSERT_EQ(fs::path(world_.engine_->changeLogPath()).filename(), "ChangeLog.db");
    }

    // Only what is in the list: its clippings, the list and their application.
    static void selectWork(Context&, Predicate& contents, Predicate& lists, Predicate& apps) {
        contents = key("list.name") == std::string("Projects");
        // Lists and apps get a negated empty predicate; the test below shows that only the list
        // and application the selected clippings use reach the backup, not "Home".
        lists = !Predicate();
        apps = !Predicate();
    }

    World world_;
    // Declared after world_, so the world's store and engine exist when the copier is built.
    PasteboardDBCopier copier_{storeURL(world_), world_.engine_.get()};
    ScratchFolder backups_;
    // The backup path is only named here; the tests create it themselves when they need it.
    std::string backup_ = backups_ / "Backup";
};

TEST_F(PasteboardDBCopierTest, SavesTheFilesIntoAFreshFolder) {
    // Puts a stale file in an existing folder to show that the save empties the folder first.
    fs::create_directories(backup_);
    std::ofstream(backup_ + "/stale.txt") << "old";
    // A null progress and an empty selection save every object.
    copier_.saveLocalObjectsToBackupURL(URL::fileURL(backup_, true), nullptr, {});

    EXPECT_FALSE(fs::exists(backup_ + "/stale.txt"));
    EXPECT_TRUE(fs::exists(backup_ + "/Pasteboard.storedata"));
    EXPECT_THAT(keys(backupLog(backup_)),
                UnorderedElementsAre(clip0, clip1, clip2, workID, homeID, editorID));
}

TEST_F(PasteboardDBCopierTest, SavesTheSelectedObjectsWithTheirLogRecords) {
    copier_.saveLocalObjectsToBackupURL(URL::fileURL(backup_, true), nullptr, selectWork);

    const auto log = backupLog(backup_);
    // clip2 and "Home" are outside the selection, so neither they nor their log records reach the
    // backup.
    EXPECT_THAT(keys(log), UnorderedElementsAre(clip0, clip1, workID, editorID));
    auto store =
        platform::store::Store::openSQLite(pasteboardModel(), backup_ + "/Pasteboard.storedata");
    auto context = Context::create(store, platform::store::ConcurrencyType::confined);
    // Every logged local ID must name an object in the backup store. The renamed list is skipped
    // in the ID check, because the ID derived from it now uses "Projects" while its log keeps
    // workID.
    for (const auto& [gid, lid] : log) {
        auto object = objectWithLocalID(*context, lid);
        ASSERT_TRUE(object) << gid << " names an object of the backup";
        if (gid != workID) {
            EXPECT_EQ(deriveGlobalIDFromPasteboardObject(*object), gid);
        }
    }
    EXPECT_EQ(countAllOfEntity(*context, PasteboardContents::entityName), 2u);
    EXPECT_EQ(countAllOfEntity(*context, PasteboardContentsList::entityName), 1u);
}

// A save that can't finish leaves no backup behind to be taken for a whole one.
TEST_F(PasteboardDBCopierTest, AnUnfinishedSaveLeavesNoBackup) {
    struct Case {
        const char* name;
        std::function<void(World&, CopyProgress&)> spoil;
    };
    const Case cases[] = {
        {"cancelled", [](World&, CopyProgress& progress) { progress.cancel(); }},
        {"live store missing",
         [](World& world, CopyProgress&) {
             fs::rename(world.folder_ / "Pasteboard.storedata", world.folder_ / "Moved");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes its own world, because the second case moves the live store away.
        World world;
        fill(world);
        PasteboardDBCopier copier(storeURL(world), world.engine_.get());
        auto progress = std::make_shared<CopyProgress>();
        // Spoils the save before it starts: either the progress is already cancelled or the store
        // file is gone.
        c.spoil(world, *progress);
        EXPECT_THROW(
            copier.saveLocalObjectsToBackupURL(URL::fileURL(backup_, true), progress, selectWork),
            OV::Error);
        // The backup folder was never created in this test, so its absence shows that nothing was
        // left behind.
        EXPECT_FALSE(fs::exists(backup_));
    }
}

// The folder is emptied first, so it may not hold the live store or log.
TEST_F(PasteboardDBCopierTest, RefusesABackupFolderHoldingTheLiveFiles) {
    const fs::path live = world_.folder_.path();
    // The live folder itself, its parent, and a path that leads back to it through "..".
    for (const fs::path& folder : {live, live.parent_path(), live / ".." / live.filename()}) {
        SCOPED_TRACE(folder.string());
        EXPECT_THROW(
            copier_.saveLocalObjectsToBackupURL(URL::fileURL(folder.string(), true), nullptr, {}),
            OV::Error);
        // The live store and log still exist after each refusal, so nothing was emptied before the
        // refusal.
        EXPECT_TRUE(fs::exists(live / "Pasteboard.storedata"));
        EXPECT_TRUE(fs::exists(world_.engine_->changeLogPath()));
    }
}

// Another machine holds one of the clippings already. The merge adds the rest once each,
// logged under the IDs of the backup (the renamed list keeps its own), and updates the one
// it holds. Without the backup's log the renamed list is known only by its new name.
TEST_F(PasteboardDBCopierTest, MergesABackupIntoAnotherStore) {
    // The backup holds only the selection: clip0, clip1, the list and the editor application.
    copier_.saveLocalObjectsToBackupURL(URL::fileURL(backup_, true), nullptr, selectWork);
    struct Case {
        bool withLog;
        std::string listID;
    };
    // With the backup's log the list keeps workID; without it the merge can only derive an ID from
    // the list's current name "Projects".
    for (const Case& c :
         {Case{true, workID}, Case{false, "LIST_Projects_2023-11-14 22:13:20 +0000"}}) {
        SCOPED_TRACE(c.withLog ? "with log" : "without log");
        // Runs only in the second case, after the with-log case has used the log file.
        if (!c.withLog) fs::remove(backup_ + "/ChangeLog.db");
        World other("O");
        // Inserted with the same parameters as the backup's clip0, so both derive the same global
        // ID; only the name differs.
        other.save([](Context& context) { World::insertClipping(context, 0xa0, created, "mine"); });
        const std::string mine = other.log().at(clip0).localID;
        PasteboardDBCopier copier(storeURL(other), other.engine_.get());
        auto target = createPrivate(other.store_);
        int logged = 0;
        // Merges into a private context on the other store. The didLog callback counts logging,
        // and any reported error fails the test.
        copier.mergeObjectsFromBackupURL(
            URL::fileURL(backup_, true), target, true, nullptr, [&] { ++logged; },
            [](OV::Error& error) { ADD_FAILURE() << error.message(); });
        // Lets the other world finish its logging before its log is read.
        other.settle();

        const auto log = other.log();
        EXPECT_THAT(keys(log), UnorderedElementsAre(clip0, clip1, c.listID, editorID));
        EXPECT_EQ(log.at(clip0).localID, mine) << "updated in place";
        EXPECT_EQ(other.object<PasteboardContents>(mine)->name(),
                  std::optional<std::string>("clip 0"));
        EXPECT_GT(logged, 0);
        other.main_->performAndWait([&] {
            // Two clippings means the existing one was updated rather than a second copy added
            // next to it.
            EXPECT_EQ(countAllOfEntity(*other.main_, PasteboardContents::entityName), 2u);
            EXPECT_EQ(countAllOfEntity(*other.main_, PasteboardContentsList::entityName), 1u);
        });
        for (const auto& [gid, entry] : log)
            EXPECT_TRUE(other.object(entry.localID)) << gid;
    }
}

} // namespace
