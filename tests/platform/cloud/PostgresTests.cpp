// The contract suite on a PostgreSQL server, and what the server itself must enforce:
// users kept apart, logins checked. The server comes from scripts/test-postgres (scripts/test
// starts it); without its settings every test here skips, saying so.

#include "platform/base/ManualRunLoop.h"
#include "tests/platform/cloud/CloudDatabaseContract.h"
#include "tests/platform/cloud/PostgresBackend.h"
#include "tests/support/StallingProxy.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <thread>

namespace platform::cloud {
using contract::codeOf;
using contract::textRecord;

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Postgres, CloudDatabaseContract, PostgresBackend);
} // namespace contract

namespace {

class PostgresServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (auto why = serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

// Runs statements as `user` straight through libpq in `database`, as a client that ignores
// this program's rules would: the number of rows the last returned or changed, -1 when the
// server refused one, nullopt when it refused the connection.
std::optional<int> runIn(const ServerUser& user, const std::string& database,
                         const std::string& sql) {
    const PostgresServer server = user.server();
    const std::string port = std::to_string(server.port);
    const char* keys[] = {"host", "port", "user", "dbname", "password", nullptr};
    const char* values[] = {server.host.c_str(), port.c_str(),          server.user.c_str(),
                            database.c_str(),    user.password.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection) != CONNECTION_OK) {
        PQfinish(connection);
        return std::nullopt;
    }
    // The server's notices and the user's warnings are nothing to print.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(connection, sql.c_str());
    int rows = -1;
    if (PQresultStatus(result) == PGRES_TUPLES_OK)
        rows = PQntuples(result);
    else if (PQresultStatus(result) == PGRES_COMMAND_OK)
        rows = std::atoi(PQcmdTuples(result));
    PQclear(result);
    PQfinish(connection);
    return rows;
}

// The same in the user's sync database, which always lets them in.
int runAs(const ServerUser& user, const std::string& sql) {
    const auto rows = runIn(user, user.server().database, sql);
    EXPECT_TRUE(rows) << user.name << " can't connect to their sync database";
    return rows.value_or(-1);
}

TEST_F(PostgresServerTest, UsersNeitherSeeNorChangeEachOthersZones) {
    ServerUser alice;
    ServerUser bob;
    auto aliceDB = std::move(CloudDatabase::open(alice.configuration()).value);
    auto bobDB = std::move(CloudDatabase::open(bob.configuration()).value);
    ASSERT_TRUE(aliceDB && bobDB);
    ASSERT_FALSE(aliceDB->saveZone("Sync"));
    ModifyRequest request;
    request.saves = {textRecord("CLIP_secret", "alice's")};
    ASSERT_TRUE(aliceDB->modifyRecords("Sync", request).ok());

    // Through the client: Bob has no zone "Sync"; his own of that name is another zone.
    EXPECT_EQ(codeOf(bobDB->fetchRecord("Sync", "CLIP_secret").error),
              CloudErrorCode::zoneNotFound);
    ASSERT_FALSE(bobDB->saveZone("Sync"));
    EXPECT_EQ(codeOf(bobDB->fetchRecord("Sync", "CLIP_secret").error), CloudErrorCode::unknownItem);
    std::optional<ChangeToken> none;
    auto bobsChanges = bobDB->fetchChanges("Sync", none);
    ASSERT_TRUE(bobsChanges.ok());
    EXPECT_TRUE(bobsChanges.value.changes.empty());
    // Bob's save of the same name makes his own record and leaves Alice's alone.
    ASSERT_TRUE(bobDB->modifyRecords("Sync", request).ok());
    ASSERT_TRUE(bobDB->modifyRecords("Sync", {{}, {{"CLIP_secret", {}}}}).ok());
    EXPECT_EQ(contract::textOf(aliceDB->fetchRecord("Sync", "CLIP_secret").value), "alice's");
    ASSERT_FALSE(bobDB->purgeZone("Sync"));
    EXPECT_FALSE(aliceDB->fetchZone("Sync"));

    // Straight SQL as Bob: the server shows and changes none of Alice's rows, and refuses
    // rows in her name.
    EXPECT_EQ(runAs(bob, "SELECT * FROM tovrelle_cloud.records WHERE owner <> current_user"), 0);
    EXPECT_EQ(runAs(bob, "SELECT * FROM tovrelle_cloud.zones WHERE owner <> current_user"), 0);
    EXPECT_EQ(runAs(bob, "UPDATE tovrelle_cloud.records SET fields = NULL"), 0);
    EXPECT_EQ(runAs(bob, "DELETE FROM tovrelle_cloud.zones"), 1); // his own purged zone
    EXPECT_EQ(runAs(bob, "SELECT * FROM tovrelle_cloud.accounts"), 1);
    const std::string foreignZone =
        "INSERT INTO tovrelle_cloud.zones (owner, name, incarnation, state, last_seq) "
        "VALUES ('" +
        alice.name + "', 'x', 1, 0, 0)";
    EXPECT_EQ(runAs(bob, foreignZone.c_str()), -1);
    // Nor can he grow his quota or skip its count.
    EXPECT_EQ(runAs(bob, "UPDATE tovrelle_cloud.accounts SET quota = NULL"), -1);
    EXPECT_EQ(runAs(bob, "ALTER TABLE tovrelle_cloud.records DISABLE TRIGGER count_inserts"), -1);
    ASSERT_FALSE(addPostgresUser(adminServer(), bob.name, bob.password, 1000));
    EXPECT_EQ(runAs(bob, "INSERT INTO tovrelle_cloud.zones (name, incarnation, state, last_seq) "
                         "VALUES ('\\x7a', 1, 0, 0)"),
              1);
    // Writing rows past the client does not help: the server counts the bytes.
    const char* insert = "INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, tag, "
                         "deleted, writer, fields) SELECT id, 'k', 'k', 't', 1, 't', false, 'w', "
                         "decode(repeat('00', 5000), 'hex') FROM tovrelle_cloud.zones";
    EXPECT_EQ(runAs(bob, insert), -1);
    EXPECT_EQ(runAs(bob, "SELECT tovrelle_cloud.count_growth(current_user, -100000)"), -1);
    ASSERT_FALSE(addPostgresUser(adminServer(), bob.name, bob.password, std::nullopt));
    EXPECT_EQ(runAs(bob, insert), 1);
    EXPECT_EQ(contract::textOf(aliceDB->fetchRecord("Sync", "CLIP_secret").value), "alice's");
}

// A row marked deleted counts all its bytes: a user writing SQL can't store fields past the
// quota by marking their rows deleted, whether inserted so or changed later.
TEST_F(PostgresServerTest, RowsMarkedDeletedCountEveryByteAgainstTheQuota) {
    ServerUser bob;
    ASSERT_FALSE(addPostgresUser(adminServer(), bob.name, bob.password, 1000));
    ASSERT_EQ(runAs(bob, "INSERT INTO tovrelle_cloud.zones (name, incarnation, state, last_seq) "
                         "VALUES ('\\x7a', 1, 0, 0)"),
              1);
    const auto insert = [](const char* key, const char* fields) {
        return std::string("INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, tag, "
                           "deleted, writer, fields) SELECT id, '") +
               key + "', 'k', 't', 1, 't', true, 'w', " + fields + " FROM tovrelle_cloud.zones";
    };
    const char* big = "decode(repeat('00', 5000), 'hex')";
    EXPECT_EQ(runAs(bob, insert("big", big).c_str()), -1);
    EXPECT_EQ(runAs(bob, insert("small", "NULL").c_str()), 1);
    const std::string grow =
        std::string("UPDATE tovrelle_cloud.records SET fields = ") + big + " WHERE deleted";
    EXPECT_EQ(runAs(bob, grow.c_str()), -1);
    EXPECT_EQ(runAs(bob, "SELECT 1 FROM tovrelle_cloud.accounts WHERE used < 500"), 1)
        << "only the zone and the small row are counted";
}

// Every way a user's own login can make the server keep bytes, with row-level security on,
// is refused or counted against the quota: each column of a record (also grown by an
// update), subscriptions, zones and rows of no bytes at all through their fixed cost; large
// objects, temporary tables and tables outside the schema are refused outright.
TEST_F(PostgresServerTest, EveryWayToStoreBytesIsCountedOrRefused) {
    ServerUser bob;
    ASSERT_FALSE(addPostgresUser(adminServer(), bob.name, bob.password, 100'000));
    ASSERT_EQ(runAs(bob, "INSERT INTO tovrelle_cloud.zones (name, incarnation, state, last_seq) "
                         "VALUES ('\\x7a', 1, 0, 0)"),
              1);
    ASSERT_EQ(runAs(bob, "INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, tag, "
                         "deleted, writer) SELECT id, 'small', '', '', 1, '', false, '' "
                         "FROM tovrelle_cloud.zones"),
              1);
    // Twice the quota, in one value.
    const std::string big = "repeat('x', 200000)";
    const auto record = [&](const std::string& key, const std::string& tag,
                            const std::string& writer) {
        return "INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, tag, deleted, "
               "writer) SELECT id, " +
               key + ", '', '', 1, " + tag + ", false, " + writer + " FROM tovrelle_cloud.zones";
    };
    struct Case {
        const char* what;
        std::string sql;
    };
    const std::vector<Case> cases = {
        {"a record's tag", record("'k1'", big, "''")},
        {"a record's writer", record("'k2'", "''", big)},
        {"a record's key", record("convert_to(" + big + ", 'UTF8')", "''", "''")},
        {"a record's writer grown by an update",
         "UPDATE tovrelle_cloud.records SET writer = " + big},
        {"a record's tag grown by an update", "UPDATE tovrelle_cloud.records SET tag = " + big},
        {"a subscription's zone", "INSERT INTO tovrelle_cloud.subscriptions (id, zone) VALUES "
                                  "('\\x01', convert_to(" +
                                      big + ", 'UTF8'))"},
        {"a subscription's ID", "INSERT INTO tovrelle_cloud.subscriptions (id, zone) VALUES "
                                "(convert_to(" +
                                    big + ", 'UTF8'), '\\x01')"},
        {"2,000 rows of no bytes", "INSERT INTO tovrelle_cloud.records (zone, key, name, type, "
                                   "seq, tag, deleted, writer) SELECT z.id, int8send(i), '', "
                                   "'', 1, '', false, '' FROM tovrelle_cloud.zones z, "
                                   "generate_series(1, 2000) i"},
        {"2,000 zones", "INSERT INTO tovrelle_cloud.zones (name, incarnation, state, last_seq) "
                        "SELECT int8send(i), 1, 0, 0 FROM generate_series(1, 2000) i"},
        {"a large object", "SELECT lo_from_bytea(0, convert_to(" + big + ", 'UTF8'))"},
        {"an empty large object", "SELECT lo_create(0)"},
        {"an empty large object by its old name", "SELECT lo_creat(-1)"},
        {"a temporary table", "CREATE TEMPORARY TABLE kept AS SELECT " + big + " AS value"},
        {"a table of the public schema", "CREATE TABLE public.kept AS SELECT " + big + " AS value"},
        {"a table of the sync schema",
         "CREATE TABLE tovrelle_cloud.kept AS SELECT " + big + " AS value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runAs(bob, c.sql.c_str()), -1);
    }

    // What is kept is counted: a row of no bytes its fixed cost, each byte of its columns,
    // a zone and a subscription likewise.
    const auto used = [&] {
        PGconn* connection = connectAsAdministrator();
        const char* params[] = {bob.name.c_str()};
        PGresult* result =
            PQexecParams(connection, "SELECT used FROM tovrelle_cloud.accounts WHERE owner = $1", 1,
                         nullptr, params, nullptr, nullptr, 0);
        const long long bytes = PQntuples(result) == 1 ? std::atoll(PQgetvalue(result, 0, 0)) : -1;
        PQclear(result);
        PQfinish(connection);
        return bytes;
    };
    // A zone of a one-byte name (220 + 2 x 1) and a record of a five-byte key (208 + 3 x 5).
    const long long before = used();
    EXPECT_EQ(before, 445);
    EXPECT_EQ(runAs(bob, "UPDATE tovrelle_cloud.records SET writer = repeat('w', 1000), "
                         "tag = repeat('t', 500)"),
              1);
    EXPECT_EQ(used(), before + 1500);
    EXPECT_EQ(runAs(bob, "INSERT INTO tovrelle_cloud.subscriptions (id, zone) VALUES "
                         "('\\x0102', '\\x030405')"),
              1);
    EXPECT_EQ(used(), before + 1500 + 124 + 2 * 2 + 3);
    EXPECT_EQ(runAs(bob, "DELETE FROM tovrelle_cloud.subscriptions"), 1);
    EXPECT_EQ(runAs(bob, "DELETE FROM tovrelle_cloud.records"), 1);
    EXPECT_EQ(runAs(bob, "DELETE FROM tovrelle_cloud.zones"), 1);
    EXPECT_EQ(used(), 0);
}

// Installed by a superuser, the server keeps the lists of user names from the users.
TEST_F(PostgresServerTest, UsersCannotListOtherUsersNames) {
    ServerUser alice;
    ServerUser bob;
    const std::string byName = "SELECT 1 FROM pg_roles WHERE rolname = '" + alice.name + "'";
    EXPECT_EQ(runAs(bob, byName.c_str()), -1);
    EXPECT_EQ(runAs(bob, "SELECT usename FROM pg_stat_activity"), -1);
    EXPECT_EQ(runAs(bob, "SELECT usename FROM pg_catalog.pg_user"), -1);
    // Making and removing users still works with the lists closed.
    ASSERT_FALSE(addPostgresUser(adminServer(), alice.name, alice.password, 5000));
}

// Changes are announced on a channel of each user's own whose name is random and readable
// by that user only: another user can't find it, and listening where it used to be (a hash
// of the user name) hears nothing.
TEST_F(PostgresServerTest, AnotherUsersNotificationChannelIsNotFound) {
    ServerUser alice;
    ServerUser bob;
    const std::string aliceChannelQuery =
        "SELECT channel FROM tovrelle_cloud.accounts WHERE owner = '" + alice.name + "'";
    EXPECT_EQ(runAs(bob, aliceChannelQuery.c_str()), 0);
    EXPECT_EQ(runAs(alice, aliceChannelQuery.c_str()), 1);

    const PostgresServer server = bob.server();
    const std::string port = std::to_string(server.port);
    const char* keys[] = {"host", "port", "user", "dbname", "password", nullptr};
    const char* values[] = {server.host.c_str(),     port.c_str(),         server.user.c_str(),
                            server.database.c_str(), bob.password.c_str(), nullptr};
    PGconn* listener = PQconnectdbParams(keys, values, 0);
    ASSERT_EQ(PQstatus(listener), CONNECTION_OK);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(alice.name.data(), alice.name.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hashed = "tovrelle_cloud_";
    for (unsigned int i = 0; i < 12; ++i) {
        static const char digits[] = "0123456789abcdef";
        hashed += digits[digest[i] >> 4];
        hashed += digits[digest[i] & 15];
    }
    PQclear(PQexec(listener, ("LISTEN " + hashed).c_str()));

    auto aliceDB = std::move(CloudDatabase::open(alice.configuration()).value);
    ASSERT_TRUE(aliceDB);
    ASSERT_FALSE(aliceDB->saveZone("Sync"));
    ModifyRequest request;
    request.saves = {textRecord("CLIP_secret", "alice's")};
    ASSERT_TRUE(aliceDB->modifyRecords("Sync", request).ok());
    // A round trip after the commit: a notification sent would have arrived before its answer.
    PQclear(PQexec(listener, "SELECT 1"));
    PQconsumeInput(listener);
    PGnotify* heard = PQnotifies(listener);
    EXPECT_EQ(heard, nullptr);
    if (heard) PQfreemem(heard);
    PQfinish(listener);
}

// Runs statements as the administrator; whether they succeeded.
bool runAsAdministrator(const std::string& sql) {
    PGconn* connection = connectAsAdministrator();
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok =
        PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    PQfinish(connection);
    return ok;
}

// The server's sessions of a role, or -1 when that can't be told.
int sessionsOf(const std::string& role) {
    PGconn* connection = connectAsAdministrator();
    const char* params[] = {role.c_str()};
    PGresult* result =
        PQexecParams(connection, "SELECT count(*) FROM pg_stat_activity WHERE usename = $1", 1,
                     nullptr, params, nullptr, nullptr, 0);
    const int count =
        PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(result, 0, 0)) : -1;
    PQclear(result);
    PQfinish(connection);
    return count;
}

// The server ends every session of the user (as a restart would): the push stream connects
// again after pushReconnectDelay on the loop's clock, and what changed meanwhile is pushed.
TEST_F(PostgresServerTest, PushesComeBackAfterTheConnectionIsLost) {
    ServerUser user;
    // The loop and what the handler fills outlive the client that delivers pushes on them.
    auto loop = std::make_shared<ManualRunLoop>();
    std::vector<Push> pushes;
    auto listener = CloudDatabase::open(user.configuration());
    ASSERT_TRUE(listener.ok());
    ASSERT_FALSE(listener.value->saveZone("Sync"));
    ASSERT_FALSE(listener.value->saveSubscription({"mine", "Sync"}));
    ASSERT_FALSE(
        listener.value->startPushes(*loop, [&](const Push& push) { pushes.push_back(push); }));
    // The push connection is made on a thread of its own: the client's two sessions are up.
    const auto connected = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sessionsOf(user.name) != 2 && std::chrono::steady_clock::now() < connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sessionsOf(user.name), 2);

    ASSERT_TRUE(runAsAdministrator("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE usename = '" +
                                   user.name + "'"));
    // The sessions end a moment later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sessionsOf(user.name) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sessionsOf(user.name), 0);
    // The loss is seen once the watcher reports it; no push comes before the delay is over.
    auto writer = CloudDatabase::open(user.configuration());
    ASSERT_TRUE(writer.ok());
    ModifyRequest request;
    request.saves = {textRecord("while away", "x")};
    ASSERT_TRUE(writer.value->modifyRecords("Sync", request).ok());
    loop->runUntil([&] { return !pushes.empty(); }, 1);
    EXPECT_TRUE(pushes.empty());
    // Virtual time moves on until the stream is back (the loss may be seen late).
    for (int step = 0; step < 20 && pushes.empty(); ++step) {
        loop->advance(CloudDatabase::pushReconnectDelay);
        loop->runUntil([&] { return !pushes.empty(); }, 1);
    }
    EXPECT_EQ(pushes, (std::vector<Push>{{"mine", "Sync"}}));
}

// The index entries the server has read through the records' sequence index, by the
// statistics that ended sessions have handed in; -1 when that can't be told.
long long sequenceIndexReads() {
    PGconn* connection = connectAsAdministrator();
    PGresult* result = PQexec(connection, "SELECT idx_tup_read FROM pg_stat_all_indexes "
                                          "WHERE indexrelname = 'records_by_seq' AND "
                                          "schemaname = 'tovrelle_cloud'");
    const long long reads = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                                ? std::atoll(PQgetvalue(result, 0, 0))
                                : -1;
    PQclear(result);
    PQfinish(connection);
    return reads;
}

// A save looks each of its names up in the primary key, whatever the server's statistics
// say. Analyzed while the zone was empty, they make a plan that reads the zone's every row
// through the sequence index for each name, and sorts them, look as cheap; an upload of
// 10,000 records then took 10 s instead of 2, each request slower than the one before.
TEST_F(PostgresServerTest, SavesReadNoZoneRowsToFindTheirNamesWhenTheStatisticsLagBehind) {
    ServerUser user;
    constexpr int requests = 10;
    constexpr int perRequest = 400;
    long long before = 0;
    {
        auto db = CloudDatabase::open(user.configuration());
        ASSERT_TRUE(db.ok());
        ASSERT_FALSE(db.value->saveZone("Sync"));
        ASSERT_TRUE(runAsAdministrator("ANALYZE tovrelle_cloud.records"));
        before = sequenceIndexReads();
        ASSERT_GE(before, 0);
        for (int request = 0; request < requests; ++request) {
            ModifyRequest saves;
            // Long names: the primary key's tree grows taller than the sequence index's, as
            // on a server that holds many users' rows, so that a sort looks cheaper than its
            // descent.
            for (int i = 0; i < perRequest; ++i)
                saves.saves.push_back(textRecord(
                    "CLIP_" + std::to_string(request * perRequest + i) + std::string(200, '_'),
                    "text"));
            ASSERT_TRUE(db.value->modifyRecords("Sync", saves).ok());
        }
    }
    // A session hands its statistics in as it ends, before it leaves the list of sessions.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sessionsOf(user.name) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sessionsOf(user.name), 0);
    // The plan that reads the zone reads about 7 million entries here; other tests running
    // at the same time read a few thousand.
    EXPECT_LT(sequenceIndexReads() - before, 200'000);
}

// The operator's tool makes a user who can then sync, and removes them again.
TEST_F(PostgresServerTest, TheOperatorsToolAddsAndRemovesUsers) {
    const PostgresServer admin = adminServer();
    const std::string name = "tvt_" + asciiLowercased(newUUIDString()).substr(0, 8);
    const std::string password = newUUIDString();
    const std::string environment = "PGHOST='" + admin.host +
                                    "' PGPORT=" + std::to_string(admin.port) + " PGUSER='" +
                                    admin.user + "' PGDATABASE='" + admin.database + "' ";
    const std::string tool = environment + TOVRELLE_SYNC_ADMIN;
    ASSERT_EQ(std::system(
                  ("echo '" + password + "' | " + tool + " add-user " + name + " 100000").c_str()),
              0);
    Configuration configuration;
    configuration.backend = Configuration::Backend::postgres;
    configuration.server = admin;
    configuration.server.user = name;
    setenv("TOVRELLE_CLOUD_PASSWORD", password.c_str(), 1);
    auto opened = CloudDatabase::open(configuration);
    ASSERT_TRUE(opened.ok()) << opened.error->description;
    EXPECT_FALSE(opened.value->saveZone("Sync"));
    opened.value.reset();
    EXPECT_EQ(std::system((tool + " remove-user " + name).c_str()), 0);
    EXPECT_EQ(codeOf(CloudDatabase::open(configuration).error), CloudErrorCode::notAuthenticated);
    unsetenv("TOVRELLE_CLOUD_PASSWORD");
    // Without a password nothing is made.
    EXPECT_NE(std::system(("echo | " + tool + " add-user " + name + " 2>/dev/null").c_str()), 0);
}

TEST_F(PostgresServerTest, PasswordsNeverReachTheServersLog) {
    const std::string log = setting("TOVRELLE_TEST_PGDIR") + "/server.log";
    if (ScratchFolder::readFile(log).empty()) GTEST_SKIP() << "No server log at " << log;
    // Every statement of the administrator's sessions is logged, with its parameters.
    const std::string logAll =
        "ALTER ROLE " + adminServer().user + " SET log_min_duration_statement = 0";
    ASSERT_TRUE(runAsAdministrator(logAll));
    std::string name;
    std::string password;
    {
        ServerUser user;
        name = user.name;
        password = user.password;
    }
    ASSERT_TRUE(runAsAdministrator("ALTER ROLE " + adminServer().user +
                                   " RESET log_min_duration_statement"));
    const std::string logged = ScratchFolder::readFile(log);
    EXPECT_NE(logged.find(name), std::string::npos);
    EXPECT_EQ(logged.find(password), std::string::npos);
}

// The test server's Unix socket, for a proxy to stand in front of.
std::string serverSocket() {
    return adminServer().host + "/.s.PGSQL." + std::to_string(adminServer().port);
}

// The user's configuration through the proxy, with these statement and connect time-outs.
Configuration throughProxy(const ServerUser& user, const StallingProxy& proxy,
                           double statementTimeout, double connectTimeout = 5) {
    Configuration configuration = user.configuration();
    configuration.server.host = "127.0.0.1";
    configuration.server.port = proxy.port();
    configuration.server.statementTimeout = statementTimeout;
    configuration.server.connectTimeout = connectTimeout;
    return configuration;
}

// Each cause of a failed connection says what it is.
TEST_F(PostgresServerTest, FailedConnectionsSayWhy) {
    ServerUser user;
    StallingProxy down(serverSocket());
    down.setMode(StallingProxy::Mode::down);
    // A host list whose first host is a socket folder: the host after it, on the network,
    // still needs TLS (which the test server does not offer).
    StallingProxy remote(serverSocket(), "127.0.0.2");
    struct Case {
        const char* what;
        std::function<void(Configuration&)> change;
        CloudErrorCode code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a server that is down",
         [&](Configuration& c) {
             c.server.host = "127.0.0.1";
             c.server.port = down.port();
         },
         CloudErrorCode::networkFailure, "Can't reach the sync server 127.0.0.1"},
        {"a host list starting with a socket folder",
         [&](Configuration& c) {
             c.server.host = "/nonexistent," + std::string("127.0.0.2");
             c.server.port = remote.port();
         },
         CloudErrorCode::notAuthenticated, "does not offer TLS"},
        {"a wrong password",
         [&](Configuration& c) {
             c.server.passwordFile = user.folder.writeFile("wrong", "nope");
             chmod(c.server.passwordFile.c_str(), 0600);
         },
         CloudErrorCode::notAuthenticated, "user name or password"},
        {"a password file others can read",
         [&](Configuration& c) {
             c.server.passwordFile = user.folder.writeFile("open", user.password);
             chmod(c.server.passwordFile.c_str(), 0644);
         },
         CloudErrorCode::notAuthenticated, "readable by nobody else"},
        {"a missing database",
         [&](Configuration& c) { c.server.database = "tvt_no_such_database"; },
         CloudErrorCode::notAuthenticated, "no such database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Configuration configuration = user.configuration();
        c.change(configuration);
        auto opened = CloudDatabase::open(configuration);
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(opened.error->code, c.code);
        EXPECT_NE(opened.error->description.find(c.says), std::string::npos)
            << opened.error->description;
        EXPECT_EQ(opened.error->description.find(user.password), std::string::npos);
    }
    EXPECT_EQ(hostsOf("/run/postgresql,sync.example.org"),
              (std::vector<std::string>{"/run/postgresql", "sync.example.org"}));
}

TEST_F(PostgresServerTest, FailedLoginsAreNotAuthenticated) {
    ServerUser user;
    struct Case {
        const char* what;
        std::function<void(Configuration&)> change;
    };
    const std::vector<Case> cases = {
        {"a wrong password",
         [&](Configuration& c) {
             c.server.passwordFile = user.folder.writeFile("wrong", "nope");
             chmod(c.server.passwordFile.c_str(), 0600);
         }},
        {"a password file others can read",
         [&](Configuration& c) { chmod(c.server.passwordFile.c_str(), 0644); }},
        {"a missing password file",
         [&](Configuration& c) { c.server.passwordFile = user.folder / "none"; }},
        {"an unknown user", [&](Configuration& c) { c.server.user = "tvt_nobody"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chmod(user.passwordFile.c_str(), 0600);
        Configuration configuration = user.configuration();
        c.change(configuration);
        auto opened = CloudDatabase::open(configuration);
        EXPECT_EQ(codeOf(opened.error), CloudErrorCode::notAuthenticated);
        if (opened.error) {
            EXPECT_EQ(opened.error->description.find(user.password), std::string::npos);
        }
    }
    chmod(user.passwordFile.c_str(), 0600);
    EXPECT_TRUE(CloudDatabase::open(user.configuration()).ok());
    // The password may come from the environment instead of a file.
    Configuration fromEnvironment = user.configuration();
    fromEnvironment.server.passwordFile.clear();
    setenv("TOVRELLE_CLOUD_PASSWORD", user.password.c_str(), 1);
    EXPECT_TRUE(CloudDatabase::open(fromEnvironment).ok());
    unsetenv("TOVRELLE_CLOUD_PASSWORD");
}

// Runs `call` on a thread and waits for it until the deadline; whether it returned.
template <class Call> bool returnsWithin(double seconds, Call&& call, std::thread& thread) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    thread = std::thread([done, call] {
        call();
        *done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!*done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return *done;
}

// A link that drops in the middle of a large transfer: a save sends part of its files and
// writes nothing, a fetch gets part of its records and leaves none of their files.
TEST_F(PostgresServerTest, ALinkThatDropsMidTransferLeavesNoHalfRecordOrFile) {
    ServerUser user;
    StallingProxy proxy(serverSocket());
    ScratchFolder files;
    std::vector<Record> records;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "image" + std::to_string(i);
        records.push_back(
            Record{"Changes",
                   name,
                   {},
                   {{"a", Asset{files.writeFile(name, std::string(4'000'000, char('a' + i)))}}}});
    }
    auto opened = CloudDatabase::open(throughProxy(user, proxy, 30));
    ASSERT_TRUE(opened.ok()) << opened.error->description;
    auto proxied = std::move(opened.value);
    ASSERT_FALSE(proxied->saveZone("Sync"));
    auto direct = CloudDatabase::open(user.configuration());
    ASSERT_TRUE(direct.ok()) << direct.error->description;

    // The save: cut after about one and a half records' bytes.
    proxy.cutAfter(6'000'000);
    ModifyRequest request;
    request.saves = records;
    auto saved = proxied->modifyRecords("Sync", request);
    ASSERT_TRUE(saved.error);
    EXPECT_EQ(saved.error->code, CloudErrorCode::networkFailure) << saved.error->description;
    auto none = direct.value->fetchChanges("Sync", std::nullopt);
    ASSERT_TRUE(none.ok()) << none.error->description;
    EXPECT_TRUE(none.value.changes.empty());

    // The fetch: the records are there, the link drops after about one and a half of them.
    ASSERT_TRUE(direct.value->modifyRecords("Sync", request).ok());
    proxy.setMode(StallingProxy::Mode::forwarding);
    proxy.cutAfter(6'000'000);
    auto fetched = proxied->fetchChanges("Sync", std::nullopt);
    ASSERT_TRUE(fetched.error);
    EXPECT_EQ(fetched.error->code, CloudErrorCode::networkFailure) << fetched.error->description;
    const std::string assets = user.configuration().assetFolder;
    EXPECT_TRUE(!std::filesystem::exists(assets) || std::filesystem::is_empty(assets));

    // Carrying again: everything arrives whole.
    proxy.setMode(StallingProxy::Mode::forwarding);
    auto whole = proxied->fetchChanges("Sync", std::nullopt);
    ASSERT_TRUE(whole.ok()) << whole.error->description;
    ASSERT_EQ(whole.value.changes.size(), 3u);
    for (const auto& change : whole.value.changes)
        EXPECT_TRUE(ScratchFolder::readFile(std::get<Asset>(change.record->fields.at("a")).path) ==
                    std::string(4'000'000, char('a' + (change.name.back() - '0'))));
}

// A link that stops carrying packets: a call ends with its time-out, and a cancel or the
// client's end takes effect at once whatever the time-out; once the link carries again,
// the next call connects anew.
TEST_F(PostgresServerTest, AStalledLinkTimesOutAndNeverHoldsUpACancel) {
    ServerUser user;
    StallingProxy proxy(serverSocket());
    struct Case {
        const char* what;
        double statementTimeout;
        // What ends the stalled call: nothing (its time-out), a cancel, the client's end.
        enum { timeOut, cancel, destroy } end;
        CloudErrorCode code;
    };
    const Case cases[] = {
        {"the time-out", 0.5, Case::timeOut, CloudErrorCode::networkFailure},
        {"a cancel", 600, Case::cancel, CloudErrorCode::operationCancelled},
        {"the client's end", 600, Case::destroy, CloudErrorCode::operationCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        proxy.setMode(StallingProxy::Mode::forwarding);
        auto opened = CloudDatabase::open(throughProxy(user, proxy, c.statementTimeout));
        ASSERT_TRUE(opened.ok()) << opened.error->description;
        std::shared_ptr<CloudDatabase> db = std::move(opened.value);
        ASSERT_FALSE(db->saveZone("Sync"));
        proxy.setMode(StallingProxy::Mode::stalled);

        CloudStatus status;
        std::atomic<bool> returned{false};
        std::thread caller([&, client = db.get()] {
            status = client->fetchZone("Sync");
            returned = true;
        });
        std::thread ender;
        EXPECT_TRUE(returnsWithin(
            c.end == Case::timeOut ? c.statementTimeout * 2 + 2 : 2,
            [&] {
                // A cancel that comes before the call starts leaves it be: cancelled until
                // it returns. The destructor cancels and waits for the call.
                if (c.end == Case::destroy) db.reset();
                while (c.end == Case::cancel && !returned) {
                    db->cancel();
                    std::this_thread::yield();
                }
                caller.join();
            },
            ender));
        ender.join();
        EXPECT_EQ(codeOf(status), c.code) << (status ? status->description : "");
        if (!db) continue;
        proxy.setMode(StallingProxy::Mode::forwarding);
        EXPECT_FALSE(db->fetchZone("Sync"));
    }
}

// Connecting over a stalled link ends at its time-out, or at once when cancelled.
TEST_F(PostgresServerTest, AConnectionAttemptOverAStalledLinkEnds) {
    ServerUser user;
    StallingProxy proxy(serverSocket());
    proxy.setMode(StallingProxy::Mode::stalled);
    EXPECT_EQ(codeOf(CloudDatabase::open(throughProxy(user, proxy, 600, 0.5)).error),
              CloudErrorCode::networkFailure);

    OpenCancellation cancellation;
    CloudResult<std::unique_ptr<CloudDatabase>> opened;
    std::thread opener(
        [&] { opened = CloudDatabase::open(throughProxy(user, proxy, 600, 600), &cancellation); });
    cancellation.cancel();
    std::thread waiter;
    EXPECT_TRUE(returnsWithin(
        2, [&] { opener.join(); }, waiter));
    waiter.join();
    EXPECT_EQ(codeOf(opened.error), CloudErrorCode::operationCancelled);
}

// The test server's administrator in another database of the cluster.
PostgresServer adminIn(const std::string& database) {
    PostgresServer admin = adminServer();
    admin.database = database;
    return admin;
}

// The first value the administrator's query answers, as text; nullopt when it fails.
std::optional<std::string> administratorsValue(const std::string& sql) {
    PGconn* connection = connectAsAdministrator();
    PGresult* result = PQexec(connection, sql.c_str());
    std::optional<std::string> value;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
        value = PQgetvalue(result, 0, 0);
    else
        ADD_FAILURE() << sql << ": " << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    return value;
}

// A database of the test's own in the cluster, dropped at the end with any session in it.
// Dropping it deletes the users' settings for it, which must not meet a user's removal (that
// deletes the same rows) in another test: it holds the lock that making, confining and
// removing users take.
class ScratchDatabase {
public:
    ScratchDatabase() {
        EXPECT_TRUE(runAsAdministrator("CREATE DATABASE " + name + " TEMPLATE template0"));
    }
    ~ScratchDatabase() {
        PGconn* connection = connectAsAdministrator();
        const std::string drop = "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)";
        for (const char* sql : {"SELECT pg_advisory_lock(7215001)", drop.c_str(),
                                "SELECT pg_advisory_unlock(7215001)"}) {
            PGresult* result = PQexec(connection, sql);
            EXPECT_NE(PQresultStatus(result), PGRES_FATAL_ERROR) << sql;
            PQclear(result);
        }
        PQfinish(connection);
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string name = "tvt_db_" + asciiLowercased(newUUIDString()).substr(0, 8);
};

// A user the operator made can't connect to the cluster's other databases, where large
// objects would be kept for good outside the quota (template1's copied into every database
// made later): neither to those there when the user was made nor to one made afterwards,
// once installing ran again. Every sync database of the cluster stays open to the users,
// whichever had its schema installed or its users added last.
TEST_F(PostgresServerTest, UsersReachNoDatabaseOfTheClusterButTheSyncDatabases) {
    ScratchDatabase before;
    ScratchDatabase otherSync;
    ASSERT_FALSE(installPostgresSchema(adminIn(otherSync.name)));
    ServerUser carol(adminIn(otherSync.name));
    ServerUser alice;
    ScratchDatabase after;
    ASSERT_FALSE(installPostgresSchema(adminServer()));
    ASSERT_FALSE(installPostgresSchema(adminIn(otherSync.name)));

    const std::string largeObject =
        "SELECT lo_from_bytea(0, convert_to(repeat('x', 100000), 'UTF8'))";
    for (const std::string& database : {std::string("template1"), before.name, after.name}) {
        EXPECT_EQ(runIn(alice, database, largeObject), std::nullopt) << database;
        EXPECT_EQ(runIn(carol, database, largeObject), std::nullopt) << database;
    }
    // In a sync database, connecting is allowed and large objects are not.
    EXPECT_EQ(runIn(alice, otherSync.name, largeObject), -1);
    EXPECT_EQ(runIn(carol, adminServer().database, largeObject), -1);
    for (const ServerUser* user : {&alice, &carol}) {
        auto db = CloudDatabase::open(user->configuration());
        ASSERT_TRUE(db.ok()) << db.error->description;
        EXPECT_FALSE(db.value->saveZone("Sync")) << user->name;
    }
}

// What a user keeps in the cluster's shared catalog through their own role's settings (which
// PostgreSQL lets every role change, for any database) counts against their quota.
TEST_F(PostgresServerTest, AUsersOwnRoleSettingsCountAgainstTheQuota) {
    ServerUser alice;
    ASSERT_FALSE(addPostgresUser(adminServer(), alice.name, alice.password, 300'000));
    auto opened = CloudDatabase::open(alice.configuration());
    ASSERT_TRUE(opened.ok()) << opened.error->description;
    auto db = std::move(opened.value);
    ASSERT_FALSE(db->saveZone("Sync"));
    const auto save = [&](const std::string& name) -> std::optional<CloudErrorCode> {
        ModifyRequest request;
        request.saves = {textRecord(name, "x")};
        auto result = db->modifyRecords("Sync", request);
        if (result.ok()) return std::nullopt;
        const auto item = result.value.itemErrors.find(name);
        return item == result.value.itemErrors.end() ? codeOf(result.error) : item->second.code;
    };
    EXPECT_EQ(save("before"), std::nullopt);

    const std::string value = "'" + std::string(200'000, 's') + "'";
    EXPECT_EQ(runAs(alice, "ALTER ROLE " + alice.name + " SET search_path = " + value), 0);
    EXPECT_EQ(runAs(alice, "ALTER ROLE " + alice.name +
                               " IN DATABASE template1 SET application_name = " + value),
              0);
    EXPECT_EQ(save("after"), CloudErrorCode::quotaExceeded);
    EXPECT_EQ(runAs(alice, "INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, tag, "
                           "deleted, writer) SELECT id, 'k', '', '', 1, '', false, '' "
                           "FROM tovrelle_cloud.zones"),
              -1);
    // Taken back, the settings count no more.
    EXPECT_EQ(runAs(alice, "ALTER ROLE " + alice.name + " RESET ALL"), 0);
    EXPECT_EQ(runAs(alice, "ALTER ROLE " + alice.name + " IN DATABASE template1 RESET ALL"), 0);
    EXPECT_EQ(save("again"), std::nullopt);
}

// Warnings and errors of a user's session carry text the user chooses (a warning raised, a
// value that isn't a number, the statement itself): none of it reaches the server's log.
TEST_F(PostgresServerTest, AUsersWarningsAndErrorsStayOutOfTheServersLog) {
    const std::string log = setting("TOVRELLE_TEST_PGDIR") + "/server.log";
    if (ScratchFolder::readFile(log).empty()) GTEST_SKIP() << "No server log at " << log;
    ServerUser alice;
    const std::string marker = "tvt_marker_" + asciiLowercased(newUUIDString()).substr(0, 8);
    const std::string text = "'" + marker + "' || repeat('w', 1000000)";
    EXPECT_EQ(runAs(alice, "DO $$ BEGIN RAISE WARNING '%', " + text + "; END $$"), 0);
    EXPECT_EQ(runAs(alice, "SELECT (" + text + ")::integer"), -1);
    EXPECT_EQ(runAs(alice, "SELECT 1 FROM " + marker), -1);
    EXPECT_EQ(ScratchFolder::readFile(log).find(marker), std::string::npos);
}

// A user's session fills temporary files (a held cursor, a sort) only up to a bound its quota
// sets, while the program's writes of a quota's worth, which spill their rows into such files
// on the server, still go through.
TEST_F(PostgresServerTest, AUsersTemporaryFilesAreBoundedByTheQuota) {
    ServerUser alice;
    ASSERT_FALSE(addPostgresUser(adminServer(), alice.name, alice.password, 20'000'000));
    // A cursor held past its transaction is kept whole in temporary files: 150 MB of them.
    EXPECT_EQ(runAs(alice, "BEGIN; DECLARE kept CURSOR WITH HOLD FOR SELECT repeat('x', 1000) "
                           "FROM generate_series(1, 150000); COMMIT"),
              -1);

    auto opened = CloudDatabase::open(alice.configuration());
    ASSERT_TRUE(opened.ok()) << opened.error->description;
    auto db = std::move(opened.value);
    ASSERT_FALSE(db->saveZone("Sync"));
    ScratchFolder files;
    for (char round : {'a', 'b'}) {
        ModifyRequest request;
        request.policy = SavePolicy::allKeys;
        for (const char* name : {"first", "second"})
            request.saves.push_back(
                Record{"Changes",
                       name,
                       {},
                       {{"a", Asset{files.writeFile(std::string(name) + round,
                                                    std::string(8'000'000, round))}}}});
        auto saved = db->modifyRecords("Sync", request);
        EXPECT_TRUE(saved.ok()) << round << ": " << saved.error->description;
    }
}

// What a row counts against its owner's quota is what PostgreSQL keeps of it (its tuple,
// its index entries and the free space of their pages), within a few per cent, for rows of
// no bytes and rows as the program writes them: 20,000 rows of each kind in a private copy
// of their table.
TEST_F(PostgresServerTest, EachRowCountsWhatTheServerKeepsOfIt) {
    const std::string schema = "tvt_measure_" + asciiLowercased(newUUIDString()).substr(0, 8);
    ASSERT_TRUE(runAsAdministrator("CREATE SCHEMA " + schema));
    const std::string name = "convert_to('CLIP_' || md5(i::text), 'UTF8')";
    struct Case {
        const char* what;
        const char* table;
        std::string row;     // the values of a row numbered i
        std::string counted; // what the quota counts of it
    };
    const Case cases[] = {
        {"records of no bytes", "records",
         "'owner', 1, int8send(i), '', '', i, '', false, '', NULL",
         "tovrelle_cloud.record_size(key, name, type, tag, writer, fields)"},
        {"records as the program writes them", "records",
         "'owner', 1, " + name + ", " + name +
             ", 'Changes', i, md5(i::text), false, '0c6c84b3-2be8-4e3e-9b0a-6f0b3c0a4a3b', "
             "convert_to(repeat(md5(i::text), 10), 'UTF8')",
         "tovrelle_cloud.record_size(key, name, type, tag, writer, fields)"},
        {"deleted records", "records",
         "'owner', 1, " + name + ", " + name +
             ", 'Changes', i, md5(i::text), true, '0c6c84b3-2be8-4e3e-9b0a-6f0b3c0a4a3b', NULL",
         "tovrelle_cloud.record_size(key, name, type, tag, writer, fields)"},
        {"zones", "zones", "i, 'owner', int8send(i), 1, 0, i", "tovrelle_cloud.zone_size(name)"},
        {"subscriptions", "subscriptions", "'owner', int8send(i), 'Sync'",
         "tovrelle_cloud.subscription_size(id, zone)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = schema + "." + c.table;
        ASSERT_TRUE(runAsAdministrator("CREATE TABLE " + table + " (LIKE tovrelle_cloud." +
                                       c.table + " INCLUDING ALL)"));
        const auto empty = administratorsValue("SELECT pg_total_relation_size('" + table + "')");
        ASSERT_TRUE(runAsAdministrator("INSERT INTO " + table + " SELECT " + c.row +
                                       " FROM generate_series(1, 20000) i"));
        const auto kept = administratorsValue("SELECT pg_total_relation_size('" + table + "')");
        const auto counted = administratorsValue("SELECT sum(" + c.counted + ") FROM " + table);
        ASSERT_TRUE(empty && kept && counted);
        const double keptPerRow = (std::stod(*kept) - std::stod(*empty)) / 20000;
        const double countedPerRow = std::stod(*counted) / 20000;
        EXPECT_NEAR(countedPerRow / keptPerRow, 1.0, 0.04)
            << countedPerRow << " bytes counted of " << keptPerRow << " kept";
        EXPECT_TRUE(runAsAdministrator("DROP TABLE " + table));
    }
    EXPECT_TRUE(runAsAdministrator("SET client_min_messages = warning; DROP SCHEMA " + schema +
                                   " CASCADE"));
}

} // namespace
} // namespace platform::cloud
