#pragma once

#include <functional>

namespace OV {

// Work that may run long (link-metadata downloads, replacing large data, sync tasks) goes
// through these so that it is written once for every platform: where the system may suspend
// a background process, they ask it for time to finish. A Linux desktop never suspends the
// process, so here they only run the work.

// Whether the system is suspending the process right now. Never on this platform.
bool isSuspendingProcess();

// Waits while the process is being suspended; returns at once on this platform.
void waitIfSuspendingProcess();

// Calls `work` at once on the calling thread with a `done` function that the work calls
// when it has finished, now or later, from any thread. Returns when `work` returns, even
// when the work goes on elsewhere. `done` may be dropped uncalled: nothing waits for it here.
void runAndContinueInBackground(const std::function<void(std::function<void()> done)>& work);

} // namespace OV
