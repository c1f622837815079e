#pragma once

#include "platform/base/RunLoop.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// A run loop with a thread of its own, on real time (a SystemClock). The thread sleeps
// until the next item is due or until something is posted, so an idle loop costs nothing.
// For headless programs and tools; the application's main loop runs on Qt's event loop
// instead, and tests use a ManualRunLoop.
//
// The loop is current() on its thread. Destroying it stops it and waits for the item it is
// running; items still scheduled are dropped and its timers invalidated. It can't be
// destroyed by its own work (that would wait for itself).
class ThreadedRunLoop final : public RunLoop {
public:
    ThreadedRunLoop();
    ~ThreadedRunLoop() override;

    // Ends the thread after the round of work it is running; later items never run.
    // Safe from any thread, including the loop's own.
    void stop();

protected:
    void wakeUp() override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopping_ = false;
    // Last, so the thread starts once everything above exists.
    std::thread thread_;
};

} // namespace platform
