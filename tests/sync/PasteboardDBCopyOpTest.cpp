/*
 * Tests PasteboardDBCopyOp, which copies clippings, lists and applications from a source context
 * into a target context and can use change logs on either side to find global IDs. The fixture
 * opens two SQLite stores in one scratch folder, fillSource() puts seven objects into the source,
 * and targetContents() reopens the target store to describe what was saved. The tests check batch
 * sizes and context resets, IDs taken from a source log, target objects matched by derived IDs or
 * by the target log, one update per global ID within an operation, cancellation, and a failed
 * save.
 */
#include "sync/PasteboardDBCopyOp.h"

#include "foundation/runtime/Error.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "model/PasteboardObjectGlobalID.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Store.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "tests/model/DiskFullVFS.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/PasteboardObjectsWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using OV::Sync::ChangeLog;
using OV::Sync::CopyProgress;
using OV::Sync::PasteboardDBCopyOp;
using platform::store::ConcurrencyType;
using platform::store::Context;
using platform::store::Store;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using World = PasteboardObjectsWorld;

// Two clipping stores in one folder, each with a confined context, and change logs for
// either side when a test wants them.
class PasteboardDBCopyOpTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, because the helper must return a value; on failure the error's
    // description is reported.
    std::shared_ptr<Context> openContext(const std::string& name) {
        platform::ErrorInfo error;
        auto store = Store::openSQLite(pasteboardModel(), folder_ / name, &error);
        EXPECT_TRUE(store) << error.description;
        return Context::create(store, ConcurrencyType::confined, name);
    }

    // The source: three clippings (two of them in the list "Work" and from one
    // application), a second list and a second application that no clipping uses.
    void fillSource() {
        // Seven objects in all: three clippings, the lists "Work" and "Home", and the editor and
        // viewer applications.
        auto work = World::insertList(*source_, "Work", created);
        auto editor = World::insertApp(*source_, "com.example.editor");
        for (int i = 0; i < 3; ++i) {
            auto clipping =
                World::insertClipping(*source_, 0xa0 + i, created + i, "clip " + std::to_string(i));
            if (i < 2) {
                clipping->setList(work);
                clipping->setApplication(editor);
            }
        }
        World::insertList(*source_, "Home", created);
        World::insertApp(*source_, "com.example.viewer");
        // ASSERT stops the test if the source can't be saved, since every copy test depends on
        // these objects.
        ASSERT_TRUE(source_->save());
        resetAll(*source_);
    }

    // Each object of the target as "<global ID derived from it>" plus, for a clipping,
    // " list=<list name> app=<bundle ID>".
    std::set<std::string> targetContents() {
        // A fresh context on the target file sees only what the operation saved, not anything left
        // unsaved in target_.
        auto context = openContext("Target.storedata");
        std::set<std::string> found;
        for (const char* entity :
             {PasteboardContents::entityName, PasteboardContentsList::entityName,
              PasteboardContentsApp::entityName})
            for (auto& object : allOfEntity(*context, entity)) {
                std::string text = deriveGlobalIDFromPasteboardObject(*object);
                if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object)) {
                    auto list = clipping->list();
                    auto app = clipping->application();
                    // "-" marks a missing list or application; "?" marks an application that has
                    // no bundle ID.
                    text += " list=" + (list ? list->name() : "-");
                    text += " app=" + (app ? app->bundleID().value_or("?") : "-");
                }
                found.insert(text);
            }
        return found;
    }

    // The descriptions targetContents() gives for a full copy of fillSource(): the first two
    // clippings point to "Work" and the editor, and the third to nothing.
    static std::set<std::string> allSourceObjects() {
        return {"CLIP_a0_2023-11-14 22:13:20 +0000 list=Work app=com.example.editor",
                "CLIP_a1_2023-11-14 22:13:21 +0000 list=Work app=com.example.editor",
                "CLIP_a2_2023-11-14 22:13:22 +0000 list=- app=-",
                "LIST_Work_2023-11-14 22:13:20 +0000",
                "LIST_Home_2023-11-14 22:13:20 +0000",
                "APP_com.example.editor",
                "APP_com.example.viewer"};
    }

    ScratchFolder folder_;
    // Declared after folder_, which openContext() needs.
    std::shared_ptr<Context> source_ = openContext("Source.storedata");
    std::shared_ptr<Context> target_ = openContext("Target.storedata");
};

