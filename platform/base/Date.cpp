/*
 * Converts between Date's seconds since 1970 and the ISO 8601 UTC text form, built on
 * std::chrono's civil calendar. iso8601() clamps the value, then tries zero to nine fractional
 * digits. It writes each candidate with format() and parses it back with fromISO8601() until the
 * round trip gives the same double. fromISO8601() checks fixed positions with digitsAt() and the
 * calendar's ok() before adding up days and clock fields. now() and the two distant dates build
 * Dates through the private constructor and the reference-date offset.
 */
#include "platform/base/Date.h"

#include "platform/base/ASCII.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

using namespace std::chrono;

constexpr int64_t secondsPerDay = 86400;

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the range four-digit years can write.
const double earliestWritable =
    double(sys_days(year(0) / January / 1).time_since_epoch().count() * secondsPerDay);
const double latestWritable =
    double(sys_days(year(9999) / December / 31).time_since_epoch().count() * secondsPerDay +
           secondsPerDay - 1);

// Reads exactly `count` decimal digits at `text[at]`.
std::optional<int> digitsAt(std::string_view text, size_t at, size_t count) {
    // Rejects a field that runs past the end, so a short text fails here instead of being read out
    // of bounds.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// `wholeSeconds` since 1970 in the ISO form, followed by `fraction` (already rounded to
// `digits` decimal places, 0 <= fraction < 1) when digits > 0.
std::string format(int64_t wholeSeconds, double fraction, int digits) {
    int64_t days = wholeSeconds / secondsPerDay;
    int64_t ofDay = wholeSeconds % secondsPerDay;
    // Integer division truncates toward zero, so a time before 1970 needs a borrow: wholeSeconds
    // -1 gives days 0 and ofDay -1, which becomes day -1 with ofDay 86399, written
    // 1969-12-31T23:59:59.
    if (ofDay < 0) {
        ofDay += secondsPerDay;
        --days;
    }
    year_month_day date{sys_days(std::chrono::days(days))};
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                               unsigned(date.month()), unsigned(date.day()), int(ofDay / 3600),
                               int(ofDay / 60 % 60), int(ofDay % 60));
    std::string result(text, size_t(length));
    // With fraction 0.25 and digits 2, "%.*f" gives "0.25" and ".25" is appended.
    if (digits > 0) {
        char decimals[32];
        std::snprintf(decimals, sizeof decimals, "%.*f", digits, fraction);
        result += decimals + 1; // drop the leading "0"
    }
    return result + "Z";
}

} // namespace

Date Date::now() {
    auto since1970 = system_clock::now().time_since_epoch();
    return Date(duration<double>(since1970).count());
}

Date Date::distantFuture() {
    return fromSecondsSinceReferenceDate(63113904000.0);
}

Date Date::distantPast() {
    return fromSecondsSinceReferenceDate(-63114076800.0);
}

std::string Date::iso8601() const {
    // NaN is replaced before clamping because every comparison with NaN is false, so clamp would
    // return it unchanged.
    double seconds =
        std::isnan(seconds_) ? 0 : std::clamp(seconds_, earliestWritable, latestWritable);
    double whole = std::floor(seconds);
    // The fewest fractional digits that read back as the same date.
    for (int digits = 0; digits <= 9; ++digits) {
        double scale = std::pow(10.0, digits);
        // For 1.25 seconds, zero digits round to 1 and read back as 1.0. One digit gives .3, since
        // 2.5 rounds up. Two digits give .25, which reads back equal and is returned.
        double rounded = std::round((seconds - whole) * scale) / scale;
        int64_t wholeSeconds = int64_t(whole);
        // Rounding can carry into the next second, as 0.9996 rounds to 1 at zero digits; the
        // second is bumped and no fraction is written.
        if (rounded >= 1) {
            ++wholeSeconds;
            rounded = 0;
        }
        std::string text = format(wholeSeconds, rounded, rounded > 0 ? digits : 0);
        // The comparison is with the clamped value, so clamped dates also stop at their fewest
        // digits; at nine digits the text is returned even if it does not read back exactly.
        if (digits == 9 || fromISO8601(text) == Date(seconds)) return text;
    }
    return {}; // not reached: the loop returns at nine digits
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS", then an optional fraction, then "Z".
    auto yearNumber = digitsAt(text, 0, 4), monthNumber = digitsAt(text, 5, 2),
         dayNumber = digitsAt(text, 8, 2), hour = digitsAt(text, 11, 2),
         minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // The digit reads reach index 18, so any text that passes them has at least 19 characters and
    // the separator indices are in range; the || order makes the digit reads run first.
    if (!yearNumber || !monthNumber || !dayNumber || !hour || !minute || !second ||
        text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    year_month_day date{year(*yearNumber), month(unsigned(*monthNumber)),
                        day(unsigned(*dayNumber))};
    // ok() rejects days past the end of their month, such as February 29 in a non-leap year; a
    // seconds field of 60 is refused.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    std::string_view rest = text.substr(19);
    double fraction = 0;
    if (!rest.empty() && rest.front() == '.') {
        size_t digits = 1;
        while (digits < rest.size() && isAsciiDigit(rest[digits]))
            ++digits;
        // A dot with no digits after it is rejected.
        if (digits == 1) return std::nullopt;
        std::string decimal = "0" + std::string(rest.substr(0, digits));
        // Prefixing "0" turns ".5" into "0.5", which from_chars reads as a plain decimal.
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
        rest.remove_prefix(digits);
    }
    if (rest != "Z") return std::nullopt;

    int64_t days = sys_days(date).time_since_epoch().count();
    // Whole seconds stay in int64_t until the fraction is added, so dates before 1970 come out as
    // a negative whole plus a positive fraction, the split that format() expects.
    int64_t whole = days * secondsPerDay + *hour * 3600 + *minute * 60 + *second;
    return Date(double(whole) + fraction);
}

} // namespace platform
