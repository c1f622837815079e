// Not used by the program yet: code that lets its caller pick the queue its work runs on, such as
// the clipping actions.
#pragma once

#include "platform/base/DispatchQueue.h"

#include <functional>
#include <memory>

namespace OV {

// For code that runs its work on a queue its caller picks, or right away when the caller
// picks none: with a queue, `block` runs on it later and the call returns at once; without
// one (nullptr), `block` runs on the caller's thread before the call returns.
void dispatchAsyncOnQueueObject(const std::shared_ptr<platform::DispatchQueue>& queue,
                                std::function<void()> block);

} // namespace OV
