// Not used by the program yet: copying a store into the sync engine (first sync of an existing
// store).
#pragma once

// Copies the clippings, lists and applications of one clipping store (the source context)
// into another (the target context) in batches, matching the objects of the two stores by
// their global data IDs: an object the target already holds is updated, once per
// operation, instead of being copied a second time. The IDs come from each side's change
// log when it has one, else from the objects themselves.
//
//     OV::Sync::PasteboardDBCopyOp op(backupContext, &backupLog, liveContext, &liveLog);
//     op.setCanResetMOCs(true);                  // bounded memory for large stores
//     op.setProgress(progress);                  // cancel() stops before the next object
//     op.copyObjects();                          // throws OV::Error when a save fails
//
// Every batch is saved as a whole. When a save fails, or the progress is cancelled, the
// unfinished batch is dropped from the target context (by a reset) rather than left there
// for a later save to write half of; batches saved earlier stay. So the target context
// should hold no unsaved changes of its own when the copy starts.
//
// Both contexts are used on the calling thread: run the copy on the target's queue with a
// confined source, or with both confined (the store copier does both).

#include "platform/store/Predicate.h"
#include "sync/LocalPasteboardObjectChangeLogger.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::store {
class Context;
class ManagedObject;
} // namespace platform::store

namespace OV::Sync {

class ChangeLog;

// How far a copy has come, and the caller's way to stop it. Any thread.
class CopyProgress {
public:
    std::int64_t totalUnitCount() const { return total_; }
    void setTotalUnitCount(std::int64_t count) { total_ = count; }
    std::int64_t completedUnitCount() const { return completed_; }
    void setCompletedUnitCount(std::int64_t count) { completed_ = count; }
    bool isCancelled() const { return cancelled_; }
    void cancel() { cancelled_ = true; }

private:
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::int64_t> completed_{0};
    std::atomic<bool> cancelled_{false};
};

class PasteboardDBCopyOp {
public:
    using AfterSavingCopies = std::function<void(const GlobalIDsByObject& newCopiesToGIDs)>;

    // The logs are not owned and may be null; they must outlive the operation.
    PasteboardDBCopyOp(std::shared_ptr<platform::store::Context> sourceMOC, ChangeLog* sourceLog,
                       std::shared_ptr<platform::store::Context> targetMOC, ChangeLog* targetLog);

    bool canResetMOCs() const { return canResetMOCs_; }
    void setCanResetMOCs(bool canReset) { canResetMOCs_ = canReset; }
    // Which objects to copy; every one by default.
    const platform::store::Predicate& contentsPredicate() const { return contentsPredicate_; }
    void setContentsPredicate(platform::store::Predicate p) { contentsPredicate_ = std::move(p); }
    const platform::store::Predicate& listsPredicate() const { return listsPredicate_; }
    void setListsPredicate(platform::store::Predicate p) { listsPredicate_ = std::move(p); }
    const platform::store::Predicate& appsPredicate() const { return appsPredicate_; }
    void setAppsPredicate(platform::store::Predicate p) { appsPredicate_ = std::move(p); }
    std::uint64_t maxBatchSize() const { return maxBatchSize_; }
    void setMaxBatchSize(std::uint64_t size) { maxBatchSize_ = size; }
    // The copies the current batch created, with the global IDs of their sources. Emptied
    // after each saved batch; a change logger of the target may share the map to log them
    // under those IDs.
    const std::shared_ptr<GlobalIDsByObject>& nnewCopiesToGIDs() const { return newCopies_; }
    void setNnewCopiesToGIDs(std::shared_ptr<GlobalIDsByObject> map) {
        newCopies_ = std::move(map);
    }
    const std::shared_ptr<CopyProgress>& progress() const { return progress_; }
    void setProgress(std::shared_ptr<CopyProgress> progress) { progress_ = std::move(progress); }
    // Runs after each saved batch with that batch's new copies.
    const AfterSavingCopies& afterSavingCopies() const { return afterSavingCopies_; }
    void setAfterSavingCopies(AfterSavingCopies block) { afterSavingCopies_ = std::move(block); }

    const std::shared_ptr<platform::store::Context>& sourceMOC() const { return sourceMOC_; }
    ChangeLog* sourceLog() const { return sourceLog_; }
    const std::shared_ptr<platform::store::Context>& targetMOC() const { return targetMOC_; }
    ChangeLog* targetLog() const { return targetLog_; }
    // Global ID → localID of its copy in the target, for everything copied or updated so far.
    const std::map<std::string, std::string>& GIDsToCopyLIDs() const { return gidsToCopyLIDs_; }

    // Clippings, then lists, then applications, each with its predicate.
    void copyObjects();
    void copyObjectsWithEntityName(const std::string& entityName,
                                   const platform::store::Predicate& predicate);
    // The target's copy of a source object: found by global ID (and updated from the
    // source once per operation) or made.
    std::shared_ptr<platform::store::ManagedObject>
    copyOfObject(const std::shared_ptr<platform::store::ManagedObject>& source);
    // The target object with the source's global ID (which `gid` receives); null when none.
    std::shared_ptr<platform::store::ManagedObject>
    findCopyWithSameGID(std::string& gid, platform::store::ManagedObject& source);
    // Saves the target when it has changes; throws OV::Error with the save's description.
    void saveTargetMOC();

private:
    bool isCancelled() const { return progress_ && progress_->isCancelled(); }
    // Copies the batches of one entity; false when the progress was cancelled.
    bool copyBatches(const std::string& entityName, const platform::store::Predicate& predicate);
    void finishBatch();
    void dropUnfinishedBatch();
    void indexTarget();

    bool canResetMOCs_ = false;
    platform::store::Predicate contentsPredicate_;
    platform::store::Predicate listsPredicate_;
    platform::store::Predicate appsPredicate_;
    std::uint64_t maxBatchSize_ = 400;
    std::shared_ptr<GlobalIDsByObject> newCopies_ = std::make_shared<GlobalIDsByObject>();
    std::shared_ptr<CopyProgress> progress_;
    AfterSavingCopies afterSavingCopies_;
    std::shared_ptr<platform::store::Context> sourceMOC_;
    ChangeLog* sourceLog_;
    std::shared_ptr<platform::store::Context> targetMOC_;
    ChangeLog* targetLog_;
    std::map<std::string, std::string> gidsToCopyLIDs_;
    // The entries of gidsToCopyLIDs_ the unsaved batch made (their localIDs are temporary).
    std::vector<std::string> gidsAddedInBatch_;
    // The IDs derived from the target's objects as the copy began → their localIDs.
    std::unique_ptr<std::unordered_map<std::string, std::string>> targetIndex_;
    std::unordered_map<std::shared_ptr<platform::store::ManagedObject>,
                       std::shared_ptr<platform::store::ManagedObject>>
        sourcesToCopies_;
};

} // namespace OV::Sync
