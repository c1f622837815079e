#pragma once

// Makes the locale-dependent text helpers deterministic: ICU's default locale becomes en_US
// and the local time zone (for ICU and for the C library) becomes `zone`.

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

inline void useFixedLocaleAndZone(const char* zone = "UTC") {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    setenv("TZ", zone, 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
}
