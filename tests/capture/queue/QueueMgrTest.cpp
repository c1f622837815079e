// The queue manager on fakes and virtual time: the store in a scratch data folder, the
// in-memory general pasteboard, fake keys and workspace. Copies are other applications
// writing the pasteboard; the queue is ordered as the queue window orders it.
#include "capture/queue/QueueMgr.h"

#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/clipboard/PasteboardMonitor.h"
#include "capture/pasting/PasteController.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/PasteOutcome.h"
#include "capture/pasting/PasteboardContentsBatchPaster.h"
#include "capture/pasting/Sandbox.h"
#include "capture/queue/PasteboardContentsQueueSorter.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/queue/QueueClearing.h"
#include "capture/recording/PODuplicateController.h"
#include "capture/recording/PasteboardRecorder.h"
#include "capture/sounds/CopySoundPlayer.h"
#include "capture/sounds/PasteSoundPlayer.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/model/DiskFullVFS.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/QueueMgrFixture.h"
#include "tests/support/model/Clippings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
namespace keycode = platform::keycode;

platform::IndexSet rowsOf(std::initializer_list<std::size_t> rows) {
    platform::IndexSet set;
    for (const std::size_t row : rows)
        set.add(row);
    return set;
}

class QueueMgrTest : public QueueMgrFixture {
protected:
    void SetUp() override {
        QueueMgrFixture::SetUp();
        // The editor in front fetches what each paste wrote, within 10 ms.
        editorFetches = loop->scheduleTimer(0.01, true, [this](platform::Timer&) {
            if (pasteboard->ownContentsRequested() == false) pasteboard->readAsAnotherApplication();
        });
        observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            QueueMgr::beforeEachPasteNotification, nullptr,
            [this](const platform::Notification& n) {
                announced.push_back("before " + describe(n));
            }));
        observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            QueueMgr::afterEachPasteNotification, nullptr, [this](const platform::Notification& n) {
                announced.push_back("after " + describe(n));
                // The application's part: the pasted clippings go a little later.
                if (deletesAfterPaste) manager->deletePastedContentsLater(n, {});
            }));
    }
    void TearDown() override {
        editorFetches->invalidate();
        observers.clear();
        QueueMgrFixture::TearDown();
    }

    // The manager, with the queue ordered and kept in order as the queue window does.
    void openManager() {
        QueueMgrFixture::openManager();
        if (!manager) return;
        sorter = sortAsTheQueueWindowDoes(*manager);
        loop->advance(0.33); // the first poll: the editor becomes the source candidate
    }

    static std::string textOf(const PasteboardContents& clipping) {
        const auto wrapper = const_cast<PasteboardContents&>(clipping).itemsWrapper();
        return wrapper ? wrapper->readString().value_or("") : "";
    }
    std::size_t storedCount() const {
        return countAllOfEntity(*manager->db()->mainMOC(), PasteboardContents::entityName)
            .value_or(0);
    }
    // "a,c @0,2": the texts of the paste and its rows.
    static std::string describe(const platform::Notification& notification) {
        std::string text;
        const auto& objects = std::any_cast<const QueueMgr::Clippings&>(
            notification.userInfo.at(QueueMgr::pastedObjectsKey));
        for (const auto& clipping : objects)
            text += (text.empty() ? "" : ",") + textOf(*clipping);
        text += " @";
        const auto& locs = std::any_cast<const platform::IndexSet&>(
            notification.userInfo.at(QueueMgr::originalLocsKey));
        std::string rows;
        for (const std::size_t row : locs)
            rows += (rows.empty() ? "" : ",") + std::to_string(row);
        return text + rows;
    }

    std::vector<platform::ObserverToken> observers;
    std::shared_ptr<platform::Timer> editorFetches;
    Texts announced;
    bool deletesAfterPaste = false;
};

// MARK: Composition

TEST_F(QueueMgrTest, BuildsItsPartsOnOneStoreInTheDataFolder) {
    openManager();
    EXPECT_TRUE(std::filesystem::exists(dataFolder.path() + "/Tovrelle/Pasteboard.storedata"));
    EXPECT_EQ(manager->queue()->managedObjectContext(), manager->db()->mainMOC());
    EXPECT_EQ(manager->recorder()->moc(), manager->db()->mainMOC());
    EXPECT_EQ(&manager->recorder()->clipboard(), &manager->clipboard());
    EXPECT_EQ(&manager->clipboard().pasteboard(), pasteboard.get());
    EXPECT_EQ(manager->dupController()->recorder(), manager->recorder());
    EXPECT_EQ(manager->paster()->recorder(), manager->recorder());
    EXPECT_EQ(manager->paster()->pasteHelperURLScheme(), PasteHelper::URLScheme());
    ASSERT_TRUE(manager->cpySoundPlayer());
    ASSERT_TRUE(manager->pasteSoundPlayer());
    EXPECT_EQ(manager->cpySoundPlayer()->enabledKey(), "CopySoundEnabled");
    EXPECT_EQ(manager->pasteSoundPlayer()->enabledKey(), "PasteSoundEnabled");
    EXPECT_FALSE(manager->disablesQueueChange());

    // What it records lives in the store file: a new manager finds it, less the newest
    // clippings that "DeleteRecentlyCreatedAtLaunch" names.
    copyIntoQueue({"a", "b", "c"});
    EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c"}));
    closeManager();
    defaults->set("DeleteRecentlyCreatedAtLaunch", std::int64_t(1));
    openManager();
    EXPECT_EQ(queueTexts(), (Texts{"a", "b"}));
    EXPECT_FALSE(defaults->object("DeleteRecentlyCreatedAtLaunch"));
    // Released with the manager: the clipboard stops polling, so nothing records (a change
    // it saw would count as processed; the next manager takes it).
    const auto processed = defaults->integerForKey(PasteboardMonitor::processedChangeCountKey);
    closeManager();
    otherApplicationCopies("d");
    loop->advance(2.0);
    EXPECT_EQ(defaults->integerForKey(PasteboardMonitor::processedChangeCountKey), processed);
}

