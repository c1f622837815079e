#include "model/PasteboardObjectGlobalID.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>

using platform::Date;

namespace {

// The text global IDs have always held: the C library's UTC broken-down time, written with
// strftime. Peers compare IDs byte for byte, so the date must never read otherwise.
std::string libraryText(double seconds) {
    std::time_t whole = std::isfinite(seconds) ? std::time_t(std::floor(seconds)) : 0;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

std::string dateText(double seconds) {
    std::string text;
    appendGlobalIDDate(text, Date::fromSecondsSince1970(seconds));
    return text;
}

// Sets TZ for the life of the object, then puts the old value back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

} // namespace

TEST(GlobalIDDateTest, WritesTheDatesAtTheEdgesOfDaysMonthsAndYears) {
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00 +0000"},
        {-0.5, "1969-12-31 23:59:59 +0000"},
        {-1, "1969-12-31 23:59:59 +0000"},
        {-86400, "1969-12-31 00:00:00 +0000"},
        {-86401, "1969-12-30 23:59:59 +0000"},
        {1714557600.999, "2024-05-01 10:00:00 +0000"},
        {951782400, "2000-02-29 00:00:00 +0000"}, // a leap day of a 400th year
        {951868800, "2000-03-01 00:00:00 +0000"},
        {4107456000, "2100-02-28 00:00:00 +0000"}, // 2100 is no leap year
        {4107542400, "2100-03-01 00:00:00 +0000"},
        {-2203977600, "1900-02-28 00:00:00 +0000"}, // nor 1900
        {-2203891200, "1900-03-01 00:00:00 +0000"},
        {1709164800, "2024-02-29 00:00:00 +0000"},
        {1735689599, "2024-12-31 23:59:59 +0000"},
        {1735689600, "2025-01-01 00:00:00 +0000"},
        {-30610224000, "1000-01-01 00:00:00 +0000"}, // the first four-digit year
        {-30610224001, "999-12-31 23:59:59 +0000"},  // the year as the library writes it
        {253402300799, "9999-12-31 23:59:59 +0000"},
        {253402300800, "10000-01-01 00:00:00 +0000"},
        {-62135769600, "0-12-30 00:00:00 +0000"},   // Date::distantPast()
        {64092211200, "4001-01-01 00:00:00 +0000"}, // Date::distantFuture()
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateText(c.seconds), c.expected) << std::fixed << c.seconds;
        EXPECT_EQ(dateText(c.seconds), libraryText(c.seconds)) << std::fixed << c.seconds;
    }
    EXPECT_EQ(dateText(Date::distantPast().secondsSince1970()), "0-12-30 00:00:00 +0000");
    EXPECT_EQ(dateText(Date::distantFuture().secondsSince1970()), "4001-01-01 00:00:00 +0000");
}

TEST(GlobalIDDateTest, DatesThatAreNoNumberReadAsTheLibraryWritesThem) {
    for (double seconds :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(dateText(seconds), libraryText(seconds)) << seconds;
    EXPECT_EQ(dateText(std::numeric_limits<double>::quiet_NaN()), "1970-01-01 00:00:00 +0000");
}

// Every day boundary of two centuries and many random instants of every year with four
// digits: the text written from the number is the library's, byte for byte.
TEST(GlobalIDDateTest, MatchesTheLibraryEverywhere) {
    for (std::int64_t day = -25567; day <= 47481; ++day) { // 1900-01-01 to 2099-12-31
        for (double seconds : {day * 86400.0 - 1, day * 86400.0, day * 86400.0 + 0.25}) {
            ASSERT_EQ(dateText(seconds), libraryText(seconds)) << std::fixed << seconds;
        }
    }
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> instant(-30610224000.0, 253402300800.0);
    for (int i = 0; i < 200000; ++i) {
        const double seconds = instant(random);
        ASSERT_EQ(dateText(seconds), libraryText(seconds)) << std::fixed << seconds;
    }
}

// The date is UTC: the machine's zone, with its daylight-saving switches, changes nothing.
TEST(GlobalIDDateTest, TheMachinesTimeZoneChangesNothing) {
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {1710054000, "2024-03-10 07:00:00 +0000"}, // New York springs forward
        {1730613600, "2024-11-03 06:00:00 +0000"}, // and falls back
        {1711846800, "2024-03-31 01:00:00 +0000"}, // Berlin springs forward
        {1727571600, "2024-09-29 01:00:00 +0000"}, // Auckland
        {1704060000, "2023-12-31 22:00:00 +0000"}, // New Year in Kiribati (+14)
    };
    for (const char* zone :
         {"UTC", "America/New_York", "Europe/Berlin", "Pacific/Auckland", "Pacific/Kiritimati"}) {
        TimeZone inZone(zone);
        for (const auto& c : cases)
            EXPECT_EQ(dateText(c.seconds), c.expected) << zone << " " << std::fixed << c.seconds;
    }
}

TEST(GlobalIDDateTest, WritesTheCRCInLowerCaseHexadecimalWithoutLeadingZeros) {
    struct Case {
        std::uint64_t value;
        const char* expected;
    };
    const Case cases[] = {{0, "0"},
                          {1, "1"},
                          {0xf, "f"},
                          {0x10, "10"},
                          {0x00ab12cd34ef5678, "ab12cd34ef5678"},
                          {0xffffffffffffffff, "ffffffffffffffff"},
                          {0x8000000000000000, "8000000000000000"}};
    for (const auto& c : cases) {
        std::string text = "CLIP_";
        appendGlobalIDHex(text, c.value);
        EXPECT_EQ(text, std::string("CLIP_") + c.expected);
    }
}
