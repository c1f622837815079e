// The PostgreSQL backend. Each user logs in as a role of their own; the server's row-level
// security keeps them to their rows and its trigger counts their quota (PostgresAdmin.h).
// Writers lock the zone row (SELECT ... FOR UPDATE) before taking sequence numbers, so
// concurrent writers of a zone commit in sequence order. Changes are announced with
// pg_notify inside the write transaction (delivered at commit) on the user's channel, to
// which each client's push connection listens; the main loop watches that connection's
// socket.
//
// Every value travels as a bound parameter in binary form; the only text put into SQL is
// the channel name of LISTEN, made of hexadecimal digits of a hash.

#include "platform/cloud/PostgresAdmin.h"
#include "platform/cloud/RecordStorage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::cloud {

namespace {

// Type oids of the parameters.
constexpr Oid boolOid = 16;
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid textOid = 25;
constexpr Oid boolArrayOid = 1000;
constexpr Oid byteaArrayOid = 1001;
constexpr Oid textArrayOid = 1009;
constexpr Oid int8ArrayOid = 1016;

// Raised by the schema's trigger and functions.
constexpr const char* quotaState = "TVQ25";
constexpr const char* noAccountState = "TVA09";
constexpr const char* queryCanceledState = "57014";

const char* const schemaSQL = R"sql(
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tovrelle_cloud_users') THEN
    CREATE ROLE tovrelle_cloud_users NOLOGIN;
  END IF;
END $$;
CREATE SCHEMA IF NOT EXISTS tovrelle_cloud;
REVOKE ALL ON SCHEMA tovrelle_cloud FROM PUBLIC;
CREATE TABLE IF NOT EXISTS tovrelle_cloud.accounts (
  owner name PRIMARY KEY,
  quota bigint,
  used bigint NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tovrelle_cloud.zones (
  id bigserial PRIMARY KEY,
  owner name NOT NULL DEFAULT current_user,
  name bytea NOT NULL,
  incarnation bigint NOT NULL,
  state bigint NOT NULL,
  last_seq bigint NOT NULL,
  UNIQUE (owner, name),
  UNIQUE (owner, id));
CREATE TABLE IF NOT EXISTS tovrelle_cloud.records (
  owner name NOT NULL DEFAULT current_user,
  zone bigint NOT NULL,
  key bytea NOT NULL,
  name bytea NOT NULL,
  type bytea NOT NULL,
  seq bigint NOT NULL,
  tag text NOT NULL,
  deleted boolean NOT NULL,
  writer text NOT NULL,
  fields bytea,
  PRIMARY KEY (owner, zone, key),
  FOREIGN KEY (owner, zone) REFERENCES tovrelle_cloud.zones (owner, id));
CREATE INDEX IF NOT EXISTS records_by_seq ON tovrelle_cloud.records (owner, zone, seq);
CREATE TABLE IF NOT EXISTS tovrelle_cloud.subscriptions (
  owner name NOT NULL DEFAULT current_user,
  id bytea NOT NULL,
  zone bytea NOT NULL,
  PRIMARY KEY (owner, id));

ALTER TABLE tovrelle_cloud.accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE tovrelle_cloud.zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE tovrelle_cloud.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE tovrelle_cloud.subscriptions ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_account ON tovrelle_cloud.accounts;
CREATE POLICY own_account ON tovrelle_cloud.accounts FOR SELECT USING (owner = current_user);
DROP POLICY IF EXISTS own_rows ON tovrelle_cloud.zones;
CREATE POLICY own_rows ON tovrelle_cloud.zones
  USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON tovrelle_cloud.records;
CREATE POLICY own_rows ON tovrelle_cloud.records
  USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON tovrelle_cloud.subscriptions;
CREATE POLICY own_rows ON tovrelle_cloud.subscriptions
  USING (owner = current_user) WITH CHECK (owner = current_user);

-- The bytes a record row counts against its owner's quota.
CREATE OR REPLACE FUNCTION tovrelle_cloud.stored_size(deleted boolean, name bytea, type bytea,
                                                      fields bytea)
RETURNS bigint LANGUAGE sql IMMUTABLE AS $f$
  SELECT CASE WHEN deleted THEN 0
         ELSE octet_length(name) + octet_length(type) + coalesce(octet_length(fields), 0) END
$f$;
-- Adds `growth` bytes to the account of `who`; refuses growth past the quota.
CREATE OR REPLACE FUNCTION tovrelle_cloud.count_growth(who name, growth bigint)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
DECLARE
  total bigint;
  allowed bigint;
BEGIN
  UPDATE accounts SET used = used + growth WHERE owner = who RETURNING used, quota
    INTO total, allowed;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'The user has no account on this server' USING ERRCODE = 'TVA09';
  END IF;
  IF growth > 0 AND allowed IS NOT NULL AND total > allowed THEN
    RAISE EXCEPTION 'The storage quota is used up' USING ERRCODE = 'TVQ25';
  END IF;
END $f$;
REVOKE ALL ON FUNCTION tovrelle_cloud.count_growth(name, bigint) FROM PUBLIC;
-- Counts what each statement on the records adds or frees against its owners' accounts,
-- from the rows themselves, whatever the client says. A trigger with transition tables has
-- one event, so each branch reads only the tables its event has.
CREATE OR REPLACE FUNCTION tovrelle_cloud.count_usage() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = tovrelle_cloud, pg_temp AS $f$
DECLARE
  change record;
BEGIN
  IF TG_OP = 'INSERT' THEN
    FOR change IN SELECT owner, sum(stored_size(deleted, name, type, fields))::bigint AS growth
                  FROM new_rows GROUP BY owner LOOP
      PERFORM count_growth(change.owner, change.growth);
    END LOOP;
  ELSIF TG_OP = 'DELETE' THEN
    FOR change IN SELECT owner, -sum(stored_size(deleted, name, type, fields))::bigint AS growth
                  FROM old_rows GROUP BY owner LOOP
      PERFORM count_growth(change.owner, change.growth);
    END LOOP;
  ELSE
    FOR change IN SELECT owner, sum(bytes)::bigint AS growth FROM (
                    SELECT owner, stored_size(deleted, name, type, fields) AS bytes FROM new_rows
                    UNION ALL
                    SELECT owner, -stored_size(deleted, name, type, fields) FROM old_rows) AS rows
                  GROUP BY owner LOOP
      PERFORM count_growth(change.owner, change.growth);
    END LOOP;
  END IF;
  RETURN NULL;
END $f$;
DROP TRIGGER IF EXISTS count_inserts ON tovrelle_cloud.records;
CREATE TRIGGER count_inserts AFTER INSERT ON tovrelle_cloud.records
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
  EXECUTE FUNCTION tovrelle_cloud.count_usage();
DROP TRIGGER IF EXISTS count_updates ON tovrelle_cloud.records;
CREATE TRIGGER count_updates AFTER UPDATE ON tovrelle_cloud.records
  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT
  EXECUTE FUNCTION tovrelle_cloud.count_usage();
DROP TRIGGER IF EXISTS count_deletes ON tovrelle_cloud.records;
CREATE TRIGGER count_deletes AFTER DELETE ON tovrelle_cloud.records
  REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT
  EXECUTE FUNCTION tovrelle_cloud.count_usage();

CREATE OR REPLACE FUNCTION tovrelle_cloud.add_user(who text, secret text, allowed bigint)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = who) THEN
    EXECUTE format('ALTER ROLE %I LOGIN PASSWORD %L', who, secret);
  ELSE
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE tovrelle_cloud_users', who, secret);
  END IF;
  INSERT INTO accounts (owner, quota) VALUES (who, allowed)
    ON CONFLICT (owner) DO UPDATE SET quota = EXCLUDED.quota;
END $f$;
CREATE OR REPLACE FUNCTION tovrelle_cloud.remove_user(who text)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
BEGIN
  DELETE FROM records WHERE owner = who;
  DELETE FROM subscriptions WHERE owner = who;
  DELETE FROM zones WHERE owner = who;
  DELETE FROM accounts WHERE owner = who;
  EXECUTE format('DROP ROLE IF EXISTS %I', who);
END $f$;
REVOKE ALL ON FUNCTION tovrelle_cloud.add_user(text, text, bigint) FROM PUBLIC;
REVOKE ALL ON FUNCTION tovrelle_cloud.remove_user(text) FROM PUBLIC;

GRANT USAGE ON SCHEMA tovrelle_cloud TO tovrelle_cloud_users;
GRANT SELECT, INSERT, UPDATE, DELETE ON tovrelle_cloud.zones, tovrelle_cloud.records,
  tovrelle_cloud.subscriptions TO tovrelle_cloud_users;
GRANT SELECT ON tovrelle_cloud.accounts TO tovrelle_cloud_users;
GRANT USAGE ON SEQUENCE tovrelle_cloud.zones_id_seq TO tovrelle_cloud_users;
COMMENT ON SCHEMA tovrelle_cloud IS 'tovrelle_cloud schema 2';
)sql";