// However the batches fall and whether the contexts are reset between them, every object
// arrives once, with its relationships.
TEST_F(PasteboardDBCopyOpTest, CopiesEveryObjectOnceInAnyBatchSize) {
    fillSource();
    struct Case {
        std::uint64_t batchSize;
        bool canReset;
    };
    // One batch larger than all seven objects without resets, batches of one and two with context
    // resets, and batches of two without.
    for (const Case& c : {Case{400, false}, Case{1, true}, Case{2, true}, Case{2, false}}) {
        SCOPED_TRACE(testing::Message() << "batch " << c.batchSize << " reset " << c.canReset);
        ScratchFolder folder;
        platform::ErrorInfo error;
        // A fresh target per case, so each case copies into an empty store.
        auto target = Context::create(
            Store::openSQLite(pasteboardModel(), folder / "Target.storedata", &error),
            ConcurrencyType::confined);
        std::vector<std::size_t> savedBatches;
        // No logs on either side, so every global ID is derived from the object.
        PasteboardDBCopyOp op(source_, nullptr, target, nullptr);
        op.setMaxBatchSize(c.batchSize);
        op.setCanResetMOCs(c.canReset);
        auto progress = std::make_shared<CopyProgress>();
        op.setProgress(progress);
        // Runs after each batch is saved. Each copy already has a permanent object ID, and its
        // global ID matches the one derived from it.
        op.setAfterSavingCopies([&](const OV::Sync::GlobalIDsByObject& copies) {
            for (const auto& [copy, gid] : copies) {
                EXPECT_EQ(gid, deriveGlobalIDFromPasteboardObject(*copy));
                EXPECT_FALSE(copy->objectID().isTemporary());
            }
            savedBatches.push_back(copies.size());
        });
        op.copyObjects();

        // One progress unit per source object, all completed.
        EXPECT_EQ(progress->totalUnitCount(), 7);
        EXPECT_EQ(progress->completedUnitCount(), 7);
        EXPECT_EQ(op.GIDsToCopyLIDs().size(), 7u);
        std::size_t newCopies = 0;
        // Sums the sizes of the saved batches; a total of seven means no object was created twice.
        for (std::size_t count : savedBatches)
            newCopies += count;
        EXPECT_EQ(newCopies, 7u) << "each object is made once";
        for (const char* entity :
             {PasteboardContents::entityName, PasteboardContentsList::entityName,
              PasteboardContentsApp::entityName})
            EXPECT_EQ(countAllOfEntity(*target, entity), countAllOfEntity(*source_, entity));
    }
}

TEST_F(PasteboardDBCopyOpTest, KeepsTheGlobalIDsOfTheSourceLog) {
    fillSource();
    ChangeLog sourceLog(folder_ / "SourceLog.db", false);
    auto clippings = allOfEntity(*source_, PasteboardContents::entityName);
    // Logs the clippings as "G1" to "G3" in fetch order under creator "S". The lists and
    // applications are not logged, so they keep their derived IDs.
    for (std::uint64_t count = 1; count <= clippings.size(); ++count)
        sourceLog.insertChange(OV::Sync::Change(
            OV::Sync::DataChange, "S", count, {}, 0, clippings[count - 1]->localID(),
            "G" + std::to_string(count), false, false, nullptr));

    PasteboardDBCopyOp op(source_, &sourceLog, target_, nullptr);
    op.copyObjects();

    std::set<std::string> logged;
    // Each global ID must map to an object that exists in the target.
    for (const auto& [gid, lid] : op.GIDsToCopyLIDs()) {
        ASSERT_TRUE(objectWithLocalID(*target_, lid)) << gid;
        logged.insert(gid);
    }
    EXPECT_THAT(logged,
                UnorderedElementsAre("G1", "G2", "G3", "LIST_Work_2023-11-14 22:13:20 +0000",
                                     "LIST_Home_2023-11-14 22:13:20 +0000",
                                     "APP_com.example.editor", "APP_com.example.viewer"));
    EXPECT_EQ(targetContents(), allSourceObjects());
}

