#pragma once

// The sync manager of a clipping store: its clippings, lists and applications are logged as
// they are saved and synced both ways with the user's other machines through the sync
// server; what arrives is merged into the store's main context.
//
//     auto manager = std::make_unique<OV::Sync::POSyncMgr>(db->mainMOC());
//     manager->setUp(syncFolder, defaults, "Pasteboard", {});   // throws OV::Error
//     manager->start(true);

#include "cloudsync/CloudSyncMgr.h"

#include <memory>

namespace platform::store {
class Context;
}

namespace OV::Sync {

class POSyncMgr : public CloudSyncMgr {
public:
    // The context must outlive the manager.
    explicit POSyncMgr(std::shared_ptr<platform::store::Context> mainContext);

protected:
    void createLocalAppData(LocalAppDataSet& dataSources, SyncManager::Loggers& loggers,
                            SyncEngine& engine) override;

private:
    std::shared_ptr<platform::store::Context> mainContext_;
};

} // namespace OV::Sync
