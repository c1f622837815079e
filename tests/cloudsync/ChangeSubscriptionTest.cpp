/*
 * Tests SyncServerChangeSubscriber against one embedded database file opened by two clients. The
 * subscriber's client is wrapped in AsyncCloudDatabase, and the other client saves records into
 * the zone so the database sends pushes. Completions are awaited on a promise from the test
 * thread. Pushes are awaited by running a ManualRunLoop until the handler has recorded them.
 * Further cases feed pushes through the default notification center, check that unsubscribing
 * deletes this machine's subscription only, and check that the per-folder subscription ID is kept.
 */
#include "cloudsync/ChangeSubscription.h"

#include "cloudsync/AsyncCloudDatabase.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/Configuration.h"
#include "tests/support/ScratchFolder.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using platform::ManualRunLoop;
using platform::cloud::CloudDatabase;
using platform::cloud::CloudStatus;
using platform::cloud::Configuration;
using platform::cloud::Push;
using platform::cloud::Record;
using platform::cloud::Subscription;

constexpr const char* subscribedZone = "Pasteboard";
// This machine's subscription ID: the "ChangeSubscriptionV2-" prefix that machineSubscriptionID
// produces, followed by a fixed identifier.
constexpr const char* mine = "ChangeSubscriptionV2-0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C";

// Two clients of one embedded database in a scratch folder: the subscriber's and another
// machine's, which makes the changes.
class ChangeSubscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        database_ = open();
        other_ = open();
        ASSERT_TRUE(database_ && other_);
        // Creates the zone both clients write to; a falsy result means no error.
        ASSERT_FALSE(other_->saveZone(subscribedZone));
    }

    // Both clients share cloud.db and the asset folder, so records saved by one are changes seen
    // by the other.
    std::shared_ptr<CloudDatabase> open() {
        Configuration configuration;
        configuration.backend = Configuration::Backend::embedded;
        configuration.databasePath = folder_ / "cloud.db";
        configuration.assetFolder = folder_ / "assets";
        auto opened = CloudDatabase::open(configuration);
        EXPECT_TRUE(opened.ok());
        // Takes the opened database from the result into shared ownership; failing to open is
        // reported by the EXPECT above.
        return std::shared_ptr<CloudDatabase>(std::move(opened.value));
    }

    std::shared_ptr<OV::Sync::AsyncCloudDatabase> wrapped() {
        // Each subscriber gets a new asynchronous wrapper over the same subscriber-side database.
        return std::make_shared<OV::Sync::AsyncCloudDatabase>(database_, "Sync Server");
    }

    // Waits for the completion the subscriber calls on its queue.
    static CloudStatus
    wait(const std::function<void(SyncServerChangeSubscriber::Completion)>& call) {
        // Blocks until the completion runs; a completion that never runs would hang the test, so
        // the known-to-exist case below uses a flag instead.
        std::promise<CloudStatus> result;
        call([&](const CloudStatus& error) { result.set_value(error); });
        return result.get_future().get();
    }

    void changeZone(const std::string& name) {
        platform::cloud::ModifyRequest request;
        // A single "Changes" record saved by the other client, so the subscribed zone has a change
        // to push.
        request.saves = {Record{"Changes", name, {}, {{"text", std::string("x")}}}};
        ASSERT_TRUE(other_->modifyRecords(subscribedZone, request).ok());
    }

    std::vector<std::string> subscriptionIDs() {
        std::vector<std::string> ids;
        for (const Subscription& subscription : database_->fetchSubscriptions().value)
            ids.push_back(subscription.id);
        return ids;
    }

    ScratchFolder folder_;
    // Pushes reach the handler through this loop, which only makes progress while a test runs it.
    std::shared_ptr<ManualRunLoop> loop_ = std::make_shared<ManualRunLoop>();
    std::shared_ptr<CloudDatabase> database_;
    std::shared_ptr<CloudDatabase> other_;
};

