#pragma once

#include "platform/base/Date.h"

#include <string>

namespace OV {

// Date texts for lists, timers and file names. They follow the current locale and time
// zone (ICU's defaults, which come from the environment), read afresh on every call.

// Whole seconds (the fraction cut off) as "hh:mm:ss"; hours go past 24 ("100:00:00").
std::string timerStringFromSeconds(double seconds);

// "Today 6:30 PM" for a date on the same day as `now` (by the short date text of the
// locale); otherwise the locale's short date and short time ("12/11/26, 6:30 PM" in
// en_US).
std::string simpleDateAndTimeFormat(platform::Date date, platform::Date now);
std::string simpleDateAndTimeFormat(platform::Date date);

// The locale's short date and short time ("12/11/26, 6:30 PM" in en_US).
std::string shortDateAndTimeFormat(platform::Date date);

// The first moment of the date's day in the local time zone: midnight, or the first
// moment after a clock change that skipped midnight.
platform::Date startOfDay(platform::Date date);

// "2026-12-12 06.30.01 PM": the 12-hour clock with the day-period marker of the locale.
// Made for file names: it holds no "/" or ":".
std::string stringInDigitalDateTimeAMPM(platform::Date date);

} // namespace OV
