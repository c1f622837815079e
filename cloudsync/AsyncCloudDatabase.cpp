/*
 * Runs cloud database calls one at a time on a serial dispatch queue, each wrapped as an Operation
 * whose completion is delivered exactly once through State::finish, with the call's result or with
 * a cancellation or time-out error. The shared State is held by shared_ptr and captured weakly by
 * queued blocks and timers. Under one mutex it keeps the connection, the outage backoff, the
 * running operation and the settings, while closing, generation and pushAttempt are atomics read
 * without it. An operation goes from schedule to a queue block, run's lambda, State::database, the
 * call and finish, and cancel() bumps generation so operations stamped earlier end as cancelled.
 * Pushes take their own path: tryStartPushes connects on the queue, retries on the push loop with
 * a doubling delay, and starts the stream on that loop.
 */
#include "cloudsync/AsyncCloudDatabase.h"

#include "foundation/runtime/RunQueue.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace OV::Sync {

using platform::cloud::CloudDatabase;
using platform::cloud::CloudError;
using platform::cloud::cloudError;
using platform::cloud::CloudErrorCode;

namespace {

// The error for an operation dropped by cancel(), close() or a missing queue before its call runs.
CloudError cancelledError() {
    return cloudError(CloudErrorCode::operationCancelled, "The operation was cancelled");
}

// Formats the wait time for the time-out message with %g, so 30 prints as "30" and 2.5 as "2.5".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

// One scheduled call, shared by its queue block and its deadline timer; the atomic done flag
// decides which of them delivers the completion.
struct AsyncCloudDatabase::Operation {
    std::atomic<bool> done{false};
    // The value of State::generation when scheduled; a later cancel() makes the two differ, and
    // the operation then ends as cancelled.
    std::uint64_t generation = 0;
    // The completion's call for an error.
    std::function<std::function<void()>(const CloudError&)> failed;
};

// The queued blocks and timers hold this weakly, so once the wrapper is gone they do nothing.
struct AsyncCloudDatabase::State {
    std::string name;
    std::optional<platform::cloud::Configuration> configuration;
    // Set for good by close() and read without the lock, so queued blocks and connection attempts
    // end without calling the server.
    std::atomic<bool> closing{false};
    // Bumped by each cancel(); operations carry the value they were scheduled under.
    std::atomic<std::uint64_t> generation{0};

    std::mutex mutex;
    std::shared_ptr<CloudDatabase> db;
    std::shared_ptr<platform::cloud::OpenCancellation> opening;
    // The operation whose block is inside run on the queue, so cancelIfRunning can tell whether a
    // given operation's call is the one under way; null between operations.
    const Operation* running = nullptr;
    // The last networkFailure, kept until a connect or call succeeds; while now() < retryAt,
    // database() returns it instead of connecting.
    std::optional<CloudError> outage;
    double retryAt = 0;
    // Next backoff length, doubled by failedLocked: 5, 10, 20, 40, then capped at 60 seconds.
    double retryDelay = minRetryDelay;
    std::shared_ptr<Async::RunQueue> callbackQueue;
    double maxWaitTime = 0;
    std::function<void(Step)> stepHook;

    // Pushes, on the loop's thread (read on the queue after being set there).
    platform::RunLoop* pushLoop = nullptr;
    std::function<void(const platform::cloud::Push&)> pushHandler;
    // Bumped by each startPushes and stopPushes; a start or retry block carrying an older value
    // does nothing, so only the latest start takes effect.
    std::atomic<std::uint64_t> pushAttempt{0};
    // A backoff for push starts only, separate from retryDelay.
    double pushDelay = minRetryDelay;
    // The database whose stream was started, so stopPushes stops that one even if db has been
    // replaced since.
    std::shared_ptr<CloudDatabase> pushing;

    // Moved out by the destructor; after that, schedule and tryStartPushes find no queue.
    std::shared_ptr<platform::DispatchQueue> queue;

