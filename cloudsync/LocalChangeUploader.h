// Not used by the program yet: upload-only sync of a store to the record zone.
#pragma once

// Managers that only send: local changes of the clipping store are logged and uploaded to
// the sync server's zone; nothing is downloaded into the store, no push subscription is
// made and no tombstones are deleted.
//
//     auto uploader = LocalPOChangeUploader::create(db, storeURL, defaults, "Pasteboard");
//     if (uploader->isSetUp()) uploader->start(true);   // a failed set-up was logged
//
// The change log and the client folder lie beside the store file.

#include "cloudsync/CloudSyncMgr.h"

#include <memory>
#include <mutex>
#include <string>

class PasteboardDB;

namespace platform {
class URL;
}

namespace OV::Sync {

class LocalChangeUploader : public CloudSyncMgr {
public:
    // Sets the manager up to upload only. An OV::Error is logged ("Uploader error: ...")
    // and leaves the uploader not set up (isSetUp() false), which start() refuses.
    void setUpWithSyncFolder(const std::string& syncFolder,
                             std::shared_ptr<platform::UserDefaults> defaults,
                             std::string zoneName);
};

class LocalPOChangeUploader : public LocalChangeUploader {
public:
    // A new uploader of the store `db` at `storeURL`, set up and not started.
    static std::unique_ptr<LocalPOChangeUploader>
    create(std::shared_ptr<PasteboardDB> db, const platform::URL& storeURL,
           std::shared_ptr<platform::UserDefaults> defaults, std::string zoneName);

    std::shared_ptr<PasteboardDB> db() const {
        std::lock_guard lock(dbMutex_);
        return db_;
    }

protected:
    void createLocalAppData(LocalAppDataSet& dataSources, SyncManager::Loggers& loggers,
                            SyncEngine& engine) override;

private:
    mutable std::mutex dbMutex_;
    std::shared_ptr<PasteboardDB> db_;
};

} // namespace OV::Sync
