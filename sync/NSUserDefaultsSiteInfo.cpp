/*
 * Keeps this site's ID and counter under two fixed keys of a user-defaults store, either a named
 * suite or one passed in. Every call reads or writes the store directly, with nothing cached here.
 */
#include "sync/NSUserDefaultsSiteInfo.h"

#include "platform/base/UserDefaults.h"

namespace OV::Sync {

namespace {
constexpr const char* siteIDKey = "SiteID";
constexpr const char* siteCounterKey = "SiteCounter";
} // namespace

NSUserDefaultsSiteInfo::NSUserDefaultsSiteInfo(const std::string& suiteName)
    : defaults_(platform::UserDefaults::suite(suiteName)) {}

NSUserDefaultsSiteInfo::NSUserDefaultsSiteInfo(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::string NSUserDefaultsSiteInfo::siteID() const {
    // With no ID stored, the empty string comes back.
    return defaults_->stringForKey(siteIDKey).value_or("");
}

void NSUserDefaultsSiteInfo::setSiteID(const std::string& siteID) {
    defaults_->set(siteIDKey, platform::Value(siteID));
}

std::int64_t NSUserDefaultsSiteInfo::siteCounter() const {
    return defaults_->integerForKey(siteCounterKey);
}

void NSUserDefaultsSiteInfo::setSiteCounter(std::int64_t counter) {
    // The counter is stored as an integer value, so siteCounter() reads it back with
    // integerForKey.
    defaults_->set(siteCounterKey, platform::Value(counter));
}

} // namespace OV::Sync
