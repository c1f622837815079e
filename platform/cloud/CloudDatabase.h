#pragma once

#include "platform/cloud/ChangeToken.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/Configuration.h"
#include "platform/cloud/Record.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class RunLoop;
}

namespace platform::cloud {

class RecordStorage;
class PushWatch;

// Ends an open() under way from another thread, at once: the open then fails with
// operationCancelled. Cancelled for good once cancel() was called.
class OpenCancellation {
public:
    OpenCancellation();
    ~OpenCancellation();
    OpenCancellation(const OpenCancellation&) = delete;
    OpenCancellation& operator=(const OpenCancellation&) = delete;

    // Any thread; never waits.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // Becomes readable once cancelled (a non-blocking eventfd).
    int descriptor() const { return descriptor_; }

private:
    std::atomic<bool> cancelled_{false};
    int descriptor_ = -1;
};

// How a save treats the version the server has.
enum class SavePolicy {
    // A record with an empty change tag is new: the save fails with serverRecordChanged
    // when the server has a live record of that name. A record with a tag must be the
    // server's version: another version fails with serverRecordChanged (carrying the
    // server's record), no record at all with unknownItem.
    ifServerRecordUnchanged,
    // The record replaces whatever the server has.
    allKeys,
};

// A record to delete. With `ifChangeTag` set, the delete happens only when the server's
// version has that tag (else serverRecordChanged, carrying the server's record). Deleting
// a record the server does not have succeeds and changes nothing.
struct RecordDeletion {
    std::string name;
    std::string ifChangeTag;
};

// Saves and deletes of one zone, sent as one request.
struct ModifyRequest {
    std::vector<Record> saves;
    std::vector<RecordDeletion> deletes;
    SavePolicy policy = SavePolicy::ifServerRecordUnchanged;
    // All or nothing: when any item fails, nothing is written, and the items that did not
    // fail themselves are reported as batchRequestFailed.
    bool atomic = true;
};

// What a request did. With any per-item error the call's error is partialFailure, and
// `saved` and `deleted` hold what was written nonetheless (nothing, for an atomic request).
struct ModifyResult {
    // The saved records with the change tags the server gave them; assets keep the paths
    // they were saved from.
    std::vector<Record> saved;
    std::vector<std::string> deleted;
    // By record name.
    std::map<std::string, CloudError> itemErrors;
};

// One record as a change reader sees it: its latest state, or nullopt when it was deleted.
struct RecordChange {
    std::string name;
    std::optional<Record> record;
};

// One batch of a zone's changes since a token.
struct ChangeBatch {
    // Each record changed or deleted after the token, once, in its latest state, in the
    // order its latest change was committed.
    std::vector<RecordChange> changes;
    // Covers exactly the changes above and everything before them: keep it once they are
    // stored, and fetch from it next.
    ChangeToken token{0, 0, 0};
    // More changes follow: fetch again from `token`.
    bool moreComing = false;
};

// A standing request to be told about changes of one zone.
struct Subscription {
    std::string id;
    std::string zone;

    bool operator==(const Subscription&) const = default;
};

// A change of a subscribed zone made by another client (another process, another machine,
// or another CloudDatabase object of this process).
struct Push {
    std::string subscriptionID;
    std::string zone;

