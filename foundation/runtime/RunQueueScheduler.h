#pragma once

#include "foundation/runtime/RunQueue.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace OV::Async {

// Runs pieces of asynchronous work on a run queue, at most `maxRunning` at a time. Work
// that comes while the limit is reached waits; each time a running piece says it is done,
// the owner's selector picks which waiting piece takes the free place (not necessarily the
// oldest) by the tag it was scheduled with.
//
//     RunQueueScheduler scheduler(queue, 3, [](auto& pending, const auto& run) {
//         run(pending.empty() ? pending.end() : std::prev(pending.end()));  // newest first
//     });
//     scheduler.scheduleAsync(row, [](const std::function<void()>& done) {
//         startDownload([done] { done(); });   // done exactly once, from any thread
//     });
//
// scheduleAsync() and the done functions may be called from any thread: one lock guards
// the count and the waiting list, and the selector runs under it (it must not call back
// into the scheduler). Pieces still waiting when the scheduler goes are dropped unrun; the
// owner keeps the scheduler alive until every started piece has called done.
class RunQueueScheduler {
public:
    // One waiting piece: the caller's tag (compared, never dereferenced) and what starts it.
    struct Block {
        const void* tag;
        std::function<void()> start;
    };
    using Pending = std::list<std::unique_ptr<Block>>;
    // Called with the waiting pieces; must call `run` exactly once, with the position of the
    // piece to start or with pending.end() to leave the place free.
    using Selector =
        std::function<void(Pending& pending, const std::function<void(Pending::iterator)>& run)>;
    using Work = std::function<void(const std::function<void()>& done)>;

    // `queue` is not owned and must outlive the scheduler.
    RunQueueScheduler(RunQueue* queue, std::uint32_t maxRunning, Selector selectAndRunNext);
    virtual ~RunQueueScheduler();

    RunQueueScheduler(const RunQueueScheduler&) = delete;
    RunQueueScheduler& operator=(const RunQueueScheduler&) = delete;

    // Starts the work at once when a place is free, else appends it to the waiting list.
    // The work must call `done` exactly once, when it has finished (also after it returned).
    void scheduleAsync(const void* tag, Work work);
    std::uint32_t runningCount() const;
    std::size_t pendingCount() const;
    // What `done` calls: frees one place and lets the selector fill it. An empty selector
    // throws std::bad_function_call.
    void endLastAndRunNext();

private:
    RunQueue* queue_;
    const std::uint32_t maxRunning_;
    Selector selectAndRunNext_;
    mutable std::mutex mutex_;
    std::uint32_t running_ = 0;
    Pending pending_;
};

// A piece that ends when `block` returns; the tag is kept alive until then.
void scheduleBlock(RunQueueScheduler& scheduler, std::shared_ptr<const void> tag,
                   std::function<void()> block);
// A piece that ends when `code` calls the done function it gets; the tag is kept alive
// until then.
void scheduleCode(RunQueueScheduler& scheduler, std::shared_ptr<const void> tag,
                  std::function<void(std::function<void()> done)> code);

} // namespace OV::Async
