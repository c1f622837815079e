/*
 * Wraps one sqlite3 handle: each method passes db_ straight to the matching SQLite call.
 * waitForLocks() installs waitForLock as SQLite's busy handler, with the connection itself as its
 * argument, which ties the handler to this object's address for as long as the handle lives.
 */
#include "platform/sqlite/Connection.h"

#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace platform::sqlite {

Connection::~Connection() {
    sqlite3_close_v2(db_);
}

int Connection::open(const std::string& path, int flags) {
    // Any handle from an earlier open is closed first; closing a null handle does nothing.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
}

const char* Connection::errorMessage() const {
    return sqlite3_errmsg(db_);
}

int Connection::extendedErrorCode() const {
    return sqlite3_extended_errcode(db_);
}

int Connection::execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

bool Connection::isAutocommit() const {
    return sqlite3_get_autocommit(db_) != 0;
}

void Connection::interrupt() {
    sqlite3_interrupt(db_);
}

void Connection::waitForLocks(int timeoutMilliseconds) {
    lockTimeoutMilliseconds_ = timeoutMilliseconds;
    sqlite3_busy_handler(db_, &Connection::waitForLock, this);
}

// SQLite's busy handler: 0 gives up (the statement fails with SQLITE_BUSY), 1 tries again.
int Connection::waitForLock(void* self, int attempts) {
    constexpr int stepMilliseconds = 2;
    const auto& connection = *static_cast<Connection*>(self);
    // With a timeout of 100 ms, attempts 0 to 50 each sleep 2 ms, and attempt 51 gives up (102 >
    // 100), after about 102 ms.
    if ((connection.stopCheck_ && connection.stopCheck_()) ||
        attempts * stepMilliseconds > connection.lockTimeoutMilliseconds_)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMilliseconds));
    return 1;
}

} // namespace platform::sqlite