    // Runs the completion once, where completions run.
    void finish(Operation& operation, std::function<void()> deliver) {
        // exchange lets only the first caller through: a time-out and the call's own result can
        // both arrive, and the later one is dropped.
        if (operation.done.exchange(true)) return;
        std::shared_ptr<Async::RunQueue> target;
        {
            std::lock_guard lock(mutex);
            // Copied under the lock and used after it, so deliver never runs with the mutex held
            // and can call back into the wrapper.
            target = callbackQueue;
        }
        if (target)
            target->async(deliver);
        else
            deliver();
    }

    void step(Step step) {
        std::function<void(Step)> hook;
        {
            std::lock_guard lock(mutex);
            // The hook runs outside the lock, so it may call into the wrapper.
            hook = stepHook;
        }
        if (hook) hook(step);
    }

    // On the queue: the database, connecting when there is none (unless the backoff of an
    // outage holds); for `operation`, when it runs one, or for a caller's work that `ended`
    // tells the end of.
    CloudResult<std::shared_ptr<CloudDatabase>> database(const Operation* operation = nullptr,
                                                         const std::function<bool()>& ended = {}) {
        std::shared_ptr<platform::cloud::OpenCancellation> cancellation;
        {
            std::lock_guard lock(mutex);
            // An open database is returned as is even during an outage; only connecting is
            // throttled.
            if (db) return {db, std::nullopt};
            if (!configuration)
                return {nullptr,
                        cloudError(CloudErrorCode::notAuthenticated, "No account on " + name)};
            // Inside the backoff window the stored error is the answer: a failure at t=100 with
            // retryDelay 5 sets retryAt 105, so until then this returns the outage at once.
            if (outage && platform::RunLoop::main().now() < retryAt) return {nullptr, outage};
            cancellation = std::make_shared<platform::cloud::OpenCancellation>();
            // A cancel or time-out of the operation either shows here (both mark it before
            // they take the lock) or finds the connection attempt to cancel once this lets
            // go of the lock.
            if (closing ||
                (operation && (operation->done || operation->generation != generation)) ||
                (ended && ended()))
                cancellation->cancel();
            // Published so cancelIfRunning and cancelCalls can cancel the attempt while open()
            // runs without the lock.
            opening = cancellation;
        }
        // Runs without the lock because it may wait for the server.
        auto opened = CloudDatabase::open(*configuration, cancellation.get());
        std::lock_guard lock(mutex);
        opening.reset();
        if (!opened.ok()) {
            // Only networkFailure starts the backoff; other errors, such as a cancelled attempt,
            // are returned and leave a retry free to connect at once.
            failedLocked(*opened.error);
            return {nullptr, opened.error};
        }
        // A successful connect ends any outage and resets the backoff to its minimum.
        outage.reset();
        retryDelay = minRetryDelay;
        db = std::move(opened.value);
        return {db, std::nullopt};
    }

    // A lost or unreachable server: the connection goes, and the backoff starts or doubles.
    void failedLocked(const CloudError& error) {
        // Any other error leaves the connection and the backoff as they are.
        if (error.code != CloudErrorCode::networkFailure) return;
        // A database given at construction has no configuration to reconnect with, so it is kept.
        if (configuration) db.reset();
        outage = error;
        // retryAt uses the current delay and then the delay doubles, so successive failures wait
        // 5, 10, 20, 40, 60, 60 seconds.
        retryAt = platform::RunLoop::main().now() + retryDelay;
        retryDelay = std::min(retryDelay * 2, maxRetryDelay);
    }

    // Cancels the operation's database call (or connection attempt) when it is the one
    // running.
    void cancelIfRunning(const Operation* operation) {
        std::lock_guard lock(mutex);
        // A null operation, from cancel(), cancels whatever runs; a given operation only when it
        // is the running one, so a time-out of a queued operation leaves another's call alone.
        if (operation && running != operation) return;
        if (opening) opening->cancel();
        // The database is cancelled only while an operation runs, so an idle connection is left
        // alone.
        if (db && running) db->cancel();
    }

