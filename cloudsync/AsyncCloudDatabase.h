#pragma once

// The asynchronous front end of the transport over the user's record-zone database
// (platform::cloud::CloudDatabase): find, write and delete zones, records and
// subscriptions, read a zone's changes, and keep a push stream, each as an operation with a
// completion (result, error).
//
//     AsyncCloudDatabase database(configuration, "Sync Server");
//     database.setCallbackQueue(mainQueue);   // none: completions run on the operation queue
//     database.setMaxWaitTime(30);            // 0: no time-out
//     database.findOrCreateRecordZone("Pasteboard", [](const CloudStatus& error) { ... });
//
// Connection: operations run one at a time on the wrapper's serial queue, which connects
// when it has no database yet. While the server can't be reached, a connection is tried
// again only once a backoff (on the main run loop's clock, doubling from minRetryDelay up
// to maxRetryDelay) has passed; operations meanwhile fail at once with the outage's error
// (networkFailure), so nothing waits for a server that is away. Once connected, the
// database makes a lost connection again by itself.
//
// Time-outs: with a maximum wait time, a short operation (everything but findChanges) that
// has not completed that long after it was scheduled, and a findChanges that has not
// completed that long after it started, completes with networkFailure and its database
// call is cancelled. The time counts on the main run loop's clock.
//
// Cancellation: cancel() ends every operation scheduled before it with operationCancelled,
// the running one (or the connection attempt) at once, without waiting for the server.
// Each completion runs exactly once: a result that comes after a time-out or a cancel is
// dropped.
//
// Pushes: startPushes() (on the loop's thread) starts the database's push stream on that
// loop once connected, trying again with backoff while the server can't be reached; the
// stream then reconnects by itself.
//
// Destroying the wrapper (on the push loop's thread, when pushes were started) stops the
// pushes, cancels what is scheduled (those completions run with operationCancelled) and
// waits for the operation queue, which never waits for the server once cancelled.

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/Configuration.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class RunLoop;
}

namespace OV::Async {
class RunQueue;
}

namespace OV::Sync {

// Formerly CloudKitDatabase.
class AsyncCloudDatabase {
public:
    using Record = platform::cloud::Record;
    using CloudStatus = platform::cloud::CloudStatus;
    template <class T> using CloudResult = platform::cloud::CloudResult<T>;
    using StatusCompletion = std::function<void(const CloudStatus&)>;
    using RecordCompletion = std::function<void(const CloudResult<Record>&)>;
    using ChangesCompletion = std::function<void(const CloudResult<platform::cloud::ChangeBatch>&)>;

    static constexpr double minRetryDelay = 5;
    static constexpr double maxRetryDelay = 60;

    // Connects on first use, through `configuration`.
    AsyncCloudDatabase(platform::cloud::Configuration configuration, const std::string& name);
    // Uses a database that is open already; null: every operation fails with
    // notAuthenticated ("no account").
    AsyncCloudDatabase(std::shared_ptr<platform::cloud::CloudDatabase> database,
                       const std::string& name);
    ~AsyncCloudDatabase();
    AsyncCloudDatabase(const AsyncCloudDatabase&) = delete;
    AsyncCloudDatabase& operator=(const AsyncCloudDatabase&) = delete;

    void setMaxWaitTime(double seconds);
    double maxWaitTime() const;
    // Where completions run; null: at once on the operation queue.
    void setCallbackQueue(std::shared_ptr<Async::RunQueue> queue);

    void findRecordZone(const std::string& zone, StatusCompletion completion);
    void writeRecordZone(const std::string& zone, StatusCompletion completion);
    void deleteRecordZone(const std::string& zone, StatusCompletion completion);
    // Finds the zone, and makes it when it is missing (zoneNotFound); any other failure
    // passes on without making it.
    void findOrCreateRecordZone(const std::string& zone, StatusCompletion completion);

    void findRecord(const std::string& zone, const std::string& name, RecordCompletion completion);
    // One record: the error is that record's own (a partial failure without an entry for it
    // counts as success).
    void writeRecord(const std::string& zone, Record record, platform::cloud::SavePolicy policy,
                     RecordCompletion completion);
    // With `ifChangeTag`, only while the server's version has that tag.
    void deleteRecord(const std::string& zone, const std::string& name,
                      const std::string& ifChangeTag, StatusCompletion completion);
    // The zone's changes after `token`, at most `resultsLimit` (0: the database's default).
    // A long operation: its time-out counts from when it starts.
    void findChanges(const std::string& zone, std::optional<platform::cloud::ChangeToken> token,
                     std::uint32_t resultsLimit, ChangesCompletion completion);

    void writeSubscription(const platform::cloud::Subscription& subscription,
                           StatusCompletion completion);
    void deleteSubscription(const std::string& id, StatusCompletion completion);

    // See above; call both on the loop's thread. Replaces an earlier handler.
    void startPushes(platform::RunLoop& loop,
                     std::function<void(const platform::cloud::Push&)> handler);
    void stopPushes();

    void cancel();

    // For a caller that runs its calls itself on a queue of its own (the sync client): the
    // connection the operations use, made when there is none unless an outage's backoff
    // holds. It may wait for the server: never on the main thread. A connection attempt
    // starts cancelled when `ended` says so; it is asked under the lock cancelCalls() takes,
    // so a caller that marks its work ended before it calls cancelCalls() either has the
    // attempt start cancelled or has it cancelled.
    CloudResult<std::shared_ptr<platform::cloud::CloudDatabase>>
    connection(const std::function<bool()>& ended = {});
    // A call on that connection failed: a lost or unreachable server drops the connection
    // and starts (or lengthens) the backoff.
    void callFailed(const platform::cloud::CloudError& error);
    // The server answered: an outage is over.
    void callSucceeded();
    // Ends the connection attempt under way and every call running on the connection, at
    // once.
    void cancelCalls();
    // Cancels for good: what runs ends, and later operations and connection attempts end at
    // once (their owner is going away).
    void close();

    // Returns once every operation scheduled so far has ended (and, without a callback
    // queue, its completion has run). Not from a completion.
    void waitForOperations();

    // For tests: where an operation on the queue is about to get its connection (connecting
    // when there is none), and to start its database call.
    enum class Step { connect, call };
    // For tests: runs on the operation queue at each step of each operation, after the look
    // at whether it was cancelled or timed out that comes before that step.
    void setStepHook(std::function<void(Step)> hook);

    const std::string& name() const;

private:
    struct State;
    struct Operation;

    void schedule(bool isShort, std::function<void(Operation&)> run,
                  std::function<void(const platform::cloud::CloudError&)> fail);
    template <class Result>
    void run(bool isShort, std::function<Result(platform::cloud::CloudDatabase&)> call,
             std::function<void(const Result&)> completion);

    std::shared_ptr<State> state_;
};

} // namespace OV::Sync
