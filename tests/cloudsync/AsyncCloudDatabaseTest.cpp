// The asynchronous database wrapper: one completion per operation, on the callback queue;
// time-outs and connection backoff on the main loop's virtual time; cancellation; and the
// single-item reductions of zone and record operations.

#include "cloudsync/AsyncCloudDatabase.h"

#include "foundation/runtime/DispatchRunQueue.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/cloud/CloudDatabase.h"
#include "tests/platform/cloud/EmbeddedBackend.h"
#include "tests/support/StallingProxy.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace OV::Sync::testing {
namespace {

using platform::ManualRunLoop;
using platform::cloud::CloudErrorCode;
using platform::cloud::CloudStatus;
using platform::cloud::Configuration;
using platform::cloud::Record;
using platform::cloud::SavePolicy;

std::optional<CloudErrorCode> codeOf(const CloudStatus& error) {
    if (!error) return std::nullopt;
    return error->code;
}

class AsyncCloudDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { platform::RunLoop::setMain(loop); }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    std::unique_ptr<AsyncCloudDatabase> make() {
        return std::make_unique<AsyncCloudDatabase>(backend.configuration(), "Sync Server");
    }

    // Runs the operation and waits for its completion, driving the main loop meanwhile.
    template <class Result, class Operation> Result await(Operation operation) {
        std::promise<Result> promise;
        auto future = promise.get_future();
        // The post wakes the loop up to look at the condition.
        operation([&](const Result& result) {
            promise.set_value(result);
            loop->post([] {});
        });
        EXPECT_TRUE(loop->runUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            30));
        return future.get();
    }

    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    platform::cloud::EmbeddedBackend backend;
};

TEST_F(AsyncCloudDatabaseTest, ZoneOperationsFindOrCreateOnlyAMissingZone) {
    auto database = make();
    struct Case {
        const char* what;
        std::function<void(platform::cloud::CloudDatabase&)> before;
        std::optional<CloudErrorCode> code;
        bool live;
    };
    const Case cases[] = {
        {"a missing zone is made", [](auto&) {}, std::nullopt, true},
        {"a live zone is found", [](auto& db) { db.saveZone("Z"); }, std::nullopt, true},
        {"a zone the user deleted stays gone",
         [](auto& db) {
             db.saveZone("Z");
             db.purgeZone("Z");
         },
         CloudErrorCode::userDeletedZone, false},
    };
    auto peer = std::move(platform::cloud::CloudDatabase::open(backend.configuration()).value);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer->deleteZone("Z");
        c.before(*peer);
        auto error =
            await<CloudStatus>([&](auto done) { database->findOrCreateRecordZone("Z", done); });
        EXPECT_EQ(codeOf(error), c.code);
        EXPECT_EQ(!peer->fetchZone("Z"), c.live);
    }
    EXPECT_FALSE(await<CloudStatus>([&](auto done) { database->deleteRecordZone("Z", done); }));
    EXPECT_EQ(codeOf(await<CloudStatus>([&](auto done) { database->findRecordZone("Z", done); })),
              CloudErrorCode::zoneNotFound);
}

// A request of one item reports that item's own error.
TEST_F(AsyncCloudDatabaseTest, SingleRecordOperationsReportTheirItemsError) {
    auto database = make();
    ASSERT_FALSE(await<CloudStatus>([&](auto done) { database->writeRecordZone("Z", done); }));
    Record record{"Changes", "one", {}, {{"text", std::string("x")}}};
    using Written = platform::cloud::CloudResult<Record>;
    auto written = await<Written>([&](auto done) {
        database->writeRecord("Z", record, SavePolicy::ifServerRecordUnchanged, done);
    });
    ASSERT_TRUE(written.ok());
    EXPECT_FALSE(written.value.changeTag.empty());
    // The same new record again conflicts, with the server's version.
    auto again = await<Written>([&](auto done) {
        database->writeRecord("Z", record, SavePolicy::ifServerRecordUnchanged, done);
    });
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code, CloudErrorCode::serverRecordChanged);
    EXPECT_TRUE(again.error->serverRecord);
    auto found = await<Written>([&](auto done) { database->findRecord("Z", "one", done); });
    EXPECT_EQ(found.value.changeTag, written.value.changeTag);
    EXPECT_EQ(codeOf(await<CloudStatus>(
                  [&](auto done) { database->deleteRecord("Z", "one", "stale-tag", done); })),
              CloudErrorCode::serverRecordChanged);
    EXPECT_FALSE(await<CloudStatus>(
        [&](auto done) { database->deleteRecord("Z", "one", written.value.changeTag, done); }));
    EXPECT_EQ(
        codeOf(await<Written>([&](auto done) { database->findRecord("Z", "one", done); }).error),
        CloudErrorCode::unknownItem);
}

