/*
 * Adds the clipping store's data source and logger over the main context given at construction,
 * when the base manager builds the sync manager.
 */
#include "cloudsync/POSyncMgr.h"

#include "sync/LocalPasteboardObjects.h"

namespace OV::Sync {

POSyncMgr::POSyncMgr(std::shared_ptr<platform::store::Context> mainContext)
    : mainContext_(std::move(mainContext)) {}

void POSyncMgr::createLocalAppData(LocalAppDataSet& dataSources, SyncManager::Loggers& loggers,
                                   SyncEngine& engine) {
    addNewLocalPOAndLogger(dataSources, loggers, engine, mainContext_);
}

} // namespace OV::Sync
