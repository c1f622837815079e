/*
 * A test fixture that keeps a scratch folder holding one database file, Cloud.db, and points an
 * embedded Configuration at it. The other helpers open their own sqlite connections on that same
 * file, beside the client under test, to set a quota, hold the write lock or overwrite a record's
 * fields.
 */
#pragma once

// The embedded backend as the tests use it: a database file in a scratch folder of its own.

#include "platform/cloud/Configuration.h"
#include "platform/cloud/EmbeddedServer.h"
#include "tests/support/ScratchFolder.h"

#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>

namespace platform::cloud {

struct EmbeddedBackend {
    static std::string unavailable() { return {}; }

    Configuration configuration() const {
        Configuration configuration;
        configuration.backend = Configuration::Backend::embedded;
        configuration.databasePath = path;
        configuration.assetFolder = folder / "assets";
        return configuration;
    }
    CloudStatus setQuota(std::optional<std::int64_t> bytes) {
        return setEmbeddedQuota(path, bytes);
    }
    // Another connection's write transaction on the file.
    std::shared_ptr<void> holdWriteLock() {
        sqlite3* db = nullptr;
        // BEGIN IMMEDIATE takes the write lock at once, so other writers wait until the returned
        // handle's last copy is released.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // Also reached when open fails; closing a null handle does nothing.
            sqlite3_close(db);
            return nullptr;
        }
        // On release the deleter rolls back, then closes; callers get nullptr if the lock was
        // never taken.
        return std::shared_ptr<void>(db, [](void* handle) {
            sqlite3_exec(static_cast<sqlite3*>(handle), "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(static_cast<sqlite3*>(handle));
        });
    }

    CloudStatus damageRecord(const std::string& name) {
        sqlite3* db = nullptr;
        sqlite3_stmt* update = nullptr;
        // SQLITE_STATIC requires name to outlive the step. Exactly one changed row counts as
        // success, so an unknown name yields internalError.
        const bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                          sqlite3_prepare_v2(db, "UPDATE records SET fields = X'00' WHERE name = ?",
                                             -1, &update, nullptr) == SQLITE_OK &&
                          sqlite3_bind_blob(update, 1, name.data(), static_cast<int>(name.size()),
                                            SQLITE_STATIC) == SQLITE_OK &&
                          sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) == 1;
        sqlite3_finalize(update);
        sqlite3_close(db);
        if (done) return std::nullopt;
        return cloudError(CloudErrorCode::internalError, "Can't damage the record " + name);
    }

    // The thread sleeps in the client's wait for the lock (the only place a call sleeps).
    bool callWaits(pid_t thread) const {
        std::istringstream state(
            ScratchFolder::readFile("/proc/self/task/" + std::to_string(thread) + "/syscall"));
        // A running thread or an unreadable file leaves -1, which reads as not waiting.
        long call = -1;
        state >> call;
        return call == SYS_nanosleep || call == SYS_clock_nanosleep;
    }

    ScratchFolder folder;
    // Must stay declared after folder, which is constructed first.
    const std::string path = folder / "Cloud.db";
};

} // namespace platform::cloud