// The target already holds the list and one clipping, unknown to any log: they are found by
// the IDs derived from them and updated, not doubled.
TEST_F(PasteboardDBCopyOpTest, UpdatesObjectsTheTargetAlreadyHolds) {
    fillSource();
    // The target already holds the "Work" list with rank 5 and a clipping with the same parameters
    // as the source's first one but another name; no log knows either.
    auto list = World::insertList(*target_, "Work", created);
    list->setRankInList(5);
    auto clipping = World::insertClipping(*target_, 0xa0, created, "old name");
    ASSERT_TRUE(target_->save());
    resetAll(*target_);

    PasteboardDBCopyOp op(source_, nullptr, target_, nullptr);
    // Batches of one with resets, so the objects the target holds must be found again from the
    // store and not from memory.
    op.setMaxBatchSize(1);
    op.setCanResetMOCs(true);
    op.copyObjects();

    // Exactly the seven source objects: the two held objects were updated, not doubled.
    EXPECT_EQ(targetContents(), allSourceObjects());
    auto copied = std::dynamic_pointer_cast<PasteboardContents>(
        objectWithLocalID(*target_, clipping->localID()));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->name(), std::optional<std::string>("clip 0"));
    auto copiedList = std::dynamic_pointer_cast<PasteboardContentsList>(
        objectWithLocalID(*target_, list->localID()));
    ASSERT_TRUE(copiedList);
    // The target's rank 5 is replaced by the source's value.
    EXPECT_NE(copiedList->rankInList(), 5) << "the source's values replace the target's";
}

TEST_F(PasteboardDBCopyOpTest, FindsTargetObjectsThroughTheTargetLog) {
    fillSource();
    // Renamed in the target: its own ID would no longer match, the log still does.
    auto list = World::insertList(*target_, "Work (renamed)", created);
    ASSERT_TRUE(target_->save());
    ChangeLog targetLog(folder_ / "TargetLog.db", false);
    targetLog.insertChange(OV::Sync::Change(OV::Sync::DataChange, "T", 1, {}, 0, list->localID(),
                                            "LIST_Work_2023-11-14 22:13:20 +0000", false, false,
                                            nullptr));
    PasteboardDBCopyOp op(source_, nullptr, target_, &targetLog);
    op.copyObjects();
    // The renamed list plus "Home": no second "Work" list was made.
    EXPECT_EQ(countAllOfEntity(*target_, PasteboardContentsList::entityName), 2u);
    EXPECT_EQ(op.GIDsToCopyLIDs().at("LIST_Work_2023-11-14 22:13:20 +0000"), list->localID());
}

// Two source objects with one global ID: the first one's values win, the second finds the
// copy already made or updated in this operation and leaves it.
TEST_F(PasteboardDBCopyOpTest, UpdatesAnObjectOncePerOperation) {
    // Two source lists with the same name and date, so both derive one global ID, with ranks 7 and
    // 9.
    for (int rank : {7, 9}) {
        auto list = World::insertList(*source_, "Work", created);
        list->setRankInList(rank);
    }
    ASSERT_TRUE(source_->save());
    for (bool targetHasIt : {false, true}) {
        SCOPED_TRACE(targetHasIt ? "target has it" : "target lacks it");
        ScratchFolder folder;
        auto target = Context::create(Store::openSQLite(pasteboardModel(), folder / "T.storedata"),
                                      ConcurrencyType::confined);
        if (targetHasIt) {
            World::insertList(*target, "Work", created)->setRankInList(1);
            ASSERT_TRUE(target->save());
        }
        PasteboardDBCopyOp op(source_, nullptr, target, nullptr);
        op.setMaxBatchSize(1);
        op.setCanResetMOCs(true);
        op.copyObjects();
        auto lists = target->fetch<PasteboardContentsList>(
            platform::store::FetchRequest::forEntity(PasteboardContentsList::entityName));
        // Only one list exists, whether it was newly made or already in the target.
        ASSERT_EQ(lists.size(), 1u);
        const auto sourceLists = source_->fetch<PasteboardContentsList>(
            platform::store::FetchRequest::forEntity(PasteboardContentsList::entityName));
        // The target ends with the rank of the first list fetched from the source; the second was
        // left alone.
        EXPECT_EQ(lists[0]->rankInList(), sourceLists[0]->rankInList());
    }
}