// What the schema's comment says once the statements above ran.
constexpr const char* schemaVersion = "tovrelle_cloud schema 2";

// Parameters of one statement, all in binary form.
class Params {
public:
    Params& add(std::int64_t value) { return push(int8Bytes(value), int8Oid); }
    Params& add(bool value) { return push(std::string(1, value ? 1 : 0), boolOid); }
    static std::string int8Bytes(std::int64_t value) {
        std::string bytes(8, '\0');
        auto bits = static_cast<std::uint64_t>(value);
        for (int i = 7; i >= 0; --i, bits >>= 8)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
        return bytes;
    }
    Params& bytes(std::string_view value) { return push(std::string(value), byteaOid); }
    Params& text(std::string_view value) { return push(std::string(value), textOid); }
    // A one-dimensional array in PostgreSQL's binary form: dimensions, null flag, element
    // type, length and lower bound, then each element's length (-1 for null) and bytes.
    Params& array(Oid arrayType, Oid elementType,
                  const std::vector<std::optional<std::string>>& elements) {
        std::string bytes;
        const auto put32 = [&](std::uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += static_cast<char>((value >> shift) & 0xff);
        };
        bool nulls = false;
        for (const auto& element : elements)
            nulls = nulls || !element;
        put32(elements.empty() ? 0 : 1);
        put32(nulls ? 1 : 0);
        put32(elementType);
        if (!elements.empty()) {
            put32(static_cast<std::uint32_t>(elements.size()));
            put32(1);
        }
        for (const auto& element : elements) {
            put32(element ? static_cast<std::uint32_t>(element->size()) : 0xffffffffu);
            if (element) bytes += *element;
        }
        return push(std::move(bytes), arrayType);
    }
    Params& null(Oid type) {
        values_.emplace_back();
        nulls_.push_back(true);
        types_.push_back(type);
        return *this;
    }

