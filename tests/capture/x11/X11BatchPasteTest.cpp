// Pasting clippings on a private X server, end to end: xclip's text becomes a clipping, and
// the batch paster writes clippings to the real CLIPBOARD and presses Control-V with XTest in
// a probe window of another client. The probe behaves like an editor: on Control-V it asks
// the clipboard's owner for the text itself (a real conversion request, at once or late) and
// takes no further keys until the text came; Return types a line break.
//
// The main run loop runs on a virtual clock that the test moves along with the real one, so
// the paster's gaps and time-outs last as long as they would in the program.
#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/PasteOutcome.h"
#include "capture/pasting/PasteboardContentsBatchPaster.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/x11/PastingProbe.h"
#include "tests/capture/x11/RealTimeLoop.h"
#include "tests/platform/desktop/x11/X11TestClient.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <xcb/xcb.h>

namespace {

class X11BatchPasteTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (!display_.isRunning() || !Xclip::isInstalled()) GTEST_SKIP() << "no Xvfb or xclip";
        x11_ = platform::X11Connection::open(display_.name());
        ASSERT_TRUE(x11_);
        platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11_));
        clipboardX11_ = platform::X11Pasteboard::open(display_.name());
        ASSERT_TRUE(clipboardX11_);
        workspace_->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", "", 0}});
        workspace_->bringToFront(0);
        platform::Workspace::setShared(workspace_);
        forgetLastKeyPress();

        store_ = platform::store::Store::openInMemory(pasteboardModel());
        ASSERT_TRUE(store_);
        context_ =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::mainQueue);
        clipboard_ = std::make_unique<OV::DesktopClipboard>(clipboardX11_, 0.33);
        recorder_ = PasteboardRecorder::create(*clipboard_, context_);
        recorder_->contentsTransformer()->setInsertsSeparator(true);
        recorder_->contentsTransformer()->setSeparatorText("\n");
        paster_ = PasteboardContentsBatchPaster::create();
        paster_->setRecorder(recorder_);
        paster_->setPasteHelperURLScheme(PasteHelper::URLScheme());
    }
    void TearDown() override {
        paster_.reset();
        recorder_.reset();
        clipboard_.reset();
        platform::Workspace::setShared(nullptr);
        platform::KeyEvents::setShared(nullptr);
        CaptureTest::TearDown();
    }

    bool runUntil(const std::function<bool()>& done) { return runLoopInRealTime(*loop, done); }

    PasteboardContents::Clippings stored(std::initializer_list<const char*> texts) {
        PasteboardContents::Clippings made;
        for (const char* text : texts) {
            platform::PasteboardItem item;
            item.setDataForType(platform::Data::fromString(text), "public.utf8-plain-text");
            made.push_back(PasteboardContents::createWithItems({item}, *context_));
        }
        EXPECT_TRUE(context_->save());
        return made;
    }

    // Pastes the batch; true when it completed and the probe's document became `expected`.
    void pasteInto(PastingProbe& probe, const PasteboardContents::Clippings& batch,
                   const std::string& expected) {
        std::optional<bool> completed;
        paster_->pasteBatch(batch, platform::IndexSet::range(0, batch.size()),
                            [&](bool pasted) { completed = pasted; });
        EXPECT_TRUE(runUntil([&] { return completed.has_value() && probe.document() == expected; }))
            << "the probe has \"" << probe.document() << "\"";
        EXPECT_EQ(completed, true);
    }

    XvfbDisplay display_;
    Xclip xclip_{display_.name()};
    std::shared_ptr<platform::X11Connection> x11_;
    std::shared_ptr<platform::X11Pasteboard> clipboardX11_;
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::store::Store> store_;
    std::shared_ptr<platform::store::Context> context_;
    std::unique_ptr<OV::DesktopClipboard> clipboard_;
    std::shared_ptr<PasteboardRecorder> recorder_;
    std::shared_ptr<PasteboardContentsBatchPaster> paster_;
};

TEST_F(X11BatchPasteTest, XclipsTextIsRecordedAndPastedIntoTheFrontWindow) {
    PastingProbe probe(display_.name(), 0);
    loop->advance(0.33);
    const std::int64_t before = clipboardX11_->changeCount();
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("from xclip")));
    ASSERT_TRUE(runUntil([&] { return clipboardX11_->changeCount() > before; }));
    // The read answers in real time.
    ASSERT_TRUE(runUntil([&] {
        return !allOfEntity(*context_, PasteboardContents::entityName).empty() &&
               !recorder_->reader().isReadingInProgress();
    }));
    auto clippings = allOfEntity(*context_, PasteboardContents::entityName);
    ASSERT_EQ(clippings.size(), 1u);
    const auto clipping = std::static_pointer_cast<PasteboardContents>(clippings[0]);
    EXPECT_EQ(clipping->itemsWrapper()->readString(), "from xclip");

    pasteInto(probe, {clipping}, "from xclip");
    EXPECT_EQ(probe.fetched(), std::vector<std::string>{"from xclip"});
    loop->advance(2.0);
    EXPECT_EQ(allOfEntity(*context_, PasteboardContents::entityName).size(), 1u)
        << "our own write is not recorded";
}

