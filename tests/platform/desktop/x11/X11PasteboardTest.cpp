#include "platform/desktop/x11/X11Pasteboard.h"

#include "platform/base/ManualRunLoop.h"
#include "platform/text/UniformTypes.h"
#include "tests/platform/desktop/FileListOffers.h"
#include "tests/platform/desktop/contract/PasteboardContract.h"
#include "tests/platform/desktop/x11/TestOwner.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/res.h>

using platform::Data;
using platform::X11Pasteboard;

namespace {
// While set on a thread, the questions of who owns a selection that it sends are counted.
thread_local bool countOwnerQueries = false;
std::atomic<int> ownerQueries{0};
// And the property changes it makes: how the pasteboard asks the server for its time.
thread_local int propertyChanges = 0;
} // namespace

extern "C" xcb_void_cookie_t xcb_change_property(xcb_connection_t* connection, uint8_t mode,
                                                 xcb_window_t window, xcb_atom_t property,
                                                 xcb_atom_t type, uint8_t format, uint32_t length,
                                                 const void* data) {
    using Send = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_atom_t,
                                       xcb_atom_t, uint8_t, uint32_t, const void*);
    static const auto send = reinterpret_cast<Send>(::dlsym(RTLD_NEXT, "xcb_change_property"));
    ++propertyChanges;
    return send(connection, mode, window, property, type, format, length, data);
}

// The pasteboard is linked into this binary, so its questions come here on their way to xcb.
extern "C" xcb_get_selection_owner_cookie_t xcb_get_selection_owner(xcb_connection_t* connection,
                                                                    xcb_atom_t selection) {
    using Send = xcb_get_selection_owner_cookie_t (*)(xcb_connection_t*, xcb_atom_t);
    static const auto send = reinterpret_cast<Send>(::dlsym(RTLD_NEXT, "xcb_get_selection_owner"));
    if (countOwnerQueries) ++ownerQueries;
    return send(connection, selection);
}

// And so do its questions of which process a window's client runs in.
extern "C" xcb_res_query_client_ids_cookie_t
xcb_res_query_client_ids(xcb_connection_t* connection, uint32_t count,
                         const xcb_res_client_id_spec_t* specs) {
    using Send = xcb_res_query_client_ids_cookie_t (*)(xcb_connection_t*, uint32_t,
                                                       const xcb_res_client_id_spec_t*);
    static const auto send = reinterpret_cast<Send>(::dlsym(RTLD_NEXT, "xcb_res_query_client_ids"));
    if (countOwnerQueries) ++ownerQueries;
    return send(connection, count, specs);
}

namespace {

// Waits for a condition with a deadline; the clipboard's events come on their own time.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string targetOf(const std::string& type) {
    return platform::clipboardTargetsForType(type).front();
}

struct X11Harness {
    XvfbDisplay display;
    Xclip xclip{display.name()};
    std::shared_ptr<X11Pasteboard> made;
    // Owners of several targets; they stay until the harness goes.
    std::list<TestOwner> owners;

    X11Harness() {
        if (display.isRunning() && Xclip::isInstalled()) made = X11Pasteboard::open(display.name());
    }
    bool available() const { return made != nullptr; }
    std::string problem() const {
        return display.isRunning() ? "xclip isn't installed" : display.problem();
    }
    std::shared_ptr<platform::Pasteboard> pasteboard() { return made; }
    void otherApplicationWrites(const std::string& type, const Data& data) {
        const auto marker = platform::clipboardMarkerText(type);
        xclip.write(targetOf(type), marker.empty() ? data : Data::fromString(marker));
    }
    void otherApplicationWritesItem(const std::vector<std::pair<std::string, Data>>& entries) {
        std::vector<TestOwner::Target> targets;
        for (const auto& [type, data] : entries) {
            const auto marker = platform::clipboardMarkerText(type);
            targets.push_back(
                {targetOf(type), marker.empty() ? std::string(data.view()) : std::string(marker)});
        }
        owners.emplace_back(display.name(), std::move(targets));
    }
    void otherApplicationWritesAndStaysSilent(const std::string& type, const Data& data) {
        silent = &owners.emplace_back(
            display.name(), std::vector<TestOwner::Target>{
                                {targetOf(type), std::string(data.view()), TestOwner::never()}});
    }
    bool waitUntilSilentOwnerWasAsked() {
        return eventually([&] { return silent && silent->requests() >= 2; });
    }
    TestOwner* silent = nullptr;
    void otherApplicationWritesFiles(const std::vector<std::string>& uris) {
        std::string list;
        for (const auto& uri : uris)
            list += uri + "\r\n";
        xclip.write("text/uri-list", Data::fromString(list));
    }
    std::optional<Data> otherApplicationReads(const std::string& type) {
        return xclip.read(targetOf(type));
    }
    std::optional<Data> otherApplicationReadsPrimarySelection(const std::string& type) {
        return xclip.read(targetOf(type), "primary");
    }
    // Waits for the new owner without asking the old one anything: a read would count.
    void otherApplicationSelects(const std::string& type, const Data& data) {
        xcb_connection_t* connection = xcb_connect(display.name().c_str(), nullptr);
        const auto owner = [&] {
            std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
                xcb_get_selection_owner_reply(
                    connection, xcb_get_selection_owner(connection, XCB_ATOM_PRIMARY), nullptr),
                &std::free);
            return reply ? reply->owner : xcb_window_t(XCB_NONE);
        };
        const xcb_window_t before = owner();
        xclip.write(targetOf(type), data, "primary");
        EXPECT_TRUE(eventually([&] { return owner() != before; }));
        xcb_disconnect(connection);
    }
    // xclip asks for the list of targets itself, as a pasting application does first.
    void otherApplicationAsksTypes() { xclip.read("TARGETS"); }
    bool waitForChangeCount(std::int64_t atLeast) {
        return eventually([&] { return made->changeCount() >= atLeast; });
    }
    // The X server knows the process that opened the connection.
    bool isOtherApplicationProcess(std::int64_t pid) const { return pid == xclip.lastProcess(); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(X11, PasteboardContract, X11Harness);

namespace {

class X11PasteboardTest : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
    }
    X11Pasteboard& pasteboard() { return *harness_.made; }

    X11Harness harness_;
};

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131) >> 7);
    return bytes;
}

