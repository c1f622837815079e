#include "sync/PasteboardDBCopyOp.h"

#include "foundation/runtime/Error.h"
#include "model/ContextExtras.h"
#include "model/DiskCache.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardObjectGlobalID.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "sync/ChangeLog.h"

namespace OV::Sync {

using platform::store::Context;
using platform::store::ManagedObject;
using platform::store::Predicate;

namespace {

std::shared_ptr<ManagedObject> cloneInMOC(ManagedObject& source, Context& target) {
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&source))
        return clipping->cloneInMOC(target);
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&source))
        return list->cloneInMOC(target);
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&source)) return app->cloneInMOC(target);
    throw Error("Can't copy an object of entity '" + source.entity().name() + "'", 0);
}

// Gives `copy` the values of `source`; false when they are not of one class.
bool setPropertiesFrom(ManagedObject& copy, ManagedObject& source) {
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&copy)) {
        auto* other = dynamic_cast<PasteboardContents*>(&source);
        if (other) clipping->setPropertiesFrom(*other);
        return other;
    }
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&copy)) {
        auto* other = dynamic_cast<PasteboardContentsList*>(&source);
        if (other) list->setPropertiesFrom(*other);
        return other;
    }
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&copy)) {
        auto* other = dynamic_cast<PasteboardContentsApp*>(&source);
        if (other) app->setPropertiesFrom(*other);
        return other;
    }
    return false;
}

} // namespace

PasteboardDBCopyOp::PasteboardDBCopyOp(std::shared_ptr<Context> sourceMOC, ChangeLog* sourceLog,
                                       std::shared_ptr<Context> targetMOC, ChangeLog* targetLog)
    : sourceMOC_(std::move(sourceMOC)), sourceLog_(sourceLog), targetMOC_(std::move(targetMOC)),
      targetLog_(targetLog) {}

// The progress counts every selected object of the three entities; a list or application
// that a clipping brought along early still counts once, in its own pass.
void PasteboardDBCopyOp::copyObjects() {
    const std::pair<const char*, const Predicate*> passes[] = {
        {PasteboardContents::entityName, &contentsPredicate_},
        {PasteboardContentsList::entityName, &listsPredicate_},
        {PasteboardContentsApp::entityName, &appsPredicate_},
    };
    if (progress_) {
        std::int64_t total = 0;
        for (const auto& [entityName, predicate] : passes)
            total += static_cast<std::int64_t>(
                countObjectsWithEntityName(*sourceMOC_, entityName, *predicate));
        progress_->setTotalUnitCount(total);
    }
    for (const auto& [entityName, predicate] : passes) {
        if (isCancelled()) return;
        copyObjectsWithEntityName(entityName, *predicate);
    }
}

// A batch that can't be saved, or is cancelled, is dropped from the target whole: a later
// save of that context must not write part of it.
void PasteboardDBCopyOp::copyObjectsWithEntityName(const std::string& entityName,
                                                   const Predicate& predicate) {
    bool finished = false;
    try {
        finished = copyBatches(entityName, predicate);
    } catch (...) {
        dropUnfinishedBatch();
        throw;
    }
    if (!finished) dropUnfinishedBatch();
}

bool PasteboardDBCopyOp::copyBatches(const std::string& entityName, const Predicate& predicate) {
    std::size_t offset = 0;
    auto batch = objectsWithEntityName(*sourceMOC_, entityName, predicate, offset, maxBatchSize_);
    while (!batch.empty()) {
        for (const auto& source : batch) {
            if (isCancelled()) return false;
            auto copy = copyOfObject(source);
            if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(source)) {
                auto clippingCopy = std::static_pointer_cast<PasteboardContents>(copy);
                if (auto list = clipping->list())
                    clippingCopy->setList(
                        std::static_pointer_cast<PasteboardContentsList>(copyOfObject(list)));
                if (auto app = clipping->application())
                    clippingCopy->setApplication(
                        std::static_pointer_cast<PasteboardContentsApp>(copyOfObject(app)));
            }
            if (progress_) progress_->setCompletedUnitCount(progress_->completedUnitCount() + 1);
        }
        saveTargetMOC();
        finishBatch();
        offset += batch.size();
        batch = objectsWithEntityName(*sourceMOC_, entityName, predicate, offset, maxBatchSize_);
    }
    return true;
}

