/*
 * Wraps each task so that a thrown Error gets the task's name prefixed and goes to the handler
 * copied at call time; runs it inline when already on the queue.
 */
#include "foundation/runtime/RunQueueTasker.h"

namespace OV::Async {

void RunQueueTasker::run(const std::function<void()>& task, const std::string& name) {
    auto unit = [task, name, handler = errorHandler] {
        try {
            task();
        } catch (Error& error) {
            if (!name.empty()) error.setMessage(name + ": " + error.message());
            if (handler) handler(error);
        }
    };
    if (queue_->isCurrent())
        unit();
    else
        queue_->async(unit);
}

} // namespace OV::Async
