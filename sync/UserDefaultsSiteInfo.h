#pragma once

// Site information in a settings suite of its own, under the keys "SiteID" and
// "SiteCounter". The sync manager uses the suite "SiteInfo":
//
//     OV::Sync::UserDefaultsSiteInfo siteInfo("SiteInfo");
//
// Each change is saved to the suite's file at once.

#include "sync/SiteInfo.h"

#include <memory>

namespace platform {
class UserDefaults;
}

namespace OV::Sync {

// Formerly NSUserDefaultsSiteInfo.
class UserDefaultsSiteInfo : public SiteInfo {
public:
    explicit UserDefaultsSiteInfo(const std::string& suiteName);
    // Over the given settings (tests keep them in a temporary file).
    explicit UserDefaultsSiteInfo(std::shared_ptr<platform::UserDefaults> defaults);

    std::string siteID() const override;
    void setSiteID(const std::string& siteID) override;
    std::int64_t siteCounter() const override;
    void setSiteCounter(std::int64_t counter) override;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace OV::Sync