TEST_F(X11BatchPasteTest, AllThreeClippingsArriveInOrderWithReturnBetweenThem) {
    PastingProbe probe(display_.name(), 0);
    pasteInto(probe, stored({"one", "two", "three"}), "one\ntwo\nthree");
    EXPECT_EQ(probe.fetched(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(X11BatchPasteTest, AProbeThatFetchesLateStillGetsEveryClippingOnce) {
    // Later than the gap and the separator's wait together.
    PastingProbe probe(display_.name(), 0.6);
    pasteInto(probe, stored({"one", "two", "three"}), "one\ntwo\nthree");
    EXPECT_EQ(probe.fetched(), (std::vector<std::string>{"one", "two", "three"}));
}

// A receiver that fetches 1.5 s after each Control-V: the batch waits for each fetch, so
// every clipping arrives once and in order, and each leaves the queue only once asked for.
TEST_F(X11BatchPasteTest, AProbeOneAndAHalfSecondsLateGetsEveryClippingOnceInOrder) {
    PastingProbe probe(display_.name(), 1.5);
    std::vector<std::string> done;
    paster_->setAfterEachPaste([&](const auto& objects, const auto&) {
        for (const auto& clipping : objects)
            done.push_back(clipping->itemsWrapper()->readString().value_or(""));
        // What the program shows as pasted is what the probe has asked for by then, no more
        // and no less. (Whether the probe has read the answer yet is the probe's own timing:
        // the owner can't know, and need not.)
        EXPECT_EQ(probe.asked(), done.size());
    });
    const std::vector<std::string> texts = {"one", "two", "three", "four"};
    pasteInto(probe, stored({"one", "two", "three", "four"}), "one\ntwo\nthree\nfour");
    EXPECT_EQ(probe.fetched(), texts);
    EXPECT_EQ(done, texts);
}

// A receiver that asks twice for each paste with the time of its paste keys, the second
// time a while after the first answer (as xfce4-terminal looks at the text before it pastes
// it), pasted into with paste-next pressed again at once: each paste starts when the one
// before it ended, and must not take the clipboard before the receiver's second request.
TEST_F(X11BatchPasteTest, AReceiverThatAsksTwiceLateGetsEachClippingBothTimes) {
    PastingProbe probe(display_.name(), 0, 0.05);
    const auto clippings = stored({"one", "two", "three"});
    std::optional<bool> completed;
    std::function<void(std::size_t)> pasteFrom = [&](std::size_t index) {
        paster_->pasteBatch({clippings[index]}, platform::IndexSet(index), [&, index](bool pasted) {
            if (!pasted || index + 1 == clippings.size())
                completed = pasted;
            else
                pasteFrom(index + 1);
        });
    };
    pasteFrom(0);
    EXPECT_TRUE(runUntil([&] { return completed.has_value() && probe.fetched().size() == 6; }))
        << "the probe has \"" << probe.document() << "\"";
    EXPECT_EQ(completed, true);
    EXPECT_EQ(probe.fetched(),
              (std::vector<std::string>{"one", "one", "two", "two", "three", "three"}));
    EXPECT_EQ(probe.document(), "onetwothree");
}

// A receiver later than the settable wait: the batch stops at the clipping it didn't fetch
// in time; that one and the rest are not handed on as pasted.
TEST_F(X11BatchPasteTest, AProbeLaterThanTheWaitStopsTheBatchAndKeepsTheClipping) {
    platform::UserDefaults::standard().set(PasteboardContentsBatchPaster::fetchTimeoutKey, 0.5);
    PastingProbe probe(display_.name(), 1.5);
    std::size_t done = 0;
    paster_->setAfterEachPaste([&](const auto&, const auto&) { ++done; });
    std::optional<bool> completed;
    paster_->pasteBatch(stored({"one", "two"}), platform::IndexSet::range(0, 2),
                        [&](bool pasted) { completed = pasted; });
    EXPECT_TRUE(runUntil([&] { return completed.has_value() && probe.fetched().size() == 1; }));
    platform::UserDefaults::standard().removeObject(PasteboardContentsBatchPaster::fetchTimeoutKey);
    EXPECT_EQ(completed, false);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(probe.fetched(), std::vector<std::string>{"one"}) << "the late fetch gets its own";
}

// A picture before two texts, pasted into a receiver that asks for text only (as a GTK text
// view asks): its request for the picture's text is refused, it takes nothing, and a second
// later the batch goes on with the texts. The picture stays, named as declined.
TEST_F(X11BatchPasteTest, APictureTheReceiverCantTakeStaysAndTheTextsAfterItArrive) {
    PastingProbe probe(display_.name(), 0);
    platform::PasteboardItem picture;
    picture.setDataForType(platform::Data::fromString("\x89PNG\r\n\x1a\n"), "public.png");
    PasteboardContents::Clippings batch{PasteboardContents::createWithItems({picture}, *context_)};
    for (const auto& text : stored({"one", "two"}))
        batch.push_back(text);
    std::vector<std::string> done;
    paster_->setAfterEachPaste([&](const auto& objects, const auto&) {
        for (const auto& clipping : objects)
            done.push_back(clipping->itemsWrapper()->readString().value_or(""));
    });
    std::optional<PasteOutcome> outcome;
    paster_->pasteBatch(batch, platform::IndexSet::range(0, 3),
                        [&](const PasteOutcome& ended) { outcome = ended; });
    EXPECT_TRUE(runUntil([&] { return outcome.has_value() && probe.document() == "one\ntwo"; }))
        << "the probe has \"" << probe.document() << "\"";
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->notPasted,
              (std::vector<PasteOutcome::NotPasted>{{batch[0], PasteOutcome::Reason::declined}}));
    EXPECT_EQ(probe.fetched(), (std::vector<std::string>{"", "one", "two"}));
    EXPECT_EQ(done, (std::vector<std::string>{"one", "two"}));
}

} // namespace