TEST_F(X11PasteboardTest, EachWriteOfXclipIsOneChangeReadWithItsTypes) {
    struct Case {
        const char* name;
        std::string target;
        std::string data;
        std::vector<std::vector<std::pair<std::string, std::string>>> items;
    };
    const std::string png = "\x89PNG\r\n\x1a\n" + patterned(5000);
    const Case cases[] = {
        {"UTF-8 text", "UTF8_STRING", "grüße", {{{"public.utf8-plain-text", "grüße"}}}},
        {"HTML", "text/html", "<b>bold</b>", {{{"public.html", "<b>bold</b>"}}}},
        {"PNG", "image/png", png, {{{"public.png", png}}}},
        {"file list",
         "text/uri-list",
         "# copied\r\nfile:///home/u/a.txt\r\nfile:///home/u/b%20c.png\r\nhttps://example.org/\r\n",
         {{{"public.file-url", "file:///home/u/a.txt"}},
          {{"public.file-url", "file:///home/u/b%20c.png"}},
          {{"public.url", "https://example.org/"}}}},
        {"a type of its own", "com.example.clip", "raw", {{{"com.example.clip", "raw"}}}},
        {"Latin-1 text of an old program",
         "STRING",
         "gr\xfc\xdf",
         {{{"public.utf8-plain-text", "grüß"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = pasteboard().changeCount();
        ASSERT_TRUE(harness_.xclip.write(c.target, Data::fromString(c.data)));
        ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() > before; }));
        std::vector<platform::PasteboardItem> expected;
        for (const auto& entries : c.items) {
            auto& item = expected.emplace_back();
            for (const auto& [type, data] : entries)
                item.setDataForType(Data::fromString(data), type);
        }
        platform::ErrorInfo error;
        EXPECT_EQ(pasteboard().pasteboardItems(&error), expected) << error.description;
        EXPECT_EQ(pasteboard().changeCount(), before + 1);
    }
}

TEST_F(X11PasteboardTest, TwentyMegabytesTravelWholeBothWays) {
    const Data large = Data::fromString("\x89PNG\r\n\x1a\n" + patterned(20 << 20));
    const std::int64_t before = pasteboard().changeCount();
    ASSERT_TRUE(harness_.xclip.write("image/png", large));
    ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() > before; }));
    platform::ErrorInfo error;
    const auto items = pasteboard().pasteboardItems(&error);
    ASSERT_EQ(items.size(), 1u) << error.description;
    EXPECT_TRUE(items[0].dataForType("public.png") == large);

    pasteboard().clearContents();
    platform::PasteboardItem item;
    item.setDataForType(large, "public.png");
    ASSERT_TRUE(pasteboard().writeObjects({item}));
    EXPECT_TRUE(harness_.xclip.read("image/png") == large);
}

TEST_F(X11PasteboardTest, ContentsAlreadyThereCountAsOneChange) {
    ASSERT_TRUE(harness_.xclip.write("UTF8_STRING", Data::fromString("before")));
    ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() == 1; }));
    const auto later = X11Pasteboard::open(harness_.display.name());
    ASSERT_TRUE(later);
    EXPECT_EQ(later->changeCount(), 1);
    const auto empty = X11Harness();
    ASSERT_TRUE(empty.made);
    EXPECT_EQ(empty.made->changeCount(), 0);
}

// The notice of a change names its owner, and the owner's process is asked for when the
// notice comes: asking for it then sends the server no question, neither of who owns the
// selection nor of its process, unless no notice named one (contents there before the
// pasteboard opened). An owner gone takes the selection with it.
TEST_F(X11PasteboardTest, TheOwnerProcessComesFromTheChangesNoticeWhenThereIsOne) {
    const auto ownerProcess = [](X11Pasteboard& pasteboard, int& queries) {
        const int before = ownerQueries;
        countOwnerQueries = true;
        const auto process = pasteboard.ownerProcessIdentifier();
        countOwnerQueries = false;
        queries = ownerQueries - before;
        return process;
    };
    int queries = -1;
    const std::int64_t before = pasteboard().changeCount();
    ASSERT_TRUE(harness_.xclip.write("UTF8_STRING", Data::fromString("theirs")));
    ASSERT_TRUE(harness_.waitForChangeCount(before + 1));
    EXPECT_EQ(ownerProcess(pasteboard(), queries), harness_.xclip.lastProcess());
    EXPECT_EQ(queries, 0);

    const auto later = X11Pasteboard::open(harness_.display.name());
    ASSERT_TRUE(later);
    EXPECT_EQ(ownerProcess(*later, queries), harness_.xclip.lastProcess());
    EXPECT_EQ(queries, 2) << "no notice named the owner of what was there, nor its process";

    const std::int64_t beforeOwner = pasteboard().changeCount();
    harness_.otherApplicationWritesItem({{"public.utf8-plain-text", Data::fromString("mine")}});
    ASSERT_TRUE(harness_.waitForChangeCount(beforeOwner + 1));
    EXPECT_EQ(ownerProcess(pasteboard(), queries), std::int64_t(getpid()));
    EXPECT_EQ(queries, 0);
    harness_.owners.clear();
    ASSERT_TRUE(harness_.waitForChangeCount(beforeOwner + 2));
    EXPECT_EQ(ownerProcess(pasteboard(), queries), std::nullopt);
    EXPECT_EQ(queries, 0);
}

// An owner on a connection of the test's own that answers TARGETS, and the data targets as
// told: never, with a broken increment announcement, or with the text "first". Given a
// request number (TARGETS is the first), it lets `handOver` make another client the owner
// before it answers that request, and waits until the server has made the change.
class ScriptedOwner {
public:
    enum class Data { never, brokenIncrements, first };

    ScriptedOwner(const std::string& display, Data data, int handOverAt = 0,
                  std::function<void()> handOver = {})
        : data_(data), handOverAt_(handOverAt), handOver_(std::move(handOver)) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        html_ = atom("text/html");
        png_ = atom("image/png");
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedOwner() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

    int requests() const { return requests_; }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply->atom;
        free(reply);
        return atom;
    }

    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const std::uint8_t kind = event->response_type & 0x7F;
            if (kind == XCB_SELECTION_CLEAR) {
                cleared_ = true;
            } else if (kind == XCB_SELECTION_REQUEST) {
                if (++requests_ == handOverAt_) {
                    handOver_();
                    waitUntilCleared();
                }
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            }
            free(event);
        }
    }

    // Other requests can't come meanwhile: the requestor waits for the current answer.
    void waitUntilCleared() {
        ASSERT_TRUE(eventually([this] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7F) == XCB_SELECTION_CLEAR) cleared_ = true;
                free(event);
            }
            return cleared_;
        }));
    }

    void answer(const xcb_selection_request_event_t& request) {
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, html_, png_};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor,
                                request.property, XCB_ATOM_ATOM, 32, 3, offered);
        } else if (data_ == Data::never) {
            return;
        } else if (data_ == Data::first) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor,
                                request.property, request.target, 8, 5, "first");
        } else {
            // INCR announced with 8-bit data instead of one 32-bit size.
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor,
                                request.property, atom("INCR"), 8, 3, "bad");
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        notify.time = request.time;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    Data data_;
    int handOverAt_;
    std::function<void()> handOver_;
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t clipboard_, targets_, html_, png_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> requests_ = 0;
    bool cleared_ = false;
    std::thread thread_;
};