// Rows away from the view read nothing of their clippings, so the fetch reads no values:
// a row's height comes with its batch when the row is first read.
TEST_F(QueueMgrTest, TheQueueComesInItsOrderAsFaultsFilledWhenFirstRead) {
    openManager();
    copyIntoQueue({"a", "b", "c"});
    auto last = manager->queue()->arrangedObjectsArray().back();
    last->setRankInList(std::int64_t(1)); // dragged to the top
    last->setRowHeight(120.0);
    ASSERT_TRUE(manager->db()->mainMOC()->save());
    closeManager();

    // Without the window's order or sorter.
    manager = QueueMgr::create();
    ASSERT_TRUE(manager);
    const auto& clippings = manager->queue()->arrangedObjectsArray();
    ASSERT_EQ(clippings.size(), 3u);
    for (const auto& clipping : clippings)
        EXPECT_TRUE(clipping->isFault());
    EXPECT_EQ(clippings.front()->rowHeight(), 120.0);
    for (const auto& clipping : clippings)
        EXPECT_FALSE(clipping->isFault());
    EXPECT_EQ(queueTexts(), (Texts{"c", "a", "b"}));
}

// The start reads the store and writes nothing, so the store's check for damage waits until
// it is asked for, and runs off the main thread; a new store is checked as it is made.
TEST_F(QueueMgrTest, TheStoreIsCheckedWhenAskedUnlessTheStartWritesToIt) {
    openManager();
    const auto storeOf = [this] {
        return manager->db()->storeStack()->persistentStoreCoordinator();
    };
    EXPECT_TRUE(storeOf()->isChecked()) << "made now";
    copyIntoQueue({"a", "b"});
    closeManager();

    openManager();
    EXPECT_EQ(queueTexts(), (Texts{"a", "b"}));
    EXPECT_FALSE(storeOf()->isChecked());
    manager->db()->checkStoreInBackground();
    EXPECT_TRUE(loop->runUntil([&] { return storeOf()->isChecked(); }));
    copyIntoQueue({"c"});
    EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c"}));
}

TEST_F(QueueMgrTest, NoManagerWithoutAStore) {
    std::ofstream(dataFolder.path() + "/Tovrelle") << "a file where the folder goes";
    EXPECT_FALSE(QueueMgr::create());
}

TEST_F(QueueMgrTest, RejectDuplicatesSwitchesBothSearches) {
    openManager();
    for (const bool on : {true, false, true}) {
        defaults->set("RejectDuplicates", on);
        EXPECT_EQ(manager->dupController()->findsNewDuplicates(), on);
        EXPECT_EQ(manager->dupController()->findsOldDuplicates(), on);
    }
}

TEST_F(QueueMgrTest, ADuplicateCopyMovesTheClippingToTheNewestPlace) {
    openManager();
    copyIntoQueue({"a", "b", "c"});
    copyIntoQueue({"a"});
    EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c", "a"})) << "RejectDuplicates off: a new one";

    defaults->set("RejectDuplicates", true);
    copyIntoQueue({"b"});
    EXPECT_EQ(queueTexts(), (Texts{"a", "c", "a", "b"}));
    EXPECT_EQ(storedCount(), 4u);
    copyIntoQueue({"a"});
    EXPECT_EQ(queueTexts(), (Texts{"a", "c", "b", "a"})) << "the newest of equal ones moves";
    EXPECT_EQ(storedCount(), 4u);
}

// MARK: Pasting