    // The time-out of an operation, on the main loop's clock.
    static void armDeadline(const std::shared_ptr<State>& state,
                            const std::shared_ptr<Operation>& operation) {
        double wait = 0;
        {
            std::lock_guard lock(state->mutex);
            wait = state->maxWaitTime;
        }
        // A maximum wait of zero or less means no time-out.
        if (wait <= 0) return;
        // Weak captures keep the timer from holding the wrapper or the operation alive; if either
        // is gone when it fires, it does nothing.
        platform::RunLoop::main().postAfter(
            wait, [weakState = std::weak_ptr<State>(state),
                   weakOperation = std::weak_ptr<Operation>(operation), wait] {
                auto state = weakState.lock();
                auto operation = weakOperation.lock();
                if (!state || !operation || operation->done) return;
                // The completion is finished before the call is cancelled, so the caller gets the
                // time-out error, and whatever the cancelled call returns is dropped by finish.
                state->finish(*operation,
                              operation->failed(cloudError(
                                  CloudErrorCode::networkFailure,
                                  "The sync server did not complete the operation within " +
                                      secondsText(wait) + " seconds")));
                state->cancelIfRunning(operation.get());
            });
    }

    static void tryStartPushes(const std::shared_ptr<State>& state, std::uint64_t attempt) {
        std::shared_ptr<platform::DispatchQueue> target;
        {
            std::lock_guard lock(state->mutex);
            target = state->queue;
        }
        // Once the destructor has taken the queue, no start is attempted.
        if (!target) return;
        target->async([weak = std::weak_ptr<State>(state), attempt] {
            auto state = weak.lock();
            // An attempt superseded by stopPushes or a later startPushes ends here.
            if (!state || state->closing || attempt != state->pushAttempt) return;
            auto opened = state->database();
            platform::RunLoop& loop = *state->pushLoop;
            if (!opened.ok()) {
                // On failure the retry goes to the push loop after the current delay, which then
                // doubles up to maxRetryDelay; the retry keeps the same attempt number, so a stop
                // in between voids it.
                const double delay = state->pushDelay;
                state->pushDelay = std::min(state->pushDelay * 2, maxRetryDelay);
                loop.postAfter(delay, [weak, attempt] {
                    if (auto state = weak.lock()) tryStartPushes(state, attempt);
                });
                return;
            }
            state->pushDelay = minRetryDelay;
            // The stream starts on the push loop, and the attempt is checked again there because
            // stopPushes may have run on that loop after the connection was made.
            loop.post([weak, attempt, db = opened.value] {
                auto state = weak.lock();
                if (!state || state->closing || attempt != state->pushAttempt) return;
                state->pushing = db;
                db->startPushes(*state->pushLoop, state->pushHandler);
            });
        });
    }
};

AsyncCloudDatabase::AsyncCloudDatabase(platform::cloud::Configuration configuration,
                                       const std::string& name)
    : state_(std::make_shared<State>()) {
    state_->name = name;
    state_->configuration = std::move(configuration);
    // The queue is named from the given name, e.g. "Sync Server_database_queue".
    state_->queue = platform::DispatchQueue::serial(name + "_database_queue");
}

AsyncCloudDatabase::AsyncCloudDatabase(std::shared_ptr<CloudDatabase> database,
                                       const std::string& name)
    : state_(std::make_shared<State>()) {
    state_->name = name;
    // No configuration is stored, so a null database makes database() fail with notAuthenticated,
    // and failedLocked never drops this one.
    state_->db = std::move(database);
    state_->queue = platform::DispatchQueue::serial(name + "_database_queue");
}

AsyncCloudDatabase::~AsyncCloudDatabase() {
    // Pushes stop first, then close() marks closing so every queued block finishes as cancelled
    // without calling the server.
    stopPushes();
    close();
    // Waits for what is queued: each of those ends as cancelled without calling the server.
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard lock(state_->mutex);
        // Taken out under the lock, so a later schedule finds no queue and ends its operation at
        // once as cancelled.
        queue = std::move(state_->queue);
    }
    queue.reset();
}

