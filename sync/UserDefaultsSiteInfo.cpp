/*
 * Stores the site ID and counter under two keys of a UserDefaults object: either a machine suite
 * opened by name, or one passed in. Each accessor reads or writes the defaults directly and the
 * object keeps no copy, so two instances over the same defaults see each other's writes.
 */
#include "sync/UserDefaultsSiteInfo.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

namespace OV::Sync {

namespace {
constexpr const char* siteIDKey = "SiteID";
constexpr const char* siteCounterKey = "SiteCounter";
} // namespace

UserDefaultsSiteInfo::UserDefaultsSiteInfo(const std::string& suiteName)
    : defaults_(platform::UserDefaults::machineSuite(suiteName)) {}

UserDefaultsSiteInfo::UserDefaultsSiteInfo(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::string UserDefaultsSiteInfo::siteID() const {
    // A missing ID reads as empty text, which TimeManager takes as "no site yet" and answers by
    // starting a new site.
    return defaults_->stringForKey(siteIDKey).value_or("");
}

void UserDefaultsSiteInfo::setSiteID(const std::string& siteID) {
    defaults_->set(siteIDKey, platform::Value(siteID));
}

std::int64_t UserDefaultsSiteInfo::siteCounter() const {
    return defaults_->integerForKey(siteCounterKey);
}

void UserDefaultsSiteInfo::setSiteCounter(std::int64_t counter) {
    // The counter is written as a signed 64-bit value, the same type siteCounter reads back.
    defaults_->set(siteCounterKey, platform::Value(counter));
}

} // namespace OV::Sync
