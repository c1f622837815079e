#pragma once

// A queue manager's world on fakes and virtual time: the store in a scratch data folder, the
// in-memory general pasteboard, fake keys, workspace and alerts, a scratch root outside any
// sandbox, and a text editor in front. The test opens the manager once it has set what the
// manager reads as it starts.

#include "capture/PasteboardContentsQueueSorter.h"
#include "capture/PasteboardContentsSortOrders.h"
#include "capture/PasteboardRecorder.h"
#include "capture/QueueMgr.h"
#include "capture/Sandbox.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The queue's clippings in order, by their texts.
inline std::vector<std::string> queueTexts(const QueueMgr& manager) {
    std::vector<std::string> texts;
    for (const auto& clipping : manager.queue()->arrangedObjectsArray()) {
        const auto wrapper = clipping->itemsWrapper();
        texts.push_back(wrapper ? wrapper->readString().value_or("") : "");
    }
    return texts;
}

// Orders the queue, and keeps it in order, as the queue window does.
inline std::shared_ptr<PasteboardContentsQueueSorter> sortAsTheQueueWindowDoes(QueueMgr& manager) {
    manager.queue()->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
    return PasteboardContentsQueueSorter::create(
        manager.queue(),
        [] {
            SortedKeyPaths keys;
            addSortedPasteboardContentsKeyPaths(POSortTag::manual, keys);
            return keys;
        },
        [] { return true; });
}

class QueueMgrFixture : public CaptureTest {
protected:
    using Texts = std::vector<std::string>;
    static constexpr const char* editorID = "org.gnome.TextEditor";

    void SetUp() override {
        CaptureTest::SetUp();
        setenv("XDG_DATA_HOME", dataFolder.path().c_str(), 1);
        platform::Pasteboard::setGeneral(pasteboard);
        platform::KeyEvents::setShared(keys);
        platform::Workspace::setShared(workspace);
        platform::Alerts::setShared(alerts);
        setSandboxRootFolder(plainRoot.path());
        workspace->setRunningApplications({{editorID, editorID, {}, 0}});
        workspace->bringToFront(0);
    }
    void TearDown() override {
        afterEachPaste = {};
        closeManager();
        setSandboxRootFolder("/");
        platform::Alerts::setShared(nullptr);
        platform::Workspace::setShared(nullptr);
        platform::KeyEvents::setShared(nullptr);
        platform::Pasteboard::setGeneral(nullptr);
        CaptureTest::TearDown();
    }

    void openManager() {
        manager = QueueMgr::create();
        ASSERT_TRUE(manager);
    }
    void closeManager() {
        sorter.reset();
        manager.reset();
    }
    // The application's part: the clippings of each paste go a little after it.
    void deletePastedClippingsLater() {
        afterEachPaste = platform::NotificationCenter::defaultCenter().addObserver(
            QueueMgr::afterEachPasteNotification, nullptr,
            [this](const platform::Notification& n) { manager->deletePastedContentsLater(n, {}); });
    }

    // Copies each text with the window open, waiting for each to be recorded.
    void copyIntoQueue(const Texts& texts) {
        manager->recorder()->setRecordsNewPasteboardContents(true);
        for (const auto& text : texts) {
            otherApplicationCopies(text);
            loop->advance(2.0);
        }
        manager->recorder()->setRecordsNewPasteboardContents(false);
    }
    Texts queueTexts() const { return ::queueTexts(*manager); }
    std::size_t keyDowns(std::uint16_t key) const {
        std::size_t count = 0;
        for (const auto& event : keys->events())
            if (event.keyDown && event.keyCode == key) ++count;
        return count;
    }

    ScratchFolder dataFolder;
    ScratchFolder plainRoot;
    std::shared_ptr<platform::FakeKeyEvents> keys = std::make_shared<platform::FakeKeyEvents>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeAlerts> alerts = std::make_shared<platform::FakeAlerts>();
    std::shared_ptr<QueueMgr> manager;
    std::shared_ptr<PasteboardContentsQueueSorter> sorter;
    platform::ObserverToken afterEachPaste;
};