TEST_F(PasteboardDBCopyOpTest, CancelledBeforeTheFirstObjectCopiesNothing) {
    fillSource();
    auto progress = std::make_shared<CopyProgress>();
    // Cancelled before the operation starts, so no object is copied, no batch is saved and the
    // target context has no changes.
    progress->cancel();
    int saved = 0;
    PasteboardDBCopyOp op(source_, nullptr, target_, nullptr);
    op.setProgress(progress);
    op.setAfterSavingCopies([&](const auto&) { ++saved; });
    op.copyObjects();
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(target_->hasChanges());
    EXPECT_THAT(targetContents(), IsEmpty());
}

// After the first batch of two is saved, the copy is cancelled, or the next save fails as on
// a full disk. The batches saved before stay; the failed batch is dropped from the target
// context whole, so a later save of that context writes nothing of it.
TEST_F(PasteboardDBCopyOpTest, StopsAfterTheSavedBatches) {
    // The source is reopened after disk exists so that it uses that file system; the targets
    // opened in the loop use it too.
    DiskFullVFS disk;
    source_ = openContext("Source2.storedata");
    fillSource();
    for (bool failSave : {false, true}) {
        SCOPED_TRACE(failSave ? "failed save" : "cancelled");
        ScratchFolder folder;
        auto target = Context::create(Store::openSQLite(pasteboardModel(), folder / "T.storedata"),
                                      ConcurrencyType::confined);
        auto progress = std::make_shared<CopyProgress>();
        PasteboardDBCopyOp op(source_, nullptr, target, nullptr);
        // With batches of two, the callback's action takes effect after the first saved batch.
        op.setMaxBatchSize(2);
        op.setProgress(progress);
        op.setAfterSavingCopies([&](const auto&) {
            if (failSave)
                disk.full = true;
            else
                progress->cancel();
        });
        if (failSave) {
            // The failed save throws; the disk is cleared at once so the save below can succeed.
            EXPECT_THROW(op.copyObjects(), OV::Error);
            disk.full = false;
        } else {
            op.copyObjects();
        }
        // No changes remain, so the failed or cancelled batch was dropped from the context whole.
        EXPECT_FALSE(target->hasChanges());
        // This save writes nothing new, and a fresh context on the same store then counts what was
        // written.
        EXPECT_TRUE(target->save());
        auto check = Context::create(target->store().shared_from_this(), ConcurrencyType::confined);
        // The first batch: two clippings with the list and application they use.
        EXPECT_EQ(countAllOfEntity(*check, PasteboardContents::entityName), 2u);
        EXPECT_EQ(countAllOfEntity(*check, PasteboardContentsList::entityName), 1u);
        EXPECT_EQ(countAllOfEntity(*check, PasteboardContentsApp::entityName), 1u);
        // A cancelled run completes two units; a failed run counts one more, for the batch whose
        // save failed.
        EXPECT_EQ(progress->completedUnitCount(), 2 + (failSave ? 1 : 0));
    }
    // Local objects are destroyed before members, so without this reset the source would outlive
    // disk.
    source_.reset(); // before the file system it was opened with goes
}

} // namespace
