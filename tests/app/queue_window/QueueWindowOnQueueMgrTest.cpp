// The queue window over a real queue manager, on fakes and virtual time: the store in a
// scratch data folder, the in-memory general pasteboard, fake keys and workspace.
#include "app/queue_window/QueueWindow.h"
#include "capture/pasting/Sandbox.h"
#include "capture/queue/QueueClearing.h"
#include "capture/queue/QueueMgr.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "tests/app/AppTestSupport.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/QueueMgrFixture.h"

#include <QApplication>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class QueueWindowOnQueueMgrTest : public QueueMgrFixture {
protected:
    void SetUp() override {
        QueueMgrFixture::SetUp();
        // What the application registers at launch.
        defaults->registerDefaults({{"InsertSeparator", true}, {"InsertSeparatorText", "\n"}});
        deletePastedClippingsLater();
        ASSERT_NO_FATAL_FAILURE(openManager());
        window = QueueWindow::createForQueueMgr(manager, PasteboardContentsCacheLoader::create(),
                                                *defaults);
        loop->advance(0.33); // the first poll: the editor becomes the source candidate
    }
    void TearDown() override {
        window.reset();
        QueueMgrFixture::TearDown();
    }

    std::string pasteboardText() {
        const auto items = pasteboard->pasteboardItems();
        if (items.empty()) return "";
        const auto data = items.front().dataForType("public.utf8-plain-text");
        return data ? std::string(data->view()) : "";
    }
    std::size_t pasteKeyPresses() const { return keyDowns(platform::keycode::v); }

    std::unique_ptr<QueueWindow> window;
};

TEST_F(QueueWindowOnQueueMgrTest, ARowClickPastesThatClippingAndItLeavesTheQueue) {
    // The editor in front fetches what the paste wrote: only then did the paste happen.
    const auto editorFetches = loop->scheduleTimer(0.01, true, [this](platform::Timer&) {
        if (pasteboard->ownContentsRequested() == false) pasteboard->readAsAnotherApplication();
    });
    copyIntoQueue({"a", "b", "c"});
    EXPECT_EQ(queueTexts(), (Texts{"a", "b", "c"}));
    window->clickedRow(1, Qt::NoModifier);
    EXPECT_TRUE(window->queueView().rowDelegate().isPressed(
        manager->queue()->arrangedObjectsArray().at(1))); // flickers before the paste
    loop->advance(1.0);
    EXPECT_EQ(pasteboardText(), "b");
    EXPECT_EQ(pasteKeyPresses(), 1u);
    EXPECT_EQ(queueTexts(), (Texts{"a", "c"}));
    editorFetches->invalidate();
}

// Clearing the queue while a batch paste runs one by one: what was cleared is never
// pasted.
TEST_F(QueueWindowOnQueueMgrTest, ClearingDuringABatchPasteStopsItsPastes) {
    defaults->set("BatchPastingDelay", 0.3);
    defaults->set("DontConfirmToClearQueue", platform::Value(true));
    copyIntoQueue({"a", "b", "c"});
    manager->pasteContentsAtIndexSet(platform::IndexSet::range(0, 3), {});
    loop->runPending();
    ASSERT_EQ(pasteKeyPresses(), 1u);
    window->clear();
    EXPECT_EQ(queueTexts(), Texts{});
    loop->advance(3.0);
    EXPECT_EQ(pasteKeyPresses(), 1u);
    EXPECT_EQ(pasteboardText(), "a");
}

// Clear Queue shows the empty queue before the clearing's worker has deleted anything.
TEST_F(QueueWindowOnQueueMgrTest, ClearShowsTheEmptyQueueAtOnce) {
    defaults->set("DontConfirmToClearQueue", platform::Value(true));
    copyIntoQueue({"a", "b", "c"});
    window->show();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    manager->clearing().queue()->async([opened] { opened.wait(); });
    window->clear();
    EXPECT_TRUE(window->titleField().text().endsWith(" (0)"))
        << window->titleField().text().toStdString();
    EXPECT_FALSE(window->emptyQueueLabel().isHidden());
    EXPECT_EQ(window->queueView().dataSource().rowCount(), 0);
    gate.set_value();
    manager->clearing().waitUntilIdle();
    ASSERT_TRUE(loop->runUntil([&] { return manager->clearing().running() == 0; }));
    EXPECT_EQ(queueTexts(), Texts{});
    EXPECT_TRUE(window->titleField().text().endsWith(" (0)"))
        << window->titleField().text().toStdString();
}

TEST_F(QueueWindowOnQueueMgrTest, RowsTakenByAnotherAppLeaveTheQueueWhateverWasRecordedMeanwhile) {
    copyIntoQueue({"a", "b", "c"});
    QueueTable& table = window->queueView();
    table.selectionModel()->select(table.dataSource().index(0), QItemSelectionModel::Select);
    table.selectionModel()->select(table.dataSource().index(1), QItemSelectionModel::Select);
    table.setDragRunner([&](std::unique_ptr<QMimeData> data, Qt::DropActions) {
        EXPECT_EQ(data->text(), "a\nb"); // the batch separator between them
        copyIntoQueue({"d"});
        return Qt::CopyAction;
    });
    struct Starter : QueueTable {
        using QueueTable::startDrag;
    };
    // The table's own protected member, reached through a pointer to it: no downcast.
    (table.*&Starter::startDrag)(Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(queueTexts(), (Texts{"c", "d"}));
    EXPECT_FALSE(manager->disablesQueueChange());
}

// Clippings read again after their store was recovered in use have dropped their display
// caches: the rows are drawn anew, so none goes on showing what it read before the damage.
TEST_F(QueueWindowOnQueueMgrTest, RowsAreDrawnAnewWhenTheStoreIsRecoveredInUse) {
    copyIntoQueue({"a"});
    window->show();
    const auto clipping = manager->queue()->arrangedObjectsArray().at(0);
    auto drawn = [&] {
        return loop->runUntil([&] {
            QApplication::processEvents();
            return clipping->info().has_value();
        });
    };
    ASSERT_TRUE(drawn());
    clipping->setInfo({}); // as the recovery's finishing step does
    QApplication::processEvents();
    loop->runPending();
    ASSERT_FALSE(clipping->info().has_value()) << "nothing else draws the row meanwhile";
    platform::NotificationCenter::defaultCenter().post(
        PasteboardDB::storeRecoveredNotification, nullptr,
        {{PasteboardDB::storeRecoveredNoticeKey, std::string("recovered")}});
    EXPECT_TRUE(drawn());
}

} // namespace
