#pragma once

#include "foundation/runtime/RunQueue.h"

#include <memory>
#include <string>

namespace platform {
class DispatchQueue;
}

namespace OV::Async {

// The run queue over a dispatch queue: a serial queue with a label when made by `create`,
// or any queue handed in (the global concurrent queue, a concurrent queue of one's own),
// where async work may overlap.
// Formerly GCDRunQueue.
class DispatchRunQueue : public RunQueue {
public:
    explicit DispatchRunQueue(std::shared_ptr<platform::DispatchQueue> queue);
    ~DispatchRunQueue() override;

    // A new serial queue labelled `name`, wrapped.
    static std::unique_ptr<RunQueue> create(const std::string& name);

    void async(const std::function<void()>& work) override;
    void sync(const std::function<void()>& work) override;
    bool isCurrent() const override;

    platform::DispatchQueue& queue() const { return *queue_; }

private:
    std::shared_ptr<platform::DispatchQueue> queue_;
};

} // namespace OV::Async
