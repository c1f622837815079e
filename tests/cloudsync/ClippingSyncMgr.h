#pragma once

// A sync manager over one machine's clipping store, with a site of its own (its site
// counter kept in memory): how tests and benchmarks make "machines" that sync through one
// record-zone database.

#include "cloudsync/POSyncMgr.h"
#include "platform/base/UserDefaults.h"
#include "sync/UserDefaultsSiteInfo.h"

#include <memory>

class ClippingSyncMgr : public OV::Sync::POSyncMgr {
public:
    using POSyncMgr::POSyncMgr;

protected:
    std::unique_ptr<OV::Sync::SiteInfo> makeSiteInfo() override {
        return std::make_unique<OV::Sync::UserDefaultsSiteInfo>(platform::UserDefaults::inMemory());
    }
};
