#include "foundation/runtime/ProcessInfoExtras.h"

namespace OV {

bool isSuspendingProcess() {
    return false;
}

void waitIfSuspendingProcess() {}

void runAndContinueInBackground(const std::function<void(std::function<void()> done)>& work) {
    // Nothing asked the system for time, so there is nothing to give back when done.
    work([] {});
}

} // namespace OV
