#pragma once

// A sync manager over one machine's clipping store, with a site of its own (its site
// counter kept in memory): how tests and benchmarks make "machines" that sync through one
// record-zone database.

#include "cloudsync/ASMgr.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/NSUserDefaultsSiteInfo.h"

#include <memory>

class ClippingSyncMgr : public OV::Sync::ASMgr {
public:
    explicit ClippingSyncMgr(std::shared_ptr<platform::store::Context> mainContext)
        : mainContext_(std::move(mainContext)) {}

protected:
    void createLocalAppData(OV::Sync::LocalAppDataSet& dataSources,
                            OV::Sync::SyncManager::Loggers& loggers,
                            OV::Sync::SyncEngine& engine) override {
        OV::Sync::addNewLocalPOAndLogger(dataSources, loggers, engine, mainContext_);
    }
    std::unique_ptr<OV::Sync::SiteInfo> makeSiteInfo() override {
        return std::make_unique<OV::Sync::NSUserDefaultsSiteInfo>(
            platform::UserDefaults::inMemory());
    }

private:
    std::shared_ptr<platform::store::Context> mainContext_;
};