    bool operator==(const Push&) const = default;
};

// A client of one user's record-zone database: named zones of records, read and written
// with conditional and atomic saves, read back as a stream of changes with change tokens,
// and pushes when another client changes a subscribed zone.
//
// Backends (Configuration): an embedded SQLite file that several processes may share (how
// one machine, and the tests, play several), and a PostgreSQL server on which each user
// logs in as their own role and the server keeps each user's rows to that user.
//
// Calls are synchronous and thread-safe. The transport above runs on a serial queue of its
// own anyway, and a synchronous call on it is the simplest form that serves: results come
// back in order, with nothing to re-post, and a failure is a return value. Calls of one
// client from several threads run one at a time.
//
// cancel() (any thread) ends the calls running or waiting at that moment with
// operationCancelled, rolling back what they wrote, and the calls of a CancelScope begun
// before it; later calls run normally. It does not wait for the server: a PostgreSQL call
// being cancelled drops its connection (the server rolls back), and the next call makes a
// new one. (A call whose
// server statement starts in the very instant of the cancel may run that statement to its
// end; it is cancelled at its next one.) Destroying
// the client cancels its running calls and waits until they have returned, and stops its
// pushes; it must not be destroyed from inside a call (or a push handler on another loop
// that a call waits for).
//
// How the sync transport builds on it (one zone, calls on the transport's serial queue):
//   - Download: fetchChanges from the stored token while moreComing, handing each batch on;
//     a batch's token is stored only once its records are integrated, so a download that
//     stops midway is repeated from the last stored token. zoneNotFound or userDeletedZone
//     (when the owner wants the zone back): saveZone and start again from no token;
//     changeTokenExpired: drop the stored token and fetch from none. A fetch from no token
//     reports the records that exist and the deletions that are still known.
//   - Upload: one atomic modifyRecords per upload batch, ifServerRecordUnchanged with the
//     change tags of the cached records (allKeys for an upload-only client); the per-item
//     errors say serverRecordChanged (with the server's record), unknownItem (the cache
//     knows a record the server lost: reset the cache), quotaExceeded.
//   - Old tombstones: modifyRecords with deletes. Deleting the user's remote data:
//     deleteZone.
//   - Pushes: saveSubscription({<this machine's own ID>, zone}), then startPushes on the
//     main loop; each Push starts a sync round.
//   - Cancelling downloads or uploads: cancel() from the thread that decides it.
//   - Login: no configuration, or one whose login fails, is notAuthenticated, which the
//     transport reports as "not logged in".
// A server that can't be reached, does not answer within the time-outs of the configuration,
// or whose connection is lost fails the call with networkFailure; the next call connects
// again. cancel() and the destructor never wait for the server.
//
// Limits: at most maxRecordsPerRequest saves and deletes per request, and at most
// maxRecordBytes bytes of fields in one record, assets not counted (else limitExceeded);
// zone names of at most maxPlainNameBytes bytes. Record names of at most
// maxPlainNameBytes bytes are stored as they are; longer names are stored under their
// SHA-256, so any name works and one odd name cannot fail a batch. Storage counts against
// the user's quota (quotaExceeded), set by the server's operator (EmbeddedServer.h,
// PostgresAdmin.h).
class CloudDatabase {
public:
    static constexpr std::size_t maxPlainNameBytes = 255;
    static constexpr std::size_t maxRecordsPerRequest = 400;
    static constexpr std::size_t maxRecordBytes = 1'000'000;
    static constexpr std::uint32_t defaultResultsLimit = 400;
    static constexpr double pushReconnectDelay = 5;
    static constexpr double maxPushReconnectDelay = 60;

    // Connects to the configured backend; notAuthenticated when none is configured or the
    // login fails, internalError when the database can't be opened.
    // With `cancellation`, another thread may end the open (which waits for the server).
    static CloudResult<std::unique_ptr<CloudDatabase>>
    open(const Configuration& configuration, const OpenCancellation* cancellation = nullptr);

    ~CloudDatabase();
    CloudDatabase(const CloudDatabase&) = delete;
    CloudDatabase& operator=(const CloudDatabase&) = delete;

    // Zones. saveZone creates a zone, or brings back a deleted or purged one (empty, with
    // a new life: older change tokens expire); saving an existing zone changes nothing.
    CloudStatus saveZone(const std::string& zone);
    // Succeeds, or fails with zoneNotFound or userDeletedZone.
    CloudStatus fetchZone(const std::string& zone);
    // Removes the zone and its records; later calls on it fail with zoneNotFound and saves
    // do not bring it back. Deleting a missing zone succeeds.
    CloudStatus deleteZone(const std::string& zone);
    // The same as the user's own "delete everything": later calls fail with
    // userDeletedZone until the zone is saved again.
    CloudStatus purgeZone(const std::string& zone);