// The owner loses the selection to xclip while a read of its contents runs, and answers the
// request it was handling anyway (as xclip itself does). The read keeps what it got only when
// the server handled every request of it before the new owner came.
TEST_F(X11PasteboardTest, AReadOvertakenByTheNextOwnerIsDroppedAndOneServedBeforeItIsKept) {
    struct Case {
        int handOverAt; // 1 TARGETS, 2 text/html, 3 image/png
        bool kept;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.handOverAt);
        const std::int64_t before = pasteboard().changeCount();
        ScriptedOwner owner(harness_.display.name(), ScriptedOwner::Data::first, c.handOverAt, [&] {
            harness_.xclip.write("UTF8_STRING", Data::fromString("second"));
        });
        ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() == before + 1; }));
        platform::ErrorInfo error;
        const auto items = pasteboard().pasteboardItemsAtChangeCount(before + 1, &error);
        // The reader sees the new owner on a connection of its own; the pasteboard counts the
        // change when its event thread gets the notice, which may come a moment later.
        EXPECT_TRUE(eventually([&] { return pasteboard().changeCount() == before + 2; }));
        if (c.kept) {
            ASSERT_EQ(items.size(), 1u) << error.description;
            EXPECT_EQ(items[0].dataForType("public.html"), Data::fromString("first"));
            EXPECT_EQ(items[0].dataForType("public.png"), Data::fromString("first"));
        } else {
            EXPECT_TRUE(items.empty());
            EXPECT_EQ(error.code, platform::Pasteboard::superseded);
        }
        const auto next = pasteboard().pasteboardItemsAtChangeCount(before + 2);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].dataForType("public.utf8-plain-text"), Data::fromString("second"));
    }
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersCostsOneTimeout) {
    pasteboard().setReadTimeLimit(1);
    ScriptedOwner owner(harness_.display.name(), ScriptedOwner::Data::never);
    ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() == 1; }));
    platform::ErrorInfo error;
    EXPECT_TRUE(pasteboard().pasteboardItems(&error).empty());
    EXPECT_EQ(error.code, platform::Pasteboard::timedOut);
    // TARGETS and the first data target: the read gave up after the first unanswered one.
    EXPECT_EQ(owner.requests(), 2);
}

TEST_F(X11PasteboardTest, ABrokenIncrementalTransferEndsTheReadWithAnError) {
    ScriptedOwner owner(harness_.display.name(), ScriptedOwner::Data::brokenIncrements);
    ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() == 1; }));
    platform::ErrorInfo error;
    EXPECT_TRUE(pasteboard().pasteboardItems(&error).empty());
    EXPECT_EQ(error.code, platform::Pasteboard::malformed);
    EXPECT_EQ(owner.requests(), 2);
}

TEST_F(X11PasteboardTest, TargetsListTheProtocolTargetsAndEveryWrittenOne) {
    pasteboard().clearContents();
    platform::PasteboardItem item;
    item.setDataForType(Data::fromString("x"), "public.utf8-plain-text");
    item.setDataForType(Data(), std::string(platform::kUTTypeConcealed));
    ASSERT_TRUE(pasteboard().writeObjects({item}));
    const auto targets = harness_.xclip.read("TARGETS");
    ASSERT_TRUE(targets);
    for (const char* target : {"TARGETS", "MULTIPLE", "TIMESTAMP", "UTF8_STRING",
                               "text/plain;charset=utf-8", "x-kde-passwordManagerHint"})
        EXPECT_NE(targets->view().find(target), std::string_view::npos) << target;
    EXPECT_EQ(harness_.xclip.read("x-kde-passwordManagerHint"), Data::fromString("secret"));
}

// The server's time now, as a client of its own learns it (the notice of a property change).
xcb_timestamp_t serverTimeNow(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool notice = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
        if (notice) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (notice) break;
    }
    xcb_disconnect(c);
    return time;
}

// A claim made for the user's action (the hot key of a paste) is stamped with that action's
// time, without asking the server for its own; when that time is no newer than the
// selection's last change or this program's last claim, or the server refuses it, the claim
// is made at the server's time. Every claim makes this program the owner.
TEST_F(X11PasteboardTest, AClaimForTheUsersActionTakesItsTimeUnlessTheSelectionChangedSince) {
    struct Case {
        const char* name;
        // Before the action, after it (before the claim), and whether a pasteboard opened
        // after that claims (it knows no change before its opening).
        bool copyBefore, copyAfter, openedAfter;
        int claims;
        std::vector<int> serverTimesAsked;
    } cases[] = {
        {"the action came after the last copy", true, false, false, 1, {0}},
        {"another application copied after the action", false, true, false, 1, {1}},
        {"an owner older than the pasteboard, newer than the action", false, true, true, 1, {1}},
        {"two claims for the same action", false, false, false, 2, {0, 1}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = [&] {
            const std::int64_t before = pasteboard().changeCount();
            ASSERT_TRUE(harness_.xclip.write(
                "UTF8_STRING", Data::fromString("theirs " + std::to_string(++round))));
            ASSERT_TRUE(harness_.waitForChangeCount(before + 1));
        };
        if (c.copyBefore) copy();
        xcb_timestamp_t action = serverTimeNow(harness_.display.name());
        if (c.copyBefore) {
            // The server's clock may not have moved since the copy it stamped: the action of
            // this case comes in a later millisecond, as a person's key press would.
            const xcb_timestamp_t copied = action;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::int32_t(action - copied) <= 0 &&
                   std::chrono::steady_clock::now() < deadline)
                action = serverTimeNow(harness_.display.name());
            ASSERT_GT(std::int32_t(action - copied), 0);
        }
        if (c.copyAfter) copy();
        auto claiming =
            c.openedAfter ? X11Pasteboard::open(harness_.display.name()) : harness_.made;
        ASSERT_TRUE(claiming);
        claiming->setActionTimes([action] { return action; });
        const std::int64_t seenBefore = pasteboard().changeCount();
        for (int claim = 0; claim < c.claims; ++claim) {
            propertyChanges = 0;
            const std::int64_t before = claiming->changeCount();
            EXPECT_EQ(claiming->clearContents(), before + 1);
            EXPECT_EQ(propertyChanges, c.serverTimesAsked[std::size_t(claim)]);
            platform::PasteboardItem item;
            const std::string text = "ours " + std::to_string(++round);
            item.setDataForType(Data::fromString(text),
                                std::string(platform::kUTTypeUTF8PlainText));
            ASSERT_TRUE(claiming->writeObjects({item}));
            EXPECT_EQ(harness_.xclip.read("UTF8_STRING"), Data::fromString(text));
        }
        claiming->setActionTimes({});
        // Another pasteboard's claims, and its going, reach ours as changes of their own, and
        // must have come before the next case counts its own.
        if (c.openedAfter) {
            claiming.reset();
            ASSERT_TRUE(harness_.waitForChangeCount(seenBefore + c.claims + 1));
        }
    }
}

