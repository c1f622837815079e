#include "platform/base/ThreadedRunLoop.h"

#include <cassert>
#include <chrono>

namespace platform {

ThreadedRunLoop::ThreadedRunLoop()
    : RunLoop(std::make_shared<SystemClock>()), thread_([this] { run(); }) {}

ThreadedRunLoop::~ThreadedRunLoop() {
    assert(std::this_thread::get_id() != thread_.get_id() &&
           "a ThreadedRunLoop can't be destroyed by its own work: it would wait for itself");
    stop();
    thread_.join();
}

void ThreadedRunLoop::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

void ThreadedRunLoop::wakeUp() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    wake_.notify_all();
}

void ThreadedRunLoop::run() {
    CurrentScope scope(this);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Cleared before looking at the schedule, so a post made while we look ends the
        // wait below at once instead of being slept through.
        woken_ = false;
        lock.unlock();
        const auto due = nextDueTime();
        if (due && *due <= now()) {
            runDueWork();
            lock.lock();
            continue;
        }
        lock.lock();
        const auto ready = [this] { return woken_ || stopping_; };
        if (!due) {
            wake_.wait(lock, ready);
        } else {
            // SystemClock counts steady_clock's seconds, so a due time maps back to it;
            // rounded up so the wait never ends just before the item is due.
            const std::chrono::steady_clock::time_point at(
                std::chrono::ceil<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(*due)));
            wake_.wait_until(lock, at, ready);
        }
    }
}

} // namespace platform
