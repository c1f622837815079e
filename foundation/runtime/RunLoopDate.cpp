/*
 * Gives a calendar date that advances with the main run loop's clock, anchored once per main loop
 * under a lock so every caller shares one reckoning.
 */
#include "foundation/runtime/RunLoopDate.h"

#include "platform/base/RunLoop.h"

#include <mutex>

namespace OV {

platform::Date runLoopDateNow() {
    static std::mutex mutex;
    static const platform::RunLoop* anchoredLoop = nullptr;
    static platform::Date anchorDate;
    static double anchorTime = 0;

    platform::RunLoop& loop = platform::RunLoop::main();
    std::lock_guard lock(mutex);
    // A different main loop object resets the anchor, taking the wall-clock date and the loop's
    // time together.
    if (anchoredLoop != &loop) {
        anchoredLoop = &loop;
        anchorDate = platform::Date::now();
        anchorTime = loop.now();
    }
    return anchorDate.adding(loop.now() - anchorTime);
}

} // namespace OV
