#pragma once

#include "platform/sqlite/Statement.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace platform::sqlite {

// One SQLite connection: the handle, its opening and closing, and the wait for another
// connection's lock. The store (platform/store), the cloud database's embedded backend
// (platform/cloud) and the sync log's wrapper (foundation/data/SQLite) stand on it and each
// words its failures itself, from errorMessage() and extendedErrorCode().
//
// Not thread-safe, except interrupt(). Neither copied nor moved: SQLite's busy handler
// points at the connection.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closes the handle; statements still open keep it alive until they are finalized.
    ~Connection();

    // sqlite3_open_v2 with `flags`. On failure the half-open handle stays, so that
    // errorMessage() can say why; the connection is then of no other use.
    int open(const std::string& path, int flags);

    sqlite3* handle() const { return db_; }
    // SQLite's text for the last failure ("out of memory" when there is no handle).
    const char* errorMessage() const;
    int extendedErrorCode() const;

    // Runs statements without parameters.
    int execute(const char* sql);
    int execute(const std::string& sql) { return execute(sql.c_str()); }
    std::int64_t changes() const;
    // False inside BEGIN ... COMMIT.
    bool isAutocommit() const;

    // Any thread: ends the statement running now.
    void interrupt();

    // Makes a statement that finds the file locked by another writer wait for the lock, in
    // steps of a few milliseconds, up to `timeoutMilliseconds`, asking `stop` (when set) at
    // every step whether to give up (sqlite3_interrupt does not end that wait).
    void waitForLocks(int timeoutMilliseconds);
    void setStopCheck(std::function<bool()> stop) { stopCheck_ = std::move(stop); }

private:
    static int waitForLock(void* self, int attempts);

    sqlite3* db_ = nullptr;
    int lockTimeoutMilliseconds_ = 0;
    std::function<bool()> stopCheck_;
};

// Prepared statements of one connection, one for each SQL text, kept for the connection's
// life: code that runs the same SQL again and again parses it once. Destroy the cache
// before its connection. `S` is Statement or a class made from one (a caller's statement
// with more ways to bind and read).
template <class S = Statement> class StatementCache {
public:
    explicit StatementCache(Connection& connection) : connection_(connection) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of `sql`, reset and with its bindings cleared; null (the connection
    // holding the failure) when SQLite refuses the text.
    S* get(std::string_view sql) {
        if (auto found = statements_.find(sql); found != statements_.end()) {
            found->second->reset();
            found->second->clearBindings();
            return found->second.get();
        }
        Statement prepared;
        if (prepared.prepare(connection_.handle(), sql, true) != 0) return nullptr;
        auto& slot = statements_[std::string(sql)];
        slot = std::make_unique<S>(std::move(prepared));
        return slot.get();
    }

    void clear() { statements_.clear(); }

private:
    Connection& connection_;
    std::map<std::string, std::unique_ptr<S>, std::less<>> statements_;
};

} // namespace platform::sqlite
