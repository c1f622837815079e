/*
 * Checks the app's X11 clipboard against xclip on a private Xvfb display, in both directions. The
 * fixture skips when Xvfb or xclip is missing. It opens the pasteboard on that display, wraps it
 * in a PollingClipboard and counts every changed signal in changes_. Changes the app makes itself
 * are checked by advancing the virtual loop and expecting no report. Copies by xclip are waited
 * for in real time through reportsReach. The other tests write clippings back and read each X
 * target with xclip.
 */
#include "capture/clipboard/AttributedRichText.h"
#include "capture/clipboard/StoredClipping.h"
#include "capture/clipboard/StringPlainText.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/pasting/PasteboardContentsWriting.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/x11/RealTimeLoop.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

namespace {

// The clipboard watched on virtual time while the X server and xclip run in real time.
class X11CaptureTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (!display_.isRunning() || !Xclip::isInstalled()) GTEST_SKIP() << "no Xvfb or xclip";
        x11_ = platform::X11Pasteboard::open(display_.name());
        ASSERT_TRUE(x11_);
        clipboard_ = std::make_unique<PollingClipboard>(x11_, 0.33);
        // The count includes any report of the app's own writes, so a test can assert that it
        // stays at zero.
        clipboard_->changed.connect([this](OV::Clipboard&) { ++changes_; });
    }

    // The X server counts a change on its event thread before the clipboard's poll is posted
    // to the loop, so a test waits for the report itself.
    bool reportsReach(int count) {
        return runLoopInRealTime(*loop, [&] { return changes_ >= count; });
    }

    // display_ is declared before xclip_ because members are built in declaration order, so xclip_
    // receives an already valid display name.
    XvfbDisplay display_;
    Xclip xclip_{display_.name()};
    std::shared_ptr<platform::X11Pasteboard> x11_;
    std::unique_ptr<PollingClipboard> clipboard_;
    int changes_ = 0;
};

TEST_F(X11CaptureTest, OurWriteIsNotReportedAndXclipReadsEveryTypeOfIt) {
    OV::DataList list;
    list.push_back(std::make_unique<OV::AttributedRichText>(platform::AttributedString("rich")));
    ASSERT_TRUE(clipboard_->write(list));
    // A second of virtual time gives the clipboard's polls a chance to run; the app's own write
    // must not show up as a change.
    loop->advance(1.0);
    EXPECT_EQ(changes_, 0);
    EXPECT_EQ(xclip_.read("UTF8_STRING"), platform::Data::fromString("rich"));
    const auto rtf = xclip_.read("text/rtf");
    ASSERT_TRUE(rtf);
    // Only the RTF header is checked, not the text inside it.
    EXPECT_TRUE(rtf->view().starts_with("{\\rtf1"));
    loop->advance(1.0);
    EXPECT_EQ(changes_, 0) << "being read is no change";

    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("theirs")));
    // xclip's copy reaches the X server in real time, so the test waits for the report instead of
    // only advancing virtual time.
    ASSERT_TRUE(reportsReach(1));
    // One more virtual second checks that the single copy is not reported a second time.
    loop->advance(1.0);
    EXPECT_EQ(changes_, 1) << "one copy is one change";
}

TEST_F(X11CaptureTest, AClippingWrittenBackIsReadByXclipUnderItsTargets) {
    const auto store = platform::store::Store::openInMemory(pasteboardModel());
    ASSERT_TRUE(store);
    const auto context =
        platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
    platform::PasteboardItem item;
    item.setDataForType(platform::Data::fromString("<b>bold</b>"), "public.html");
    item.setDataForType(platform::Data::fromString("bold"), "public.utf8-plain-text");
    const auto list =
        OV::StoredClipping(PasteboardContents::createWithItems({item}, *context)).items();
    // items() can come back empty, so the list is asserted before it is written.
    ASSERT_TRUE(list);

    // A DesktopClipboard is built on the same pasteboard, apart from the fixture's polling
    // clipboard.
    OV::DesktopClipboard clipboard(x11_, 0.33);
    ASSERT_TRUE(clipboard.write(*list));
    EXPECT_EQ(xclip_.read("text/html"), platform::Data::fromString("<b>bold</b>"));
    EXPECT_EQ(xclip_.read("UTF8_STRING"), platform::Data::fromString("bold"));
}

// A copy of HTML alone pasted back: a receiver that asks for text under any of the names
// text goes by gets the words the clipping's row shows, and one that takes HTML its HTML.
TEST_F(X11CaptureTest, AClippingOfHTMLAloneIsPastedAsTextUnderEveryTextTarget) {
    const auto store = platform::store::Store::openInMemory(pasteboardModel());
    ASSERT_TRUE(store);
    const auto context =
        platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
    const std::string html = "<meta charset=\"utf-8\"><b>Grüße</b> aus dem <i>Netz</i>";
    platform::PasteboardItem item;
    item.setDataForType(platform::Data::fromString(html), "public.html");
    const auto clipping = PasteboardContents::createWithItems({item}, *context);
    const auto transformer =
        PasteboardContentsTransformer::create(platform::UserDefaults::inMemory());

    // The clipping holds only HTML, so the text targets must be produced from it by the
    // transformer.
    ASSERT_TRUE(writeContentsObjects(*x11_, {clipping}, transformer.get(), std::nullopt));
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(xclip_.read(target), platform::Data::fromString("Grüße aus dem Netz"));
    }
    // ü and ß are the Latin-1 bytes 0xFC and 0xDF. The literal is split because a hex escape
    // absorbs every following hex digit, so "\xdfe" would be read as one escape.
    EXPECT_EQ(xclip_.read("STRING"), platform::Data::fromString("Gr\xfc\xdf"
                                                                "e aus dem Netz"))
        << "Latin-1";
    EXPECT_EQ(xclip_.read("text/html"), platform::Data::fromString(html));
}

} // namespace