void AsyncCloudDatabase::setMaxWaitTime(double seconds) {
    std::lock_guard lock(state_->mutex);
    // Read when a short operation is scheduled or a findChanges starts, so a change affects only
    // deadlines armed after it.
    state_->maxWaitTime = seconds;
}

double AsyncCloudDatabase::maxWaitTime() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxWaitTime;
}

void AsyncCloudDatabase::setCallbackQueue(std::shared_ptr<Async::RunQueue> queue) {
    std::lock_guard lock(state_->mutex);
    state_->callbackQueue = std::move(queue);
}

const std::string& AsyncCloudDatabase::name() const {
    return state_->name;
}

void AsyncCloudDatabase::setStepHook(std::function<void(Step)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->stepHook = std::move(hook);
}

void AsyncCloudDatabase::waitForOperations() {
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard lock(state_->mutex);
        queue = state_->queue;
    }
    // An empty sync block on the serial queue returns only after every earlier block; it is
    // skipped on the queue itself, where it would wait on itself.
    if (queue && !queue->isCurrent()) queue->sync([] {});
}

AsyncCloudDatabase::CloudResult<std::shared_ptr<CloudDatabase>>
AsyncCloudDatabase::connection(const std::function<bool()>& ended) {
    // No operation is passed, so only closing and `ended` can make the attempt start cancelled.
    return state_->database(nullptr, ended);
}

void AsyncCloudDatabase::callFailed(const CloudError& error) {
    std::lock_guard lock(state_->mutex);
    state_->failedLocked(error);
}

void AsyncCloudDatabase::callSucceeded() {
    std::lock_guard lock(state_->mutex);
    // The same reset as a successful connect in database().
    state_->outage.reset();
    state_->retryDelay = minRetryDelay;
}

void AsyncCloudDatabase::cancelCalls() {
    std::lock_guard lock(state_->mutex);
    // Unlike cancelIfRunning, this cancels the database with no running operation, since the
    // caller's own calls are not tracked in running.
    if (state_->opening) state_->opening->cancel();
    if (state_->db) state_->db->cancel();
}

void AsyncCloudDatabase::close() {
    // Set before cancelling, so a block that checks closing after this ends as cancelled instead
    // of calling.
    state_->closing = true;
    cancel();
    cancelCalls();
}

void AsyncCloudDatabase::cancel() {
    // Every operation stamped with an older generation now ends as cancelled, whether its block
    // has not run yet or is still connecting.
    ++state_->generation;
    state_->cancelIfRunning(nullptr);
}

void AsyncCloudDatabase::schedule(bool isShort, std::function<void(Operation&)> run,
                                  std::function<void(const CloudError&)> fail) {
    auto operation = std::make_shared<Operation>();
    // Stamped on the caller's thread, so a cancel() that comes after this call covers the
    // operation even before its block runs.
    operation->generation = state_->generation;
    // Binds the error into a block so finish can run fail wherever completions run.
    operation->failed = [fail](const CloudError& error) -> std::function<void()> {
        return [fail, error] { fail(error); };
    };
    // A short operation's deadline counts from scheduling, so time spent waiting in the queue
    // counts too; a long one arms it when its block starts.
    if (isShort) State::armDeadline(state_, operation);
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard lock(state_->mutex);
        queue = state_->queue;
    }
    // Without a queue the operation ends at once as cancelled.
    if (!queue) return state_->finish(*operation, operation->failed(cancelledError()));
    queue->async([weak = std::weak_ptr<State>(state_), operation, isShort, run] {
        auto state = weak.lock();
        // A time-out that fired while the block was queued has already delivered the completion.
        if (!state || operation->done) return;
        if (state->closing || operation->generation != state->generation)
            return state->finish(*operation, operation->failed(cancelledError()));
        if (!isShort) State::armDeadline(state, operation);
        {
            // Under the lock a time-out either came before (done) or finds it running.
            std::lock_guard lock(state->mutex);
            if (operation->done) return;
            state->running = operation.get();
        }
        // Called without the lock, since it may wait for the server.
        run(*operation);
        std::lock_guard lock(state->mutex);
        // Cleared even when a time-out finished the operation meanwhile.
        state->running = nullptr;
    });
}