TEST_F(QueueMgrTest, PastesRowsOneByOneOrJoinedAndAnnouncesEachPaste) {
    struct Case {
        const char* name;
        double gap; // "BatchPastingDelay"
        platform::IndexSet rows;
        Texts announced;
    };
    const Case cases[] = {
        {"rows 0 and 2, one by one",
         0.3,
         rowsOf({0, 2}),
         {"before a @0", "after a @0", "before c @2", "after c @2"}},
        {"rows 0 and 2, joined", 0, rowsOf({0, 2}), {"before a,c @0,2", "after a,c @0,2"}},
        {"a row past the end is left out", 0.3, rowsOf({1, 7}), {"before b @1", "after b @1"}},
        {"no rows: nothing", 0.3, platform::IndexSet(), {}},
    };
    openManager();
    copyIntoQueue({"a", "b", "c"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set("BatchPastingDelay", c.gap);
        announced.clear();
        const auto changeCount = pasteboard->changeCount();
        std::optional<bool> completed;
        std::size_t announcedAtCompletion = 0;
        manager->pasteContentsAtIndexSet(c.rows, [&](bool pasted) {
            completed = pasted;
            announcedAtCompletion = announced.size();
        });
        loop->advance(5);
        EXPECT_EQ(announced, c.announced);
        EXPECT_EQ(completed, true);
        EXPECT_EQ(announcedAtCompletion, c.announced.size()) << "the completion comes last";
        if (c.announced.empty()) {
            EXPECT_EQ(pasteboard->changeCount(), changeCount);
        }
    }
    EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c"})) << "pasting alone deletes nothing";
}

TEST_F(QueueMgrTest, PastedClippingsAreNotNextOrLastWhileTheirDeletionWaits) {
    deletesAfterPaste = true;
    openManager();
    copyIntoQueue({"a", "b", "c", "d"});
    auto pasteRow = [&](std::optional<std::size_t> row) {
        ASSERT_TRUE(row);
        manager->pasteContentsAtIndexSet(platform::IndexSet(*row), {});
    };

    pasteRow(manager->nextRow());
    loop->advance(0.1); // within the deletion delay
    EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c", "d"}));
    EXPECT_EQ(manager->nextRow(), 1u);
    pasteRow(manager->nextRow());
    // Until the editor fetched it, b counts as pasted for the paste commands too.
    EXPECT_EQ(manager->nextRow(), 2u);
    loop->advance(0.05);
    pasteRow(manager->lastRow());
    loop->advance(0.05);
    EXPECT_EQ(manager->lastRow(), 2u);
    EXPECT_EQ(manager->allRows(), platform::IndexSet(2));

    loop->advance(1);
    EXPECT_EQ(announced, (Texts{"before a @0", "after a @0", "before b @1", "after b @1",
                                "before d @3", "after d @3"}));
    EXPECT_EQ(queueTexts(), (Texts{"c"}));
    EXPECT_EQ(storedCount(), 1u);
    EXPECT_EQ(manager->nextRow(), 0u);
    EXPECT_EQ(manager->lastRow(), 0u);

    pasteRow(manager->nextRow());
    EXPECT_FALSE(manager->nextRow());
    EXPECT_FALSE(manager->lastRow());
    loop->advance(1);
    EXPECT_TRUE(queueTexts().empty());
}

// Paste commands quicker than the editor (a hot key pressed again before the editor fetched
// the last paste): each waits for the one before it, so the editor gets every clipping once,
// in order, and none is written over before it was fetched. After a paste that stopped, the
// ones waiting stop too, their clippings left in the queue for the next command.
TEST_F(QueueMgrTest, PastesAskedForBeforeTheEditorFetchedTheLastOneWaitForIt) {
    deletesAfterPaste = true;
    openManager();
    copyIntoQueue({"a", "b", "c", "d"});
    editorFetches->invalidate();
    Texts fetched;
    editorFetches = loop->scheduleTimer(0.01, true, [&](platform::Timer&) {
        if (pasteboard->ownContentsRequested() != false) return;
        for (const auto& item : pasteboard->readAsAnotherApplication())
            if (const auto text = item.dataForType(std::string(platform::kUTTypeUTF8PlainText)))
                fetched.emplace_back(text->view());
    });
    std::vector<std::optional<bool>> ended(4);
    const auto pasteNext = [&](std::size_t command) {
        const auto row = manager->nextRow();
        ASSERT_TRUE(row);
        manager->pasteContentsAtIndexSet(
            platform::IndexSet(*row), [&ended, command](bool pasted) { ended[command] = pasted; });
    };
    pasteNext(0);
    pasteNext(1);
    pasteNext(2);
    // Each paste ends once the editor fetched it and asked no more for a while.
    loop->advance(3 * (PasteboardContentsBatchPaster::fetchQuietTime + 0.05));
    EXPECT_EQ(fetched, (Texts{"a", "b", "c"}));
    EXPECT_EQ(ended, (std::vector<std::optional<bool>>{true, true, true, std::nullopt}));

    // The editor stops fetching: the paste of d waits in vain, and the one after it stops.
    editorFetches->invalidate();
    loop->advance(1);
    EXPECT_EQ(queueTexts(), (Texts{"d"}));
    pasteNext(3);
    EXPECT_FALSE(manager->nextRow()) << "d is being pasted";
    ended[0].reset();
    manager->pasteContentsAtIndexSet(platform::IndexSet(0),
                                     [&](bool pasted) { ended[0] = pasted; });
    loop->advance(PasteboardContentsBatchPaster::fetchTimeout() + 0.1);
    EXPECT_EQ(ended[3], false);
    EXPECT_EQ(ended[0], false);
    EXPECT_EQ(queueTexts(), (Texts{"d"}));
    EXPECT_EQ(manager->nextRow(), 0u);
}

// A paste declined with an alert (no synthetic keys on this desktop) ends without its
// completion: the one asked for after it waits no longer than a fetch may take.
TEST_F(QueueMgrTest, APasteDeclinedWithAnAlertHoldsUpTheNextOneNoLongerThanAFetch) {
    openManager();
    copyIntoQueue({"a", "b"});
    keys->setCanPostKeyEvents(false);
    std::optional<bool> first, second;
    manager->pasteContentsAtIndexSet(platform::IndexSet(0), [&](bool pasted) { first = pasted; });
    keys->setCanPostKeyEvents(true);
    manager->pasteContentsAtIndexSet(platform::IndexSet(1), [&](bool pasted) { second = pasted; });
    loop->advance(PasteboardContentsBatchPaster::fetchTimeout());
    EXPECT_FALSE(second) << "still waiting";
    loop->advance(1.1 + PasteboardContentsBatchPaster::fetchQuietTime);
    EXPECT_FALSE(first);
    EXPECT_EQ(second, true);
}

// The program killed between a paste and the deletion it waits for: the files on disk are
// what the next start finds, and the pasted clipping is not offered again.
TEST_F(QueueMgrTest, AClippingPastedJustBeforeACrashIsNeverPastedAgain) {
    deletesAfterPaste = true;
    openManager();
    copyIntoQueue({"pasted", "kept"});
    manager->pasteContentsAtIndexSet(platform::IndexSet(*manager->nextRow()), {});
    // Fetched, and the paste ended, within the deletion delay.
    loop->advance(PasteboardContentsBatchPaster::fetchQuietTime + 0.05);
    ASSERT_EQ(queueTexts(), (Texts{"pasted", "kept"}));

    // What a kill -9 leaves: the store, its log and its index as they are now. The clean-up
    // that opening started writes on a worker: copied while it writes, the files would be
    // torn as no kill leaves them (SQLite writes its pages in an order a crash survives).
    manager->db()->waitUntilCleanedUp();
    ScratchFolder afterCrash;
    const std::string folder = dataFolder.path() + "/Tovrelle";
    std::filesystem::create_directories(afterCrash.path() + "/Tovrelle");
    for (const char* file :
         {"Pasteboard.storedata", "Pasteboard.storedata-wal", "Pasteboard.storedata-shm"})
        if (std::filesystem::exists(folder + "/" + file))
            std::filesystem::copy_file(folder + "/" + file,
                                       afterCrash.path() + "/Tovrelle/" + file);
    closeManager();
    setenv("XDG_DATA_HOME", afterCrash.path().c_str(), 1);

    openManager();
    EXPECT_EQ(queueTexts(), (Texts{"kept"}));
    EXPECT_EQ(storedCount(), 1u);
    manager->pasteContentsAtIndexSet(platform::IndexSet(*manager->nextRow()), {});
    loop->advance(PasteboardContentsBatchPaster::fetchQuietTime + 0.05); // the editor fetches it
    EXPECT_EQ(announced.back(), "after kept @0");
}

// While the disk is full, copies still join the queue, marked unsaved; the user is told once,
// the store is tried again every little while, and once there is room they are saved.
TEST_F(QueueMgrTest, ClippingsThatCanNotBeSavedAreMarkedToldOnceAndSavedLater) {
    DiskFullVFS disk;
    openManager();
    std::vector<std::pair<std::size_t, bool>> announced;
    observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        QueueMgr::unsavedClippingsNotification, nullptr, [&](const platform::Notification& n) {
            announced.emplace_back(
                std::any_cast<std::size_t>(n.userInfo.at(QueueMgr::unsavedCountKey)),
                std::any_cast<bool>(n.userInfo.at(QueueMgr::unsavedTellKey)));
        }));
    copyIntoQueue({"saved"});
    disk.full = true;
    copyIntoQueue({"first", "second"});
    EXPECT_EQ(queueTexts(), (Texts{"saved", "first", "second"}));
    EXPECT_EQ(manager->unsavedCount(), 2u);
    EXPECT_FALSE(QueueMgr::isUnsaved(manager->queue()->arrangedObjectsArray()[0]));
    EXPECT_TRUE(QueueMgr::isUnsaved(manager->queue()->arrangedObjectsArray()[2]));
    EXPECT_EQ(announced, (std::vector<std::pair<std::size_t, bool>>{{1, true}, {2, false}}));

    loop->advance(QueueMgr::unsavedRetryInterval * 2);
    EXPECT_EQ(manager->unsavedCount(), 2u) << "still full";
    EXPECT_EQ(announced.size(), 2u) << "told once";

    disk.full = false;
    loop->advance(QueueMgr::unsavedRetryInterval);
    EXPECT_EQ(manager->unsavedCount(), 0u);
    EXPECT_EQ(announced.back(), (std::pair<std::size_t, bool>{0, false}));
    closeManager();
    openManager();
    EXPECT_EQ(queueTexts(), (Texts{"saved", "first", "second"})) << "in the store";
    closeManager(); // while SQLite's files still go through the disk
}