    // Saves and deletes records of a zone (see ModifyRequest). Zone failures (zoneNotFound,
    // userDeletedZone) and limitExceeded for the request fail the call as a whole.
    CloudResult<ModifyResult> modifyRecords(const std::string& zone, const ModifyRequest& request);
    // One record; unknownItem when the zone has no live record of that name.
    CloudResult<Record> fetchRecord(const std::string& zone, const std::string& name);

    // The zone's changes after `token` (from the beginning without one), at most
    // `resultsLimit` records (0: defaultResultsLimit), and only as many as fit in `maxBytes`
    // (their names, types and fields with their files' bytes; the first change whatever its
    // size; 0: no bound). Records are read and their files written one at a time, so a
    // fetch holds about one record's bytes, not the batch's; a fetch that fails leaves none
    // of its files behind. A token reported only follows everything it covers, so a reader
    // that stores it after storing the batch never misses a change and sees each record
    // once per change. changeTokenExpired when the token is from another zone or an earlier
    // life of this one.
    CloudResult<ChangeBatch> fetchChanges(const std::string& zone,
                                          const std::optional<ChangeToken>& token,
                                          std::uint32_t resultsLimit = 0,
                                          std::uint64_t maxBytes = 0);

    // Subscriptions are kept by the server; saving one with an existing id replaces it,
    // deleting a missing one succeeds.
    CloudStatus saveSubscription(const Subscription& subscription);
    CloudStatus deleteSubscription(const std::string& id);
    CloudResult<std::vector<Subscription>> fetchSubscriptions();

    // Delivers pushes on `loop`, through `handler`, from now on until stopPushes() or the
    // client's end: one push per subscription whose zone another client changed since the
    // last push (changes coming close together may make one push). Replaces an earlier
    // handler. The push machinery has a connection of its own, opened and read on a thread
    // of its own, so neither a long call nor a server that does not answer holds up the
    // loop. When that connection can't be made or is lost, it is tried again after
    // pushReconnectDelay seconds (on the loop's clock), the delay doubling up to
    // maxPushReconnectDelay while it keeps failing; once connected, what changed meanwhile is
    // pushed. (Before its first connection it knew nothing: any change another client made
    // to a subscribed zone then makes one push.) Never fails. Call both on the loop's
    // thread; a push handler may call stopPushes().
    CloudStatus startPushes(RunLoop& loop, std::function<void(const Push&)> handler);
    void stopPushes();

    void cancel();

    // While it lives (on the stack), the calls this thread makes on the client count as
    // started when it began: a cancel() after that ends them, even one that comes before
    // they start (a cancel before it leaves them be, as for any call). A caller that has a
    // cancellation of its own begins one before it looks at that, and calls inside it, so
    // that a cancel of both that lands between the look and the call still ends the call.
    // Scopes of one client nest (the outermost counts); another client's change nothing.
    class CancelScope {
    public:
        explicit CancelScope(const CloudDatabase& database);
        ~CancelScope();
        CancelScope(const CancelScope&) = delete;
        CancelScope& operator=(const CancelScope&) = delete;

    private:
        friend class CloudDatabase;

        const CloudDatabase& database_;
        std::uint64_t generation_;
        const CancelScope* outer_;
    };

private:
    class Call;
    class Writer;

    CloudDatabase(std::unique_ptr<RecordStorage> storage, Configuration configuration);

    CloudStatus changeZone(const std::string& zone, int newState);
    // The cancel generation a call that starts now on this thread runs under: its
    // CancelScope's, or the current one.
    std::uint64_t callGeneration() const;

    const Configuration configuration_;
    // Names this client's writes, so that its own changes make it no pushes.
    const std::string writerID_;
    std::mutex mutex_;
    std::unique_ptr<RecordStorage> storage_;
    std::atomic<std::uint64_t> cancelGeneration_{0};
    // The generation the call holding the connection started under.
    std::atomic<std::uint64_t> activeGeneration_{0};
    std::atomic<bool> closing_{false};
    std::mutex callsMutex_;
    std::condition_variable callsDone_;
    int runningCalls_ = 0;
    std::unique_ptr<PushWatch> pushes_;
};

} // namespace platform::cloud
