/*
 * Makes backups of the clipping store and the engine's change log, and merges a backup into the
 * live store. A plain save copies the matching files into an emptied backup folder. A selective
 * save creates a new store and log there, and a PasteboardDBCopyOp copies the chosen objects,
 * carrying each new copy's log record over after every saved batch. A merge runs the copy op into
 * the caller's context on that context's queue while a change logger logs each saved batch on the
 * engine's run queue; the merge waits for that queue before it returns.
 */
#include "sync/PasteboardDBCopier.h"

#include "foundation/files/FileManagerExtras.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/RunQueue.h"
#include "model/ContextExtras.h"
#include "model/PasteboardDB.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "sync/ChangeLog.h"
#include "sync/LocalPasteboardObjectChangeLogger.h"
#include "sync/PasteboardDBCopyOp.h"
#include "sync/SyncEngine.h"
#include "sync/SyncErrors.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace OV::Sync {

namespace fs = std::filesystem;
using platform::URL;
using platform::store::Context;
using platform::store::Predicate;

namespace {

URL fileInFolder(const URL& folder, const URL& file) {
    // Only the file's last component is kept: folder /b and file /data/Store.db give /b/Store.db.
    return URL::fileURL((fs::path(folder.path()) / file.lastPathComponent()).string());
}

URL folderOf(const URL& file) {
    // For /data/Store.db this gives the folder /data.
    return URL::fileURL(fs::path(file.path()).parent_path().string(), true);
}

// Whether `folder` is `path` or one of the folders above it, after resolving both.
bool contains(const fs::path& folder, const fs::path& path) {
    std::error_code error;
    // weakly_canonical resolves links and dots in the part that exists, so a path that leads into
    // the live folder through a link is still matched.
    const fs::path outer = fs::weakly_canonical(folder, error).lexically_normal();
    const fs::path inner = fs::weakly_canonical(path, error).lexically_normal();
    auto part = inner.begin();
    // Each folder component must equal the path's next one: /b holds /b/c/Store.db, but /b does
    // not hold /bc/Store.db, because "b" and "bc" differ.
    for (const auto& component : outer) {
        if (component.empty()) continue; // the empty last part of "folder/"
        if (part == inner.end() || *part != component) return false;
        ++part;
    }
    // Reaching the end of the folder's components means the path is at the folder or below it.
    return true;
}

// Runs `work` on the context's queue and lets its exception out on the caller's side.
void performAndRethrow(Context& context, const std::function<void()>& work) {
    // The exception is caught on the context's queue and kept here, then rethrown once
    // performAndWait has returned.
    std::exception_ptr failure;
    context.performAndWait([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

} // namespace

PasteboardDBCopier::PasteboardDBCopier(URL localPasteboardDBURL, SyncEngine* syncEngine)
    : localPasteboardDBURL_(std::move(localPasteboardDBURL)),
      localChangeLogURL_(URL::fileURL(syncEngine->changeLogPath())), syncEngine_(syncEngine) {}

std::shared_ptr<Context> PasteboardDBCopier::mocForPasteboardDBAtURL(const URL& url,
                                                                     bool createIfNone) {
    std::error_code ignored;
    // Only a target store may be created; a source that is missing fails here with its path named.
    if (!createIfNone && !fs::exists(url.path(), ignored))
        throw Error("Missing database '" + url.path() + "'.", 0);
    platform::ErrorInfo error;
    auto db = PasteboardDB::loadFromURL(url, false, &error);
    if (!db) throw Error(error.description, 0);
    // Each call makes a new context on the loaded store, so source and target contexts are kept
    // apart.
    return Context::create(db->storeStack()->persistentStoreCoordinator(),
                           platform::store::ConcurrencyType::confined, "PasteboardDBCopier");
}

std::unique_ptr<ChangeLog> PasteboardDBCopier::openLocalChangeLog() {
    std::error_code ignored;
    if (!fs::exists(localChangeLogURL_.path(), ignored))
        throw Error("Missing local change log '" + localChangeLogURL_.path() + "'.", 0);
    return std::make_unique<ChangeLog>(localChangeLogURL_.path(), true);
}

// The backup folder is emptied first: it may not be, or hold, the live store or log.
void PasteboardDBCopier::checkBackupFolder(const URL& backupURL) const {
    // Both are checked because the save removes the whole folder: backing up into /data with the
    // store at /data/Store.db would delete the live store.
    for (const URL& live : {localPasteboardDBURL_, localChangeLogURL_})
        if (contains(backupURL.path(), live.path()))
            throw Error("Can't back up into '" + backupURL.path() + "': it holds '" + live.path() +
                            "'.",
                        0);
}

void PasteboardDBCopier::saveLocalObjectsToBackupURL(const URL& backupURL,
                                                     const std::shared_ptr<CopyProgress>& progress,
                                                     const SelectionPredicates& select) {
    checkBackupFolder(backupURL);
    const fs::path folder = backupURL.path();
    std::error_code error;
    // symlink_status does not follow a link, so a link at the backup path is removed itself and
    // its target is left alone.
    if (fs::exists(fs::symlink_status(folder, error))) {
        fs::remove_all(folder, error);
        if (error) throw Error(error.message(), 0);
    }
    fs::create_directories(folder, error);
    if (error) throw Error(error.message(), 0);

    try {
        // A cancelled copy op just returns, so cancellation is checked afterwards and thrown,
        // letting the catch below remove the partial backup.
        if (select) {
            saveSelectedObjects(backupURL, progress, select);
            if (progress && progress->isCancelled())
                throw CancelledSyncError("The backup was cancelled.");
            return;
        }
        const URL storeFolder = folderOf(localPasteboardDBURL_);
        // Each file name is paired with the folder it is copied from: the store and its asset
        // folder from the store's folder, and the log from its own folder.
        const std::pair<std::string, URL> items[] = {
            {localPasteboardDBURL_.lastPathComponent(), storeFolder},
            {assetFolderURLOfStore(localPasteboardDBURL_).lastPathComponent(), storeFolder},
            {localChangeLogURL_.lastPathComponent(), folderOf(localChangeLogURL_)},
        };
        for (const auto& [name, from] : items)
            if (auto failure = copyItemsNamedWithSubstring(name, from, backupURL))
                throw Error(failure->description, 0);
    } catch (...) {
        // Runs on every failure, including the cancellation above. Any error from the removal is
        // ignored so that the original failure is the one rethrown.
        fs::remove_all(folder, error);
        throw;
    }
}

void PasteboardDBCopier::saveSelectedObjects(const URL& backupURL,
                                             const std::shared_ptr<CopyProgress>& progress,
                                             const SelectionPredicates& select) {
    // The target store and log are created inside the backup folder under the live files' names.
    auto targetMOC = mocForPasteboardDBAtURL(fileInFolder(backupURL, localPasteboardDBURL_), true);
    ChangeLog targetLog(fileInFolder(backupURL, localChangeLogURL_).path(), false);
    auto sourceMOC = mocForPasteboardDBAtURL(localPasteboardDBURL_, false);
    // The live store and log must exist; if either is missing this throws before any object is
    // copied.
    auto sourceLog = openLocalChangeLog();

    Predicate contents, lists, apps;
    // The caller builds the three predicates against the source context, one for each pass of the
    // copy op.
    select(*sourceMOC, contents, lists, apps);

    PasteboardDBCopyOp op(sourceMOC, sourceLog.get(), targetMOC, &targetLog);
    op.setContentsPredicate(contents);
    op.setListsPredicate(lists);
    op.setAppsPredicate(apps);
    op.setCanResetMOCs(true);
    op.setProgress(progress);
    // Runs after each saved batch, once the copies have permanent local IDs. Each original's
    // data-change record is read from the live log by its global ID and inserted into the backup
    // log under the copy's local ID.
    op.setAfterSavingCopies([&](const GlobalIDsByObject& newCopies) {
        if (newCopies.empty()) return;
        // One savepoint per batch keeps that batch's records together.
        targetLog.inSavepoint("copy log records", [&] {
            for (const auto& [copy, gid] : newCopies) {
                // An object the live log never heard of has no record to carry over.
                auto change = sourceLog->changeOfGlobalDataID(DataChange, gid);
                if (!change) continue;
                change->setLocalDataID(copy->localID());
                targetLog.insertChange(*change);
            }
        });
    });
    op.copyObjects();
}

void PasteboardDBCopier::mergeObjectsFromBackupURL(const URL& backupURL,
                                                   const std::shared_ptr<Context>& localMOC,
                                                   bool /*canResetLocalMOC*/,
                                                   const std::shared_ptr<CopyProgress>& progress,
                                                   std::function<void()> afterLoggingChanges,
                                                   std::function<void(Error&)> onLogError) {
    auto sourceMOC = mocForPasteboardDBAtURL(fileInFolder(backupURL, localPasteboardDBURL_), false);
    // A backup without a log still merges: with a null source log, the copy op derives global IDs
    // from the objects themselves.
    std::unique_ptr<ChangeLog> sourceLog;
    const URL backupLogURL = fileInFolder(backupURL, localChangeLogURL_);
    std::error_code ignored;
    if (fs::exists(backupLogURL.path(), ignored))
        sourceLog = std::make_unique<ChangeLog>(backupLogURL.path(), true);

    // The logger and the copy op share one map of new copies to their originals' global IDs, so
    // new objects are logged under those IDs.
    LocalPasteboardObjectChangeLogger logger(localMOC, *syncEngine_);
    logger.didLog = std::move(afterLoggingChanges);
    logger.logError = std::move(onLogError);
    auto gidsForNewObjects = std::make_shared<GlobalIDsByObject>();
    logger.setGidsForNewObjects(gidsForNewObjects);
    // The logging tasks of the saved batches run on the engine's queue and use the logger:
    // they must be done before it goes, whether the copy finished or not.
    struct WaitForLogging {
        SyncEngine& engine;
        // Declared after the logger, so it is destroyed first. Its empty sync task returns only
        // after all logging queued before it has run.
        ~WaitForLogging() {
            engine.runQueue().sync([] {});
        }
    } waitForLogging{*syncEngine_};

    // A separate opening of the engine's log, which the copy op reads to find existing live
    // objects by global ID.
    auto targetLog = openLocalChangeLog();
    PasteboardDBCopyOp op(sourceMOC, sourceLog.get(), localMOC, targetLog.get());
    op.setNnewCopiesToGIDs(gidsForNewObjects);
    op.setCanResetMOCs(true);
    op.setProgress(progress);
    // An exception from the copy is rethrown here; the guard still waits for the queued logging as
    // the stack unwinds.
    performAndRethrow(*localMOC, [&] { op.copyObjects(); });
}

} // namespace OV::Sync
