// The transport over a link of the test's own to the PostgreSQL test server (a proxy that
// forwards, stalls or is down): a stalled pass never holds up switching sync off or
// quitting; an outage fails passes at once with its cause, tries the server again only after
// the backoff, and ends by itself; a subscriber started while the server is away gets its
// pushes once it is back.

#include "cloudsync/AsyncCloudDatabase.h"
#include "cloudsync/ChangeSubscription.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UUID.h"
#include "sync/SyncErrors.h"
#include "tests/cloudsync/ClientFixture.h"
#include "tests/platform/cloud/PostgresTestServer.h"
#include "tests/support/StallingProxy.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace OV::Sync::testing {
namespace {

class ServerLinkTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::RunLoop::setMain(loop);
    }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    Configuration throughProxy(double statementTimeout = 600) const {
        Configuration configuration = this->configuration();
        configuration.server.host = "127.0.0.1";
        configuration.server.port = proxy.port();
        configuration.server.statementTimeout = statementTimeout;
        configuration.server.connectTimeout = 600;
        return configuration;
    }

    std::unique_ptr<SyncServerClient> clientThroughProxy() {
        return std::make_unique<SyncServerClient>("Sync Server", folder / "A", throughProxy(),
                                                  zone);
    }

    // Waits (in real time, with a deadline) until `done` holds.
    static bool within(double seconds, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    StallingProxy proxy{platform::cloud::adminServer().host + "/.s.PGSQL." +
                        std::to_string(platform::cloud::adminServer().port)};
};

// Switching sync off (a cancel) or quitting (the client's end) during a pass that waits for
// a stalled link ends it at once, whatever the statement time-out.
TEST_F(ServerLinkTest, AStalledPassEndsAtOnceWhenSyncStopsOrTheProgramQuits) {
    plant({dataChange("CLIP_0", "text")});
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quitting" : "switching sync off");
        proxy.setMode(StallingProxy::Mode::forwarding);
        auto client = clientThroughProxy();
        ASSERT_EQ(download(*client).error, nullptr);
        proxy.setMode(StallingProxy::Mode::stalled);
        std::atomic<bool> ended = false;
        std::unique_ptr<Error> error;
        client->downloadChanges(
            nullptr, [](std::unique_ptr<RemoteSiteDownloadBatch>, bool) {},
            [&](std::unique_ptr<Error> result) {
                error = std::move(result);
                ended = true;
            });
        if (quit) {
            std::atomic<bool> destroyed = false;
            std::thread quitter([&] {
                client.reset();
                destroyed = true;
            });
            EXPECT_TRUE(within(2, [&] { return destroyed.load(); }));
            quitter.join();
        } else {
            // Cancelled until it ends: a cancel before the call starts leaves it be.
            EXPECT_TRUE(within(2, [&] {
                client->cancelDownloads(std::make_unique<CancelledSyncError>("Sync switched off"));
                return ended.load();
            }));
        }
        ASSERT_TRUE(ended);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(dynamic_cast<CancelledSyncError*>(error.get()), nullptr) << error->message();
    }
}

// The server going away mid-run: each pass fails at once with the cause (never as "not
// signed in"); the server is tried again only once the backoff has passed on the main
// loop's clock; once it is back, the next try syncs.
TEST_F(ServerLinkTest, AnOutageFailsPassesQuietlyAndEndsByItself) {
    plant({dataChange("CLIP_0", "text")});
    auto client = clientThroughProxy();
    ASSERT_EQ(download(*client).error, nullptr);
    proxy.setMode(StallingProxy::Mode::down);
    // The connection in use is cut: the first pass finds it lost, and connecting fails.
    auto first = download(*client);
    ASSERT_NE(first.error, nullptr);
    auto second = download(*client);
    ASSERT_NE(second.error, nullptr);
    for (const auto* error : {first.error.get(), second.error.get()}) {
        EXPECT_EQ(dynamic_cast<const NotLoggedInSyncError*>(error), nullptr) << error->message();
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(CloudErrorCode::networkFailure));
    }
    // The passes meanwhile say what the first found.
    EXPECT_NE(first.error->message().find("Lost the connection to the sync server"),
              std::string::npos)
        << first.error->message();
    EXPECT_EQ(second.error->message(), first.error->message());
    const int tries = proxy.accepted();
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_NE(download(*client).error, nullptr);
    EXPECT_EQ(proxy.accepted(), tries);

    plant({dataChange("CLIP_1", "more text")});
    proxy.setMode(StallingProxy::Mode::forwarding);
    EXPECT_NE(download(*client).error, nullptr);
    loop->advance(AsyncCloudDatabase::maxRetryDelay);
    auto back = download(*client);
    ASSERT_EQ(back.error, nullptr) << back.error->message();
    EXPECT_EQ(back.globalIDs(), std::vector<std::string>{"CLIP_1"});
}

// A subscriber started while the server is down gets pushes once it is up.
TEST_F(ServerLinkTest, ASubscriberStartedWhileTheServerIsDownGetsPushesOnceItIsUp) {
    ASSERT_FALSE(peer().saveZone(zone));
    proxy.setMode(StallingProxy::Mode::down);
    auto database = std::make_shared<AsyncCloudDatabase>(throughProxy(), "Sync Server");
    const std::string mine = "ChangeSubscriptionV2-" + platform::newUUIDString();
    std::vector<platform::cloud::Push> pushes;
    SyncServerChangeSubscriber subscriber(
        database, zone, mine, loop.get(),
        [&](const platform::cloud::Push& push, std::function<void()> done) {
            pushes.push_back(push);
            done();
        });
    std::promise<platform::cloud::CloudStatus> subscribed;
    subscriber.subscribeToChangesAndDo(
        [&](const platform::cloud::CloudStatus& error) { subscribed.set_value(error); });
    auto failure = subscribed.get_future().get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, CloudErrorCode::networkFailure);

    proxy.setMode(StallingProxy::Mode::forwarding);
    // The backoff passes on virtual time (the push stream's own tries lengthen it too): the
    // subscription is saved again, and the push stream connects.
    platform::cloud::CloudStatus again = failure;
    for (int step = 0; step < 10 && again; ++step) {
        loop->advance(AsyncCloudDatabase::maxRetryDelay);
        std::promise<platform::cloud::CloudStatus> saved;
        subscriber.subscribeToChangesAndDo(
            [&](const platform::cloud::CloudStatus& error) { saved.set_value(error); });
        again = saved.get_future().get();
    }
    ASSERT_FALSE(again) << again->description;
    // The client's connection and the push stream's.
    for (int step = 0; step < 20 && proxy.accepted() < 3; ++step) {
        loop->advance(AsyncCloudDatabase::maxRetryDelay);
        loop->runUntil([&] { return proxy.accepted() >= 3; }, 1);
    }
    plant({dataChange("CLIP_theirs", "text", "B")});
    for (int step = 0; step < 20 && pushes.empty(); ++step) {
        loop->advance(AsyncCloudDatabase::maxRetryDelay);
        loop->runUntil([&] { return !pushes.empty(); }, 1);
    }
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.front().subscriptionID, mine);
}

} // namespace
} // namespace OV::Sync::testing
