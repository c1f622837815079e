// The embedded backend: one SQLite file in WAL mode, which several processes may open at
// once. Writers exclude each other with BEGIN IMMEDIATE (the file's write lock stands in
// for the per-zone lock), readers see a snapshot. Pushes: after a commit that changed a
// zone, the writer signals the other clients of the file in this process through an
// in-process notifier and those of other processes by writing a byte into a sidecar file
// ("<file>-push") that their push channels watch with inotify.

#include "platform/base/PrivateFiles.h"
#include "platform/cloud/EmbeddedServer.h"
#include "platform/cloud/RecordStorage.h"
#include "platform/sqlite/Connection.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace platform::cloud {

namespace {

constexpr int busyTimeoutMilliseconds = 30'000;

const char* const schema = R"sql(
CREATE TABLE IF NOT EXISTS zones (
    id INTEGER PRIMARY KEY,
    name BLOB NOT NULL UNIQUE,
    incarnation INTEGER NOT NULL,
    state INTEGER NOT NULL,
    last_seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS records (
    zone INTEGER NOT NULL,
    key BLOB NOT NULL,
    name BLOB NOT NULL,
    type BLOB NOT NULL,
    seq INTEGER NOT NULL,
    tag TEXT NOT NULL,
    deleted INTEGER NOT NULL,
    writer TEXT NOT NULL,
    fields BLOB,
    size INTEGER NOT NULL,
    PRIMARY KEY (zone, key)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS records_by_seq ON records (zone, seq);
CREATE TABLE IF NOT EXISTS subscriptions (id BLOB PRIMARY KEY, zone BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS account (
    id INTEGER PRIMARY KEY CHECK (id = 1), quota INTEGER, used INTEGER NOT NULL);
INSERT OR IGNORE INTO account VALUES (1, NULL, 0);
)sql";

// The clients of each file in this process: the eventfds of their push channels.
class InProcessNotifier {
public:
    static InProcessNotifier& shared() {
        static InProcessNotifier notifier;
        return notifier;
    }
    void add(const std::string& path, int descriptor) {
        std::lock_guard lock(mutex_);
        listeners_[path].insert(descriptor);
    }
    void remove(const std::string& path, int descriptor) {
        std::lock_guard lock(mutex_);
        listeners_[path].erase(descriptor);
    }
    void signal(const std::string& path) {
        std::lock_guard lock(mutex_);
        const std::uint64_t one = 1;
        for (int descriptor : listeners_[path])
            [[maybe_unused]] auto written = write(descriptor, &one, sizeof one);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::set<int>> listeners_;
};

// One connection with a cache of prepared statements.
class Connection {
public:
    // `stop`: ends a wait for another writer while the schema is made.
    static CloudResult<std::unique_ptr<Connection>> open(const std::string& path,
                                                         std::function<bool()> stop = {}) {
        auto connection = std::unique_ptr<Connection>(new Connection);
        auto& db = connection->connection_;
        db.setStopCheck(stop);
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                          SQLITE_OPEN_EXRESCODE;
        if (db.open(path, flags) != SQLITE_OK)
            return {nullptr, connection->error("Can't open the cloud database '" + path + "'")};
        db.waitForLocks(busyTimeoutMilliseconds);
        if (auto error = connection->useWriteAheadLog(stop)) return {nullptr, error};
        if (auto error = connection->execute("PRAGMA synchronous=NORMAL")) return {nullptr, error};
        // Up to 16 MiB of pages held (SQLite's default is 2): a request's rows land all over
        // the record tree of a zone of many records, and each page it can't hold is read
        // again, or written out before the commit.
        if (auto error = connection->execute("PRAGMA cache_size=-16384")) return {nullptr, error};
        if (auto error = connection->execute("BEGIN IMMEDIATE")) return {nullptr, error};
        if (auto error = connection->execute(schema)) return {nullptr, error};
        if (auto error = connection->execute("COMMIT")) return {nullptr, error};
        db.setStopCheck(nullptr);
        return {std::move(connection), std::nullopt};
    }

    CloudError error(const std::string& what) const {
        const int code = connection_.extendedErrorCode();
        if ((code & 0xff) == SQLITE_INTERRUPT)
            return cloudError(CloudErrorCode::operationCancelled, "The operation was cancelled");
        return cloudError(CloudErrorCode::internalError, what + ": " + connection_.errorMessage());
    }

    CloudStatus execute(const char* sql) {
        if (connection_.execute(sql) != SQLITE_OK)
            return error("Can't run a statement of the cloud database");
        return std::nullopt;
    }

    // A statement of `sql`, reset, with bindings cleared.
    sqlite::Statement* statement(const char* sql) { return statements_.get(sql); }

    bool inTransaction() const { return !connection_.isAutocommit(); }

    // Any thread: ends the statement running now.
    void interrupt() { connection_.interrupt(); }
    // Asked while waiting for another writer's lock (which sqlite3_interrupt does not end):
    // true ends the wait.
    void setStopCheck(std::function<bool()> check) { connection_.setStopCheck(std::move(check)); }

private:
    Connection() = default;

    // A new file turns to write-ahead logging under an exclusive lock. Connections that
    // open it at once (the client and its push channel on the first start of sync) each
    // hold a read lock and wait for the others', and SQLite ends that deadlock by failing
    // one of them at once with SQLITE_BUSY, without waiting: that one lets go of its lock
    // and tries again, for as long as a lock may be waited for.
    CloudStatus useWriteAheadLog(const std::function<bool()>& stop) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
        for (;;) {
            if (connection_.execute("PRAGMA journal_mode=WAL") == SQLITE_OK) return std::nullopt;
            if ((connection_.extendedErrorCode() & 0xff) != SQLITE_BUSY || (stop && stop()) ||
                std::chrono::steady_clock::now() >= deadline)
                return error("Can't run a statement of the cloud database");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    sqlite::Connection connection_;
    sqlite::StatementCache<> statements_{connection_};
};

// A statement being run: binds, steps, and reports the connection's error.
class Query {
public:
    Query(Connection& connection, const char* sql)
        : connection_(connection), statement_(connection.statement(sql)) {}
    ~Query() {
        if (statement_) statement_->reset();
    }

    // Without a statement (SQL that SQLite refused) the binds do nothing and step() fails.
    Query& bind(std::int64_t value) {
        if (statement_) statement_->bindInteger(++index_, value);
        return *this;
    }
    Query& bind(const std::string& value) {
        if (statement_) statement_->bindBlob(++index_, value.data(), value.size(), false);
        return *this;
    }
    Query& bind(const Data& value) {
        if (statement_) statement_->bindBlob(++index_, value.bytes(), value.size(), false);
        return *this;
    }
    Query& bindText(const std::string& value) {
        if (statement_) statement_->bindText(++index_, value, false);
        return *this;
    }

    // True with a row, false when done; `failed` tells an error from the end.
    bool step() {
        if (!statement_) {
            failed = true;
            return false;
        }
        const int code = statement_->step();
        failed = code != SQLITE_ROW && code != SQLITE_DONE;
        return code == SQLITE_ROW;
    }
    CloudStatus run() {
        step();
        return status();
    }
    CloudStatus status() const {
        if (!failed) return std::nullopt;
        return connection_.error("Can't use the cloud database");
    }

    std::int64_t integer(int column) const { return statement_->integerColumn(column); }
    bool isNull(int column) const { return statement_->isNullColumn(column); }
    std::string bytes(int column) const {
        const auto bytes = statement_->blobColumn(column);
        return bytes.empty()
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Copied once, straight into the Data.
    Data data(int column) const {
        const auto bytes = statement_->blobColumn(column);
        return bytes.data() ? Data(bytes.data(), bytes.size()) : Data();
    }

    bool failed = false;

private:
    Connection& connection_;
    sqlite::Statement* statement_;
    int index_ = 0;
};

// A row of a SELECT of key, name, type, seq, tag, deleted and fields, in that order.
StoredRecord recordRow(const Query& query) {
    StoredRecord record;
    record.key = query.bytes(0);
    record.name = query.bytes(1);
    record.type = query.bytes(2);
    record.sequence = query.integer(3);
    record.changeTag = query.bytes(4);
    record.deleted = query.integer(5) != 0;
    record.fields = query.data(6);
    return record;
}

// The push channel's questions (RecordStorage.h), asked on the channel's own connection.
CloudResult<std::vector<SubscribedZone>> subscribedZones(Connection& connection) {
    CloudResult<std::vector<SubscribedZone>> result;
    Query query(connection, "SELECT s.id, s.zone, z.id, z.last_seq FROM subscriptions s "
                            "JOIN zones z ON z.name = s.zone WHERE z.state = 0");
    while (query.step())
        result.value.push_back(
            {{query.bytes(0), query.bytes(1)}, query.integer(2), query.integer(3)});
    result.error = query.status();
    return result;
}

CloudResult<bool> changedByOthers(Connection& connection, std::int64_t zoneID, std::int64_t after,
                                  std::int64_t upTo, const std::string& writer) {
    Query query(connection, "SELECT EXISTS (SELECT 1 FROM records WHERE zone = ? AND seq > ? "
                            "AND seq <= ? AND writer <> ?)");
    query.bind(zoneID).bind(after).bind(upTo).bindText(writer);
    const bool row = query.step();
    return {row && query.integer(0) != 0, query.status()};
}

class SQLitePushChannel final : public PushChannel {
public:
    SQLitePushChannel(std::string path, std::unique_ptr<Connection> connection)
        : path_(std::move(path)), connection_(std::move(connection)) {}
    ~SQLitePushChannel() override {
        if (signal_ >= 0) InProcessNotifier::shared().remove(path_, signal_);
        for (int descriptor : {poll_, inotify_, signal_})
            if (descriptor >= 0) close(descriptor);
    }

    CloudStatus start(const std::string& sidecar) {
        poll_ = epoll_create1(EPOLL_CLOEXEC);
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        signal_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (poll_ < 0 || inotify_ < 0 || signal_ < 0 ||
            inotify_add_watch(inotify_, sidecar.c_str(), IN_MODIFY | IN_ATTRIB) < 0)
            return cloudError(CloudErrorCode::internalError,
                              "Can't watch the push file '" + sidecar + "'");
        for (int descriptor : {inotify_, signal_}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = descriptor;
            epoll_ctl(poll_, EPOLL_CTL_ADD, descriptor, &event);
        }
        InProcessNotifier::shared().add(path_, signal_);
        return std::nullopt;
    }

    int descriptor() const override { return poll_; }
    bool drain() override {
        bool any = false;
        char buffer[4096];
        while (read(inotify_, buffer, sizeof buffer) > 0)
            any = true;
        std::uint64_t count;
        if (read(signal_, &count, sizeof count) > 0) any = true;
        return any;
    }
    CloudResult<std::vector<SubscribedZone>> subscribedZones() override {
        return cloud::subscribedZones(*connection_);
    }
    CloudResult<bool> changedByOthers(std::int64_t zoneID, std::int64_t after, std::int64_t upTo,
                                      const std::string& writer) override {
        return cloud::changedByOthers(*connection_, zoneID, after, upTo, writer);
    }

private:
    std::string path_;
    std::unique_ptr<Connection> connection_;
    int poll_ = -1;
    int inotify_ = -1;
    int signal_ = -1;
};

class SQLiteRecordStorage final : public RecordStorage {
public:
    SQLiteRecordStorage(std::string path, std::unique_ptr<Connection> connection)
        : path_(std::move(path)), sidecar_(path_ + "-push"), connection_(std::move(connection)) {}

    CloudStatus begin(bool write) override {
        return connection_->execute(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    CloudStatus commit() override { return connection_->execute("COMMIT"); }
    void rollback() override {
        if (connection_->inTransaction()) connection_->execute("ROLLBACK");
    }

    CloudResult<std::optional<ZoneRow>> zone(const std::string& name, bool) override {
        Query query(*connection_,
                    "SELECT id, incarnation, state, last_seq FROM zones WHERE name = ?");
        query.bind(name);
        if (!query.step()) return {std::nullopt, query.status()};
        return {ZoneRow{query.integer(0), query.integer(1),
                        static_cast<ZoneState>(query.integer(2)), query.integer(3)},
                std::nullopt};
    }
    CloudResult<ZoneRow> insertZone(const std::string& name) override {
        Query query(*connection_, "INSERT INTO zones (name, incarnation, state, last_seq) "
                                  "VALUES (?, 1, 0, 0) RETURNING id");
        query.bind(name);
        if (!query.step()) return {{}, query.status()};
        return {ZoneRow{query.integer(0), 1, ZoneState::live, 0}, std::nullopt};
    }
    CloudStatus updateZone(const ZoneRow& zone) override {
        return Query(*connection_,
                     "UPDATE zones SET incarnation = ?, state = ?, last_seq = ? WHERE id = ?")
            .bind(zone.incarnation)
            .bind(static_cast<std::int64_t>(zone.state))
            .bind(zone.lastSequence)
            .bind(zone.id)
            .run();
    }
    CloudStatus deleteRecords(std::int64_t zoneID) override {
        if (auto error = Query(*connection_, "UPDATE account SET used = used - (SELECT "
                                             "coalesce(sum(size), 0) FROM records WHERE zone = ?)")
                             .bind(zoneID)
                             .run())
            return error;
        return Query(*connection_, "DELETE FROM records WHERE zone = ?").bind(zoneID).run();
    }

    CloudResult<std::map<std::string, StoredRecord>>
    records(std::int64_t zoneID, const std::vector<std::string>& keys) override {
        CloudResult<std::map<std::string, StoredRecord>> result;
        for (const auto& key : keys) {
            Query query(*connection_, "SELECT key, name, type, seq, tag, deleted, fields "
                                      "FROM records WHERE zone = ? AND key = ?");
            query.bind(zoneID).bind(key);
            if (query.step()) result.value.emplace(key, recordRow(query));
            if (query.failed) return {{}, query.status()};
        }
        return result;
    }
    // New rows go rowsPerInsert to a statement, replacements one to a statement, each
    // kind from one prepared statement reused; the usage moves once for the call: by the
    // new rows' sizes less those of the rows they replace, read beforehand.
    CloudStatus putRecords(std::int64_t zoneID, const std::vector<StoredRecord>& inserts,
                           const std::vector<StoredRecord>& updates,
                           const std::string& writer) override {
        std::int64_t growth = 0;
        for (const auto& record : updates) {
            Query query(*connection_, "SELECT size FROM records WHERE zone = ? AND key = ?");
            query.bind(zoneID).bind(record.key);
            if (query.step()) growth -= query.integer(0);
            if (query.failed) return query.status();
        }
        // Inserted rows have none under their keys: one that had would fail the statement,
        // and the request with it, rather than be counted twice. OR FAIL keeps the rows a
        // failing statement wrote before (the request's transaction takes them back), so
        // SQLite needs no journal of its own for each statement of many rows.
        std::size_t next = 0;
        for (; inserts.size() - next >= rowsPerInsert; next += rowsPerInsert) {
            Query query(*connection_, manyRowsInsertSQL().c_str());
            for (std::size_t i = next; i < next + rowsPerInsert; ++i)
                bindRow(query, zoneID, inserts[i], writer);
            if (auto error = query.run()) return error;
        }
        for (; next < inserts.size(); ++next) {
            Query query(*connection_, "INSERT OR FAIL INTO records (zone, key, name, type, seq, "
                                      "tag, deleted, writer, fields, size) VALUES (?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?)");
            bindRow(query, zoneID, inserts[next], writer);
            if (auto error = query.run()) return error;
        }
        for (const auto& record : updates) {
            Query query(*connection_, "INSERT OR REPLACE INTO records (zone, key, name, type, "
                                      "seq, tag, deleted, writer, fields, size) VALUES (?, ?, "
                                      "?, ?, ?, ?, ?, ?, ?, ?)");
            bindRow(query, zoneID, record, writer);
            if (auto error = query.run()) return error;
        }
        for (const auto* rows : {&inserts, &updates})
            for (const auto& record : *rows)
                growth += storedSize(record);
        if (growth == 0) return std::nullopt;
        return Query(*connection_, "UPDATE account SET used = used + ?").bind(growth).run();
    }
    CloudResult<bool> changesAfter(std::int64_t zoneID, std::int64_t sequence, std::size_t limit,
                                   std::uint64_t maxBytes, const RowVisitor& row) override {
        // The fields column is read only for a row that is taken; the lengths of its
        // name, type and fields (which SQLite tells without reading a blob) say beforehand
        // whether it fits, as on the PostgreSQL server.
        Query query(*connection_,
                    "SELECT key, name, type, seq, tag, deleted, fields, length(name) + "
                    "length(type) + CASE WHEN deleted THEN 0 ELSE ifnull(length(fields), 0) END "
                    "FROM records WHERE zone = ? AND seq > ? ORDER BY seq LIMIT ?");
        query.bind(zoneID).bind(sequence).bind(static_cast<std::int64_t>(limit) + 1);
        std::size_t taken = 0;
        std::uint64_t bytes = 0;
        while (query.step()) {
            bytes += static_cast<std::uint64_t>(query.integer(7));
            if (taken == limit || (taken > 0 && maxBytes > 0 && bytes > maxBytes))
                return {true, std::nullopt};
            ++taken;
            if (auto error = row(recordRow(query))) return {false, error};
        }
        return {false, query.status()};
    }

    CloudResult<StorageUsage> usage() override {
        Query query(*connection_, "SELECT used, quota FROM account");
        if (!query.step()) return {{}, query.status()};
        StorageUsage usage{query.integer(0), std::nullopt};
        if (!query.isNull(1)) usage.quota = query.integer(1);
        return {usage, std::nullopt};
    }

    CloudStatus putSubscription(const Subscription& subscription) override {
        return Query(*connection_, "INSERT OR REPLACE INTO subscriptions (id, zone) VALUES (?, ?)")
            .bind(subscription.id)
            .bind(subscription.zone)
            .run();
    }
    CloudStatus removeSubscription(const std::string& id) override {
        return Query(*connection_, "DELETE FROM subscriptions WHERE id = ?").bind(id).run();
    }
    CloudResult<std::vector<Subscription>> subscriptions() override {
        CloudResult<std::vector<Subscription>> result;
        Query query(*connection_, "SELECT id, zone FROM subscriptions ORDER BY id");
        while (query.step())
            result.value.push_back({query.bytes(0), query.bytes(1)});
        result.error = query.status();
        return result;
    }

    CloudStatus announce(std::int64_t) override { return std::nullopt; }
    void notifyCommitted() override {
        InProcessNotifier::shared().signal(path_);
        const int descriptor = ::open(sidecar_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0) return;
        [[maybe_unused]] auto written = pwrite(descriptor, "!", 1, 0);
        close(descriptor);
    }

    void interrupt() override { connection_->interrupt(); }
    void setStopCheck(std::function<bool()> check) override {
        connection_->setStopCheck(std::move(check));
    }

    CloudResult<std::unique_ptr<PushChannel>> openPushChannel() override {
        auto connection = Connection::open(path_);
        if (!connection.ok()) return {nullptr, connection.error};
        auto channel = std::make_unique<SQLitePushChannel>(path_, std::move(connection.value));
        if (auto error = channel->start(sidecar_)) return {nullptr, error};
        return {std::move(channel), std::nullopt};
    }

    CloudStatus createSidecar() {
        const int descriptor = ::open(sidecar_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return cloudError(CloudErrorCode::internalError,
                              "Can't create the push file '" + sidecar_ + "'");
        close(descriptor);
        return std::nullopt;
    }

private:
    static constexpr std::size_t rowsPerInsert = 32;

    // The INSERT of rowsPerInsert rows of ten values each.
    static const std::string& manyRowsInsertSQL() {
        static const std::string sql = [] {
            std::string sql = "INSERT OR FAIL INTO records (zone, key, name, type, seq, tag, "
                              "deleted, writer, fields, size) VALUES ";
            for (std::size_t i = 0; i < rowsPerInsert; ++i)
                sql +=
                    i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
            return sql;
        }();
        return sql;
    }

    // The fields are bound in place: the rows outlive the statement's run.
    static void bindRow(Query& query, std::int64_t zoneID, const StoredRecord& record,
                        const std::string& writer) {
        query.bind(zoneID)
            .bind(record.key)
            .bind(record.name)
            .bind(record.type)
            .bind(record.sequence)
            .bindText(record.changeTag)
            .bind(std::int64_t{record.deleted})
            .bindText(writer)
            .bind(record.fields)
            .bind(storedSize(record));
    }

    // Canonical, so that the in-process notifier knows one file under one name.
    const std::string path_;
    const std::string sidecar_;
    std::unique_ptr<Connection> connection_;
};

// One spelling per file: the in-process notifier is keyed by path, so clients that name the
// file through a link or ".." still hear each other's pushes.
std::string canonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

CloudResult<std::unique_ptr<RecordStorage>> openEmbeddedStorage(const std::string& path,
                                                                const OpenCancellation* cancel) {
    if (path.empty())
        return {nullptr, cloudError(CloudErrorCode::notAuthenticated,
                                    "No cloud database file is configured")};
    const std::string canonical = canonicalPath(path);
    // A new file is the user's only before SQLite opens it, so its -wal and -shm are too.
    createPrivateFile(canonical);
    auto connection =
        Connection::open(canonical, [cancel] { return cancel && cancel->isCancelled(); });
    if (cancel && cancel->isCancelled())
        return {nullptr,
                cloudError(CloudErrorCode::operationCancelled, "The operation was cancelled")};
    if (!connection.ok()) return {nullptr, connection.error};
    auto storage = std::make_unique<SQLiteRecordStorage>(canonical, std::move(connection.value));
    if (auto error = storage->createSidecar()) return {nullptr, error};
    return {std::move(storage), std::nullopt};
}

CloudStatus setEmbeddedQuota(const std::string& path, std::optional<std::int64_t> bytes) {
    auto connection = Connection::open(path);
    if (!connection.ok()) return connection.error;
    Query query(*connection.value, "UPDATE account SET quota = ?");
    if (bytes) query.bind(*bytes);
    return query.run();
}

} // namespace platform::cloud