    int count() const { return static_cast<int>(values_.size()); }
    const Oid* types() const { return types_.data(); }
    // Pointers into the values; valid while this object is unchanged.
    std::vector<const char*> pointers() const {
        std::vector<const char*> pointers;
        for (std::size_t i = 0; i < values_.size(); ++i)
            pointers.push_back(nulls_[i] ? nullptr : values_[i].data());
        return pointers;
    }
    std::vector<int> lengths() const {
        std::vector<int> lengths;
        for (const auto& value : values_)
            lengths.push_back(static_cast<int>(value.size()));
        return lengths;
    }

private:
    Params& push(std::string value, Oid type) {
        values_.push_back(std::move(value));
        nulls_.push_back(false);
        types_.push_back(type);
        return *this;
    }

    std::vector<std::string> values_;
    std::vector<bool> nulls_;
    std::vector<Oid> types_;
};

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};

// A result in binary form.
class Rows {
public:
    explicit Rows(PGresult* result) : result_(result) {}

    PGresult* result() const { return result_.get(); }
    int count() const { return PQntuples(result_.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column); }
    std::string bytes(int row, int column) const {
        return std::string(PQgetvalue(result_.get(), row, column),
                           static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
    }
    std::int64_t integer(int row, int column) const {
        const auto* p =
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, column));
        const int length = PQgetlength(result_.get(), row, column);
        std::uint64_t bits = 0;
        for (int i = 0; i < length; ++i)
            bits = (bits << 8) | p[i];
        if (length == 4) return static_cast<std::int32_t>(bits);
        return static_cast<std::int64_t>(bits);
    }
    bool boolean(int row, int column) const {
        return PQgetlength(result_.get(), row, column) == 1 &&
               *PQgetvalue(result_.get(), row, column) != 0;
    }

