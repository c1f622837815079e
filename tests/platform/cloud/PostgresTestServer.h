#pragma once

// The PostgreSQL test server of scripts/test-postgres as its settings in the environment
// (TOVRELLE_TEST_PG*) name it: for the tests and the benchmarks that use it.

#include "platform/cloud/Configuration.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <string>

namespace platform::cloud {

inline std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::string serverUnavailable() {
    if (setting("TOVRELLE_TEST_PGHOST").empty())
        return "No PostgreSQL test server: TOVRELLE_TEST_PGHOST is not set (scripts/test "
               "starts one through scripts/test-postgres)";
    return {};
}

inline PostgresServer adminServer() {
    PostgresServer server;
    server.host = setting("TOVRELLE_TEST_PGHOST");
    server.port = std::atoi(setting("TOVRELLE_TEST_PGPORT").c_str());
    server.user = setting("TOVRELLE_TEST_PGUSER");
    server.database = setting("TOVRELLE_TEST_PGDATABASE");
    return server;
}

// A session of the administrator (PQstatus says whether it works); PQfinish it.
inline PGconn* connectAsAdministrator() {
    const PostgresServer admin = adminServer();
    const std::string port = std::to_string(admin.port);
    const char* keys[] = {"host", "port", "user", "dbname", nullptr};
    const char* values[] = {admin.host.c_str(), port.c_str(), admin.user.c_str(),
                            admin.database.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 0);
}

} // namespace platform::cloud