// The owner identifier is the window that took the selection: each xclip's its own, and
// this program's the same at each of its takes.
TEST_F(X11PasteboardTest, TheOwnerIdentifierIsTheWindowThatTookTheSelection) {
    const auto ownerWindow = [&] {
        xcb_connection_t* c = xcb_connect(harness_.display.name().c_str(), nullptr);
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        auto* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        const std::int64_t window = owner ? owner->owner : 0;
        std::free(atom);
        std::free(owner);
        xcb_disconnect(c);
        return window;
    };
    std::vector<std::int64_t> theirs;
    for (const char* text : {"first", "second"}) {
        const std::int64_t before = pasteboard().changeCount();
        ASSERT_TRUE(harness_.xclip.write("UTF8_STRING", Data::fromString(text)));
        ASSERT_TRUE(harness_.waitForChangeCount(before + 1));
        theirs.push_back(ownerWindow());
        EXPECT_EQ(pasteboard().ownerIdentifier(), theirs.back());
    }
    EXPECT_NE(theirs[0], theirs[1]);
    std::vector<std::optional<std::int64_t>> ours;
    for (int take = 0; take < 2; ++take) {
        pasteboard().clearContents();
        ours.push_back(pasteboard().ownerIdentifier());
    }
    EXPECT_EQ(ours[0], ours[1]);
    EXPECT_EQ(ours[0], ownerWindow());
}

// Text written to the clipboard is there under every text target a receiver may ask: the
// UTF-8 ones, the MIME type without a charset, and the ICCCM's TEXT (the owner's choice of
// encoding: UTF-8) and STRING (Latin-1, what Latin-1 can't hold a question mark).
TEST_F(X11PasteboardTest, TextIsOfferedUnderEveryTextTargetAReceiverMayAsk) {
    struct Case {
        const char* name;
        std::string text;
        std::string latin1;
    };
    const Case cases[] = {
        {"ASCII", "plain words\n", "plain words\n"},
        {"Latin-1 letters", "grüße",
         "gr\xfc\xdf"
         "e"},
        {"beyond Latin-1", "€ 5 → ok", "? 5 ? ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard().clearContents();
        platform::PasteboardItem item;
        item.setDataForType(Data::fromString(c.text), "public.utf8-plain-text");
        ASSERT_TRUE(pasteboard().writeObjects({item}));
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"})
            EXPECT_EQ(harness_.xclip.read(target), Data::fromString(c.text)) << target;
        EXPECT_EQ(harness_.xclip.read("STRING"), Data::fromString(c.latin1));
    }
}

// Files written to the clipboard are also their paths as text, one a line, as file managers
// offer them: a program that takes only text (a text editor) gets the paths, not nothing.
// Text written beside them stays the text.
TEST_F(X11PasteboardTest, FilesAreOfferedAsTheirPathsToProgramsThatTakeText) {
    const auto files = [](std::vector<std::string> uris, std::optional<std::string> text) {
        std::vector<platform::PasteboardItem> items;
        for (const auto& uri : uris) {
            platform::PasteboardItem item;
            item.setDataForType(Data::fromString(uri),
                                uri.starts_with("file:") ? "public.file-url" : "public.url");
            items.push_back(std::move(item));
        }
        if (text) items.front().setDataForType(Data::fromString(*text), "public.utf8-plain-text");
        return items;
    };
    struct Case {
        const char* what;
        std::vector<platform::PasteboardItem> items;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"one file", files({"file:///home/u/notes.txt"}, std::nullopt), "/home/u/notes.txt"},
        {"files one a line, decoded",
         files({"file:///home/u/My%20Notes.txt", "file:///tmp/r%C3%A9sum%C3%A9.pdf"}, std::nullopt),
         "/home/u/My Notes.txt\n/tmp/r\u00e9sum\u00e9.pdf"},
        {"a web address is no file", files({"https://example.com/"}, std::nullopt), std::nullopt},
        {"the text written beside the files",
         files({"file:///home/u/notes.txt"}, std::string("notes")), "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pasteboard().clearContents();
        ASSERT_TRUE(pasteboard().writeObjects(c.items));
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
            const auto read = harness_.xclip.read(target);
            EXPECT_EQ(read ? std::optional(std::string(read->view())) : std::nullopt, c.text)
                << target;
        }
        EXPECT_TRUE(harness_.xclip.read("text/uri-list")) << "the files stay files";
    }
}

TEST_F(X11PasteboardTest, OwnWritesInQuickSuccessionCountOnceEach) {
    const std::int64_t before = pasteboard().changeCount();
    platform::PasteboardItem item;
    item.setDataForType(Data::fromString("x"), "public.utf8-plain-text");
    for (int i = 0; i < 5; ++i) {
        pasteboard().clearContents();
        ASSERT_TRUE(pasteboard().writeObjects({item}));
    }
    EXPECT_EQ(pasteboard().changeCount(), before + 5);
    // The server reports changes in order: once xclip's has been counted, so have ours.
    ASSERT_TRUE(harness_.xclip.write("UTF8_STRING", Data::fromString("theirs")));
    ASSERT_TRUE(eventually([&] { return pasteboard().changeCount() >= before + 6; }));
    EXPECT_EQ(pasteboard().changeCount(), before + 6);
}