private:
    std::unique_ptr<PGresult, ResultDeleter> result_;
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string hexDigest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// The password of the settings: from the password file, which must be the user's own and
// closed to everybody else, or from the environment. Never logged.
CloudResult<std::optional<std::string>> password(const PostgresServer& server) {
    if (server.passwordFile.empty()) {
        if (const char* secret = std::getenv("TOVRELLE_CLOUD_PASSWORD"))
            return {std::string(secret), std::nullopt};
        return {std::nullopt, std::nullopt};
    }
    struct stat info {};
    if (stat(server.passwordFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {std::nullopt,
                cloudError(CloudErrorCode::notAuthenticated,
                           "Can't read the password file '" + server.passwordFile + "'")};
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return {std::nullopt,
                cloudError(CloudErrorCode::notAuthenticated,
                           "The password file '" + server.passwordFile +
                               "' must belong to the user and be readable by nobody else "
                               "(mode 0600)")};
    std::ifstream in(server.passwordFile, std::ios::binary);
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    return {std::move(secret), std::nullopt};
}

class Connection {
public:
    ~Connection() {
        if (cancel_) PQfreeCancel(cancel_);
        PQfinish(connection_);
    }

    static CloudResult<std::unique_ptr<Connection>> open(const PostgresServer& server) {
        auto secret = password(server);
        if (!secret.ok()) return {nullptr, secret.error};
        // The values live here until the connection is made: libpq keeps only pointers.
        const std::string port = std::to_string(server.port);
        const std::string sslMode = sslModeFor(server.host);
        const std::string applicationName = "Tovrelle";
        const std::string connectTimeout = "15";
        std::vector<const char*> keys;
        std::vector<const char*> values;
        const auto set = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            keys.push_back(key);
            values.push_back(value.c_str());
        };
        set("host", server.host);
        set("port", port);
        set("dbname", server.database);
        set("user", server.user);
        if (secret.value) set("password", *secret.value);
        set("sslmode", sslMode);
        set("sslrootcert", server.rootCertificate);
        set("application_name", applicationName);
        set("connect_timeout", connectTimeout);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        auto connection = std::unique_ptr<Connection>(new Connection);
        connection->connection_ = PQconnectdbParams(keys.data(), values.data(), 0);
        if (PQstatus(connection->connection_) != CONNECTION_OK)
            return {nullptr, cloudError(CloudErrorCode::notAuthenticated,
                                        "Can't log in to the cloud database server: " +
                                            trimmed(PQerrorMessage(connection->connection_)))};
        connection->cancel_ = PQgetCancel(connection->connection_);
        // The server's notices ("already exists, skipping") are no news to anybody.
        PQsetNoticeProcessor(
            connection->connection_, [](void*, const char*) {}, nullptr);
        return {std::move(connection), std::nullopt};
    }

    // Runs `sql` with `params`, prepared once per connection.
    CloudResult<Rows> run(const char* sql, const Params& params = {}) {
        auto& name = prepared_[sql];
        if (name.empty()) {
            const std::string candidate = "s" + std::to_string(prepared_.size());
            Rows prepared(
                PQprepare(connection_, candidate.c_str(), sql, params.count(), params.types()));
            if (auto error = failure(prepared)) {
                prepared_.erase(sql);
                return {Rows(nullptr), error};
            }
            name = candidate;
        }
        const auto pointers = params.pointers();
        const auto lengths = params.lengths();
        const std::vector<int> formats(static_cast<std::size_t>(params.count()), 1);
        Rows rows(PQexecPrepared(connection_, name.c_str(), params.count(), pointers.data(),
                                 lengths.data(), formats.data(), 1));
        auto error = failure(rows);
        return {std::move(rows), std::move(error)};
    }

    // Runs statements without parameters.
    CloudStatus execute(const char* sql) {
        Rows rows(PQexec(connection_, sql));
        return failure(rows);
    }

    void interrupt() {
        char message[256];
        if (cancel_) PQcancel(cancel_, message, sizeof message);
    }

    PGconn* handle() const { return connection_; }

private:
    Connection() = default;

    // The error of a result, or nothing when it succeeded.
    CloudStatus failure(const Rows& rows) const;

    PGconn* connection_ = nullptr;
    PGcancel* cancel_ = nullptr;
    std::map<const char*, std::string> prepared_;
};

CloudStatus Connection::failure(const Rows& rows) const {
    PGresult* result = rows.result();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return std::nullopt;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string message = primary ? primary : trimmed(PQerrorMessage(connection_));
    const std::string code = state ? state : "";
    if (code == quotaState) return cloudError(CloudErrorCode::quotaExceeded, message);
    if (code == noAccountState) return cloudError(CloudErrorCode::notAuthenticated, message);
    if (code == queryCanceledState)
        return cloudError(CloudErrorCode::operationCancelled, "The operation was cancelled");
    if (PQstatus(connection_) == CONNECTION_BAD)
        return cloudError(CloudErrorCode::internalError,
                          "Lost the connection to the cloud database server: " + message);
    return cloudError(CloudErrorCode::internalError,
                      "The cloud database server failed: " + message);
}

StoredRecord recordRow(const Rows& rows, int row) {
    StoredRecord record;
    record.key = rows.bytes(row, 0);
    record.name = rows.bytes(row, 1);
    record.type = rows.bytes(row, 2);
    record.sequence = rows.integer(row, 3);
    record.changeTag = rows.bytes(row, 4);
    record.deleted = rows.boolean(row, 5);
    if (!rows.isNull(row, 6)) {
        const std::string fields = rows.bytes(row, 6);
        record.fields = Data(fields.data(), fields.size());
    }
    return record;
}

// The notification channel of a user: a name that is safe as SQL text whatever the role's
// name holds.
std::string channelOf(PGconn* connection) {
    return "tovrelle_cloud_" + hexDigest(PQuser(connection)).substr(0, 24);
}

class PostgresPushChannel final : public PushChannel {
public:
    explicit PostgresPushChannel(std::unique_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    CloudStatus listen() {
        const std::string sql = "LISTEN " + channelOf(connection_->handle());
        return connection_->execute(sql.c_str());
    }

    int descriptor() const override { return PQsocket(connection_->handle()); }
    bool isBroken() const override { return PQstatus(connection_->handle()) == CONNECTION_BAD; }
    bool drain() override {
        PQconsumeInput(connection_->handle());
        bool any = false;
        while (PGnotify* notification = PQnotifies(connection_->handle())) {
            PQfreemem(notification);
            any = true;
        }
        return any;
    }
    CloudResult<std::vector<SubscribedZone>> subscribedZones() override {
        CloudResult<std::vector<SubscribedZone>> result;
        auto rows = connection_->run(
            "SELECT s.id, s.zone, z.id, z.last_seq FROM tovrelle_cloud.subscriptions s "
            "JOIN tovrelle_cloud.zones z ON z.owner = s.owner AND z.name = s.zone "
            "WHERE s.owner = current_user AND z.state = 0 ORDER BY s.id");
        result.error = rows.error;
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i)
            result.value.push_back({{rows.value.bytes(i, 0), rows.value.bytes(i, 1)},
                                    rows.value.integer(i, 2),
                                    rows.value.integer(i, 3)});
        return result;
    }
    CloudResult<bool> changedByOthers(std::int64_t zoneID, std::int64_t sequence,
                                      const std::string& writer) override {
        auto rows = connection_->run(
            "SELECT EXISTS (SELECT 1 FROM tovrelle_cloud.records WHERE owner = current_user "
            "AND zone = $1 AND seq > $2 AND writer <> $3)",
            Params().add(zoneID).add(sequence).text(writer));
        if (!rows.ok()) return {false, rows.error};
        return {rows.value.count() == 1 && rows.value.boolean(0, 0), std::nullopt};
    }

private:
    std::unique_ptr<Connection> connection_;
};

class PostgresRecordStorage final : public RecordStorage {
public:
    PostgresRecordStorage(PostgresServer server, std::unique_ptr<Connection> connection)
        : server_(std::move(server)), connection_(std::move(connection)),
          channel_(channelOf(connection_->handle())) {}

    CloudStatus begin(bool write) override {
        return connection_->execute(write ? "BEGIN"
                                          : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    CloudStatus commit() override { return connection_->execute("COMMIT"); }
    void rollback() override {
        if (PQtransactionStatus(connection_->handle()) != PQTRANS_IDLE)
            connection_->execute("ROLLBACK");
    }

    CloudResult<std::optional<ZoneRow>> zone(const std::string& name, bool forUpdate) override {
        auto rows = connection_->run(
            forUpdate ? "SELECT id, incarnation, state, last_seq FROM tovrelle_cloud.zones "
                        "WHERE owner = current_user AND name = $1 FOR UPDATE"
                      : "SELECT id, incarnation, state, last_seq FROM tovrelle_cloud.zones "
                        "WHERE owner = current_user AND name = $1",
            Params().bytes(name));
        if (!rows.ok()) return {std::nullopt, rows.error};
        if (rows.value.count() == 0) return {std::nullopt, std::nullopt};
        return {ZoneRow{rows.value.integer(0, 0), rows.value.integer(0, 1),
                        static_cast<ZoneState>(rows.value.integer(0, 2)), rows.value.integer(0, 3)},
                std::nullopt};
    }
    CloudResult<ZoneRow> insertZone(const std::string& name) override {
        auto rows = connection_->run("INSERT INTO tovrelle_cloud.zones (name, incarnation, state, "
                                     "last_seq) VALUES ($1, 1, 0, 0) RETURNING id",
                                     Params().bytes(name));
        if (!rows.ok()) return {{}, rows.error};
        return {ZoneRow{rows.value.integer(0, 0), 1, ZoneState::live, 0}, std::nullopt};
    }
    CloudStatus updateZone(const ZoneRow& zone) override {
        return connection_
            ->run("UPDATE tovrelle_cloud.zones SET incarnation = $2, state = $3, last_seq = $4 "
                  "WHERE owner = current_user AND id = $1",
                  Params()
                      .add(zone.id)
                      .add(zone.incarnation)
                      .add(static_cast<std::int64_t>(zone.state))
                      .add(zone.lastSequence))
            .error;
    }
    CloudStatus deleteRecords(std::int64_t zoneID) override {
        return connection_
            ->run("DELETE FROM tovrelle_cloud.records WHERE owner = current_user AND zone = $1",
                  Params().add(zoneID))
            .error;
    }

    CloudResult<std::map<std::string, StoredRecord>>
    records(std::int64_t zoneID, const std::vector<std::string>& keys) override {
        CloudResult<std::map<std::string, StoredRecord>> result;
        std::vector<std::optional<std::string>> elements(keys.begin(), keys.end());
        // A join with the keys, not "key = ANY": the planner then looks each key up in the
        // primary key instead of filtering the zone's rows through the array.
        auto rows =
            connection_->run("SELECT r.key, r.name, r.type, r.seq, r.tag, r.deleted, r.fields "
                             "FROM unnest($2::bytea[]) AS k (key) JOIN tovrelle_cloud.records r "
                             "ON r.owner = current_user AND r.zone = $1 AND r.key = k.key",
                             Params().add(zoneID).array(byteaArrayOid, byteaOid, elements));
        result.error = rows.error;
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i) {
            StoredRecord record = recordRow(rows.value, i);
            std::string key = record.key;
            result.value.emplace(std::move(key), std::move(record));
        }
        return result;
    }
    CloudStatus putRecords(std::int64_t zoneID, const std::vector<StoredRecord>& inserts,
                           const std::vector<StoredRecord>& updates,
                           const std::string& writer) override {
        // Each statement takes the rows as arrays, one per column, unnested on the server.
        const auto columns = [&](const std::vector<StoredRecord>& rows) {
            std::vector<std::optional<std::string>> keys, names, types, sequences, tags, deleted,
                fields;
            for (const auto& row : rows) {
                keys.emplace_back(row.key);
                names.emplace_back(row.name);
                types.emplace_back(row.type);
                sequences.emplace_back(Params::int8Bytes(row.sequence));
                tags.emplace_back(row.changeTag);
                deleted.emplace_back(std::string(1, row.deleted ? 1 : 0));
                fields.push_back(row.deleted ? std::nullopt
                                             : std::optional<std::string>(row.fields.view()));
            }
            Params params;
            params.add(zoneID)
                .array(byteaArrayOid, byteaOid, keys)
                .array(byteaArrayOid, byteaOid, names)
                .array(byteaArrayOid, byteaOid, types)
                .array(int8ArrayOid, int8Oid, sequences)
                .array(textArrayOid, textOid, tags)
                .array(boolArrayOid, boolOid, deleted)
                .text(writer)
                .array(byteaArrayOid, byteaOid, fields);
            return params;
        };
        if (!inserts.empty())
            if (auto error =
                    connection_
                        ->run("INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, "
                              "tag, deleted, writer, fields) SELECT $1, u.key, u.name, u.type, "
                              "u.seq, u.tag, u.deleted, $8, u.fields FROM unnest($2, $3, $4, $5, "
                              "$6, $7, $9) AS u (key, name, type, seq, tag, deleted, fields)",
                              columns(inserts))
                        .error)
                return error;
        if (updates.empty()) return std::nullopt;
        return connection_
            ->run("UPDATE tovrelle_cloud.records r SET name = u.name, type = u.type, "
                  "seq = u.seq, tag = u.tag, deleted = u.deleted, writer = $8, fields = u.fields "
                  "FROM unnest($2, $3, $4, $5, $6, $7, $9) AS u (key, name, type, seq, tag, "
                  "deleted, fields) WHERE r.owner = current_user AND r.zone = $1 AND "
                  "r.key = u.key",
                  columns(updates))
            .error;
    }
    CloudResult<std::vector<StoredRecord>> changesAfter(std::int64_t zoneID, std::int64_t sequence,
                                                        std::size_t limit) override {
        CloudResult<std::vector<StoredRecord>> result;
        auto rows = connection_->run(
            "SELECT key, name, type, seq, tag, deleted, fields FROM tovrelle_cloud.records "
            "WHERE owner = current_user AND zone = $1 AND seq > $2 ORDER BY seq LIMIT $3",
            Params().add(zoneID).add(sequence).add(static_cast<std::int64_t>(limit)));
        result.error = rows.error;
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i)
            result.value.push_back(recordRow(rows.value, i));
        return result;
    }

    CloudResult<StorageUsage> usage() override {
        auto rows = connection_->run(
            "SELECT used, quota FROM tovrelle_cloud.accounts WHERE owner = current_user");
        if (!rows.ok()) return {{}, rows.error};
        if (rows.value.count() == 0)
            return {{},
                    cloudError(CloudErrorCode::notAuthenticated,
                               "The user has no account on this server")};
        StorageUsage usage{rows.value.integer(0, 0), std::nullopt};
        if (!rows.value.isNull(0, 1)) usage.quota = rows.value.integer(0, 1);
        return {usage, std::nullopt};
    }

    CloudStatus putSubscription(const Subscription& subscription) override {
        return connection_
            ->run("INSERT INTO tovrelle_cloud.subscriptions (id, zone) VALUES ($1, $2) "
                  "ON CONFLICT (owner, id) DO UPDATE SET zone = EXCLUDED.zone",
                  Params().bytes(subscription.id).bytes(subscription.zone))
            .error;
    }
    CloudStatus removeSubscription(const std::string& id) override {
        return connection_
            ->run("DELETE FROM tovrelle_cloud.subscriptions WHERE owner = current_user AND id = $1",
                  Params().bytes(id))
            .error;
    }
    CloudResult<std::vector<Subscription>> subscriptions() override {
        CloudResult<std::vector<Subscription>> result;
        auto rows = connection_->run("SELECT id, zone FROM tovrelle_cloud.subscriptions "
                                     "WHERE owner = current_user ORDER BY id");
        result.error = rows.error;
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i)
            result.value.push_back({rows.value.bytes(i, 0), rows.value.bytes(i, 1)});
        return result;
    }

    CloudStatus announce(std::int64_t) override {
        return connection_->run("SELECT pg_notify($1, '')", Params().text(channel_)).error;
    }

    void interrupt() override { connection_->interrupt(); }

    CloudResult<std::unique_ptr<PushChannel>> openPushChannel() override {
        auto connection = Connection::open(server_);
        if (!connection.ok()) return {nullptr, connection.error};
        auto channel = std::make_unique<PostgresPushChannel>(std::move(connection.value));
        if (auto error = channel->listen()) return {nullptr, error};
        return {std::move(channel), std::nullopt};
    }

private:
    const PostgresServer server_;
    std::unique_ptr<Connection> connection_;
    const std::string channel_;
};

