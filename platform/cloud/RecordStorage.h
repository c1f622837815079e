#pragma once

#include "platform/base/Data.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The part of a backend below CloudDatabase: the rows of zones, records, subscriptions and
// the user's storage account in one SQL database, reached through one connection. The rules
// (conditions, atomic requests, sequence numbers, tokens, quota) are CloudDatabase's, so
// both backends follow them alike; a backend only stores and finds rows.
//
// Not thread-safe: CloudDatabase uses it from one call at a time, except interrupt().

namespace platform::cloud {

enum class ZoneState : int { live = 0, deleted = 1, purged = 2 };

struct ZoneRow {
    std::int64_t id = 0;
    // Counts the zone's lives: deleting or purging and saving it again starts a new one.
    std::int64_t incarnation = 1;
    ZoneState state = ZoneState::live;
    // The sequence number of the zone's latest committed change.
    std::int64_t lastSequence = 0;
};

// A record row. A deleted record stays as a row without fields (`deleted`), so that change
// readers learn of the deletion; `sequence` is the number of its latest change.
struct StoredRecord {
    std::string key;
    std::string name;
    std::string type;
    std::int64_t sequence = 0;
    std::string changeTag;
    bool deleted = false;
    Data fields;
    // The size of the fields while they are not read yet (a save planned before its asset
    // files are read, which happens just before the row is written); 0 once `fields` holds
    // them.
    std::size_t unreadFieldsSize = 0;
};

// What a stored row costs besides the bytes of its columns that a writer chooses (its other
// columns, header and index entries, and their pages' share of free space, as PostgreSQL
// keeps them): rows of no bytes count too.
constexpr std::int64_t storedRowCost = 208;
// The bytes of the writer ID every row written by a client carries: a UUID's text.
constexpr std::int64_t writerIDBytes = 36;

// The bytes a record row counts against the quota: every column a writer chooses, the key
// three times (the primary key's index holds it too, in pages that random keys leave about
// a third empty) and the row's fixed cost. The PostgreSQL
// server computes the same in its triggers (record_size, from the writer ID it holds). A
// deleted row stays until its zone goes, so it counts too.
inline std::int64_t storedSize(const StoredRecord& record) {
    return storedRowCost + writerIDBytes +
           static_cast<std::int64_t>(3 * record.key.size() + record.name.size() +
                                     record.type.size() + record.changeTag.size() +
                                     record.fields.size() + record.unreadFieldsSize);
}

struct StorageUsage {
    std::int64_t used = 0;
    // nullopt: no quota.
    std::optional<std::int64_t> quota;
};

// A subscription with what its zone is at now.
struct SubscribedZone {
    Subscription subscription;
    std::int64_t zoneID = 0;
    std::int64_t lastSequence = 0;
};

// The second connection of a client, used on its push loop only: a descriptor that becomes
// readable when a zone of the user may have changed, and the queries that tell.
class PushChannel {
public:
    virtual ~PushChannel() = default;
    virtual int descriptor() const = 0;
    // Consumes the readiness of descriptor(); whether there was any.
    virtual bool drain() = 0;
    // The connection behind descriptor() was lost: the channel is of no more use.
    virtual bool isBroken() const { return false; }
    // Any thread: ends the query under way (and every later one) at once.
    virtual void interrupt() {}
    // Each subscription whose zone exists.
    virtual CloudResult<std::vector<SubscribedZone>> subscribedZones() = 0;
    // Whether a change numbered after `after` and up to `upTo` was made by another writer
    // than `writer`. The bound keeps the answer to the changes the caller has numbers for:
    // one committed since it read them is left to its next look.
    virtual CloudResult<bool> changedByOthers(std::int64_t zoneID, std::int64_t after,
                                              std::int64_t upTo, const std::string& writer) = 0;
};

class RecordStorage {
public:
    virtual ~RecordStorage() = default;

    // A read transaction sees one snapshot; a write transaction excludes other writers of
    // the zones it locks (zone(name, true)) until it ends.
    virtual CloudStatus begin(bool write) = 0;
    virtual CloudStatus commit() = 0;
    virtual void rollback() = 0;

    // In a write transaction, `forUpdate` locks the zone row until the transaction ends:
    // sequence numbers are taken under that lock, so their order is the commit order.
    virtual CloudResult<std::optional<ZoneRow>> zone(const std::string& name, bool forUpdate) = 0;
    virtual CloudResult<ZoneRow> insertZone(const std::string& name) = 0;
    // Stores the incarnation, state and last sequence number.
    virtual CloudStatus updateZone(const ZoneRow& zone) = 0;
    // Removes every record row of the zone (tombstones too), releasing their storage.
    virtual CloudStatus deleteRecords(std::int64_t zoneID) = 0;

    // The rows of those keys that exist, by key.
    virtual CloudResult<std::map<std::string, StoredRecord>>
    records(std::int64_t zoneID, const std::vector<std::string>& keys) = 0;
    // Inserts the rows of `inserts` (keys without a row) and replaces those of `updates`,
    // counting their sizes in the usage. Backends write them in a few statements, so a
    // request costs a few round trips to a server, not one per record.
    virtual CloudStatus putRecords(std::int64_t zoneID, const std::vector<StoredRecord>& inserts,
                                   const std::vector<StoredRecord>& updates,
                                   const std::string& writer) = 0;
    // Rows with a sequence number above `sequence`, by sequence number, handed to `row` one
    // at a time as they are read (a row's fields are never held beside the next one's): at
    // most `limit` rows, and only as many as fit in `maxBytes` of storedSize() (the first
    // row whatever its size; 0: no bound). Whether rows are left after those; a failure of
    // `row` ends the reading with that failure.
    using RowVisitor = std::function<CloudStatus(StoredRecord&&)>;
    virtual CloudResult<bool> changesAfter(std::int64_t zoneID, std::int64_t sequence,
                                           std::size_t limit, std::uint64_t maxBytes,
                                           const RowVisitor& row) = 0;

    // In a write transaction: the usage, locked until the transaction ends.
    virtual CloudResult<StorageUsage> usage() = 0;

    virtual CloudStatus putSubscription(const Subscription& subscription) = 0;
    virtual CloudStatus removeSubscription(const std::string& id) = 0;
    virtual CloudResult<std::vector<Subscription>> subscriptions() = 0;

    // In a write transaction: tells the push channels, once it commits, that the zone
    // changed. notifyCommitted() runs after the commit (the embedded backend's signals
    // happen outside the transaction).
    virtual CloudStatus announce(std::int64_t zoneID) = 0;
    virtual void notifyCommitted() {}

    // Any thread: makes the statement running now fail with operationCancelled.
    virtual void interrupt() = 0;
    // A check, safe from any thread, that says the running call is cancelled: asked where
    // the backend waits on its own side (the embedded backend's wait for another writer).
    virtual void setStopCheck(std::function<bool()> check) {}

    virtual CloudResult<std::unique_ptr<PushChannel>> openPushChannel() = 0;
};

// The backends' makers; notAuthenticated when the login fails. The PostgreSQL backend loads
// libpq's module (PostgresLibrary.h) with its first connection, and fails with internalError,
// saying why, when it can't.
// The embedded backend's open waits for another writer of the file; `cancel` ends that wait.
CloudResult<std::unique_ptr<RecordStorage>>
openEmbeddedStorage(const std::string& path, const OpenCancellation* cancel = nullptr);
CloudResult<std::unique_ptr<RecordStorage>> openPostgresStorage(const PostgresServer& server,
                                                                const OpenCancellation* cancel);

} // namespace platform::cloud
