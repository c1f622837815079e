// Pasting clippings on a private X server, end to end: xclip's text becomes a clipping, and
// the batch paster writes clippings to the real CLIPBOARD and presses Control-V with XTest in
// a probe window of another client. The probe behaves like an editor: on Control-V it asks
// the clipboard's owner for the text itself (a real conversion request, at once or late) and
// takes no further keys until the text came; Return types a line break.
//
// The main run loop runs on a virtual clock that the test moves along with the real one, so
// the paster's gaps and time-outs last as long as they would in the program.
#include "capture/AppleClipboard.h"
#include "capture/PasteHelper.h"
#include "capture/PasteboardContentsBatchPaster.h"
#include "capture/PasteboardContentsTransformer.h"
#include "capture/PasteboardRecorder.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/platform/desktop/x11/X11TestClient.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t x11V = 55;
constexpr std::uint8_t x11Return = 36;

// The focused window of another client that pastes like an editor, on its own thread.
class PastingProbe {
public:
    PastingProbe(const std::string& display, double fetchDelaySeconds)
        : connection_(xcb_connect(display.c_str(), nullptr)),
          fetchDelay_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(fetchDelaySeconds))) {
        const std::uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(connection_, window_);
        clipboard_ = atom("CLIPBOARD");
        utf8_ = atom("UTF8_STRING");
        property_ = atom("PROBE_PASTE");
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        thread_ = std::thread([this] { run(); });
    }
    ~PastingProbe() {
        stopping_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

    std::string document() {
        std::lock_guard lock(mutex_);
        return document_;
    }
    std::vector<std::string> fetched() {
        std::lock_guard lock(mutex_);
        return fetched_;
    }

private:
    std::uint32_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply->atom;
    }

    void run() {
        std::deque<char> input; // 'v' for Control-V, '\n' for Return
        bool converting = false;
        bool waiting = false; // to ask for the text of the Control-V first in `input`
        Clock::time_point requestAt{};
        while (!stopping_) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const std::uint8_t type = event->response_type & 0x7F;
                if (type == XCB_KEY_PRESS) {
                    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    if (key->detail == x11V && (key->state & XCB_MOD_MASK_CONTROL))
                        input.push_back('v');
                    else if (key->detail == x11Return)
                        input.push_back('\n');
                } else if (type == XCB_SELECTION_NOTIFY) {
                    const auto* answer = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                    take(answer->property);
                    converting = false;
                }
                std::free(event);
            }
            while (!converting && !input.empty()) {
                if (input.front() == '\n') {
                    std::lock_guard lock(mutex_);
                    document_ += '\n';
                    input.pop_front();
                    continue;
                }
                if (!waiting) requestAt = Clock::now() + fetchDelay_;
                waiting = true;
                if (Clock::now() < requestAt) break;
                waiting = false;
                xcb_convert_selection(connection_, window_, clipboard_, utf8_, property_,
                                      XCB_CURRENT_TIME);
                xcb_flush(connection_);
                converting = true;
                input.pop_front();
            }
            pollfd reader{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&reader, 1, 2);
        }
    }

    void take(std::uint32_t property) {
        std::string text;
        if (property != XCB_NONE) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 1, window_, property,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                       nullptr),
                &std::free);
            if (reply)
                text.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            std::size_t(xcb_get_property_value_length(reply.get())));
        }
        std::lock_guard lock(mutex_);
        fetched_.push_back(text);
        document_ += text;
    }

    xcb_connection_t* connection_;
    Clock::duration fetchDelay_;
    std::uint32_t window_ = 0;
    std::uint32_t clipboard_ = 0, utf8_ = 0, property_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::string document_;
    std::vector<std::string> fetched_;
    std::thread thread_;
};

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
        clipboard_ = std::make_unique<OV::MacClipboard>(clipboardX11_, 0.33);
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

    // Runs the main loop with its clock keeping pace with the real one until `done` holds;
    // false when it didn't within the deadline.
    bool runUntil(const std::function<bool()>& done, double deadlineSeconds = 20) {
        const auto start = Clock::now();
        auto last = start;
        while (!done()) {
            const auto now = Clock::now();
            if (now - start > std::chrono::duration<double>(deadlineSeconds)) return false;
            loop->advance(std::chrono::duration<double>(now - last).count());
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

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
    std::unique_ptr<OV::MacClipboard> clipboard_;
    std::shared_ptr<PasteboardRecorder> recorder_;
    std::shared_ptr<PasteboardContentsBatchPaster> paster_;
};

TEST_F(X11BatchPasteTest, XclipsTextIsRecordedAndPastedIntoTheFrontWindow) {
    PastingProbe probe(display_.name(), 0);
    loop->advance(0.33);
    const std::int64_t before = clipboardX11_->changeCount();
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("from xclip")));
    ASSERT_TRUE(runUntil([&] { return clipboardX11_->changeCount() > before; }));
    loop->advance(2.0);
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

} // namespace