// The subscription is saved once, replacing the old one; a change by another client then
// reaches the handler on the run loop.
TEST_F(ChangeSubscriptionTest, SubscribesOnceAndCallsTheHandlerOnPushes) {
    // An old subscription under another ID; after subscribing, the list holds only `mine`, so it
    // has been replaced.
    ASSERT_FALSE(database_->saveSubscription({"ChangeSubscription", subscribedZone}));
    std::vector<Push> pushes;
    // Stays true only if every handler call ran while this loop was the current one.
    bool onLoop = true;
    SyncServerChangeSubscriber subscriber(wrapped(), subscribedZone, mine, loop_.get(),
                                          [&](const Push& push, std::function<void()> done) {
                                              onLoop = onLoop &&
                                                       platform::RunLoop::current() == loop_.get();
                                              pushes.push_back(push);
                                              done();
                                          });
    // A falsy CloudStatus is success.
    EXPECT_FALSE(wait([&](auto done) { subscriber.subscribeToChangesAndDo(done); }));
    EXPECT_TRUE(subscriber.isSubscribed());
    EXPECT_EQ(subscriptionIDs(), std::vector<std::string>{mine});

    // Known to exist: nothing is sent, and the completion never runs.
    ASSERT_FALSE(database_->deleteSubscription(mine));
    bool called = false;
    subscriber.subscribeToChangesAndDo([&](const CloudStatus&) { called = true; });
    // Unsubscribing succeeds even though the subscription was already deleted, and it clears the
    // subscribed state.
    EXPECT_FALSE(wait([&](auto done) { subscriber.unsubscribeFromChangesAndDo(done); }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(subscriber.isSubscribed());
    EXPECT_TRUE(subscriptionIDs().empty());

    EXPECT_FALSE(wait([&](auto done) { subscriber.subscribeToChangesAndDo(done); }));
    changeZone("theirs");
    // Runs the loop until the push arrives, giving up after 30 seconds.
    ASSERT_TRUE(loop_->runUntil([&] { return !pushes.empty(); }, 30));
    EXPECT_EQ(pushes.at(0), (Push{mine, subscribedZone}));
    EXPECT_TRUE(onLoop);
}

TEST_F(ChangeSubscriptionTest, CallsTheHandlerForMatchingPushesOnly) {
    struct Case {
        const char* name;
        Push push;
        bool handled;
    };
    // A push is handled when its subscription ID is exactly `mine`, or when it has no ID and names
    // the subscribed zone.
    const Case cases[] = {
        {"this machine's subscription", {mine, subscribedZone}, true},
        {"another machine's subscription", {"ChangeSubscriptionV2-1", subscribedZone}, false},
        {"the subscription earlier builds share", {"ChangeSubscriptionV2", subscribedZone}, false},
        {"a subscribedZone push of this subscribedZone", {"", subscribedZone}, true},
        {"a subscribedZone push of another subscribedZone", {"", "Elsewhere"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int handled = 0;
        // With no run loop, the handler runs before post returns, which is why the count can be
        // checked right after posting.
        SyncServerChangeSubscriber subscriber(
            wrapped(), subscribedZone, mine, nullptr,
            [&](const Push&, std::function<void()>) { ++handled; });
        // The push goes out as the "userInfo" entry of the notification the subscriber observes.
        platform::NotificationCenter::defaultCenter().post("DidReceiveRemoteNotification", nullptr,
                                                           {{"userInfo", c.push}});
        EXPECT_EQ(handled, c.handled ? 1 : 0);
        // Any matching push shows that the subscription exists.
        EXPECT_EQ(subscriber.isSubscribed(), c.handled);
    }
}

TEST_F(ChangeSubscriptionTest, WithoutADatabaseSubscribingFails) {
    // With no database and an empty handler, subscribing reports notAuthenticated and does not
    // crash.
    SyncServerChangeSubscriber subscriber(nullptr, subscribedZone, mine, loop_.get(), {});
    const CloudStatus error = wait([&](auto done) { subscriber.subscribeToChangesAndDo(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::cloud::CloudErrorCode::notAuthenticated);
    EXPECT_FALSE(subscriber.isSubscribed());
}

// Unsubscribing deletes this machine's subscription only: the other machines' and the one
// earlier builds share stay.
TEST_F(ChangeSubscriptionTest, UnsubscribingLeavesTheOtherMachinesSubscriptions) {
    // Subscriptions of other machines, and the shared one that earlier builds use, exist before
    // this one subscribes.
    ASSERT_FALSE(database_->saveSubscription({"ChangeSubscriptionV2", subscribedZone}));
    ASSERT_FALSE(database_->saveSubscription({"ChangeSubscriptionV2-other", subscribedZone}));
    SyncServerChangeSubscriber subscriber(wrapped(), subscribedZone, mine, nullptr, {});
    EXPECT_FALSE(wait([&](auto done) { subscriber.subscribeToChangesAndDo(done); }));
    EXPECT_EQ(subscriptionIDs(), (std::vector<std::string>{"ChangeSubscriptionV2", mine,
                                                           "ChangeSubscriptionV2-other"}));
    EXPECT_FALSE(wait([&](auto done) { subscriber.unsubscribeFromChangesAndDo(done); }));
    EXPECT_EQ(subscriptionIDs(),
              (std::vector<std::string>{"ChangeSubscriptionV2", "ChangeSubscriptionV2-other"}));
}

// The ID is made once per sync folder and kept; a damaged file gets a new one.
TEST(MachineSubscriptionIDTest, IsKeptInTheSyncFolder) {
    ScratchFolder one, two;
    // The first call makes a new ID and stores it in the folder; later calls read the stored one
    // back.
    const std::string first = SyncServerChangeSubscriber::machineSubscriptionID(one.path());
    EXPECT_TRUE(first.starts_with("ChangeSubscriptionV2-"));
    EXPECT_EQ(SyncServerChangeSubscriber::machineSubscriptionID(one.path()), first);
    EXPECT_NE(SyncServerChangeSubscriber::machineSubscriptionID(two.path()), first);

    // A stored ID containing "../" is refused and replaced, and the replacement is stored in its
    // place.
    std::ofstream(one.path() + "/SubscriptionID") << "ChangeSubscriptionV2-../x";
    const std::string renewed = SyncServerChangeSubscriber::machineSubscriptionID(one.path());
    EXPECT_NE(renewed, first);
    EXPECT_TRUE(renewed.starts_with("ChangeSubscriptionV2-"));
    EXPECT_EQ(SyncServerChangeSubscriber::machineSubscriptionID(one.path()), renewed);
}

} // namespace
