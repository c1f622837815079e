/*
 * Keeps one subscription per machine on the sync server and passes each matching push to a handler
 * that can be replaced. The machine's ID is read from a file in the sync folder, or made and
 * written there. The constructor observes the push notification and, given a run loop, starts the
 * database's push stream, which reposts each push as that notification. Subscribing and
 * unsubscribing run through the database wrapper and set the atomic flag from its completions; the
 * destructor releases everything in reverse and waits for outstanding operations.
 */
#include "cloudsync/ChangeSubscription.h"

#include "cloudsync/AsyncCloudDatabase.h"
#include "foundation/runtime/Log.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UUID.h"
#include "platform/cloud/CloudDatabase.h"

using OV::Sync::AsyncCloudDatabase;
using platform::cloud::CloudStatus;
using platform::cloud::Push;

std::string SyncServerChangeSubscriber::machineSubscriptionID(const std::string& syncFolder) {
    const std::string path = syncFolder + "/" + kSubscriptionIDFile;
    const std::string prefix = std::string(kSubscriptionID) + "-";
    // At most 256 bytes are read. The text is kept only when a valid UUID follows the prefix;
    // anything else, including the bare prefix, is replaced by a new ID.
    if (auto kept = platform::readRegularFileContents(path, 256)) {
        const std::string text(kept->view());
        if (text.size() > prefix.size() && text.starts_with(prefix) &&
            platform::isUUIDString(std::string_view(text).substr(prefix.size())))
            return text;
    }
    const std::string made = prefix + platform::newUUIDString();
    platform::ErrorInfo error;
    // A failed write is only logged. The new ID still serves this run, but the next run reads no
    // file and makes a different ID.
    if (!platform::writeFileAtomically(path, made, &error))
        OV::logMessage("Can't keep the subscription ID in %s: %s", path.c_str(),
                       error.description.c_str());
    return made;
}

SyncServerChangeSubscriber::SyncServerChangeSubscriber(std::shared_ptr<AsyncCloudDatabase> database,
                                                       std::string zoneName,
                                                       std::string subscriptionID,
                                                       platform::RunLoop* pushLoop,
                                                       Handler onNotification)
    : database_(std::move(database)), zoneID_(std::move(zoneName)),
      subscriptionID_(std::move(subscriptionID)), onNotification_(std::move(onNotification)) {
    if (!database_) {
        // No account: every server call fails as such.
        database_ = std::make_shared<AsyncCloudDatabase>(
            std::shared_ptr<platform::cloud::CloudDatabase>(), "the sync server");
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // A null sender means any poster's notification arrives. The observer captures `this`, so the
    // destructor drops the token before anything else.
    notificationToken_ = center.addObserver(
        kDidReceiveRemoteNotification, nullptr,
        [this](const platform::Notification& note) { didReceiveRemoteNotification(note); });
    if (pushLoop) {
        // Pushes are reposted rather than handled here, so every push takes the same matching path
        // in didReceiveRemoteNotification.
        database_->startPushes(*pushLoop, [](const Push& push) {
            platform::NotificationCenter::defaultCenter().post(kDidReceiveRemoteNotification,
                                                               nullptr, {{"userInfo", push}});
        });
        pushesStarted_ = true;
    }
}

// The observer and the stream go first so no new work starts. Waiting last means no completion
// that captured `this` runs after destruction.
SyncServerChangeSubscriber::~SyncServerChangeSubscriber() {
    notificationToken_.reset();
    if (pushesStarted_) database_->stopPushes();
    database_->cancel();
    database_->waitForOperations();
}

SyncServerChangeSubscriber::Handler SyncServerChangeSubscriber::onNotification() const {
    std::lock_guard lock(handlerMutex_);
    return onNotification_;
}

void SyncServerChangeSubscriber::setOnNotification(Handler handler) {
    std::lock_guard lock(handlerMutex_);
    onNotification_ = std::move(handler);
}

// The old subscription goes with the save of the new one; that it is missing, or can't be
// deleted, doesn't make the subscription fail.
void SyncServerChangeSubscriber::subscribeToChangesAndDo(Completion completion) {
    // Nothing is sent and the completion is never called, so a caller must not wait on it.
    if (subscribed_) return;
    database_->writeSubscription(
        {subscriptionID_, zoneID_}, [this, completion](const CloudStatus& error) {
            if (error) {
                if (completion) completion(error);
                return;
            }
            subscribed_ = true;
            // The completion waits for the old one's deletion, so a caller that lists the
            // subscriptions next finds only the new one.
            database_->deleteSubscription(kOldSubscriptionID, [completion](const CloudStatus&) {
                if (completion) completion({});
            });
        });
}

void SyncServerChangeSubscriber::unsubscribeFromChangesAndDo(Completion completion) {
    database_->deleteSubscription(subscriptionID_, [this, completion](const CloudStatus& error) {
        // On failure the flag keeps its old value.
        if (!error) subscribed_ = false;
        if (completion) completion(error);
    });
}

// A push names its subscription; one without a subscription ID is matched by its zone.
void SyncServerChangeSubscriber::didReceiveRemoteNotification(const platform::Notification& note) {
    const auto entry = note.userInfo.find("userInfo");
    if (entry == note.userInfo.end()) return;
    const auto* push = std::any_cast<Push>(&entry->second);
    if (!push) return;
    // For example, a push with no subscription ID for zone "Pasteboard" matches any subscriber of
    // that zone, whatever its own ID.
    const bool matches = push->subscriptionID.empty() ? push->zone == zoneID_
                                                      : push->subscriptionID == subscriptionID_;
    // The completion is empty, so calling the handler's done does nothing here.
    if (matches) invokeHandlerWithNotification(*push, [] {});
}

void SyncServerChangeSubscriber::invokeHandlerWithNotification(const Push& notification,
                                                               std::function<void()> completion) {
    if (OV::isSyncLogEnabled()) {
        // The counter is shared by all subscribers and counts only while sync logging is on.
        static std::atomic<long> received{0};
        OV::logMessage("[%ld] Received a change notification from the sync server\n", ++received);
    }
    // A push shows the server holds a subscription, so the flag is set even with no subscribe in
    // this run.
    subscribed_ = true;
    // The handler is copied under the mutex and called outside it, so it may call
    // setOnNotification without deadlocking.
    if (auto handler = onNotification()) handler(notification, std::move(completion));
}
