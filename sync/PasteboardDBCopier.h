// Not used by the program yet: copying a store into the sync engine (first sync of an existing
// store).
#pragma once

// Backups of the clipping store together with the sync change log, and merging a backup
// back into the live store.
//
//     OV::Sync::PasteboardDBCopier copier(storeURL, &engine);
//     copier.saveLocalObjectsToBackupURL(folder, progress, {});          // whole files
//     copier.saveLocalObjectsToBackupURL(folder, progress, selectLists); // chosen objects
//     copier.mergeObjectsFromBackupURL(folder, liveContext, true, progress, didLog, onError);
//
// A backup is a folder holding files named like the live ones: the store file, its
// companions and its "Asset" folder, and the change log. Saved with selection predicates
// it holds a new store with only the chosen objects (and the lists and applications they
// refer to) and a change log with exactly their records.
//
// A merge copies the backup's objects into the live context with a PasteboardDBCopyOp
// while a change logger of the engine logs each saved batch, new objects under the global
// IDs of their originals, so the merge syncs like local edits. It runs the copy on the live
// context's queue, and must not be called on the engine's run queue: it waits there for
// the logging to finish before its logger goes.
//
// Every failure throws an OV::Error. A save that fails or is cancelled removes what it
// had written of the backup, so no half backup stays behind to be taken for a whole one.

#include "platform/base/URL.h"
#include "platform/store/Predicate.h"

#include <functional>
#include <memory>

namespace platform::store {
class Context;
}

namespace OV {
class Error;
}

namespace OV::Sync {

class ChangeLog;
class CopyProgress;
class SyncEngine;

class PasteboardDBCopier {
public:
    // Fills the three predicates (contents, lists, applications) for the live store's context.
    using SelectionPredicates = std::function<void(
        platform::store::Context& source, platform::store::Predicate& contentsPredicate,
        platform::store::Predicate& listsPredicate, platform::store::Predicate& appsPredicate)>;

    // The engine is not owned and must outlive the copier.
    PasteboardDBCopier(platform::URL localPasteboardDBURL, SyncEngine* syncEngine);

    const platform::URL& localPasteboardDBURL() const { return localPasteboardDBURL_; }
    const platform::URL& localChangeLogURL() const { return localChangeLogURL_; }
    SyncEngine* syncEngine() const { return syncEngine_; }

    // Replaces whatever is at `backupURL` with a backup: the files as they are, or with
    // `select` the chosen objects. The backup folder may not hold the live store or log.
    void saveLocalObjectsToBackupURL(const platform::URL& backupURL,
                                     const std::shared_ptr<CopyProgress>& progress,
                                     const SelectionPredicates& select);
    // Copies the backup's objects into `localMOC`, logging them. The contexts are reset
    // after every batch whatever `canResetLocalMOC` says (whether the caller's context may
    // be reset is the caller's concern). Errors of the logging go to `onLogError` and don't
    // stop the merge.
    void mergeObjectsFromBackupURL(const platform::URL& backupURL,
                                   const std::shared_ptr<platform::store::Context>& localMOC,
                                   bool canResetLocalMOC,
                                   const std::shared_ptr<CopyProgress>& progress,
                                   std::function<void()> afterLoggingChanges,
                                   std::function<void(Error&)> onLogError);

    // A context of its own on the store at `url`, confined to its caller; without
    // `createIfNone` a missing store throws "Missing database '<path>'.".
    std::shared_ptr<platform::store::Context> mocForPasteboardDBAtURL(const platform::URL& url,
                                                                      bool createIfNone);
    // The engine's change log, opened anew; throws "Missing local change log '<path>'."
    // when there is none.
    std::unique_ptr<ChangeLog> openLocalChangeLog();

private:
    void saveSelectedObjects(const platform::URL& backupURL,
                             const std::shared_ptr<CopyProgress>& progress,
                             const SelectionPredicates& select);
    void checkBackupFolder(const platform::URL& backupURL) const;

    platform::URL localPasteboardDBURL_;
    platform::URL localChangeLogURL_;
    SyncEngine* syncEngine_;
};

} // namespace OV::Sync
