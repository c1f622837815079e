/*
 * Runs the block on the caller's queue if one is given, or inline if the queue is null.
 */
#include "foundation/runtime/DispatchOnQueue.h"

namespace OV {

void dispatchAsyncOnQueueObject(const std::shared_ptr<platform::DispatchQueue>& queue,
                                std::function<void()> block) {
    if (queue)
        queue->async(std::move(block));
    else
        block();
}

} // namespace OV
