#include "sync/GlobalDataID.h"

#include "platform/base/UUID.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace OV::Sync {

namespace {

// The ID must not depend on the machine, so neither the local time zone nor the locale may
// enter the text.
std::string dateText(platform::Date date) {
    const double seconds = date.secondsSince1970();
    const std::time_t whole =
        std::isfinite(seconds) ? static_cast<std::time_t>(std::floor(seconds)) : 0;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

} // namespace

std::string deriveGlobalIDFromClipping(std::uint64_t crc64, platform::Date creationDate) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%" PRIx64, crc64);
    return "CLIP_" + std::string(hex) + "_" + dateText(creationDate);
}

std::string deriveGlobalIDFromList(const std::string& name, platform::Date creationDate) {
    return "LIST_" + name + "_" + dateText(creationDate);
}

std::string deriveGlobalIDFromApp(const std::optional<std::string>& bundleID,
                                  const std::string& name) {
    return "APP_" + bundleID.value_or(name);
}

bool isPasteboardObjectGlobalID(const std::string& globalDataID) {
    return globalDataID.starts_with("CLIP_") || globalDataID.starts_with("LIST_") ||
           globalDataID.starts_with("APP_");
}

std::string makeNewSiteID() {
    return platform::newUUIDString();
}

} // namespace OV::Sync
