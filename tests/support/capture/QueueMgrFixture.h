#pragma once

// A queue manager's world on fakes and virtual time: the store in a scratch data folder, the
// in-memory general pasteboard, the pasting fakes, and a text editor in front. The test opens
// the manager once it has set what the manager reads as it starts.

#include "capture/queue/PasteboardContentsQueueSorter.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/queue/QueueMgr.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/NotificationCenter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/PastingFixture.h"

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

class QueueMgrFixture : public PastingFixture {
protected:
    using Texts = std::vector<std::string>;

    void SetUp() override {
        PastingFixture::SetUp();
        setenv("XDG_DATA_HOME", dataFolder.path().c_str(), 1);
        platform::Pasteboard::setGeneral(pasteboard);
        inFront(editorID);
    }
    void TearDown() override {
        afterEachPaste = {};
        closeManager();
        platform::Pasteboard::setGeneral(nullptr);
        PastingFixture::TearDown();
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
        auto& reader = manager->recorder()->reader();
        for (const auto& text : texts) {
            otherApplicationCopies(text);
            // Virtual time for the re-reads; real time for the work a large copy takes on a
            // worker.
            loop->advance(2.0);
            for (int round = 0; round < 10 && reader.isReadingInProgress(); ++round) {
                EXPECT_TRUE(loop->runUntil([&] { return reader.extractionsInBackground() == 0; }));
                loop->advance(2.0);
            }
            EXPECT_FALSE(reader.isReadingInProgress());
        }
        manager->recorder()->setRecordsNewPasteboardContents(false);
    }
    Texts queueTexts() const { return ::queueTexts(*manager); }

    ScratchFolder dataFolder;
    std::shared_ptr<QueueMgr> manager;
    std::shared_ptr<PasteboardContentsQueueSorter> sorter;
    platform::ObserverToken afterEachPaste;
};