TEST_F(QueueMgrTest, PasteAllOneByOneEmptiesTheQueueInOrder) {
    deletesAfterPaste = true;
    openManager();
    copyIntoQueue({"a", "b", "c"});
    bool afterDeletionRan = false;
    std::optional<bool> completed;
    manager->pasteContentsAtIndexSet(manager->allRows(), [&](bool pasted) { completed = pasted; });
    loop->advance(5);
    EXPECT_EQ(completed, true);
    EXPECT_EQ(announced, (Texts{"before a @0", "after a @0", "before b @1", "after b @1",
                                "before c @2", "after c @2"}));
    EXPECT_TRUE(queueTexts().empty());
    EXPECT_EQ(storedCount(), 0u);

    // The application's close-the-window step runs after the deletion.
    copyIntoQueue({"x"});
    manager->deletePastedContentsLater(manager->queue()->arrangedObjectsArray(),
                                       platform::IndexSet(0), [&] {
                                           afterDeletionRan = true;
                                           EXPECT_TRUE(queueTexts().empty());
                                       });
    loop->advance(0.19);
    EXPECT_FALSE(afterDeletionRan);
    loop->advance(0.02);
    EXPECT_TRUE(afterDeletionRan);
}

// Paste All of a picture and two texts into an editor that takes only text: the texts are
// pasted and leave the queue, the picture stays, and the completion names it with the reason.
TEST_F(QueueMgrTest, PasteAllPastesWhatTheEditorTakesAndKeepsWhatItDeclines) {
    deletesAfterPaste = true;
    openManager();
    manager->recorder()->setRecordsNewPasteboardContents(true);
    platform::PasteboardItem picture;
    picture.setDataForType(platform::Data::fromString("\x89PNG\r\n\x1a\n"), "public.png");
    pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{picture});
    loop->advance(2.0);
    copyIntoQueue({"a", "b"});
    ASSERT_EQ(manager->queue()->arrangedObjectsArray().size(), 3u);
    const auto pictureClipping = manager->queue()->arrangedObjectsArray()[0];
    // At each Control-V the editor looks which types there are and reads only text.
    editorFetches->invalidate();
    std::size_t seenKeys = 0;
    Texts fetched;
    editorFetches = loop->scheduleTimer(0.01, true, [&](platform::Timer&) {
        for (; seenKeys < keys->events().size(); ++seenKeys) {
            const auto& event = keys->events()[seenKeys];
            if (!event.keyDown || event.keyCode != platform::keycode::v) continue;
            const auto types = pasteboard->typesAsAnotherApplication();
            const std::string text{platform::kUTTypeUTF8PlainText};
            if (std::find(types.begin(), types.end(), text) == types.end()) continue;
            for (const auto& item : pasteboard->readAsAnotherApplication())
                if (const auto data = item.dataForType(text)) fetched.emplace_back(data->view());
        }
    });

    std::optional<PasteOutcome> outcome;
    manager->pasteContentsAtIndexSet(manager->allRows(),
                                     [&](const PasteOutcome& ended) { outcome = ended; });
    loop->advance(10);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->pasted);
    EXPECT_EQ(outcome->notPasted, (std::vector<PasteOutcome::NotPasted>{
                                      {pictureClipping, PasteOutcome::Reason::declined}}));
    EXPECT_EQ(fetched, (Texts{"a", "b"}));
    EXPECT_EQ(manager->queue()->arrangedObjectsArray().size(), 1u);
    EXPECT_EQ(manager->queue()->arrangedObjectsArray()[0], pictureClipping);
    EXPECT_EQ(manager->nextRow(), 0u) << "the picture may be pasted again";
}