// Runs `work` on an administrator's connection, inside one transaction.
CloudStatus asAdministrator(const PostgresServer& admin,
                            const std::function<CloudStatus(Connection&)>& work) {
    auto connection = Connection::open(admin);
    if (!connection.ok()) return connection.error;
    Connection& c = *connection.value;
    if (auto error = c.execute("BEGIN")) return error;
    if (auto error = work(c)) {
        c.execute("ROLLBACK");
        return error;
    }
    return c.execute("COMMIT");
}

} // namespace

CloudResult<std::unique_ptr<RecordStorage>> openPostgresStorage(const PostgresServer& server) {
    auto connection = Connection::open(server);
    if (!connection.ok()) return {nullptr, connection.error};
    return {std::make_unique<PostgresRecordStorage>(server, std::move(connection.value)),
            std::nullopt};
}

CloudStatus installPostgresSchema(const PostgresServer& admin) {
    return asAdministrator(admin, [](Connection& connection) -> CloudStatus {
        // One installer at a time: CREATE ... IF NOT EXISTS races with itself. An installed
        // schema is left alone, so that installing does not lock the tables of users at work.
        if (auto error = connection.execute("SELECT pg_advisory_xact_lock(7215001)")) return error;
        auto installed = connection.run("SELECT obj_description(oid, 'pg_namespace') "
                                        "FROM pg_namespace WHERE nspname = 'tovrelle_cloud'");
        if (!installed.ok()) return installed.error;
        if (installed.value.count() == 1 && !installed.value.isNull(0, 0) &&
            installed.value.bytes(0, 0) == schemaVersion)
            return std::nullopt;
        return connection.execute(schemaSQL);
    });
}