namespace {

// A failure as the result of a call of each kind.
AsyncCloudDatabase::CloudStatus failureOf(const CloudError& error,
                                          AsyncCloudDatabase::CloudStatus*) {
    return error;
}
// For a CloudResult only the error is set; the value is default-built.
template <class T>
AsyncCloudDatabase::CloudResult<T> failureOf(const CloudError& error,
                                             AsyncCloudDatabase::CloudResult<T>*) {
    return {{}, error};
}

// Gives run one way to read the error out of either result type, for failedLocked.
const std::optional<CloudError>& errorOf(const AsyncCloudDatabase::CloudStatus& status) {
    return status;
}
template <class T>
const std::optional<CloudError>& errorOf(const AsyncCloudDatabase::CloudResult<T>& result) {
    return result.error;
}

} // namespace

// Builds the block that schedule runs: connect, look again for a cancel or time-out, make the
// call, pass any error to the backoff, then finish.
template <class Result>
void AsyncCloudDatabase::run(bool isShort, std::function<Result(CloudDatabase&)> call,
                             std::function<void(const Result&)> completion) {
    schedule(
        isShort,
        [state = state_, call, completion](Operation& operation) {
            state->step(Step::connect);
            auto opened = state->database(&operation);
            // A failed connect, including an outage still in its backoff, is the operation's
            // result.
            if (!opened.ok()) return state->finish(operation, operation.failed(*opened.error));
            // The calls count as started from here: a cancel or time-out that comes after
            // the look below, before they start, still ends them (both cancel the database
            // once they find the operation running, which it is by now).
            CloudDatabase::CancelScope scope(*opened.value);
            // Timed out or cancelled while connecting: its completion has run, so nothing of
            // it may reach the server.
            if (operation.done || operation.generation != state->generation) {
                state->finish(operation, operation.failed(cancelledError()));
                return;
            }
            state->step(Step::call);
            Result result = call(*opened.value);
            // Call errors go through failedLocked too, so a networkFailure from the call drops the
            // connection and starts the backoff like a failed connect.
            if (const auto& error = errorOf(result)) {
                std::lock_guard lock(state->mutex);
                state->failedLocked(*error);
            }
            // The result is copied into the block, so it outlives this frame when delivered on the
            // callback queue.
            state->finish(operation, [completion, result] { completion(result); });
        },
        [completion](const CloudError& error) {
            // The null pointer only picks the failureOf overload that matches Result.
            completion(failureOf(error, static_cast<Result*>(nullptr)));
        });
}

void AsyncCloudDatabase::findRecordZone(const std::string& zone, StatusCompletion completion) {
    run<CloudStatus>(
        true, [zone](CloudDatabase& db) { return db.fetchZone(zone); }, std::move(completion));
}

void AsyncCloudDatabase::writeRecordZone(const std::string& zone, StatusCompletion completion) {
    run<CloudStatus>(
        true, [zone](CloudDatabase& db) { return db.saveZone(zone); }, std::move(completion));
}

void AsyncCloudDatabase::deleteRecordZone(const std::string& zone, StatusCompletion completion) {
    run<CloudStatus>(
        true, [zone](CloudDatabase& db) { return db.deleteZone(zone); }, std::move(completion));
}

void AsyncCloudDatabase::findOrCreateRecordZone(const std::string& zone,
                                                StatusCompletion completion) {
    run<CloudStatus>(
        true,
        [zone](CloudDatabase& db) -> CloudStatus {
            auto error = db.fetchZone(zone);
            // Only zoneNotFound leads on to saveZone; success and any other error are returned
            // unchanged, and both calls share the operation's one deadline.
            if (!error || error->code != CloudErrorCode::zoneNotFound) return error;
            return db.saveZone(zone);
        },
        std::move(completion));
}

