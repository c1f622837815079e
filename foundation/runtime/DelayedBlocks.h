#pragma once

#include <functional>

// Running a block on the main queue a little later: the gap between two pastes of a batch,
// the pause before the pasted clippings are deleted.
//
// The delays pass on the main run loop's clock (platform::DispatchQueue::asyncAfter), so a
// test moves them forward with ManualRunLoop::advance() instead of waiting. Both functions
// may be called from any thread; the blocks always run on the main queue.

// Runs `block` on the main queue `seconds` from now (a negative delay counts as none).
void runAfterDelayOnMainQueue(std::function<void()> block, double seconds);

// Runs `first` on the main queue after `firstDelay` seconds and only then schedules
// `second` on the main queue `secondDelay` seconds later, so the second delay counts from
// the end of `first`. Either block may be empty: it is skipped and the timing stays.
void runAfterDelaysOnMainQueue(std::function<void()> first, double firstDelay,
                               std::function<void()> second, double secondDelay);
