/*
 * Both functions schedule through the main queue's asyncAfter. The two-block version schedules a
 * single block that runs the first block and then schedules the second.
 */
#include "foundation/runtime/DelayedBlocks.h"

#include "platform/base/DispatchQueue.h"

#include <utility>

void runAfterDelayOnMainQueue(std::function<void()> block, double seconds) {
    platform::DispatchQueue::main().asyncAfter(seconds, std::move(block));
}

void runAfterDelaysOnMainQueue(std::function<void()> first, double firstDelay,
                               std::function<void()> second, double secondDelay) {
    runAfterDelayOnMainQueue(
        [first = std::move(first), second = std::move(second), secondDelay]() mutable {
            if (first) first();
            // The second block is scheduled only from inside the wrapper, after the first has
            // returned.
            if (second) runAfterDelayOnMainQueue(std::move(second), secondDelay);
        },
        firstDelay);
}
