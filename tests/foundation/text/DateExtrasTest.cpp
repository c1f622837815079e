/*
 * Tests the date text helpers: timer text from a second count, the "Today" or short-date format,
 * the start of a local day, and a twelve-hour digital stamp. Moments are built with utc(). Each
 * test that formats or finds a day creates a FixedLocaleAndZone first, so its result depends on
 * the zone the test names and not on the machine's settings.
 */
#include "foundation/text/DateExtras.h"

#include "tests/foundation/FixedLocale.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using platform::Date;

// The moment of a UTC calendar date and time.
Date utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, double second = 0) {
    using namespace std::chrono;
    // sys_days counts whole days since 1970-01-01, and dividing by 1s turns them into seconds. For
    // example, utc(1970, 1, 2, 1) gives 86400 + 3600 = 90000, and dates before 1970 come out
    // negative.
    const sys_days days{std::chrono::year{year} / month / day};
    return Date::fromSecondsSince1970(double(days.time_since_epoch() / 1s) + hour * 3600.0 +
                                      minute * 60.0 + second);
}

// Fractions are dropped, not rounded: 59.99 shows 59 seconds, and 3723.7 shows 1 h 2 min 3 s.
// Hours are not wrapped at 24, and NaN shows as zero.
TEST(TimerString, ShowsWholeSecondsAsHoursMinutesSeconds) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "00:00:00"},     {59.99, "00:00:59"},
        {61, "00:01:01"},    {3723.7, "01:02:03"},
        {86399, "23:59:59"}, {360000, "100:00:00"},
        {NAN, "00:00:00"},   {1e300, "2555555555555555:33:20"}, // the largest count it represents
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::timerStringFromSeconds(c.seconds), c.expected);
}

// en_US short times put a narrow no-break space before the day period.
#define NNBSP "\u202F"

TEST(SimpleDateAndTimeFormat, SaysTodayForTheCurrentDayAndTheFullDateOtherwise) {
    FixedLocaleAndZone locale("UTC");
    // Only the calendar day decides between "Today" and the short date, so midnight and 23:59:59
    // both count as today, while exactly one year earlier gets the full date.
    const Date now = utc(2026, 12, 12, 18, 30, 1);
    const struct {
        Date date;
        const char* expected;
    } cases[] = {
        {utc(2026, 12, 12, 9, 5), "Today 9:05" NNBSP "AM"},
        {utc(2026, 12, 12, 0, 0), "Today 12:00" NNBSP "AM"},
        {utc(2026, 12, 12, 23, 59, 59), "Today 11:59" NNBSP "PM"},
        {utc(2026, 12, 11, 23, 59), "12/11/26, 11:59" NNBSP "PM"},
        {utc(2026, 12, 13, 0, 0), "12/13/26, 12:00" NNBSP "AM"},
        {utc(2025, 12, 12, 18, 30), "12/12/25, 6:30" NNBSP "PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::simpleDateAndTimeFormat(c.date, now), c.expected);
}

TEST(SimpleDateAndTimeFormat, ComparesDaysInTheLocalTimeZone) {
    FixedLocaleAndZone locale("America/New_York");
    // 22:00 on the 12th in New York, already the 13th in UTC.
    const Date now = utc(2026, 12, 13, 3, 0);
    // New York is at UTC-5 in December. 15:00 UTC is 10:00 on the 12th there, the same local day
    // as now. 05:00 UTC on the 13th is local midnight of the 13th, so it gets the date.
    EXPECT_EQ(OV::simpleDateAndTimeFormat(utc(2026, 12, 12, 15, 0), now), "Today 10:00" NNBSP "AM");
    EXPECT_EQ(OV::simpleDateAndTimeFormat(utc(2026, 12, 13, 5, 0), now),
              "12/13/26, 12:00" NNBSP "AM");
}

TEST(SimpleDateAndTimeFormat, DefaultsToTheWallClock) {
    FixedLocaleAndZone locale("UTC");
    const std::string text = OV::simpleDateAndTimeFormat(Date::now());
    EXPECT_EQ(text.rfind("Today ", 0), 0u) << text;
}

TEST(StartOfDay, IsTheFirstMomentOfTheLocalDay) {
    const struct {
        const char* zone;
        Date date;
        Date expected;
    } cases[] = {
        {"UTC", utc(2026, 12, 12, 18, 30, 1.5), utc(2026, 12, 12)},
        {"UTC", utc(2026, 12, 12), utc(2026, 12, 12)},
        {"UTC", utc(1969, 7, 20, 20, 17), utc(1969, 7, 20)},
        {"Asia/Tokyo", utc(2026, 12, 12, 18, 0), utc(2026, 12, 12, 15, 0)},
        // The day the clocks go forward at 2:00: midnight is still on standard time.
        {"America/New_York", utc(2026, 3, 8, 16, 0), utc(2026, 3, 8, 5, 0)},
        // Clocks jumped from 0:00 to 1:00: the day starts at 1:00 (-02:00).
        {"America/Sao_Paulo", utc(2018, 11, 4, 14, 0), utc(2018, 11, 4, 3, 0)},
        // Clocks went back from 1:00 to 0:00: the day starts at the first midnight (-04:00).
        {"America/Havana", utc(2022, 11, 6, 17, 0), utc(2022, 11, 6, 4, 0)},
    };
    // Each case pins its own zone before calling. In Tokyo, 18:00 UTC on the 12th is already 03:00
    // on the 13th at UTC+9, so that day began at 15:00 UTC on the 12th.
    for (const auto& c : cases) {
        FixedLocaleAndZone locale(c.zone);
        EXPECT_EQ(OV::startOfDay(c.date), c.expected)
            << c.zone << " " << c.date.secondsSince1970() << " gave "
            << OV::startOfDay(c.date).secondsSince1970();
    }
}

TEST(DigitalDateTime, UsesTheTwelveHourClockWithDayPeriod) {
    FixedLocaleAndZone locale("UTC");
    // Seconds are cut, not rounded, so 9.9 shows as 09. The zero hour shows as 12 AM, and
    // single-digit hours get a leading zero.
    EXPECT_EQ(OV::stringInDigitalDateTimeAMPM(utc(2026, 12, 12, 18, 30, 1)),
              "2026-12-12 06.30.01 PM");
    EXPECT_EQ(OV::stringInDigitalDateTimeAMPM(utc(2026, 1, 2, 0, 5, 9.9)),
              "2026-01-02 12.05.09 AM");
}

} // namespace
