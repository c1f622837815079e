#pragma once

// The record-zone server the transport's tests run on. The unit binary links
// EmbeddedTestServer.cpp (a database file in a scratch folder); the postgres binary links
// PostgresTestServer.cpp (a user of its own on the test server of scripts/test-postgres,
// removed with its rows at the end), so the same tests run on both backends.

#include "platform/cloud/CloudError.h"
#include "platform/cloud/Configuration.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class TestServer {
public:
    // Why the tests can't run here (no PostgreSQL test server), else empty.
    static std::string unavailable();
    // Null while unavailable().
    static std::unique_ptr<TestServer> make();

    virtual ~TestServer() = default;
    virtual platform::cloud::Configuration configuration() const = 0;
    virtual platform::cloud::CloudStatus setQuota(std::optional<std::int64_t> bytes) = 0;
    // Another session's write lock, which every writer waits for until it is released.
    virtual std::shared_ptr<void> holdWriteLock() = 0;
    // Whether a call of this process's `thread` waits for that lock.
    virtual bool callWaits(pid_t thread) const = 0;

    bool isEmbedded() const {
        return configuration().backend == platform::cloud::Configuration::Backend::embedded;
    }
};

// A backend of tests/platform/cloud as a TestServer.
template <class Backend> class TestServerOf final : public TestServer {
public:
    platform::cloud::Configuration configuration() const override {
        return backend_.configuration();
    }
    platform::cloud::CloudStatus setQuota(std::optional<std::int64_t> bytes) override {
        return backend_.setQuota(bytes);
    }
    std::shared_ptr<void> holdWriteLock() override { return backend_.holdWriteLock(); }
    bool callWaits(pid_t thread) const override { return backend_.callWaits(thread); }

private:
    Backend backend_;
};
