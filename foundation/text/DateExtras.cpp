#include "foundation/text/DateExtras.h"

#include "platform/base/LocalTime.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace OV {

using platform::Date;

namespace {

// ICU reads the C library's zone (with tzset()) the first time it needs its default zone;
// doing that once, after the C library's own first read, orders it before every conversion.
void prepareDefaultZone() {
    static const bool prepared = [] {
        platform::prepareLocalTime();
        delete icu::TimeZone::createDefault();
        return true;
    }();
    (void)prepared;
}

UDate icuDate(Date date) {
    return date.secondsSince1970() * 1000.0;
}

// A missing formatter (ICU without locale data) formats as "".
std::string format(const icu::DateFormat* formatter, Date date) {
    if (!formatter) return {};
    icu::UnicodeString text;
    formatter->format(icuDate(date), text);
    std::string out;
    return text.toUTF8String(out);
}

} // namespace

std::string timerStringFromSeconds(double seconds) {
    // Converting NaN or a value beyond int64 to an integer is undefined; such inputs come
    // out as 0 and the nearest representable count.
    const double truncated =
        std::isnan(seconds) ? 0 : std::clamp(std::trunc(seconds), -9.2e18, 9.2e18);
    const auto total = static_cast<std::int64_t>(truncated);
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, total / 3600,
                  total / 60 % 60, total % 60);
    return text;
}

std::string simpleDateAndTimeFormat(Date date, Date now) {
    prepareDefaultZone();
    const std::unique_ptr<icu::DateFormat> shortDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort));
    if (format(shortDate.get(), date) == format(shortDate.get(), now)) {
        const std::unique_ptr<icu::DateFormat> time(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
        return "Today " + format(time.get(), date);
    }
    return shortDateAndTimeFormat(date);
}

std::string shortDateAndTimeFormat(Date date) {
    prepareDefaultZone();
    const std::unique_ptr<icu::DateFormat> dateAndTime(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    return format(dateAndTime.get(), date);
}

std::string simpleDateAndTimeFormat(Date date) {
    return simpleDateAndTimeFormat(date, Date::now());
}

Date startOfDay(Date date) {
    prepareDefaultZone();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) return date;
    // Where the clock goes back over midnight, the day starts at the first of the two
    // midnights; where it jumps over midnight, at the first moment after the jump.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setTime(icuDate(date), status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return date;
    return Date::fromSecondsSince1970(start / 1000.0);
}

std::string stringInDigitalDateTimeAMPM(Date date) {
    prepareDefaultZone();
    UErrorCode status = U_ZERO_ERROR;
    const icu::SimpleDateFormat formatter(icu::UnicodeString(u"yyyy-MM-dd hh.mm.ss a"), status);
    return U_SUCCESS(status) ? format(&formatter, date) : std::string();
}

} // namespace OV
