// Not used by the program yet: an application delegate that relays its events as notifications,
// such as a push relay for the sync subscription.
#pragma once

#include "platform/base/Data.h"
#include "platform/base/Notification.h"

#include <any>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

class QGuiApplication;

// Turns the events of an application into notifications on the default centre, sent by the
// relay, so that any part of a program can hear of them without being the application's
// delegate:
//
//   event                          notification                                   user info
//   device token registered        "DidRegisterForRemoteNotificationsWithDeviceToken"
//   "application", "deviceToken" registration failed (logged)
//   "DidFailToRegisterForRemoteNotificationsWithError"  "application", "error" remote notification
//   "DidReceiveRemoteNotification"                 "userInfo" will resign active
//   "ApplicationWillResignActive"                  "application" will terminate
//   "ApplicationWillTerminate"                     "application"
//
// Continuing a user activity becomes the action "ContinueUserActivityRestorationHandler",
// posted at once when the relay is ready for outside actions and none waits, else queued
// until postQueuedUpExternalActions().
//
// Tovrelle itself doesn't install one: its record-zone pushes reach the sync subscription
// (cloudsync/ChangeSubscription.h) as "DidReceiveRemoteNotification" posted by the
// subscription itself, so there is one poster of that name in the running program. The
// values are QGuiApplication pointers ("application"), platform::Data ("deviceToken"),
// platform::ErrorInfo ("error") and whatever the push carries ("userInfo").
class ApplicationDelegate {
public:
    using RestorationHandler = std::function<void(const std::vector<std::any>& objects)>;

    virtual ~ApplicationDelegate() = default;

    bool continueUserActivity(QGuiApplication* application, const std::any& userActivity,
                              RestorationHandler restorationHandler);
    void didRegisterForRemoteNotificationsWithDeviceToken(QGuiApplication* application,
                                                          const platform::Data& deviceToken);
    void didFailToRegisterForRemoteNotificationsWithError(QGuiApplication* application,
                                                          const platform::ErrorInfo& error);
    void didReceiveRemoteNotification(QGuiApplication* application, const std::any& userInfo);
    void applicationWillResignActive(QGuiApplication* application);
    void applicationWillTerminate(QGuiApplication* application);

    // Whether outside actions may be posted now; always here, a subclass may wait.
    virtual bool readyToHandleExternalActions() const { return true; }
    void postOrQueueUpAction(const std::string& action, platform::UserInfo userInfo);
    void postQueuedUpExternalActions();
    void postAction(const std::string& action, platform::UserInfo userInfo);

private:
    std::vector<std::pair<std::string, platform::UserInfo>> actionQueue_;
};
