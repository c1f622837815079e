/*
 * Limits how many pieces of asynchronous work run at once on a run queue. scheduleAsync wraps each
 * piece in a start function that hands it a done callback bound to endLastAndRunNext. The piece
 * starts at once while running_ is below maxRunning_; otherwise it waits in pending_. Each done
 * frees a place, and the selector picks the waiting piece to start outside the lock. scheduleBlock
 * and scheduleCode adapt a plain block or a callback-style function and keep the shared tag alive
 * while the piece runs.
 */
#include "foundation/runtime/RunQueueScheduler.h"

#include <utility>

namespace OV::Async {

RunQueueScheduler::RunQueueScheduler(RunQueue* queue, std::uint32_t maxRunning,
                                     Selector selectAndRunNext)
    : queue_(queue), maxRunning_(maxRunning), selectAndRunNext_(std::move(selectAndRunNext)) {}

RunQueueScheduler::~RunQueueScheduler() = default;

void RunQueueScheduler::scheduleAsync(const void* tag, Work work) {
    std::function<void()> start = [this, work = std::move(work)] {
        work([this] { endLastAndRunNext(); });
    };
    {
        std::lock_guard lock(mutex_);
        if (running_ >= maxRunning_) {
            pending_.push_back(std::make_unique<Block>(Block{tag, std::move(start)}));
            return;
        }
        ++running_;
    }
    // Outside the lock: a queue that runs work at once may call done before async returns.
    queue_->async(start);
}

std::uint32_t RunQueueScheduler::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t RunQueueScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void RunQueueScheduler::endLastAndRunNext() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        // run decrements first and increments again only when it takes a piece. With two running,
        // a done that picks a waiting piece leaves running_ at 2, and one that passes end() leaves
        // 1.
        selectAndRunNext_(pending_, [&](Pending::iterator position) {
            --running_;
            if (position == pending_.end()) return;
            // The start function is moved out before erase destroys its Block, and it is posted
            // only after the lock is released.
            next = std::move((*position)->start);
            pending_.erase(position);
            ++running_;
        });
    }
    if (next) queue_->async(next);
}

void scheduleBlock(RunQueueScheduler& scheduler, std::shared_ptr<const void> tag,
                   std::function<void()> block) {
    // The raw key is read before the shared_ptr is moved into the lambda, because the move empties
    // tag.
    const void* key = tag.get();
    scheduler.scheduleAsync(
        key, [tag = std::move(tag), block = std::move(block)](const std::function<void()>& done) {
            block();
            done();
        });
}

void scheduleCode(RunQueueScheduler& scheduler, std::shared_ptr<const void> tag,
                  std::function<void(std::function<void()> done)> code) {
    const void* key = tag.get();
    scheduler.scheduleAsync(
        key, [tag = std::move(tag), code = std::move(code)](const std::function<void()>& done) {
            // The piece's own references go when it ends, as the tag and block are released.
            code([done, keep = tag] { done(); });
        });
}

} // namespace OV::Async