// After a saved batch: the new copies' localIDs are permanent now.
void PasteboardDBCopyOp::finishBatch() {
    for (const auto& [copy, gid] : *newCopies_)
        gidsToCopyLIDs_[gid] = copy->localID();
    if (afterSavingCopies_) afterSavingCopies_(*newCopies_);
    if (canResetMOCs_) {
        resetAll(*sourceMOC_);
        resetAll(*targetMOC_);
        sourcesToCopies_.clear();
    }
    newCopies_->clear();
    gidsAddedInBatch_.clear();
}

void PasteboardDBCopyOp::dropUnfinishedBatch() {
    for (const auto& gid : gidsAddedInBatch_)
        gidsToCopyLIDs_.erase(gid);
    gidsAddedInBatch_.clear();
    newCopies_->clear();
    sourcesToCopies_.clear();
    resetAll(*targetMOC_);
}

std::shared_ptr<ManagedObject>
PasteboardDBCopyOp::copyOfObject(const std::shared_ptr<ManagedObject>& source) {
    if (const auto known = sourcesToCopies_.find(source); known != sourcesToCopies_.end())
        return known->second;

    std::string gid;
    auto copy = findCopyWithSameGID(gid, *source);
    if (copy) {
        // Updated once per operation: a second source object with the ID (or the same list
        // reached again after a reset) finds the entry and leaves the copy as it is.
        if (!gidsToCopyLIDs_.contains(gid) && !setPropertiesFrom(*copy, *source))
            throw Error("Can't copy '" + gid + "' over an object of entity '" +
                            copy->entity().name() + "'",
                        0);
    } else {
        copy = cloneInMOC(*source, *targetMOC_);
        (*newCopies_)[copy] = gid;
    }

    if (auto sourceCache = diskCache(*source)) {
        DiskCache::DataLocations locations;
        sourceCache->getDataLocations(locations, *source);
        if (auto copyCache = diskCache(*copy); copyCache && !locations.empty())
            copyCache->writeDataLocations(locations, *targetMOC_);
    }

    if (gidsToCopyLIDs_.insert_or_assign(gid, copy->localID()).second)
        gidsAddedInBatch_.push_back(gid);
    sourcesToCopies_[source] = copy;
    return copy;
}

std::shared_ptr<ManagedObject> PasteboardDBCopyOp::findCopyWithSameGID(std::string& gid,
                                                                       ManagedObject& source) {
    gid.clear();
    if (sourceLog_) gid = sourceLog_->globalIDFromLocalDataID(source.localID());
    if (gid.empty()) gid = deriveGlobalIDFromPasteboardObject(source);

    std::string lid;
    if (const auto known = gidsToCopyLIDs_.find(gid); known != gidsToCopyLIDs_.end()) {
        lid = known->second;
    } else if (targetLog_) {
        bool isTombstone = false;
        lid = targetLog_->localIDFromGlobalDataID(gid, isTombstone);
    }
    if (!lid.empty())
        if (auto copy = objectWithLocalID(*targetMOC_, lid)) return copy;
    // An object of the target that its log doesn't know (or a target without a log) is
    // found by the ID derived from it, or it would be copied a second time.
    if (!targetIndex_) indexTarget();
    const auto unlogged = targetIndex_->find(gid);
    if (unlogged == targetIndex_->end()) return nullptr;
    return objectWithLocalID(*targetMOC_, unlogged->second);
}

// Built once, before the first copy is saved, from a context of its own so that the
// target context doesn't fill with every object of its store.
void PasteboardDBCopyOp::indexTarget() {
    targetIndex_ = std::make_unique<std::unordered_map<std::string, std::string>>();
    auto context = Context::create(targetMOC_->store().shared_from_this(),
                                   platform::store::ConcurrencyType::confined, "copy index");
    for (const char* entityName :
         {PasteboardContents::entityName, PasteboardContentsList::entityName,
          PasteboardContentsApp::entityName})
        for (const auto& object : objectsWithEntityName(*context, entityName, Predicate()))
            targetIndex_->emplace(deriveGlobalIDFromPasteboardObject(*object), object->localID());
}

void PasteboardDBCopyOp::saveTargetMOC() {
    if (!targetMOC_->hasChanges()) return;
    platform::ErrorInfo error;
    if (!targetMOC_->save(&error)) throw Error(error.description, 0);
}

} // namespace OV::Sync
