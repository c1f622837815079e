#include "foundation/runtime/DispatchRunQueue.h"

#include "platform/base/DispatchQueue.h"

namespace OV::Async {

DispatchRunQueue::DispatchRunQueue(std::shared_ptr<platform::DispatchQueue> queue)
    : queue_(std::move(queue)) {}

// Dropping our reference lets work already submitted finish: the queue drains before it ends.
DispatchRunQueue::~DispatchRunQueue() = default;

std::unique_ptr<RunQueue> DispatchRunQueue::create(const std::string& name) {
    return std::make_unique<DispatchRunQueue>(platform::DispatchQueue::serial(name));
}

// The work is copied here, so the caller's function object may go away at once. An empty
// function throws std::bad_function_call when its turn comes, as calling it anywhere would.
void DispatchRunQueue::async(const std::function<void()>& work) {
    queue_->async([work] { work(); });
}

void DispatchRunQueue::sync(const std::function<void()>& work) {
    queue_->sync([&work] { work(); });
}

bool DispatchRunQueue::isCurrent() const {
    return queue_->isCurrent();
}

} // namespace OV::Async
