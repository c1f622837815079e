/*
 * Tests a point in time held as seconds, read either from 1970 or from a reference date. Covers
 * arithmetic, ordering, the wall clock, fixed distant past and future bounds, and ISO 8601 text in
 * UTC with a trailing Z and optional fractional seconds. Writing clamps to the years 0000 to 9999
 * and writes NaN as zero seconds. Reading accepts only that exact form with valid calendar values.
 */
#include "platform/base/Date.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using platform::Date;

TEST(Date, ReferenceDateAndArithmetic) {
    Date reference = Date::fromSecondsSinceReferenceDate(0);
    EXPECT_EQ(reference.iso8601(), "2001-01-01T00:00:00Z");
    // The reference date lies 978307200 seconds after 1970, the offset between the two readings.
    EXPECT_EQ(reference.secondsSince1970(), 978307200);
    Date later = reference.adding(90.5);
    EXPECT_EQ(later - reference, 90.5);
    EXPECT_EQ(later.secondsSinceReferenceDate(), 90.5);
    EXPECT_LT(reference, later);
    // A default Date is zero seconds since 1970, not the reference date.
    EXPECT_EQ(Date(), Date::fromSecondsSince1970(0));
}

TEST(Date, NowIsTheWallClock) {
    // 2020-01-01 and 2200-01-01: loose bounds that still catch a monotonic clock or a unit slip.
    EXPECT_GT(Date::now().secondsSince1970(), 1577836800);
    EXPECT_LT(Date::now().secondsSince1970(), 7258118400);
}

TEST(Date, DistantDatesBracketEveryOrdinaryDate) {
    EXPECT_EQ(Date::distantFuture().iso8601(), "4001-01-01T00:00:00Z");
    EXPECT_EQ(Date::distantPast().iso8601(), "0000-12-30T00:00:00Z");
    EXPECT_LT(Date::distantPast(), Date());
    // 1000 × 365 × 86400 seconds is roughly a thousand years after now.
    EXPECT_GT(Date::distantFuture(), Date::now().adding(1000.0 * 365 * 86400));
}

TEST(Date, ISO8601Text) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1797100201, "2026-12-12T18:30:01Z"},
        {1797100201.25, "2026-12-12T18:30:01.25Z"},
        {1797100201.5, "2026-12-12T18:30:01.5Z"},
        {-0.5, "1969-12-31T23:59:59.5Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    // Fractions are written with only the digits they need. Negative seconds count back from 1970,
    // e.g. -0.5 is half a second before it.
    for (const auto& c : cases) {
        Date date = Date::fromSecondsSince1970(c.seconds);
        EXPECT_EQ(date.iso8601(), c.text);
        EXPECT_EQ(Date::fromISO8601(c.text), date) << c.text;
    }
}

TEST(Date, ISO8601ReadsBackTheSameDate) {
    Date now = Date::now();
    // Sub-second times, down to one microsecond, must read back equal, so the text has to carry
    // enough digits for each.
    for (Date date : {now, now.adding(1e-6), now.adding(0.1), Date::fromSecondsSince1970(0.001),
                      Date::fromSecondsSince1970(-1234567.891)}) {
        std::string text = date.iso8601();
        EXPECT_EQ(Date::fromISO8601(text), date) << text;
    }
}

TEST(Date, ISO8601OutOfRangeDatesAreWrittenAtTheEdge) {
    // Infinite and huge values are written at the nearer end of the range, and NaN as zero
    // seconds.
    double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Date::fromSecondsSince1970(infinity).iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date::fromSecondsSince1970(-infinity).iso8601(), "0000-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromSecondsSince1970(1e300).iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date::fromSecondsSince1970(std::nan("")).iso8601(), "1970-01-01T00:00:00Z");
}

TEST(Date, ISO8601RejectsOtherText) {
    // Rejected are a missing time or Z, offsets, a space for T, and an out-of-range month, hour,
    // minute or second. So are February 29 in a year that isn't a leap year, a dot with no digits,
    // trailing text, a two-digit year, a non-digit and a leading sign.
    for (const char* text :
         {"", "2026-12-12", "2026-12-12T18:30:01", "2026-12-12T18:30:01+00:00",
          "2026-12-12 18:30:01Z", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z",
          "2026-12-12T24:00:00Z", "2026-12-12T18:60:00Z", "2026-12-12T18:30:60Z",
          "2026-12-12T18:30:01.Z", "2026-12-12T18:30:01.5", "2026-12-12T18:30:01ZZ",
          "26-12-12T18:30:01Z", "2026-1a-12T18:30:01Z", "+2026-12-12T18:30:01Z"}) {
        EXPECT_FALSE(Date::fromISO8601(text)) << text;
    }
}

} // namespace
