#pragma once

// Where the local site keeps its identity and its counter, apart from the change log: when
// the log comes back from a backup older than this information, the counter is ahead of the
// log, and the site starts a new identity rather than reuse counts other machines have seen.
// UserDefaultsSiteInfo keeps them in a settings suite; tests may keep them anywhere.

#include <cstdint>
#include <string>

namespace OV::Sync {

class SiteInfo {
public:
    virtual ~SiteInfo() = default;

    // Empty when no site was started yet.
    virtual std::string siteID() const = 0;
    virtual void setSiteID(const std::string& siteID) = 0;
    // The highest count this site has committed to its log; 0 when none.
    virtual std::int64_t siteCounter() const = 0;
    virtual void setSiteCounter(std::int64_t counter) = 0;
};

} // namespace OV::Sync
