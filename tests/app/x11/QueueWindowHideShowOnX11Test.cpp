// The queue window hidden and shown again quickly under a window manager that is slow to
// get to the hide: the show must not be lost. Here the window manager is the test's own (a
// second connection to the test's display that redirects the root window's children), so
// the test decides which of the events waiting for it is handled when: the window manager
// can be held between framing the window for a show and handling the hide that came after.
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/x11/X11WindowFrame.h"
#include "tests/app/queue_window/QueueWindowTestSupport.h"
#include "tests/app/x11/XcbApp.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

// A window manager of few words: it frames a window asked to be mapped (reparents it into a
// frame, sets its frame extents and WM_STATE, maps both), withdraws a window the client
// hid (ICCCM's synthetic UnmapNotify on the root window), answers _NET_REQUEST_FRAME_EXTENTS
// and grants configure requests. It reads its events only when the test says, and handles
// them one by one or all of them in order.
class HeldWindowManager {
public:
    HeldWindowManager() {
        connection_ = xcb_connect(XcbApp::display()->name().c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t redirect =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_change_window_attributes_checked(connection_, root_,
                                                                  XCB_CW_EVENT_MASK, &redirect))) {
            std::free(error); // another window manager runs
            return;
        }
        check_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        for (const xcb_window_t on : {root_, check_})
            setWindows(on, atom("_NET_SUPPORTING_WM_CHECK"), {check_});
        const std::vector<std::uint32_t> supported = {atom("_NET_SUPPORTING_WM_CHECK"),
                                                      atom("_NET_FRAME_EXTENTS"),
                                                      atom("_NET_REQUEST_FRAME_EXTENTS")};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_SUPPORTED"),
                            XCB_ATOM_ATOM, 32, std::uint32_t(supported.size()), supported.data());
        xcb_set_selection_owner(connection_, check_, atom("WM_S0"), XCB_CURRENT_TIME);
        sync();
        serving_ = true;
    }
    ~HeldWindowManager() {
        if (serving_) {
            while (!frames_.empty())
                withdraw(frames_.begin()->first);
            xcb_delete_property(connection_, root_, atom("_NET_SUPPORTING_WM_CHECK"));
            xcb_delete_property(connection_, root_, atom("_NET_SUPPORTED"));
            xcb_destroy_window(connection_, check_);
            sync();
        }
        for (xcb_generic_event_t* event : events_)
            std::free(event);
        xcb_disconnect(connection_);
    }
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;

    bool isServing() const { return serving_; }

    // Whether an event waits for the window manager that `which` picks.
    bool waits(const std::function<bool(const xcb_generic_event_t&)>& which) {
        read();
        return std::any_of(events_.begin(), events_.end(),
                           [&](const xcb_generic_event_t* event) { return which(*event); });
    }
    // Handles the first waiting event that `which` picks, leaving the others waiting.
    bool handleFirst(const std::function<bool(const xcb_generic_event_t&)>& which) {
        read();
        const auto found =
            std::find_if(events_.begin(), events_.end(),
                         [&](const xcb_generic_event_t* event) { return which(*event); });
        if (found == events_.end()) return false;
        xcb_generic_event_t* event = *found;
        events_.erase(found);
        handle(*event);
        std::free(event);
        sync();
        return true;
    }
    // Handles everything waiting, in order.
    void handleAll() {
        while (handleFirst([](const xcb_generic_event_t&) { return true; })) {
        }
    }

    // The X server shows the window, framed by this window manager.
    bool shows(xcb_window_t window) {
        const auto attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable && frames_.count(window);
    }

    std::string stateOf(xcb_window_t window) {
        const auto attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const auto tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        std::string state = "map state " + std::to_string(attributes ? attributes->map_state : -1) +
                            (tree && tree->parent == root_ ? ", on the root window" : ", framed");
        std::free(attributes);
        std::free(tree);
        return state;
    }

    // Changes a property of the window that means nothing, so that the test can tell when
    // a client has read the events before it.
    void mark(xcb_window_t window) {
        const std::uint32_t value = 1;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("TEST_MARK"),
                            XCB_ATOM_CARDINAL, 32, 1, &value);
        sync();
    }

    static bool mapRequestOf(const xcb_generic_event_t& event, xcb_window_t window) {
        return (event.response_type & ~0x80) == XCB_MAP_REQUEST &&
               reinterpret_cast<const xcb_map_request_event_t&>(event).window == window;
    }
    // ICCCM's synthetic UnmapNotify, sent by a client that hides its window.
    static bool hideOf(const xcb_generic_event_t& event, xcb_window_t window) {
        return (event.response_type & ~0x80) == XCB_UNMAP_NOTIFY &&
               reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window;
    }