// A requestor of the test's own that asks for several targets at once.
TEST_F(X11PasteboardTest, MultipleConvertsEachPairAndMarksTheOnesItCant) {
    pasteboard().clearContents();
    platform::PasteboardItem item;
    item.setDataForType(Data::fromString("text"), "public.utf8-plain-text");
    item.setDataForType(Data::fromString("<b>html</b>"), "public.html");
    ASSERT_TRUE(pasteboard().writeObjects({item}));

    xcb_connection_t* c = xcb_connect(harness_.display.name().c_str(), nullptr);
    const auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply->atom;
        free(reply);
        return atom;
    };
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window,
                      xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t pairs[] = {atom("UTF8_STRING"), atom("P1"),        atom("text/html"),
                                atom("P2"),          atom("image/png"), atom("P3")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("PAIRS"), atom("ATOM_PAIR"), 32, 6,
                        pairs);
    xcb_convert_selection(c, window, atom("CLIPBOARD"), atom("MULTIPLE"), atom("PAIRS"),
                          XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_generic_event_t* event = nullptr;
    ASSERT_TRUE(eventually([&] {
        free(event);
        event = xcb_poll_for_event(c);
        return event && (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
    }));
    EXPECT_EQ(reinterpret_cast<xcb_selection_notify_event_t*>(event)->property, atom("PAIRS"));
    free(event);
    const auto property = [&](const char* name) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(name), XCB_ATOM_ANY, 0, 1024), nullptr);
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          std::size_t(xcb_get_property_value_length(reply)));
        free(reply);
        return value;
    };
    EXPECT_EQ(property("P1"), "text");
    EXPECT_EQ(property("P2"), "<b>html</b>");
    const std::string answered = property("PAIRS");
    ASSERT_EQ(answered.size(), sizeof pairs);
    xcb_atom_t last;
    std::memcpy(&last, answered.data() + 20, 4);
    EXPECT_EQ(last, xcb_atom_t(XCB_NONE)) << "a target not offered gets None";
    xcb_disconnect(c);
}

// MARK: Owners that are slow, hostile or broken

// Reads on the main run loop's terms: asked without waiting, answered later on the loop.
class X11ReadTest : public X11PasteboardTest {
protected:
    void SetUp() override {
        X11PasteboardTest::SetUp();
        platform::RunLoop::setMain(loop_);
    }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    // The change another client's write makes, once it is counted.
    std::int64_t nextChange(std::int64_t before) {
        EXPECT_TRUE(eventually([&] { return pasteboard().changeCount() > before; }));
        return pasteboard().changeCount();
    }
    // Asks for the items of the change; `answered` tells whether the answer came already.
    platform::Pasteboard::Reading readWithoutWaiting(
        std::int64_t change, bool& answeredAtOnce,
        platform::Pasteboard::ReadScope scope = platform::Pasteboard::ReadScope::items) {
        std::optional<platform::Pasteboard::Reading> answer;
        pasteboard().readAtChangeCount(change, scope, [&](platform::Pasteboard::Reading reading) {
            answer = std::move(reading);
        });
        answeredAtOnce = answer.has_value();
        EXPECT_TRUE(loop_->runUntil([&] { return answer.has_value(); }, 30));
        return answer.value_or(platform::Pasteboard::Reading{});
    }
    platform::Pasteboard::Reading
    read(std::int64_t change,
         platform::Pasteboard::ReadScope scope = platform::Pasteboard::ReadScope::items) {
        bool answeredAtOnce = false;
        return readWithoutWaiting(change, answeredAtOnce, scope);
    }

    // Owners stay until the test ends: one that leaves while owning the clipboard would be
    // a change of its own.
    TestOwner& owner(std::vector<TestOwner::Target> targets, TestOwner::Answer targetsAnswer = {}) {
        return owners_.emplace_back(harness_.display.name(), std::move(targets), targetsAnswer);
    }

    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
    std::list<TestOwner> owners_;
};

// A change's types are read first (to judge them), then its items: the owner is asked for
// its list of types once for both. A later read of the same change (contents that may have
// grown) asks for the list anew.
TEST_F(X11ReadTest, AChangesItemsReadAfterItsTypesAskTheOwnerForItsTypesOnce) {
    const std::int64_t before = pasteboard().changeCount();
    TestOwner& texts = owner({{"UTF8_STRING", "copied"}, {"text/html", "<b>copied</b>"}});
    const std::int64_t change = nextChange(before);
    const int requestsBefore = texts.requests();

    const auto types = read(change, platform::Pasteboard::ReadScope::types);
    EXPECT_EQ(types.types.size(), 2u);
    EXPECT_EQ(texts.requests(), requestsBefore + 1) << "the list of types";

    const auto items = read(change);
    ASSERT_EQ(items.items.size(), 1u);
    EXPECT_EQ(items.items[0].dataForType(std::string(platform::kUTTypeUTF8PlainText)),
              platform::Data::fromString("copied"));
    EXPECT_EQ(texts.requests(), requestsBefore + 3) << "the two types' data, no list again";

    const auto again = read(change);
    ASSERT_EQ(again.items.size(), 1u);
    EXPECT_EQ(texts.requests(), requestsBefore + 6) << "the list and the two types' data";
}

std::vector<TestOwner::Target> slowTargets(int count, double delay) {
    std::vector<TestOwner::Target> targets;
    for (int i = 0; i < count; ++i)
        targets.push_back({"application/x-test-" + std::to_string(i), "x", TestOwner::late(delay)});
    return targets;
}

// Each owner would hold a waiting reader for many seconds; the read doesn't wait, and gives
// up at its deadline (2 s here) or at the owner's first broken promise.
TEST_F(X11ReadTest, AHostileOwnerNeverHoldsTheCallerAndTheReadEndsAtItsDeadline) {
    struct Case {
        const char* name;
        std::vector<TestOwner::Target> targets;
        std::int64_t error;
        TestOwner::Answer targetsAnswer = TestOwner::Answer();
    };
    const std::string megabyte(1 << 20, 'm');
    const Case cases[] = {
        {"increments of one byte every 0.8 s",
         {{"UTF8_STRING", std::string(100, 't'), TestOwner::increments(1, 0.8)}},
         platform::Pasteboard::timedOut},
        {"fifteen targets answered in 0.9 s each", slowTargets(15, 0.9),
         platform::Pasteboard::timedOut},
        {"a target never answered",
         {{"UTF8_STRING", "t", TestOwner::never()}},
         platform::Pasteboard::timedOut},
        {"targets answered after 3 s",
         {{"UTF8_STRING", "t"}},
         platform::Pasteboard::timedOut,
         TestOwner::late(3)},
        {"more increments than announced",
         {{"UTF8_STRING", megabyte, TestOwner::increments(64 << 10, 0, 100)}},
         platform::Pasteboard::malformed},
    };
    pasteboard().setReadTimeLimit(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = pasteboard().changeCount();
        TestOwner& owner = this->owner(c.targets, c.targetsAnswer);
        const std::int64_t change = nextChange(before);
        bool answeredAtOnce = true;
        const auto reading = readWithoutWaiting(change, answeredAtOnce);
        EXPECT_FALSE(answeredAtOnce) << "the caller never waits for the owner";
        EXPECT_EQ(reading.error.code, c.error) << reading.error.description;
        // A transfer is cut where it broke its promise, not taken to its end.
        EXPECT_LT(owner.incrementBytesSent(), megabyte.size() / 4);
        if (c.error == platform::Pasteboard::timedOut) {
            EXPECT_LE(owner.requests(), 4) << "2 s of 0.9 s answers";
        }
    }
}

