#pragma once

#include "platform/base/Date.h"

namespace OV {

// The calendar date now, moving with the main run loop's clock: the wall-clock date when the
// loop was first asked, plus the loop's time since then. Reminders and "how long since"
// checks that also arm timers use it, so that on a test's virtual time the dates they store
// and the timers they arm keep the same time, also across objects made one after another
// (a program "restarted" over the same settings). A new main loop starts a new reckoning.
platform::Date runLoopDateNow();

} // namespace OV
