/*
 * Backs the test server with the PostgreSQL backend.
 */
#include "tests/cloudsync/TestServer.h"
#include "tests/platform/cloud/PostgresBackend.h"

std::string TestServer::unavailable() {
    return platform::cloud::PostgresBackend::unavailable();
}

std::unique_ptr<TestServer> TestServer::make() {
    // A non-empty reason means no server is made, and the caller gets null.
    if (!unavailable().empty()) return nullptr;
    return std::make_unique<TestServerOf<platform::cloud::PostgresBackend>>();
}