// An abandoned transfer goes on arriving for a while; no later read may take its bytes for
// its own answers.
TEST_F(X11ReadTest, AnAbandonedOverLimitTransferLeavesTheNextCopiesWhole) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> announced;
    };
    const std::string large(4 << 20, 'L');
    pasteboard().setReadSizeLimit(256 << 10);
    for (const Case c : {Case{"announced over the limit", std::nullopt},
                         Case{"size left out, cut at the limit", 0u}}) {
        SCOPED_TRACE(c.name);
        std::int64_t before = pasteboard().changeCount();
        owner({{"UTF8_STRING", large, TestOwner::increments(32 << 10, 0, c.announced)}});
        const auto over = read(nextChange(before));
        EXPECT_EQ(over.error.code, platform::Pasteboard::tooLarge) << over.error.description;
        for (int i = 0; i < 10; ++i) {
            const std::string text = "small " + std::to_string(i);
            before = pasteboard().changeCount();
            ASSERT_TRUE(harness_.xclip.write("UTF8_STRING", Data::fromString(text)));
            const auto reading = read(nextChange(before));
            ASSERT_EQ(reading.items.size(), 1u) << reading.error.description;
            EXPECT_EQ(reading.items[0].dataForType("public.utf8-plain-text"),
                      Data::fromString(text));
            EXPECT_TRUE(reading.error.domain.empty()) << reading.error.description;
        }
    }
    pasteboard().setReadSizeLimit(platform::Pasteboard::defaultReadSizeLimit);
}

