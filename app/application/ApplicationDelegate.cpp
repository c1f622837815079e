/*
 * Relays application events as notifications on the default centre, with this delegate as the
 * sender. Each event method packs its arguments into a user-info map under fixed keys and calls
 * postAction. Only continueUserActivity goes through postOrQueueUpAction, so its action can wait
 * in actionQueue_ until readyToHandleExternalActions allows it and postQueuedUpExternalActions
 * sends the waiting actions in the order they came.
 */
#include "app/application/ApplicationDelegate.h"

#include "cloudsync/ChangeSubscription.h"
#include "foundation/runtime/Log.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"

#include <QGuiApplication>

bool ApplicationDelegate::continueUserActivity(QGuiApplication* application,
                                               const std::any& userActivity,
                                               RestorationHandler restorationHandler) {
    // The restoration handler travels in the user info, so whoever hears the action can call it.
    postOrQueueUpAction("ContinueUserActivityRestorationHandler",
                        {{"application", application},
                         {"userActivity", userActivity},
                         {"restorationHandler", std::move(restorationHandler)}});
    // Answers true whether the action was posted now or queued.
    return true;
}

void ApplicationDelegate::didRegisterForRemoteNotificationsWithDeviceToken(
    QGuiApplication* application, const platform::Data& deviceToken) {
    postAction("DidRegisterForRemoteNotificationsWithDeviceToken",
               {{"application", application}, {"deviceToken", deviceToken}});
}

void ApplicationDelegate::didFailToRegisterForRemoteNotificationsWithError(
    QGuiApplication* application, const platform::ErrorInfo& error) {
    // Logged before posting, so the failure shows in the log even when no one observes the
    // notification.
    OV::logMessage("ERROR: Failed to register app for remote notifications: %s",
                   error.logText().c_str());
    postAction("DidFailToRegisterForRemoteNotificationsWithError",
               {{"application", application}, {"error", error}});
}

void ApplicationDelegate::didReceiveRemoteNotification(QGuiApplication*, const std::any& userInfo) {
    // Uses the subscription's own notification name, so its observers hear pushes relayed here
    // just as they hear those the subscription posts.
    postAction(SyncServerChangeSubscriber::kDidReceiveRemoteNotification, {{"userInfo", userInfo}});
}

void ApplicationDelegate::applicationWillResignActive(QGuiApplication* application) {
    postAction("ApplicationWillResignActive", {{"application", application}});
}

void ApplicationDelegate::applicationWillTerminate(QGuiApplication* application) {
    postAction("ApplicationWillTerminate", {{"application", application}});
}

void ApplicationDelegate::postOrQueueUpAction(const std::string& action,
                                              platform::UserInfo userInfo) {
    // The empty-queue check keeps the order: while actions wait, a new one joins them instead of
    // overtaking them.
    if (readyToHandleExternalActions() && actionQueue_.empty())
        postAction(action, std::move(userInfo));
    else
        actionQueue_.emplace_back(action, std::move(userInfo));
}

void ApplicationDelegate::postQueuedUpExternalActions() {
    // The queue is moved out before posting, so an observer that queues an action while hearing
    // one changes the member rather than the vector being walked.
    auto queued = std::move(actionQueue_);
    actionQueue_.clear();
    for (auto& [action, userInfo] : queued)
        postAction(action, std::move(userInfo));
}

void ApplicationDelegate::postAction(const std::string& action, platform::UserInfo userInfo) {
    // Passing this as the sender lets observers tell this relay's notifications from other posters
    // of the same name.
    platform::NotificationCenter::defaultCenter().post(action, this, std::move(userInfo));
}
