#include "platform/image/DecodeBudget.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <malloc.h>
#include <mutex>

namespace platform {
namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t held = 0;
};

Budget& theBudget() {
    static Budget* budget = new Budget();
    return *budget;
}

} // namespace

DecodeShare::DecodeShare(std::uint64_t bytes)
    : bytes_(bytes < smallShare ? 0 : std::min(bytes, budget)) {
    if (bytes_ == 0) return;
    Budget& shared = theBudget();
    std::unique_lock lock(shared.mutex);
    if (!RunLoop::current())
        shared.freed.wait(lock, [&] { return shared.held + bytes_ <= budget; });
    shared.held += bytes_;
}

DecodeShare::~DecodeShare() {
    if (bytes_ == 0) return;
    Budget& shared = theBudget();
    {
        std::lock_guard lock(shared.mutex);
        shared.held -= bytes_;
    }
    shared.freed.notify_all();
    // Freed blocks the heaps kept go back to the system (glibc keeps a thread's heap for
    // the next allocation, so that decodings on several threads would each keep one). That
    // walks every heap: a loop's thread (the main thread, drawing a row's inline picture)
    // leaves it to a worker.
    if (RunLoop::current()) {
        DispatchQueue::global().async([] { malloc_trim(0); });
    } else {
        malloc_trim(0);
    }
}

std::uint64_t DecodeShare::held() {
    Budget& shared = theBudget();
    std::lock_guard lock(shared.mutex);
    return shared.held;
}

} // namespace platform