TEST_F(AsyncCloudDatabaseTest, CompletionsRunOnTheCallbackQueueOrTheOperationQueue) {
    auto database = make();
    std::shared_ptr<Async::RunQueue> callbacks = Async::DispatchRunQueue::create("callbacks");
    for (bool withQueue : {false, true}) {
        SCOPED_TRACE(withQueue ? "a callback queue" : "no callback queue");
        database->setCallbackQueue(withQueue ? callbacks : nullptr);
        bool onCallbackQueue = false;
        await<CloudStatus>([&](auto done) {
            database->writeRecordZone("Z", [&, done](const CloudStatus& error) {
                onCallbackQueue = callbacks->isCurrent();
                done(error);
            });
        });
        EXPECT_EQ(onCallbackQueue, withQueue);
    }
}

// Whether a thread of this process (not the caller) sleeps in the embedded backend's wait
// for another writer's lock.
bool aCallWaitsForTheLock(const platform::cloud::EmbeddedBackend& backend) {
    const auto self = pid_t(syscall(SYS_gettid));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const auto thread = pid_t(std::stol(task.path().filename().string()));
        if (thread != self && backend.callWaits(thread)) return true;
    }
    return false;
}

// Waits in real time, up to 30 s, for another thread to reach the wait for the lock.
bool waitForACallWaitingForTheLock(const platform::cloud::EmbeddedBackend& backend) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!aCallWaitsForTheLock(backend))
        if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

// An operation that the server holds up ends at the wait time on the main loop's clock,
// whether it is held while it connects or in its call; nothing of it is written, and its
// late end calls nobody.
TEST_F(AsyncCloudDatabaseTest, AnOperationHeldUpPastTheMaximumWaitTimeEnds) {
    // The file is made first, so that the lock below holds the operation up as another
    // writer would.
    auto peer = std::move(platform::cloud::CloudDatabase::open(backend.configuration()).value);
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "held up in its call" : "held up while it connects");
        auto database = make();
        database->setMaxWaitTime(30);
        if (connected) {
            EXPECT_EQ(
                codeOf(await<CloudStatus>([&](auto done) { database->findRecordZone("Z", done); })),
                CloudErrorCode::zoneNotFound);
        }
        auto lock = backend.holdWriteLock();
        ASSERT_TRUE(lock);
        int completions = 0;
        CloudStatus error;
        database->writeRecordZone("Z", [&](const CloudStatus& result) {
            ++completions;
            error = result;
        });
        ASSERT_TRUE(waitForACallWaitingForTheLock(backend));
        loop->advance(29);
        EXPECT_EQ(completions, 0);
        loop->advance(1);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(codeOf(error), CloudErrorCode::networkFailure);
        lock.reset();
        database->waitForOperations();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(codeOf(peer->fetchZone("Z")), CloudErrorCode::zoneNotFound);
    }
}

TEST_F(AsyncCloudDatabaseTest, CancelEndsWhatWasScheduledBeforeIt) {
    // Declared before the database: its completions use them.
    std::vector<std::optional<CloudErrorCode>> codes(3);
    std::atomic<int> completed = 0;
    auto peer = std::move(platform::cloud::CloudDatabase::open(backend.configuration()).value);
    auto database = make();
    auto lock = backend.holdWriteLock();
    ASSERT_TRUE(lock);
    for (std::size_t i = 0; i < 3; ++i)
        database->writeRecordZone("Z" + std::to_string(i), [&, i](const CloudStatus& error) {
            codes[i] = codeOf(error);
            ++completed;
            loop->post([] {});
        });
    database->cancel();
    EXPECT_TRUE(loop->runUntil([&] { return completed == 3; }, 30));
    lock.reset();
    // Every completion has run before the test looks at them (or goes).
    database->waitForOperations();
    EXPECT_EQ(completed, 3);
    for (const auto& code : codes)
        EXPECT_EQ(code, CloudErrorCode::operationCancelled);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(codeOf(peer->fetchZone("Z" + std::to_string(i))), CloudErrorCode::zoneNotFound);
    // Later operations run.
    EXPECT_FALSE(await<CloudStatus>([&](auto done) { database->writeRecordZone("Z", done); }));
}

