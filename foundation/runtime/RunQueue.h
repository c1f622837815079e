#pragma once

#include <functional>

namespace OV::Async {

// A place where work runs. Code of namespace OV never touches threads or dispatch queues
// directly: it holds a RunQueue and hands it function objects.
class RunQueue {
public:
    virtual ~RunQueue() = default;

    // Runs `work` later on the queue and returns at once. The function is copied before
    // the call returns.
    virtual void async(const std::function<void()>& work) = 0;
    // Runs `work` on the queue and returns after it has finished. Never call it from work
    // running on the same serial queue: it would wait for itself (test isCurrent first).
    virtual void sync(const std::function<void()>& work) = 0;
    // True when the caller already runs on this queue.
    virtual bool isCurrent() const = 0;

    // async(work) when `async` is true, else sync(work).
    static void post(RunQueue& queue, bool async, const std::function<void()>& work) {
        if (async)
            queue.async(work);
        else
            queue.sync(work);
    }
};

} // namespace OV::Async
