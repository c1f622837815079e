#pragma once

// Site information in a file of its own, under the keys "SiteID" and "SiteCounter". The
// sync manager uses "SiteInfo":
//
//     OV::Sync::UserDefaultsSiteInfo siteInfo("SiteInfo");
//
// The site is this machine: the file lives in the state folder
// (~/.local/state/Tovrelle/SiteInfo.json), not among the settings a person copies to
// another machine, where two machines with one site ID would mix up their changes. Each
// change is saved to the file at once.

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
