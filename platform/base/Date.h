#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A point in time as seconds since 1970-01-01 00:00:00 UTC, with the fraction in a double
// (sub-microsecond for any date of this era). A plain value: copy it freely.
//
// The program's timestamps (creation and trash dates, reminders) are Dates from `now()`,
// the wall clock. Timers and timeouts do not use Date: they run on the run loop's clock.
//
//     platform::Date expiry = platform::Date::now().adding(72 * 3600);
//     if (platform::Date::now() >= expiry) ...
//     std::string text = expiry.iso8601();   // "2026-12-12T18:30:01.25Z"
class Date {
public:
    // 2001-01-01 00:00:00 UTC in seconds since 1970, the origin that stored records count from.
    static constexpr double referenceDateOffset = 978307200;

    Date() = default;
    static Date fromSecondsSince1970(double seconds) { return Date(seconds); }
    static Date fromSecondsSinceReferenceDate(double seconds) {
        return Date(seconds + referenceDateOffset);
    }
    static Date now();

    // Dates later / earlier than any the program meets: 4001-01-01 and 0000-12-30 UTC,
    // the same instants other systems use for these two.
    static Date distantFuture();
    static Date distantPast();

    double secondsSince1970() const { return seconds_; }
    double secondsSinceReferenceDate() const { return seconds_ - referenceDateOffset; }

    Date adding(double seconds) const { return Date(seconds_ + seconds); }
    // The interval from `other` to this date, in seconds.
    double operator-(Date other) const { return seconds_ - other.seconds_; }

    friend bool operator==(Date a, Date b) = default;
    friend auto operator<=>(Date a, Date b) = default;

    // ISO 8601 in UTC: "2026-12-12T18:30:01Z", with as many fractional digits (at most 9)
    // as it takes to read the same date back, and none for whole seconds. Years are written
    // with four digits, so dates outside the years 0000 to 9999 (infinities included) are
    // written as the nearest date inside them, and NaN as 1970-01-01.
    std::string iso8601() const;

    // Reads the form `iso8601` writes (the "Z" is required; any number of fractional digits
    // is accepted). Nullopt for any other text or an impossible date such as February 30.
    static std::optional<Date> fromISO8601(std::string_view text);

private:
    explicit Date(double seconds) : seconds_(seconds) {}

    double seconds_ = 0;
};

} // namespace platform
