#pragma once

// Makes the locale-dependent text helpers deterministic while it lives: ICU's default
// locale becomes en_US and the local time zone (ICU's and the C library's) becomes `zone`.
// The previous settings come back when it is destroyed.

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unicode/locid.h>
#include <unicode/timezone.h>

class FixedLocaleAndZone {
public:
    explicit FixedLocaleAndZone(const char* zone = "UTC")
        : savedLocale_(icu::Locale::getDefault()), savedZone_(icu::TimeZone::createDefault()) {
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        setTZ(zone);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }

    ~FixedLocaleAndZone() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
        icu::TimeZone::adoptDefault(savedZone_.release());
        if (savedTZ_)
            setTZ(savedTZ_->c_str());
        else {
            unsetenv("TZ");
            tzset();
        }
    }

    FixedLocaleAndZone(const FixedLocaleAndZone&) = delete;
    FixedLocaleAndZone& operator=(const FixedLocaleAndZone&) = delete;

private:
    static void setTZ(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    icu::Locale savedLocale_;
    std::unique_ptr<icu::TimeZone> savedZone_;
    std::optional<std::string> savedTZ_;
};