TEST_F(QueueMgrTest, ABatchWhoseKeysWereNotPressedDeletesNothing) {
    deletesAfterPaste = true;
    openManager();
    copyIntoQueue({"a", "b", "c"});
    keys->setKeyboardGrabbedElsewhere(true);
    for (const double gap : {0.3, 0.0}) {
        SCOPED_TRACE(gap);
        defaults->set("BatchPastingDelay", gap);
        std::optional<bool> completed;
        manager->pasteContentsAtIndexSet(manager->allRows(),
                                         [&](bool pasted) { completed = pasted; });
        loop->advance(5);
        EXPECT_EQ(completed, false);
        EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c"}));
        EXPECT_EQ(manager->nextRow(), 0u);
    }
}

// MARK: Deleting

TEST_F(QueueMgrTest, DeletesTheClippingsAtTheRowsAndAnnouncesTheRemoval) {
    struct Case {
        const char* name;
        platform::IndexSet rows;
        bool disablesQueueChange;
        Texts remaining;
        std::optional<platform::IndexSet> announced; // the rows of the announced removal
    };
    using platform::IndexSet;
    const Case cases[] = {
        {"one row", IndexSet(1), false, {"a", "c", "d", "e"}, IndexSet(1)},
        {"rows next to each other",
         IndexSet::range(1, 3),
         false,
         {"a", "e"},
         IndexSet::range(1, 3)},
        {"rows apart, the last among them",
         rowsOf({0, 2, 4}),
         false,
         {"b", "d"},
         rowsOf({0, 2, 4})},
        {"every row", IndexSet::range(0, 5), false, {}, IndexSet::range(0, 5)},
        {"rows past the end are left out",
         rowsOf({3, 9}),
         false,
         {"a", "b", "c", "e"},
         IndexSet(3)},
        {"only rows past the end: nothing",
         IndexSet(9),
         false,
         {"a", "b", "c", "d", "e"},
         std::nullopt},
        {"dragged out: no queue change",
         IndexSet::range(0, 2),
         true,
         {"c", "d", "e"},
         std::nullopt},
    };
    openManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case: what earlier cases left, with new clippings after it.
        for (const auto& clipping : manager->queue()->arrangedObjectsArray())
            manager->db()->mainMOC()->deleteObject(clipping);
        ASSERT_FALSE(saveOrError(*manager->db()->mainMOC(), "test"));
        copyIntoQueue({"a", "b", "c", "d", "e"});
        ASSERT_EQ(queueTexts(), (Texts{"a", "b", "c", "d", "e"}));

        manager->setDisablesQueueChange(c.disablesQueueChange);
        std::vector<IndexSet> removals;
        auto rows = manager->queue()->observeArrangedObjects();
        rows->setBeforeRemoval(
            [&](const auto&, const IndexSet& indexes) { removals.push_back(indexes); });
        EXPECT_FALSE(manager->deleteContentsAtIndexSet(c.rows));
        EXPECT_EQ(queueTexts(), c.remaining);
        EXPECT_EQ(storedCount(), c.remaining.size()) << "saved";
        if (c.announced) {
            EXPECT_EQ(removals, std::vector<IndexSet>{*c.announced}) << "one change";
        }
        EXPECT_FALSE(manager->queue()->queueChange()) << "no change left pending";
        manager->setDisablesQueueChange(false);
    }
}

