/*
 * Builds upload-only sync managers: setUpWithSyncFolder runs the base set-up with an upload-only
 * client, and create gives a clipping store one whose sync folder is the store file's folder.
 */
#include "cloudsync/LocalChangeUploader.h"

#include "cloudsync/SyncServerClient.h"
#include "foundation/runtime/Log.h"
#include "model/PasteboardDB.h"
#include "platform/base/URL.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncEngine.h"

#include <filesystem>

namespace OV::Sync {

void LocalChangeUploader::setUpWithSyncFolder(const std::string& syncFolder,
                                              std::shared_ptr<platform::UserDefaults> defaults,
                                              std::string zoneName) {
    try {
        // Upload-only makes the client's batches leave out the vector clock record and save with
        // the all-keys policy.
        setUp(syncFolder, std::move(defaults), std::move(zoneName),
              [](SyncServerClient& client) { client.setUploadOnly(true); });
        // Reached only when setUp did not throw, so a failed set-up changes none of these
        // settings.
        setDisablesSubscription(true);
        setDisablesTombstoneDeletion(true);
        sm()->syncEngine().setMaxRetries(1);
    } catch (Error& error) {
        logMessage("Uploader error: %s", error.message().c_str());
    }
}

std::unique_ptr<LocalPOChangeUploader>
LocalPOChangeUploader::create(std::shared_ptr<PasteboardDB> db, const platform::URL& storeURL,
                              std::shared_ptr<platform::UserDefaults> defaults,
                              std::string zoneName) {
    auto uploader = std::make_unique<LocalPOChangeUploader>();
    {
        std::lock_guard lock(uploader->dbMutex_);
        // Stored before set-up, which calls createLocalAppData and reads the store through db().
        uploader->db_ = std::move(db);
    }
    // For a store at /data/Clips/Store.db the sync folder is /data/Clips.
    const std::string folder = std::filesystem::path(storeURL.path()).parent_path().string();
    uploader->setUpWithSyncFolder(folder, std::move(defaults), std::move(zoneName));
    return uploader;
}

void LocalPOChangeUploader::createLocalAppData(LocalAppDataSet& dataSources,
                                               SyncManager::Loggers& loggers, SyncEngine& engine) {
    auto store = db();
    // This Error leaves setUp and is logged by setUpWithSyncFolder.
    if (!store) throw Error("The uploader has no clipping store", 0);
    addNewLocalPOAndLogger(dataSources, loggers, engine, store->mainMOC());
}

} // namespace OV::Sync
