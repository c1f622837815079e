#pragma once

#include <ctime>

namespace platform {

// Local time in the C library's time zone.
//
// The C library reads the zone setting (TZ, /etc/localtime) the first time local time is
// asked for and keeps it; tzset() reads it again and frees what it kept. Its own lock makes
// that safe, but the lock is hidden from ThreadSanitizer, which then reports two threads
// doing their first conversion together as a race. Every local-time conversion of the
// program goes through here, so the first read happens once, before any later conversion.
void prepareLocalTime();

std::tm localTime(std::time_t seconds);

} // namespace platform
