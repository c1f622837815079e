#pragma once

// Keeps one zone subscription on the user's record-zone database, so that every change
// another client makes in the sync zone sends a push, and turns each matching push into a
// call of its handler. The sync manager subscribes or unsubscribes it as cloud sync is
// switched, and starts a sync round from the handler.
//
//     auto id = SyncServerChangeSubscriber::machineSubscriptionID(syncFolder);
//     SyncServerChangeSubscriber subscriber(database, "Pasteboard", id, &RunLoop::main(),
//                                       [](const platform::cloud::Push&, auto done) { ... });
//     subscriber.subscribeToChangesAndDo([](auto error) { ... });   // on the server queue
//
// Every machine keeps a subscription of its own (machineSubscriptionID), so one machine
// switching sync off deletes only its own and the others go on getting pushes. The one
// subscription that earlier builds share ("ChangeSubscriptionV2") is left to them.
//
// Pushes reach it as the notification "DidReceiveRemoteNotification" whose user info holds
// the platform::cloud::Push under "userInfo"; given a run loop, the subscriber starts the
// database's push stream there and posts each push so itself. The handler runs on the
// thread that posts (the run loop's). A start while the server can't be reached is no
// loss: the database wrapper connects with backoff, and the stream then reconnects by
// itself after an outage.
//
// Server calls run as operations of the database wrapper (cloudsync/AsyncCloudDatabase.h),
// and their completions run on its queue; the subscribed flag is atomic. Create and destroy
// the subscriber on the run loop's thread; destroying it cancels the server calls it
// started (never waiting for the server) and waits for their completions.

#include "platform/base/ObserverToken.h"
#include "platform/cloud/CloudError.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class DispatchQueue;
class RunLoop;
struct Notification;
} // namespace platform

namespace platform::cloud {
struct Push;
} // namespace platform::cloud

namespace OV::Sync {
class AsyncCloudDatabase;
}

// Formerly iCloudChangeSubscriber.
class SyncServerChangeSubscriber {
public:
    using Completion = std::function<void(const platform::cloud::CloudStatus& error)>;
    using Handler =
        std::function<void(const platform::cloud::Push& notification, std::function<void()> done)>;

    // The subscription all machines shared in earlier builds; the prefix of each machine's own.
    static constexpr const char* kSubscriptionID = "ChangeSubscriptionV2";
    static constexpr const char* kOldSubscriptionID = "ChangeSubscription";
    static constexpr const char* kDidReceiveRemoteNotification = "DidReceiveRemoteNotification";
    // The file in the sync folder that keeps this machine's subscription ID.
    static constexpr const char* kSubscriptionIDFile = "SubscriptionID";

    // This machine's subscription ID, "ChangeSubscriptionV2-<UUID>": read from the sync
    // folder, or made and kept there the first time. When it can't be kept, a new one for
    // this run (logged).
    static std::string machineSubscriptionID(const std::string& syncFolder);

    // `database` may be null (no account): subscribing then fails with notAuthenticated.
    // With `pushLoop`, the database's pushes are delivered there.
    SyncServerChangeSubscriber(std::shared_ptr<OV::Sync::AsyncCloudDatabase> database,
                               std::string zoneName, std::string subscriptionID,
                               platform::RunLoop* pushLoop, Handler onNotification);
    ~SyncServerChangeSubscriber();
    SyncServerChangeSubscriber(const SyncServerChangeSubscriber&) = delete;
    SyncServerChangeSubscriber& operator=(const SyncServerChangeSubscriber&) = delete;

    bool isSubscribed() const { return subscribed_; }
    void setIsSubscribed(bool subscribed) { subscribed_ = subscribed; }
    const std::shared_ptr<OV::Sync::AsyncCloudDatabase>& database() const { return database_; }
    const std::string& zoneID() const { return zoneID_; }
    const std::string& subscriptionID() const { return subscriptionID_; }
    Handler onNotification() const;
    void setOnNotification(Handler handler);

    // Saves the subscription (removing the older one) unless it is known to exist; then
    // nothing is sent and `completion` is not called.
    void subscribeToChangesAndDo(Completion completion);
    // Deletes the subscription whatever isSubscribed() says; `completion` may be empty.
    void unsubscribeFromChangesAndDo(Completion completion);

    void didReceiveRemoteNotification(const platform::Notification& note);
    void invokeHandlerWithNotification(const platform::cloud::Push& notification,
                                       std::function<void()> completion);

private:
    std::atomic<bool> subscribed_{false};
    std::shared_ptr<OV::Sync::AsyncCloudDatabase> database_;
    std::string zoneID_;
    std::string subscriptionID_;
    mutable std::mutex handlerMutex_;
    Handler onNotification_;
    platform::ObserverToken notificationToken_;
    bool pushesStarted_ = false;
};