TEST_F(QueueMgrTest, DeletesOneClippingOfTheQueueAndNothingElse) {
    openManager();
    copyIntoQueue({"a", "b", "c"});
    const auto b = manager->queue()->arrangedObjectsArray()[1];
    EXPECT_FALSE(manager->deleteContents(b));
    EXPECT_EQ(queueTexts(), (Texts{"a", "c"}));
    EXPECT_FALSE(manager->deleteContents(b)) << "no longer in the queue: nothing";
    EXPECT_EQ(queueTexts(), (Texts{"a", "c"}));
}

TEST_F(QueueMgrTest, AFailedSaveOfADeletionIsReported) {
    openManager();
    copyIntoQueue({"a", "b"});
    ASSERT_TRUE(manager->db()->storeStack()->persistentStoreCoordinator()->remove());
    const auto error = manager->deleteContentsAtIndexSet(platform::IndexSet(0));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description.empty());
}

// MARK: Clear Queue

// Files in the store's disk cache, the folders of clippings' cache files left out. A worker
// thread may be removing them meanwhile: a count that loses an entry under it starts over.
std::size_t cachedFiles(const std::filesystem::path& asset) {
    while (true) {
        std::error_code failure;
        std::filesystem::recursive_directory_iterator entry(asset, failure);
        if (failure) return 0; // no cache folder, or none any more
        std::size_t files = 0;
        for (const std::filesystem::recursive_directory_iterator end; entry != end;) {
            files += entry->is_regular_file(failure);
            if (failure) break;
            entry.increment(failure);
            if (failure) break;
        }
        if (!failure) return files;
    }
}

