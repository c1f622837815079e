// The mouse-over tracker on virtual time, and the relay of application events.

#include "app/ApplicationDelegate.h"
#include "app/MouseOverViewTracker.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QEnterEvent>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Heard = std::vector<std::string>;

// An 80×40 view at (100,100) with a 20×20 child covering x 60 to 80 of the view's top. The tracker
// reads the mouse from the `mouse` field rather than the real cursor, and time comes from a manual
// loop installed as the main loop, so the exit checks run only when a test advances it.
class MouseOverViewTrackerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        view.setGeometry(100, 100, 80, 40);
        child.setGeometry(60, 0, 20, 20);
        view.show();
        // Records "entry?" or "?" when the tracker reports a widget other than the view, or an
        // entry without its event, so a wrong call shows up in the comparison of `heard`.
        tracker.setOnEntry([this](QWidget& entered, QEvent* event) {
            heard.push_back(&entered == &view && event ? "entry" : "entry?");
        });
        tracker.setOnExit(
            [this](QWidget& left) { heard.push_back(&left == &view ? "exit" : "?"); });
    }
    // Clears the main loop so that nothing after this test runs on this fixture's loop, which goes
    // away with the fixture.
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    // Enter needs a QEnterEvent that carries positions; other types are sent as bare events.
    // sendEvent delivers the event before it returns, so the tracker has already heard it when
    // send returns.
    void send(QEvent::Type type) {
        if (type == QEvent::Enter) {
            QEnterEvent event(QPointF(10, 10), QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)));
            QCoreApplication::sendEvent(&view, &event);
        } else {
            QEvent event(type);
            QCoreApplication::sendEvent(&view, &event);
        }
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    QWidget view;
    QWidget child{&view};
    QPoint mouse;
    // Declared after `view` so the view exists when the tracker is built on it; the lambda makes
    // the tracker read `mouse` each time it checks.
    MouseOverViewTracker tracker{view, [this] { return mouse; }};
    Heard heard;
};

TEST_F(MouseOverViewTrackerTest, ReportsEntryAndExitOnce) {
    mouse = view.mapToGlobal(QPoint(10, 10));
    send(QEvent::Enter);
    EXPECT_TRUE(tracker.hasPendingExitCheck());
    loop->advance(3); // still inside: the checks go on
    EXPECT_EQ(heard, Heard{"entry"});
    EXPECT_TRUE(tracker.hasPendingExitCheck());
    mouse = view.mapToGlobal(QPoint(-30, 10));
    // Two leave events in a row must still give only one exit, and they must end the pending
    // checks.
    send(QEvent::Leave);
    send(QEvent::Leave);
    EXPECT_EQ(heard, (Heard{"entry", "exit"}));
    EXPECT_FALSE(tracker.hasPendingExitCheck());
}

TEST_F(MouseOverViewTrackerTest, AMissedExitIsNoticedWithinASecondAndAHalf) {
    mouse = view.mapToGlobal(QPoint(10, 10));
    send(QEvent::Enter);
    mouse = view.mapToGlobal(QPoint(200, 10)); // gone, and no leave event came
    // After 0.9 s no check has yet found the mouse gone; by 1.5 s in all, the periodic check has
    // seen it outside and reports the exit itself.
    loop->advance(0.9);
    EXPECT_EQ(heard, Heard{"entry"});
    loop->advance(0.6);
    EXPECT_EQ(heard, (Heard{"entry", "exit"}));
    EXPECT_FALSE(tracker.hasPendingExitCheck());
    send(QEvent::Leave); // the late event reports nothing more
    loop->advance(5);
    EXPECT_EQ(heard, (Heard{"entry", "exit"}));
}

// Only the tracked widget itself counts as under the mouse, not its children.
TEST_F(MouseOverViewTrackerTest, TheMouseOverAChildCountsAsGone) {
    mouse = view.mapToGlobal(QPoint(10, 10));
    send(QEvent::Enter);
    // (65, 5) lies inside the child, which covers x 60 to 80 of the view, so the mouse is over the
    // view's area but not over the view itself.
    mouse = view.mapToGlobal(QPoint(65, 5));
    loop->advance(1.5);
    EXPECT_EQ(heard, (Heard{"entry", "exit"}));
}

TEST_F(MouseOverViewTrackerTest, AHiddenWidgetLosesTheMouse) {
    mouse = view.mapToGlobal(QPoint(10, 10));
    send(QEvent::Enter);
    // The mouse stays inside the view's rectangle, but hiding the view is enough for the next
    // check to report an exit.
    view.hide();
    loop->advance(1.5);
    EXPECT_EQ(heard, (Heard{"entry", "exit"}));
}

// Hears every notification the relay sends: its name and user-info keys.
struct Listener {
    // Observes every name (the empty name) from this one sender. Each note becomes its name
    // followed by its user-info keys, in the order userInfo yields them.
    explicit Listener(const void* sender) {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            "", sender, [this](const platform::Notification& note) {
                std::string line = note.name;
                for (const auto& [key, value] : note.userInfo)
                    line += " " + key;
                heard.push_back(line);
            });
    }
    platform::ObserverToken token;
    Heard heard;
};

// Each call must post exactly one notification named after its event and carrying the listed keys;
// continueUserActivity must also return true.
TEST(ApplicationDelegateTest, RelaysEachEventAsItsNotification) {
    ApplicationDelegate relay;
    Listener listener(&relay);
    auto* app = qGuiApp;
    relay.didRegisterForRemoteNotificationsWithDeviceToken(app, platform::Data::fromString("t"));
    relay.didFailToRegisterForRemoteNotificationsWithError(app, platform::ErrorInfo{});
    relay.didReceiveRemoteNotification(app, std::string("push"));
    relay.applicationWillResignActive(app);
    relay.applicationWillTerminate(app);
    EXPECT_TRUE(relay.continueUserActivity(app, std::string("activity"), {}));
    EXPECT_EQ(
        listener.heard,
        (Heard{"DidRegisterForRemoteNotificationsWithDeviceToken application deviceToken",
               "DidFailToRegisterForRemoteNotificationsWithError application error",
               "DidReceiveRemoteNotification userInfo", "ApplicationWillResignActive application",
               "ApplicationWillTerminate application",
               "ContinueUserActivityRestorationHandler application restorationHandler "
               "userActivity"}));
}

// A relay not yet ready keeps actions in order, and keeps queueing behind waiting ones.
TEST(ApplicationDelegateTest, QueuedActionsGoOutInOrder) {
    // Overrides readiness so the test decides when the relay may post.
    struct WaitingRelay : ApplicationDelegate {
        bool ready = false;
        bool readyToHandleExternalActions() const override { return ready; }
    } relay;
    Listener listener(&relay);
    // Not ready yet, so First is queued.
    relay.postOrQueueUpAction("First", {});
    relay.ready = true;
    // The relay is ready now, yet Second still queues because First is waiting ahead of it;
    // posting Second at once would put it out of order.
    relay.postOrQueueUpAction("Second", {});
    EXPECT_EQ(listener.heard, Heard{});
    // Sends First and Second. With the queue now empty, Third goes out at once, behind them.
    relay.postQueuedUpExternalActions();
    relay.postOrQueueUpAction("Third", {});
    EXPECT_EQ(listener.heard, (Heard{"First", "Second", "Third"}));
}

} // namespace