// A cancel or a time-out that comes after an operation's look for one, just as it is about
// to connect or to start its database call, still ends that step: the operation never
// comes to wait for the write lock another writer holds (connecting waits for it too), the
// queue goes on at once, and nothing of the operation is written.
TEST_F(AsyncCloudDatabaseTest, AnEndJustBeforeAStepOfAnOperationEndsThatStep) {
    using Step = AsyncCloudDatabase::Step;
    // Makes the file that the lock below is held on.
    auto peer = std::move(platform::cloud::CloudDatabase::open(backend.configuration()).value);
    struct Case {
        const char* what;
        Step step;
        bool cancel; // else the maximum wait time passes
        CloudErrorCode code;
        const char* zone;
    };
    const Case cases[] = {
        {"a cancel before the call", Step::call, true, CloudErrorCode::operationCancelled,
         "CancelledCall"},
        {"a time-out before the call", Step::call, false, CloudErrorCode::networkFailure,
         "TimedOutCall"},
        {"a cancel before connecting", Step::connect, true, CloudErrorCode::operationCancelled,
         "CancelledConnect"},
        {"a time-out before connecting", Step::connect, false, CloudErrorCode::networkFailure,
         "TimedOutConnect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the database: its hook and completions use them.
        std::promise<void> reached;
        std::promise<void> resume;
        auto atStep = reached.get_future();
        std::atomic<bool> armed{false};
        std::atomic<pid_t> queueThread{0};
        std::atomic<int> completions{0};
        std::optional<CloudErrorCode> code;

        auto database = make();
        database->setMaxWaitTime(30);
        if (c.step == Step::call) {
            // Connected first, so that the operation below goes straight to its call.
            ASSERT_EQ(codeOf(await<CloudStatus>(
                          [&](auto done) { database->findRecordZone(c.zone, done); })),
                      CloudErrorCode::zoneNotFound);
        }
        // The operation below stops at the step until the test has ended it.
        database->setStepHook([&](Step step) {
            if (step != c.step || !armed.exchange(false)) return;
            queueThread = pid_t(syscall(SYS_gettid));
            reached.set_value();
            loop->post([] {});
            resume.get_future().wait();
        });
        auto lock = backend.holdWriteLock();
        ASSERT_TRUE(lock);
        armed = true;
        database->writeRecordZone(c.zone, [&](const CloudStatus& error) {
            code = codeOf(error);
            ++completions;
            loop->post([] {});
        });
        EXPECT_TRUE(loop->runUntil(
            [&] { return atStep.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            30));
        if (c.cancel)
            database->cancel();
        else
            loop->advance(30);
        resume.set_value();
        // The queue empties at once, unless the operation comes to wait for the lock.
        auto drained = std::async(std::launch::async, [&] { database->waitForOperations(); });
        const auto isDrained = [&] {
            return drained.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        EXPECT_TRUE(loop->runUntil(
            [&] { return isDrained() || (queueThread != 0 && backend.callWaits(queueThread)); },
            30));
        EXPECT_TRUE(isDrained()) << "the operation waits for the write lock";
        lock.reset();
        drained.get();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(codeOf(peer->fetchZone(c.zone)), CloudErrorCode::zoneNotFound);
        // Later operations run.
        EXPECT_EQ(
            codeOf(await<CloudStatus>([&](auto done) { database->findRecordZone(c.zone, done); })),
            CloudErrorCode::zoneNotFound);
    }
}

// While the server can't be reached, operations fail at once without trying again until
// the backoff has passed on the main loop's clock; each further failure doubles it.
TEST_F(AsyncCloudDatabaseTest, AnUnreachableServerIsTriedAgainOnlyAfterTheBackoff) {
    StallingProxy proxy("/nonexistent/socket");
    proxy.setMode(StallingProxy::Mode::down);
    Configuration configuration;
    configuration.backend = Configuration::Backend::postgres;
    configuration.server.host = "127.0.0.1";
    configuration.server.port = proxy.port();
    configuration.server.user = "nobody";
    AsyncCloudDatabase database(configuration, "Sync Server");
    const auto tries = [&] { return proxy.accepted(); };
    const auto find = [&] {
        return codeOf(await<CloudStatus>([&](auto done) { database.findRecordZone("Z", done); }));
    };
    EXPECT_EQ(find(), CloudErrorCode::networkFailure);
    EXPECT_EQ(tries(), 1);
    EXPECT_EQ(find(), CloudErrorCode::networkFailure);
    EXPECT_EQ(tries(), 1);
    loop->advance(AsyncCloudDatabase::minRetryDelay);
    EXPECT_EQ(find(), CloudErrorCode::networkFailure);
    EXPECT_EQ(tries(), 2);
    loop->advance(AsyncCloudDatabase::minRetryDelay);
    EXPECT_EQ(find(), CloudErrorCode::networkFailure);
    EXPECT_EQ(tries(), 2);
    loop->advance(AsyncCloudDatabase::minRetryDelay);
    find();
    EXPECT_EQ(tries(), 3);
}

} // namespace
} // namespace OV::Sync::testing