// Whether `condition` came true within 20 s of real time, for work of other threads that
// posts nothing to the main loop.
bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The clearing's worker is held while the test looks: the queue is empty before any row is
// deleted, and a clipping copied meanwhile stays when the work ends.
TEST_F(QueueMgrTest, ClearQueueEmptiesTheQueueAtOnceAndDeletesInTheBackground) {
    openManager();
    // Large enough to go to the disk cache, as a file of its own.
    const std::string large = "large " + std::string(200'000, 'x');
    copyIntoQueue({"a", large, "c"});
    const auto asset = std::filesystem::path(dataFolder.path()) / "Tovrelle" / "Asset";
    ASSERT_GT(cachedFiles(asset), 0u);

    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    manager->clearing().queue()->async([opened] { opened.wait(); });
    manager->clearQueue();
    EXPECT_EQ(queueTexts(), Texts{});
    EXPECT_EQ(storedCount(), 3u) << "the main thread deleted nothing itself";

    copyIntoQueue({"copied meanwhile"});
    EXPECT_EQ(queueTexts(), Texts{"copied meanwhile"});

    gate.set_value();
    manager->clearing().waitUntilIdle();
    ASSERT_TRUE(loop->runUntil([&] { return manager->clearing().running() == 0; }));
    EXPECT_EQ(queueTexts(), Texts{"copied meanwhile"});
    EXPECT_EQ(storedCount(), 1u);
    EXPECT_TRUE(waitFor([&] { return cachedFiles(asset) == 0; }))
        << "the large clipping's cache file goes with it (removed on a worker thread)";

    // Nothing comes back at the next start.
    closeManager();
    openManager();
    EXPECT_EQ(queueTexts(), Texts{"copied meanwhile"});
}

// More clippings than one batch: each batch is its own transaction, merged into the main
// context as it is saved; the main context's objects die and nothing stays hidden.
TEST_F(QueueMgrTest, ClearQueueOfSeveralBatchesLeavesNoClippingAndNoWrapperOrItem) {
    openManager();
    auto& context = *manager->db()->mainMOC();
    // The store's own markers are wrappers without a clipping.
    manager->db()->waitUntilCleanedUp();
    const auto markers = countAllOfEntity(context, PasteboardContentsItemsWrapper::entityName);
    const std::size_t count = QueueClearing::batchSize * 2 + 7;
    for (std::size_t i = 0; i < count; ++i)
        insertTextClipping(context, "clipping " + std::to_string(i));
    ASSERT_FALSE(saveOrError(context, "test"));
    ASSERT_EQ(manager->queue()->arrangedObjectsArray().size(), count);
    const auto first = manager->queue()->arrangedObjectsArray().front();

    manager->clearQueue();
    EXPECT_TRUE(manager->queue()->arrangedObjectsArray().empty());
    manager->clearing().waitUntilIdle();
    ASSERT_TRUE(loop->runUntil([&] { return manager->clearing().running() == 0; }));

    EXPECT_TRUE(first->isDeleted()) << "the main context's object died at the merge";
    manager->db()->waitUntilCleanedUp();
    EXPECT_FALSE(manager->queue()->hidesAny());
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_EQ(countAllOfEntity(context, PasteboardContentsItemsWrapper::entityName), markers);
    EXPECT_EQ(countAllOfEntity(context, PasteboardContentsItem::entityName), 0u);
}

// A quit during the clearing: the batch under way is saved whole, the rest stays in the queue.
TEST_F(QueueMgrTest, AQuitDuringClearQueueLeavesWholeBatchesDeletedAndTheRestQueued) {
    openManager();
    auto& context = *manager->db()->mainMOC();
    manager->db()->waitUntilCleanedUp();
    const auto markers = countAllOfEntity(context, PasteboardContentsItemsWrapper::entityName);
    ASSERT_TRUE(markers);
    const std::size_t count = QueueClearing::batchSize * 5;
    for (std::size_t i = 0; i < count; ++i)
        insertTextClipping(context, "clipping " + std::to_string(i));
    ASSERT_FALSE(saveOrError(context, "test"));

    manager->clearQueue();
    // Quits once the first batch is in the file.
    auto reader =
        platform::store::Context::create(manager->db()->mainMOC()->store().shared_from_this(),
                                         platform::store::ConcurrencyType::confined, "test");
    ASSERT_TRUE(waitFor(
        [&] { return countAllOfEntity(*reader, PasteboardContents::entityName) != count; }));
    reader.reset();
    closeManager(); // stops after the batch under way

    openManager();
    manager->db()->waitUntilCleanedUp();
    const std::size_t left = storedCount();
    EXPECT_LT(left, count);
    EXPECT_EQ(left % QueueClearing::batchSize, 0u) << left;
    EXPECT_EQ(manager->queue()->arrangedObjectsArray().size(), left);
    auto& reopened = *manager->db()->mainMOC();
    EXPECT_EQ(countAllOfEntity(reopened, PasteboardContentsItemsWrapper::entityName),
              *markers + left)
        << "no half-deleted clipping";
    EXPECT_EQ(countAllOfEntity(reopened, PasteboardContentsItem::entityName), left);
    for (const auto& clipping : manager->queue()->arrangedObjectsArray())
        EXPECT_TRUE(clipping->itemsWrapper());
}

// MARK: Copy and cut into the queue

// The window stays closed (recording off); the command opens the recording window.
TEST_F(QueueMgrTest, CopyIntoTheQueueRecordsTheFirstChangeWithinTheWindowOnly) {
    struct Case {
        const char* name;
        bool copy;
        std::vector<std::pair<double, std::string>> writes; // (seconds after the keys, text)
        Texts recorded;
        bool keysPressed = true;
        double timeout = QueueMgr::recordingWindow;
    };
    const Case cases[] = {
        {"copy written at once", true, {{0.05, "x"}}, {"x"}},
        {"cut", false, {{0.05, "x"}}, {"x"}},
        {"a second change in the window is not recorded", true, {{0.05, "x"}, {0.5, "y"}}, {"x"}},
        {"a late writer at 0.8 s is caught", true, {{0.8, "x"}}, {"x"}},
        {"a writer at the window's last moment is caught", true, {{0.999, "x"}}, {"x"}},
        {"after the window: nothing", true, {{1.2, "x"}}, {}},
        {"keys not pressed: nothing", true, {{0.05, "x"}}, {}, false},
        {"a writer at 2.9 s within a 3 s time-out", true, {{2.9, "x"}}, {"x"}, true, 3},
        {"after a 3 s time-out: nothing", true, {{3.2, "x"}}, {}, true, 3},
    };
    openManager();
    manager->recorder()->setRecordsNewPasteboardContents(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& clipping : manager->queue()->arrangedObjectsArray())
            manager->db()->mainMOC()->deleteObject(clipping);
        ASSERT_FALSE(saveOrError(*manager->db()->mainMOC(), "test"));
        keys->clearEvents();
        keys->setKeyboardGrabbedElsewhere(!c.keysPressed);

        const double start = loop->now();
        EXPECT_EQ(manager->copyOrCutIntoQueue(
                      c.copy, [] { return false; }, c.timeout),
                  c.keysPressed);
        EXPECT_EQ(keyDowns(c.copy ? keycode::c : keycode::x), c.keysPressed ? 1u : 0u);
        for (const auto& [at, text] : c.writes) {
            loop->advance(start + at - loop->now());
            otherApplicationCopies(text);
        }
        loop->advance(c.timeout + 2);
        EXPECT_EQ(queueTexts(), c.recorded);
        EXPECT_FALSE(manager->recorder()->recordsNewPasteboardContents()) << "off again";
        EXPECT_FALSE(manager->isRecordingWindowOpen());
    }
}

