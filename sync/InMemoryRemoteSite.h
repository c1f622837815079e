#pragma once

// A remote site that lives in memory: the server side of sync tests, the convergence
// harness and the benchmarks. It keeps every uploaded change, in the order it became
// visible, under a growing server change token; clients download what lies after their
// committed token. It can be told to fail, to make uploads visible late, to hand out a
// batch's changes out of order, to expire tokens and to drop a connection.
//
//     OV::Sync::InMemoryRemoteSite server;
//     OV::Sync::InMemoryRemoteSiteClient client(server, "Server");
//     engine.addRemoteSite(client);
//     server.failNext(InMemoryRemoteSite::Operation::upload, "Quota hiccup");
//
// Every member is safe to call from any thread.

#include "foundation/runtime/Error.h"
#include "sync/Change.h"

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace OV::Sync {

class InMemoryRemoteSite {
public:
    enum class Operation { download, upload, finishIntegration, cachedClock, mergeClock };

    // What one fetch hands out: changes after a token, and the token after them.
    struct Page {
        std::vector<Change> changes;
        std::uint64_t endToken = 0;
    };

    InMemoryRemoteSite() = default;
    InMemoryRemoteSite(const InMemoryRemoteSite&) = delete;
    InMemoryRemoteSite& operator=(const InMemoryRemoteSite&) = delete;

    // Faults, each taken by the next operation of its kind.
    // The operation fails with a copy of `error`, of its own class, changing nothing.
    template <std::derived_from<Error> E> void failNext(Operation operation, const E& error) {
        addFault(operation, [error] { throw error; });
    }
    void failNext(Operation operation, const std::string& message) {
        failNext(operation, Error(message, 0));
    }
    // A download fails after its first batch; an upload is stored but reported failed.
    void dropNextConnection(Operation operation);
    // Tokens handed out so far stop being accepted: their downloads fail with
    // "Change token expired" and the client starts over from the beginning.
    void expireTokens();
    // Uploads become visible to downloads only after this many later operations.
    void setVisibilityDelay(int operations);
    // Pages hand out their changes shuffled with this seed (0: in order).
    void setReorderSeed(std::uint32_t seed);
    // Changes per downloaded page (at least 1).
    void setPageSize(std::size_t size);

    // The code of the error a download with an expired token fails with.
    static constexpr std::int64_t changeTokenExpiredCode = 21;

    // Server side of a client's calls; they throw OV::Error for injected faults.
    Page fetch(std::uint64_t token, bool& dropAfter);
    // Stores the changes all or nothing; throws after storing them for a dropped
    // connection.
    void store(const std::vector<Change>& changes);
    // Throws the injected fault of the operation, if any.
    void checkFault(Operation operation);
    std::size_t deleteTombstonesBefore(std::int64_t time, std::size_t limit);
    void deleteAll();

    // Every visible change, in token order.
    std::vector<Change> visibleChanges();

private:
    struct Stored {
        std::uint64_t token;
        Change change;
    };
    struct Waiting {
        int operationsLeft;
        std::vector<Change> changes;
    };

    // One operation passed: late uploads come nearer to being visible. Mutex held.
    void tick();
    void addFault(Operation operation, std::function<void()> raise);
    // Throws the operation's next fault, if any. Mutex held.
    void raiseFault(Operation operation);
    bool takeDrop(Operation operation);

    std::mutex mutex_;
    std::deque<Stored> stored_;
    std::uint64_t lastToken_ = 0;
    // Tokens carry the epoch they were handed out in above their sequence number; expiry
    // starts a new epoch.
    static constexpr int epochShift = 40;
    std::uint64_t epoch_ = 0;
    std::vector<Waiting> waiting_;
    int visibilityDelay_ = 0;
    std::uint32_t reorderSeed_ = 0;
    std::size_t pageSize_ = 100;
    std::map<Operation, std::deque<std::function<void()>>> faults_;
    std::map<Operation, int> drops_;
};

} // namespace OV::Sync