private:
    static constexpr std::uint32_t left = 1, right = 1, top = 24, bottom = 1;

    xcb_atom_t atom(const char* name) {
        const auto reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    void setWindows(xcb_window_t on, xcb_atom_t property, std::vector<xcb_window_t> windows) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, property, XCB_ATOM_WINDOW, 32,
                            std::uint32_t(windows.size()), windows.data());
    }

    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    void read() {
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            events_.push_back(event);
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & ~0x80) {
        case XCB_MAP_REQUEST: {
            const auto window = reinterpret_cast<const xcb_map_request_event_t&>(event).window;
            if (frames_.count(window))
                xcb_map_window(connection_, window);
            else
                frame(window);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (unmap.event == root_ && frames_.count(unmap.window)) withdraw(unmap.window);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (message.type == atom("_NET_REQUEST_FRAME_EXTENTS")) setExtents(message.window);
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto& request = reinterpret_cast<const xcb_configure_request_event_t&>(event);
            const auto frame = frames_.find(request.window);
            if (frame == frames_.end()) {
                const std::uint32_t values[] = {std::uint32_t(request.x), std::uint32_t(request.y),
                                                request.width, request.height};
                xcb_configure_window(connection_, request.window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     values);
            } else {
                const std::uint32_t size[] = {request.width, request.height};
                xcb_configure_window(connection_, request.window,
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                const std::uint32_t frameSize[] = {request.width + left + right,
                                                   request.height + top + bottom};
                xcb_configure_window(connection_, frame->second,
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, frameSize);
            }
            break;
        }
        default:
            break;
        }
    }

    void setExtents(xcb_window_t window) {
        const std::uint32_t extents[] = {left, right, top, bottom};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, extents);
    }

    void frame(xcb_window_t window) {
        const auto geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return;
        const xcb_window_t frame = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, frame, root_,
                          std::int16_t(geometry->x - left), std::int16_t(geometry->y - top),
                          std::uint16_t(geometry->width + left + right),
                          std::uint16_t(geometry->height + top + bottom), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        std::free(geometry);
        frames_[window] = frame;
        // The frame extents first (a window manager may tell them before it reparents): a
        // client must not take them for the answer to a request it made.
        setExtents(window);
        xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, window);
        xcb_reparent_window(connection_, window, frame, left, top);
        const std::uint32_t normal[] = {1, XCB_WINDOW_NONE};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("WM_STATE"),
                            atom("WM_STATE"), 32, 2, normal);
        xcb_map_window(connection_, window);
        xcb_map_window(connection_, frame);
    }

    void withdraw(xcb_window_t window) {
        const auto frame = frames_.find(window);
        if (frame == frames_.end()) return;
        xcb_unmap_window(connection_, window);
        xcb_reparent_window(connection_, window, root_, 0, 0);
        xcb_delete_property(connection_, window, atom("WM_STATE"));
        xcb_change_save_set(connection_, XCB_SET_MODE_DELETE, window);
        xcb_destroy_window(connection_, frame->second);
        frames_.erase(frame);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t check_ = XCB_WINDOW_NONE;
    bool serving_ = false;
    std::deque<xcb_generic_event_t*> events_;
    std::map<xcb_window_t, xcb_window_t> frames_; // a window framed, and its frame
};