TEST_F(QueueMgrTest, CopyIntoTheQueueLeavesEarlierChangesAndOpenWindowsAlone) {
    openManager();
    manager->recorder()->setRecordsNewPasteboardContents(false);
    // A change the clipboard hasn't polled yet came before the keys: not this command's.
    loop->advance(0.1);
    otherApplicationCopies("before");
    manager->copyOrCutIntoQueue(true, [] { return false; });
    loop->advance(0.05);
    otherApplicationCopies("x");
    loop->advance(3);
    EXPECT_EQ(queueTexts(), (Texts{"x"}));

    // A second command within the window opens a new one: its change is caught.
    manager->copyOrCutIntoQueue(true, [] { return false; });
    loop->advance(0.6);
    manager->copyOrCutIntoQueue(true, [] { return false; });
    loop->advance(0.6);
    otherApplicationCopies("y");
    loop->advance(3);
    EXPECT_EQ(queueTexts(), (Texts{"x", "y"}));

    // The window shown: recording stays on afterwards and records every change.
    manager->recorder()->setRecordsNewPasteboardContents(true);
    manager->copyOrCutIntoQueue(true, [] { return true; });
    loop->advance(0.05);
    otherApplicationCopies("z");
    loop->advance(2);
    otherApplicationCopies("w");
    loop->advance(2);
    EXPECT_EQ(queueTexts(), (Texts{"x", "y", "z", "w"}));
    EXPECT_TRUE(manager->recorder()->recordsNewPasteboardContents());
}

// MARK: Events and selection

TEST_F(QueueMgrTest, ANewClippingIsAnnouncedToTheQueueAsAnInsertionAtItsRow) {
    openManager();
    copyIntoQueue({"a", "b"});
    std::vector<platform::IndexSet> insertions;
    auto rows = manager->queue()->observeArrangedObjects();
    rows->setAfterInsertion(
        [&](const auto&, const platform::IndexSet& indexes) { insertions.push_back(indexes); });
    copyIntoQueue({"c"});
    EXPECT_EQ(insertions, std::vector<platform::IndexSet>{platform::IndexSet(2)});
}

TEST_F(QueueMgrTest, ThePasteControllerPastesOnEachSelectionChangeAndUndoesBefore) {
    openManager();
    copyIntoQueue({"a", "b", "c"});
    const auto controller =
        PasteController::create(manager->queue(), manager->recorder(), PasteHelper::URLScheme());
    EXPECT_EQ(controller->queue(), manager->queue());
    auto select = [&](std::size_t row) {
        keys->clearEvents();
        forgetLastKeyPress();
        manager->queue()->setSelectionIndexes(platform::IndexSet(row));
        loop->advance(1);
    };
    select(0);
    EXPECT_EQ(keyDowns(keycode::v), 0u) << "off";

    controller->setPastesOnQueueIndexChange(true);
    select(1);
    EXPECT_EQ(keyDowns(keycode::v), 1u);
    EXPECT_EQ(keyDowns(keycode::z), 0u);

    controller->setUndoOnQueueIndexChange(true);
    select(2);
    EXPECT_EQ(keyDowns(keycode::z), 1u);
    EXPECT_EQ(keyDowns(keycode::v), 1u);
    ASSERT_GE(keys->events().size(), 2u);
    EXPECT_EQ(std::find_if(keys->events().begin(), keys->events().end(),
                           [](const auto& e) { return e.keyDown && e.keyCode == keycode::z; }) <
                  std::find_if(keys->events().begin(), keys->events().end(),
                               [](const auto& e) { return e.keyDown && e.keyCode == keycode::v; }),
              true)
        << "undo before the paste";

    controller->setPastesOnQueueIndexChange(false);
    select(0);
    EXPECT_EQ(keyDowns(keycode::v) + keyDowns(keycode::z), 0u) << "off again";
}

} // namespace