// A password manager names the marker after its text and answers the marker late, never,
// or with something else: the contents are concealed all the same, and neither the text nor
// the marker is asked for.
TEST_F(X11ReadTest, ContentsNamingTheConcealedMarkerAreConcealedWhateverItsAnswer) {
    struct Case {
        const char* name;
        std::string marker;
        TestOwner::Answer answer;
    };
    const Case cases[] = {
        {"answered after 1.5 s", "secret", TestOwner::late(1.5)},
        {"never answered", "secret", TestOwner::never()},
        {"answered with another text", "public", TestOwner::Answer()},
    };
    platform::PasteboardItem concealed;
    concealed.setDataForType(Data(), std::string(platform::kUTTypeConcealed));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = pasteboard().changeCount();
        TestOwner& owner = this->owner(
            {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", c.marker, c.answer}});
        const std::int64_t change = nextChange(before);
        EXPECT_EQ(read(change, platform::Pasteboard::ReadScope::types).types,
                  std::vector<std::string>{std::string(platform::kUTTypeConcealed)});
        EXPECT_EQ(read(change).items, std::vector{concealed});
        EXPECT_FALSE(owner.wasAskedFor("UTF8_STRING"));
        EXPECT_FALSE(owner.wasAskedFor("x-kde-passwordManagerHint"));
    }
}

TEST_F(X11ReadTest, AFileListIsCutAtTheItemLimitWithOneLogLine) {
    std::string list;
    for (int i = 0; i < 100'000; ++i)
        list += "file:///home/u/file" + std::to_string(i) + ".txt\r\n";
    LogCapture log;
    const std::int64_t before = pasteboard().changeCount();
    ASSERT_TRUE(harness_.xclip.write("text/uri-list", Data::fromString(list)));
    const auto reading = read(nextChange(before));
    const auto lines = log.lines();
    ASSERT_EQ(reading.items.size(), platform::Pasteboard::defaultReadItemLimit);
    EXPECT_EQ(reading.items.back().dataForType("public.file-url"),
              Data::fromString("file:///home/u/file9999.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("100000"), std::string::npos) << lines[0];
}

// What file managers offer for copied files (PCManFM: a URI list whose last line ends with a
// NUL, and the copied-files list) is read as one file-URL item per file, each naming its file
// and nothing more; a read of the types says there are files. The copied-files list, where no
// URI list is offered, is read for its files too; one that names no action is kept as it is.
TEST_F(X11ReadTest, FileManagersOffersAreReadAsTheFilesTheyName) {
    for (const auto& offer : fileListOffers()) {
        SCOPED_TRACE(offer.name);
        std::vector<TestOwner::Target> targets;
        for (const auto& [target, bytes] : offer.targets)
            targets.push_back({target, bytes});
        const std::int64_t before = pasteboard().changeCount();
        owner(targets);
        const std::int64_t change = nextChange(before);
        const auto types = read(change, platform::Pasteboard::ReadScope::types).types;
        EXPECT_NE(std::find(types.begin(), types.end(), "public.file-url"), types.end())
            << testing::PrintToString(types);
        const auto reading = read(change);
        EXPECT_TRUE(reading.error.domain.empty()) << reading.error.description;
        std::vector<std::string> uris;
        for (const auto& item : reading.items)
            if (const auto url = item.dataForType("public.file-url"))
                uris.emplace_back(url->view());
        EXPECT_EQ(uris, offer.uris);
    }
    // A list that names no action is no list of copied files: kept as its owner offered it.
    const std::string odd = "move\nfile:///home/u/a.txt";
    const std::int64_t before = pasteboard().changeCount();
    owner({{"x-special/gnome-copied-files", odd}});
    const auto reading = read(nextChange(before));
    ASSERT_EQ(reading.items.size(), 1u);
    EXPECT_EQ(reading.items[0].dataForType("x-special/gnome-copied-files"), Data::fromString(odd));
}

// One representation of each kind, and both rich texts: the targets a toolkit offers for one
// picture or one text, and the ones read.
TEST_F(X11ReadTest, OneRepresentationOfEachKindIsRead) {
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"a Qt image",
         {"application/x-qt-image", "image/png", "image/bmp", "image/jpeg", "image/tiff",
          "image/xpm", "image/ppm", "PIXMAP"},
         {"image/png"}},
        {"an image without PNG", {"image/jpeg", "image/bmp", "image/x-xpixmap"}, {"image/bmp"}},
        {"only a lossy image", {"image/jpeg", "PIXMAP"}, {"image/jpeg"}},
        {"rich text",
         {"text/html", "text/rtf", "UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
          "COMPOUND_TEXT", "STRING"},
         {"text/html", "text/rtf", "UTF8_STRING"}},
        // AbiWord's offer for formatted words: both rich forms (its HTML drops the blanks
        // before its spans, its RTF is right), one of each other kind.
        {"AbiWord's text",
         {"text/rtf", "application/rtf", "UTF8_STRING", "TEXT", "STRING", "text/plain",
          "COMPOUND_TEXT", "text/html"},
         {"text/rtf", "UTF8_STRING", "text/html"}},
        {"RTF and Latin-1 text", {"text/rtf", "STRING"}, {"text/rtf", "STRING"}},
        {"text beside an application's own data",
         {"UTF8_STRING", "application/x-test-data"},
         {"UTF8_STRING", "application/x-test-data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestOwner::Target> targets;
        for (const auto& name : c.offered)
            targets.push_back({name, "data of " + name});
        const std::int64_t before = pasteboard().changeCount();
        TestOwner& owner = this->owner(targets);
        const auto reading = read(nextChange(before));
        EXPECT_TRUE(reading.error.domain.empty()) << reading.error.description;
        for (const auto& name : c.offered) {
            const bool wanted = std::find(c.read.begin(), c.read.end(), name) != c.read.end();
            EXPECT_EQ(owner.wasAskedFor(name), wanted) << name;
        }
        ASSERT_EQ(reading.items.size(), 1u);
        EXPECT_EQ(reading.items[0].types().size(), c.read.size());
    }
}

// The owner a read waits for goes away, or newer contents come while another read waits:
// the read ends at once, superseded, however long its own deadline (a minute here), and the
// read of the newer contents answers with them.
TEST_F(X11ReadTest, AReadWhoseOwnerIsGoneOrReplacedWhileAnotherWaitsEndsAtOnce) {
    struct Case {
        const char* name;
        // After the owner was asked for its text: what becomes of it and the clipboard.
        std::function<void()> then;
        // The contents after that: the newer owner's text, or nothing (the selection went
        // with its owner).
        std::optional<std::string> newer;
    };
    const Case cases[] = {
        {"the owner is killed while it owns the clipboard", [this] { owners_.pop_back(); },
         std::nullopt},
        {"a newer owner comes while the old one stays silent",
         [this] {
             owner({{"UTF8_STRING", "newer"}});
         },
         "newer"},
        {"a newer owner comes and the old one leaves",
         [this] {
             const auto silent = std::prev(owners_.end());
             owner({{"UTF8_STRING", "newer"}});
             owners_.erase(silent);
         },
         "newer"},
    };
    pasteboard().setReadTimeLimit(60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = pasteboard().changeCount();
        TestOwner& silent = owner({{"UTF8_STRING", "old", TestOwner::never()}});
        const std::int64_t change = nextChange(before);
        // Held by the answer too: it may come after a failed test went.
        const auto old = std::make_shared<std::optional<platform::Pasteboard::Reading>>();
        pasteboard().readAtChangeCount(
            change, platform::Pasteboard::ReadScope::items,
            [old](platform::Pasteboard::Reading r) { *old = std::move(r); });
        ASSERT_TRUE(eventually([&] { return silent.wasAskedFor("UTF8_STRING"); }));
        c.then();
        const std::int64_t newer = nextChange(change);
        // The newer change's read is asked while the old one still waits.
        const auto reading = read(newer);
        ASSERT_TRUE(*old) << "the read of the newer change waited behind the old one";
        EXPECT_EQ((*old)->error.code, platform::Pasteboard::superseded)
            << (*old)->error.description;
        EXPECT_TRUE((*old)->items.empty());
        if (c.newer) {
            ASSERT_EQ(reading.items.size(), 1u) << reading.error.description;
            EXPECT_EQ(reading.items[0].dataForType("public.utf8-plain-text"),
                      Data::fromString(*c.newer));
        } else {
            EXPECT_TRUE(reading.items.empty());
        }
    }
    pasteboard().setReadTimeLimit(platform::Pasteboard::defaultReadTimeLimit);
}

// A read that waits for an owner that is killed ends then, with nobody else waiting.
TEST_F(X11ReadTest, AReadEndsWhenItsOwnerIsKilled) {
    pasteboard().setReadTimeLimit(60);
    const std::int64_t before = pasteboard().changeCount();
    TestOwner& silent = owner({{"UTF8_STRING", "t", TestOwner::never()}});
    const std::int64_t change = nextChange(before);
    const auto answer = std::make_shared<std::optional<platform::Pasteboard::Reading>>();
    pasteboard().readAtChangeCount(
        change, platform::Pasteboard::ReadScope::items,
        [answer](platform::Pasteboard::Reading r) { *answer = std::move(r); });
    ASSERT_TRUE(eventually([&] { return silent.wasAskedFor("UTF8_STRING"); }));
    owners_.pop_back();
    ASSERT_TRUE(loop_->runUntil([&] { return answer->has_value(); }, 30));
    EXPECT_EQ((*answer)->error.code, platform::Pasteboard::superseded)
        << (*answer)->error.description;
    pasteboard().setReadTimeLimit(platform::Pasteboard::defaultReadTimeLimit);
}

// xclip serving one text in the foreground, so that it can be paused (its answers then wait
// as those of a program on a loaded machine do) and its end and its complaints seen.
class PausableXclip {
public:
    PausableXclip(const std::string& display, const std::string& text) {
        int in[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(err[1], STDERR_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            setenv("DISPLAY", display.c_str(), 1);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(err[1]);
        [[maybe_unused]] const auto written = ::write(in[1], text.data(), text.size());
        close(in[1]);
        errors_ = err[0];
    }
    ~PausableXclip() {
        end();
        if (errors_ >= 0) close(errors_);
    }
    // Kills it, if it still runs.
    void end() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
        }
    }
    PausableXclip(const PausableXclip&) = delete;
    PausableXclip& operator=(const PausableXclip&) = delete;

    void pause() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }
    // Its exit status once it ended within the deadline.
    std::optional<int> exitStatus() {
        if (!exited_ && eventually([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }))
            exited_ = true;
        if (!exited_) return std::nullopt;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    bool running() {
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    // What it printed on its standard error so far.
    std::string complaints() {
        char buffer[4096];
        pollfd reader{errors_, POLLIN, 0};
        while (poll(&reader, 1, 0) > 0) {
            const ssize_t n = ::read(errors_, buffer, sizeof buffer);
            if (n <= 0) break;
            complaints_.append(buffer, std::size_t(n));
        }
        return complaints_;
    }

private:
    pid_t pid_ = -1;
    int errors_ = -1;
    int status_ = 0;
    bool exited_ = false;
    std::string complaints_;
};

// The windows on the display's root: a read asks from a window of its own.
std::set<xcb_window_t> windowsOnRoot(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    std::set<xcb_window_t> windows;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.insert(children, children + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    xcb_disconnect(c);
    return windows;
}

// An owner answers a request into the requestor's window whenever it gets to it; a read that
// ended before the answer came (its deadline passed, or newer contents came while another
// read waited) keeps that window until it came. An Xlib program (xclip, and every toolkit on
// Xlib) dies of an answer into a window that is gone, and the copy with it: a person could
// no longer paste what they had just copied.
TEST_F(X11ReadTest, AnOwnerThatAnswersAReadThatEndedLivesOnAndKeepsItsCopy) {
    struct Case {
        const char* name;
        bool newerContents;
    };
    for (const Case c : {Case{"the read's deadline passed", false},
                         Case{"newer contents came while their read waited", true}}) {
        SCOPED_TRACE(c.name);
        pasteboard().setReadTimeLimit(c.newerContents ? 60 : 1);
        const std::int64_t before = pasteboard().changeCount();
        PausableXclip asked(harness_.display.name(), "asked");
        const std::int64_t change = nextChange(before);
        asked.pause();
        const auto windows = windowsOnRoot(harness_.display.name());
        const auto old = std::make_shared<std::optional<platform::Pasteboard::Reading>>();
        pasteboard().readAtChangeCount(
            change, platform::Pasteboard::ReadScope::items,
            [old](platform::Pasteboard::Reading r) { *old = std::move(r); });
        ASSERT_TRUE(eventually([&] {
            return std::ranges::any_of(
                windowsOnRoot(harness_.display.name()),
                [&](xcb_window_t window) { return !windows.contains(window); });
        })) << "the read asks from a window of its own";
        std::optional<PausableXclip> newer;
        if (c.newerContents) {
            newer.emplace(harness_.display.name(), "newer");
            const auto reading = read(nextChange(change));
            ASSERT_TRUE(*old);
            EXPECT_EQ((*old)->error.code, platform::Pasteboard::superseded);
            ASSERT_EQ(reading.items.size(), 1u) << reading.error.description;
            asked.resume();
            // It answers the read that asked it, then sees it lost the clipboard and ends.
            EXPECT_EQ(asked.exitStatus(), 0) << asked.complaints();
            EXPECT_EQ(harness_.xclip.read("UTF8_STRING"), Data::fromString("newer"));
            EXPECT_TRUE(newer->running()) << newer->complaints();
        } else {
            ASSERT_TRUE(loop_->runUntil([&] { return old->has_value(); }, 30));
            EXPECT_EQ((*old)->error.code, platform::Pasteboard::timedOut);
            asked.resume();
            EXPECT_EQ(harness_.xclip.read("UTF8_STRING"), Data::fromString("asked"))
                << asked.complaints();
            EXPECT_TRUE(asked.running()) << asked.complaints();
        }
        EXPECT_EQ(asked.complaints().find("BadWindow"), std::string::npos) << asked.complaints();
        // The owner's end is a change of its own: counted before the next case begins.
        const std::int64_t last = pasteboard().changeCount();
        (newer ? *newer : asked).end();
        nextChange(last);
    }
    pasteboard().setReadTimeLimit(platform::Pasteboard::defaultReadTimeLimit);
}

// Owners whose answer to TARGETS is no list of targets, or a list far too long: the read
// takes no more than a list of atoms of a few hundred targets, and the next copy is read.
TEST_F(X11ReadTest, AHostileListOfTargetsNeitherStallsNorFloodsTheReader) {
    struct Case {
        const char* name;
        std::vector<TestOwner::Target> targets;
        std::optional<TestOwner::Value> targetsValue;
        std::int64_t error; // 0: none
        bool textRead;
        bool logged;
    };
    std::vector<TestOwner::Target> many = {{"UTF8_STRING", "first of many"}};
    for (int i = 0; i < 5000; ++i)
        many.push_back({"application/x-made-up-" + std::to_string(i), "x"});
    const Case cases[] = {
        {"8 MB of text for a list",
         {{"UTF8_STRING", "t"}},
         TestOwner::Value{"UTF8_STRING", 8, std::string(8 << 20, 'a')},
         platform::Pasteboard::malformed,
         false,
         false},
        {"a list of integers",
         {{"UTF8_STRING", "t"}},
         TestOwner::Value{"INTEGER", 32, std::string(64, '\1')},
         platform::Pasteboard::malformed,
         false,
         false},
        {"five thousand targets of its own", many, std::nullopt, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::int64_t before = pasteboard().changeCount();
        TestOwner& hostile = owners_.emplace_back(harness_.display.name(), c.targets,
                                                  TestOwner::Answer(), c.targetsValue);
        const auto reading = read(nextChange(before));
        EXPECT_EQ(reading.error.code, c.error) << reading.error.description;
        EXPECT_EQ(!reading.items.empty() && reading.items[0].dataForType("public.utf8-plain-text"),
                  c.textRead);
        EXPECT_LE(hostile.requests(), int(platform::X11ClipboardReader::maxTargets) + 1);
        const auto lines = log.lines();
        EXPECT_EQ(std::ranges::any_of(lines,
                                      [](const std::string& line) {
                                          return line.find("only the first 500") !=
                                                 std::string::npos;
                                      }),
                  c.logged)
            << testing::PrintToString(lines);

        const std::int64_t next = pasteboard().changeCount();
        ASSERT_TRUE(harness_.xclip.write("UTF8_STRING", Data::fromString("next")));
        const auto after = read(nextChange(next));
        ASSERT_EQ(after.items.size(), 1u) << after.error.description;
        EXPECT_EQ(after.items[0].dataForType("public.utf8-plain-text"), Data::fromString("next"));
    }
}

} // namespace