void AsyncCloudDatabase::findRecord(const std::string& zone, const std::string& name,
                                    RecordCompletion completion) {
    run<CloudResult<Record>>(
        true, [zone, name](CloudDatabase& db) { return db.fetchRecord(zone, name); },
        std::move(completion));
}

// A request of one item: a partial failure is that item's own error, or none.
void AsyncCloudDatabase::writeRecord(const std::string& zone, Record record,
                                     platform::cloud::SavePolicy policy,
                                     RecordCompletion completion) {
    run<CloudResult<Record>>(
        true,
        [zone, record = std::move(record), policy](CloudDatabase& db) -> CloudResult<Record> {
            platform::cloud::ModifyRequest request;
            request.saves = {record};
            request.policy = policy;
            auto result = db.modifyRecords(zone, request);
            CloudResult<Record> written;
            // When nothing was saved, the value stays default-built.
            if (!result.value.saved.empty()) written.value = result.value.saved.front();
            // For a partial failure this record's entry in itemErrors is the error, and without an
            // entry the write counts as success; any other error is returned as is.
            if (result.error && result.error->code == CloudErrorCode::partialFailure) {
                auto item = result.value.itemErrors.find(record.name);
                if (item != result.value.itemErrors.end()) written.error = item->second;
            } else {
                written.error = result.error;
            }
            return written;
        },
        std::move(completion));
}

void AsyncCloudDatabase::deleteRecord(const std::string& zone, const std::string& name,
                                      const std::string& ifChangeTag, StatusCompletion completion) {
    run<CloudStatus>(
        true,
        [zone, name, ifChangeTag](CloudDatabase& db) -> CloudStatus {
            platform::cloud::ModifyRequest request;
            // A single delete: the record name and the change tag it is conditioned on.
            request.deletes = {{name, ifChangeTag}};
            auto result = db.modifyRecords(zone, request);
            // Success and whole-request errors pass straight through; only a partial failure is
            // narrowed to this record's entry.
            if (!result.error || result.error->code != CloudErrorCode::partialFailure)
                return result.error;
            auto item = result.value.itemErrors.find(name);
            if (item == result.value.itemErrors.end()) return std::nullopt;
            return item->second;
        },
        std::move(completion));
}

void AsyncCloudDatabase::findChanges(const std::string& zone,
                                     std::optional<platform::cloud::ChangeToken> token,
                                     std::uint32_t resultsLimit, ChangesCompletion completion) {
    // false marks a long operation: its deadline is armed when its block starts, not when it is
    // scheduled.
    run<CloudResult<platform::cloud::ChangeBatch>>(
        false,
        [zone, token, resultsLimit](CloudDatabase& db) {
            return db.fetchChanges(zone, token, resultsLimit);
        },
        std::move(completion));
}

void AsyncCloudDatabase::writeSubscription(const platform::cloud::Subscription& subscription,
                                           StatusCompletion completion) {
    run<CloudStatus>(
        true, [subscription](CloudDatabase& db) { return db.saveSubscription(subscription); },
        std::move(completion));
}

void AsyncCloudDatabase::deleteSubscription(const std::string& id, StatusCompletion completion) {
    run<CloudStatus>(
        true, [id](CloudDatabase& db) { return db.deleteSubscription(id); }, std::move(completion));
}

void AsyncCloudDatabase::startPushes(platform::RunLoop& loop,
                                     std::function<void(const platform::cloud::Push&)> handler) {
    // Stopping first bumps pushAttempt and ends a running stream, so a second start replaces the
    // first.
    stopPushes();
    state_->pushLoop = &loop;
    state_->pushHandler = std::move(handler);
    // The pre-incremented attempt tags this start; every earlier start or retry carries a smaller
    // number.
    State::tryStartPushes(state_, ++state_->pushAttempt);
}

void AsyncCloudDatabase::stopPushes() {
    // Bumping the attempt voids pending starts and retries as well, even those still connecting.
    ++state_->pushAttempt;
    if (state_->pushing) {
        state_->pushing->stopPushes();
        state_->pushing.reset();
    }
}

} // namespace OV::Sync
