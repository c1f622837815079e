/*
 * Backs the test server with the embedded backend: its reason for being unavailable, and new
 * servers.
 */
#include "tests/cloudsync/TestServer.h"
#include "tests/platform/cloud/EmbeddedBackend.h"

std::string TestServer::unavailable() {
    return platform::cloud::EmbeddedBackend::unavailable();
}

std::unique_ptr<TestServer> TestServer::make() {
    return std::make_unique<TestServerOf<platform::cloud::EmbeddedBackend>>();
}
