// The whole cycle through the queue manager on a private X server: xclip's copies become
// the queue's clippings, a duplicate copy moves its clipping to the newest place, and
// pasting all of them one by one into a probe window of another client empties the queue.
//
// The main run loop runs on a virtual clock that the test moves along with the real one.
#include "capture/pasting/PasteHelper.h"
#include "capture/queue/PasteboardContentsQueueSorter.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/queue/QueueMgr.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/x11/PastingProbe.h"
#include "tests/capture/x11/RealTimeLoop.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/QueueMgrFixture.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class X11QueueMgrTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (!display_.isRunning() || !Xclip::isInstalled()) GTEST_SKIP() << "no Xvfb or xclip";
        setenv("XDG_DATA_HOME", dataFolder_.path().c_str(), 1);
        x11_ = platform::X11Connection::open(display_.name());
        ASSERT_TRUE(x11_);
        platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11_));
        clipboardX11_ = platform::X11Pasteboard::open(display_.name());
        ASSERT_TRUE(clipboardX11_);
        platform::Pasteboard::setGeneral(clipboardX11_);
        workspace_->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", "", 0}});
        workspace_->bringToFront(0);
        platform::Workspace::setShared(workspace_);
        forgetLastKeyPress();

        manager_ = QueueMgr::create();
        ASSERT_TRUE(manager_);
        sorter_ = sortAsTheQueueWindowDoes(*manager_);
        // The application's part: pasted clippings go a little later.
        afterEachPaste_ = platform::NotificationCenter::defaultCenter().addObserver(
            QueueMgr::afterEachPasteNotification, nullptr, [this](const platform::Notification& n) {
                manager_->deletePastedContentsLater(n, {});
            });
    }
    void TearDown() override {
        afterEachPaste_.reset();
        sorter_.reset();
        manager_.reset();
        platform::Pasteboard::setGeneral(nullptr);
        platform::Workspace::setShared(nullptr);
        platform::KeyEvents::setShared(nullptr);
        CaptureTest::TearDown();
    }

    bool runUntil(const std::function<bool()>& done) { return runLoopInRealTime(*loop, done); }

    Texts queueTexts() const { return ::queueTexts(*manager_); }

    // xclip copies the text; true once the queue holds `expected`.
    bool copyWithXclip(const std::string& text, const Texts& expected) {
        if (!xclip_.write("UTF8_STRING", platform::Data::fromString(text))) return false;
        return runUntil([&] { return queueTexts() == expected; });
    }

    XvfbDisplay display_;
    Xclip xclip_{display_.name()};
    ScratchFolder dataFolder_;
    std::shared_ptr<platform::X11Connection> x11_;
    std::shared_ptr<platform::X11Pasteboard> clipboardX11_;
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<QueueMgr> manager_;
    std::shared_ptr<PasteboardContentsQueueSorter> sorter_;
    platform::ObserverToken afterEachPaste_;
};

TEST_F(X11QueueMgrTest, CopiesQueueUpInOrderAndPasteAllEmptiesTheQueue) {
    PastingProbe probe(display_.name(), 0);
    loop->advance(0.33);
    ASSERT_TRUE(copyWithXclip("one", {"one"})) << "the queue has " << queueTexts().size();
    ASSERT_TRUE(copyWithXclip("two", {"one", "two"}));
    ASSERT_TRUE(copyWithXclip("three", {"one", "two", "three"}));

    // A copy of what the queue holds moves that clipping to the newest place.
    defaults->set("RejectDuplicates", true);
    ASSERT_TRUE(copyWithXclip("one", {"two", "three", "one"}))
        << "the queue has " << queueTexts().size();

    std::optional<bool> completed;
    manager_->pasteContentsAtIndexSet(manager_->allRows(),
                                      [&](bool pasted) { completed = pasted; });
    EXPECT_TRUE(runUntil([&] {
        return completed.has_value() && probe.fetched().size() == 3 && queueTexts().empty();
    })) << "the probe fetched "
        << probe.fetched().size() << ", the queue holds " << queueTexts().size();
    EXPECT_EQ(completed, true);
    EXPECT_EQ(probe.fetched(), (Texts{"two", "three", "one"}));
    EXPECT_TRUE(queueTexts().empty());
}

} // namespace