// Whether Qt has read a change of the window's TEST_MARK (HeldWindowManager::mark), and
// so every event the window manager caused before it.
class MarkSeen : public QAbstractNativeEventFilter {
public:
    explicit MarkSeen(xcb_window_t window) : window_(window) {
        qGuiApp->installNativeEventFilter(this);
    }
    ~MarkSeen() override { qGuiApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" &&
            (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY &&
            static_cast<const xcb_property_notify_event_t*>(message)->window == window_ &&
            static_cast<const xcb_property_notify_event_t*>(message)->atom == markAtom())
            seen = true;
        return false;
    }
    bool seen = false;

private:
    static xcb_atom_t markAtom() {
        xcb_connection_t* connection =
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const auto reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, 9, "TEST_MARK"), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    xcb_window_t window_;
};

// Waits until Qt's requests so far have reached the X server.
void syncWithQt() {
    xcb_connection_t* connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

class QueueWindowHideShowOnX11Test : public QueueWindowTest {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        QueueWindowTest::SetUp();
        platform::RunLoop::setMain(loop);
    }
    void TearDown() override {
        QueueWindowTest::TearDown();
        platform::RunLoop::setMain(nullptr);
    }

    static xcb_window_t idOf(QWidget& window) { return xcb_window_t(window.winId()); }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
};

// The window manager frames the window for a show after the program hid it again (the hide
// still waits in its queue); the show that follows finds the window mapped, and the window
// manager then withdraws it for the hide: the window must come up all the same.
TEST_F(QueueWindowHideShowOnX11Test, AShowAfterAHideTheWindowManagerHasntHandledComesUp) {
    HeldWindowManager windowManager;
    ASSERT_TRUE(windowManager.isServing());
    auto window = makeWindow();
    const xcb_window_t id = idOf(*window);
    const auto mapRequest = [&](const xcb_generic_event_t& event) {
        return HeldWindowManager::mapRequestOf(event, id);
    };

    window->show();
    ASSERT_TRUE(waitUntil([&] { return windowManager.waits(mapRequest); }, windowManagerDeadline));
    window->hide();
    ASSERT_TRUE(waitUntil(
        [&] {
            return windowManager.waits(
                [&](const auto& event) { return HeldWindowManager::hideOf(event, id); });
        },
        windowManagerDeadline));
    // Only now does the window manager get to the show, and frames the window; the program
    // hears of it before the window manager gets to the hide.
    ASSERT_TRUE(windowManager.handleFirst(mapRequest));
    ASSERT_TRUE(windowManager.shows(id));
    window->show();
    MarkSeen framingHeard(id);
    windowManager.mark(id);
    ASSERT_TRUE(waitUntil([&] { return framingHeard.seen; }, windowManagerDeadline));
    syncWithQt();
    EXPECT_TRUE(waitUntil(
        [&] {
            windowManager.handleAll();
            return windowManager.shows(id);
        },
        windowManagerDeadline))
        << windowManager.stateOf(id);
    EXPECT_TRUE(window->isVisible());
}

// A show after a hide the window manager handled at once comes up as it is asked for; with
// one that doesn't answer, it comes up after a while; with none, at once.
TEST_F(QueueWindowHideShowOnX11Test, AShowWaitsForTheWindowManagerOnlyAWhile) {
    auto window = makeWindow();
    const xcb_window_t id = idOf(*window);
    {
        HeldWindowManager windowManager;
        ASSERT_TRUE(windowManager.isServing());
        window->show();
        ASSERT_TRUE(waitUntil(
            [&] {
                windowManager.handleAll();
                return windowManager.shows(id);
            },
            windowManagerDeadline));
        window->hide();
        window->show();
        EXPECT_TRUE(waitUntil(
            [&] {
                windowManager.handleAll();
                return windowManager.shows(id) && window->isVisible();
            },
            windowManagerDeadline))
            << windowManager.stateOf(id);

        // Hidden while the window manager handles nothing: the show waits, until the deadline
        // on the run loop's clock.
        window->hide();
        window->show();
        syncWithQt();
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
        loop->advance(platform::x11WithdrawalDeadline - 0.01);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
        loop->advance(0.02);
        EXPECT_TRUE(waitUntil([&] { return window->isVisible(); }, windowManagerDeadline))
            << "the show never came";
        window->hide();
    }
    // Without a window manager (it left after the hide): nothing to wait for.
    window->show();
    ASSERT_TRUE(window->isVisible());
    window->hide();
    window->show();
    EXPECT_TRUE(window->isVisible());
}

} // namespace