CloudStatus addPostgresUser(const PostgresServer& admin, const std::string& user,
                            const std::string& password, std::optional<std::int64_t> quota) {
    return asAdministrator(admin, [&](Connection& connection) -> CloudStatus {
        // The server gets the SCRAM verifier, never the password itself, so that not even
        // a server that logs statement parameters can log it.
        char* verifier =
            PQencryptPasswordConn(connection.handle(), password.c_str(), user.c_str(), nullptr);
        if (!verifier)
            return cloudError(CloudErrorCode::internalError,
                              "Can't hash the password of '" + user + "'");
        Params params;
        params.text(user).text(verifier);
        PQfreemem(verifier);
        if (quota)
            params.add(*quota);
        else
            params.null(int8Oid);
        return connection.run("SELECT tovrelle_cloud.add_user($1, $2, $3)", params).error;
    });
}

CloudStatus removePostgresUser(const PostgresServer& admin, const std::string& user) {
    return asAdministrator(admin, [&](Connection& connection) {
        return connection.run("SELECT tovrelle_cloud.remove_user($1)", Params().text(user)).error;
    });
}

std::string sslModeFor(const std::string& host) {
    if (host.empty() || host.front() == '/' || host == "localhost" || host == "127.0.0.1" ||
        host == "::1")
        return "disable";
    return "verify-full";
}

} // namespace platform::cloud
