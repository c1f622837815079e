#pragma once

// The PostgreSQL test server of scripts/test-postgres (its settings TOVRELLE_TEST_PG* in the
// environment) as a backend of the tests: a user of its own for each backend object,
// removed with its rows at the end, with its password in a 0600 file. Without the settings,
// unavailable() says why and the tests skip.

#include "platform/base/ASCII.h"
#include "platform/base/UUID.h"
#include "platform/cloud/Configuration.h"
#include "platform/cloud/PostgresAdmin.h"
#include "tests/platform/cloud/PostgresTestServer.h"
#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::cloud {

// A user of its own on the shared test server, removed with its rows at the end, and its
// password in a 0600 file. Made in the test server's database, or in the one `admin` names
// (where the schema must be installed).
class ServerUser {
public:
    explicit ServerUser(const PostgresServer& admin = adminServer()) : admin_(admin) {
        installed();
        EXPECT_FALSE(addPostgresUser(admin_, name, password, std::nullopt));
        passwordFile = folder.writeFile("password", password + "\n");
        chmod(passwordFile.c_str(), 0600);
    }
    ~ServerUser() {
        auto error = removePostgresUser(admin_, name);
        EXPECT_FALSE(error) << error->description;
    }
    ServerUser(const ServerUser&) = delete;
    ServerUser& operator=(const ServerUser&) = delete;

    PostgresServer server() const {
        PostgresServer server = admin_;
        server.user = name;
        server.passwordFile = passwordFile;
        return server;
    }
    Configuration configuration() const {
        Configuration configuration;
        configuration.backend = Configuration::Backend::postgres;
        configuration.server = server();
        configuration.assetFolder = folder / "assets";
        return configuration;
    }

    ScratchFolder folder;
    // Role names are folded to lower case nowhere here, but keep them plain anyway.
    const std::string name = "tvt_" + asciiLowercased(newUUIDString()).substr(0, 8);
    const std::string password = newUUIDString();
    std::string passwordFile;

private:
    const PostgresServer admin_;

    static void installed() {
        static const bool done = [] {
            auto error = installPostgresSchema(adminServer());
            EXPECT_FALSE(error) << error->description;
            return true;
        }();
        (void)done;
    }
};

struct PostgresBackend {
    static std::string unavailable() { return serverUnavailable(); }

    Configuration configuration() const { return user.configuration(); }
    CloudStatus setQuota(std::optional<std::int64_t> bytes) {
        return addPostgresUser(adminServer(), user.name, user.password, bytes);
    }
    // The administrator locks the zones table: every writer waits.
    std::shared_ptr<void> holdWriteLock() {
        PGconn* connection = connectAsAdministrator();
        PQclear(PQexec(connection, "BEGIN"));
        PGresult* locked = PQexec(connection, "LOCK TABLE tovrelle_cloud.zones IN EXCLUSIVE MODE");
        const bool ok = PQresultStatus(locked) == PGRES_COMMAND_OK;
        PQclear(locked);
        if (!ok) {
            PQfinish(connection);
            return nullptr;
        }
        return std::shared_ptr<void>(connection, [](void* handle) {
            PQclear(PQexec(static_cast<PGconn*>(handle), "ROLLBACK"));
            PQfinish(static_cast<PGconn*>(handle));
        });
    }

    // The server's session of the user waits for a lock.
    bool callWaits(pid_t) const {
        PGconn* connection = connectAsAdministrator();
        const char* params[] = {user.name.c_str()};
        PGresult* result = PQexecParams(connection,
                                        "SELECT 1 FROM pg_stat_activity WHERE usename = $1 "
                                        "AND wait_event_type = 'Lock'",
                                        1, nullptr, params, nullptr, nullptr, 0);
        const bool waits = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0;
        PQclear(result);
        PQfinish(connection);
        return waits;
    }

    CloudStatus damageRecord(const std::string& name) {
        PGconn* connection = connectAsAdministrator();
        const char* params[] = {user.name.c_str(), name.c_str()};
        PGresult* result = PQexecParams(connection,
                                        "UPDATE tovrelle_cloud.records SET fields = '\\x00' "
                                        "WHERE owner = $1 AND name = convert_to($2, 'UTF8')",
                                        2, nullptr, params, nullptr, nullptr, 0);
        const bool done =
            PQresultStatus(result) == PGRES_COMMAND_OK && std::string(PQcmdTuples(result)) == "1";
        PQclear(result);
        PQfinish(connection);
        if (done) return std::nullopt;
        return cloudError(CloudErrorCode::internalError, "Can't damage the record " + name);
    }

    ServerUser user;
};

} // namespace platform::cloud
