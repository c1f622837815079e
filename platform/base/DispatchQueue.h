#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A place to run work: a serial or concurrent queue, or the main thread's. Code of
// namespace OV reaches these through OV::Async::RunQueue; application code uses them
// directly.
//
//   - main(): work runs on RunLoop::main(), one item at a time, mixed in order with that
//     loop's posts and timers. The main thread's queue.
//   - serial(label): one worker thread of its own; work runs one at a time in submission
//     order.
//   - concurrent(label), global(): work runs on a shared pool of worker threads (one per
//     hardware thread, at least two) and may overlap; nothing is ordered.
//
// Delays: asyncAfter() waits on the main run loop's clock and then submits the work to the
// queue, so in tests the delay passes with ManualRunLoop::advance(), on virtual time.
//
// Lifetime: serial() and concurrent() queues are shared_ptr-owned. When the last reference
// goes, work already submitted still runs: the destructor waits for it (a serial queue
// drains and joins its thread), except when it runs inside that queue's own work, where
// the queue lets the work finish on its own instead. Work submitted with asyncAfter keeps
// its queue alive until it has been submitted. main() and global() live forever.
// Dropping a queue's last reference inside work that the queue's work waits for (sync from
// it to elsewhere) would wait forever.
//
// Exceptions: one thrown by sync() work reaches the caller of sync(); one thrown by async
// work on a queue's thread ends the program like any uncaught exception on a thread (on
// the main queue it leaves the run loop; see RunLoop.h).
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    static DispatchQueue& main();
    static std::shared_ptr<DispatchQueue> serial(std::string label);
    static std::shared_ptr<DispatchQueue> concurrent(std::string label);
    static DispatchQueue& global();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Runs `work` on the queue later and returns at once.
    void async(std::function<void()> work);
    // Runs `work` on the queue and returns when it has finished. On a serial queue (and the
    // main queue) calling it from work of the same queue would wait for itself: the program
    // stops with a message saying so. Test isCurrent() first where that can happen.
    // Concurrent queues run sync work on the caller's thread. sync() on the
    // main queue from another thread waits until the main loop gets to the work (in tests,
    // pump it with ManualRunLoop::runUntil()).
    void sync(const std::function<void()>& work);
    // Submits `work` to the queue after `seconds` on the main run loop's clock.
    void asyncAfter(double seconds, std::function<void()> work);

    // True in work this queue runs (including sync work). The main queue is current
    // wherever the main run loop runs work.
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    class Engine;
    class MainEngine;
    class SerialEngine;
    class ConcurrentEngine;

    DispatchQueue(std::string label, std::shared_ptr<Engine> engine);

    const std::string label_;
    const std::shared_ptr<Engine> engine_;
};

} // namespace platform
