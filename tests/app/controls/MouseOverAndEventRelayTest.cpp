// The relay of application events.

#include "app/application/ApplicationDelegate.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Heard = std::vector<std::string>;

// Hears every notification the relay sends: its name and user-info keys.
struct Listener {
    // Observes notifications with an empty name from the given sender. Each one is recorded as its
    // name followed by its user-info keys, in the order the map yields them.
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

// Each delegate call posts one notification named after the event, carrying the keys listed;
// continueUserActivity also returns true.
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
    // A relay whose readiness the test switches by hand.
    struct WaitingRelay : ApplicationDelegate {
        bool ready = false;
        bool readyToHandleExternalActions() const override { return ready; }
    } relay;
    Listener listener(&relay);
    // Not ready yet, so First is queued.
    relay.postOrQueueUpAction("First", {});
    relay.ready = true;
    // Ready now, but First still waits, so Second is queued behind it rather than jumping ahead.
    relay.postOrQueueUpAction("Second", {});
    EXPECT_EQ(listener.heard, Heard{});
    // Flushing posts First and then Second; with the queue empty, Third is posted at once.
    relay.postQueuedUpExternalActions();
    relay.postOrQueueUpAction("Third", {});
    EXPECT_EQ(listener.heard, (Heard{"First", "Second", "Third"}));
}

} // namespace
