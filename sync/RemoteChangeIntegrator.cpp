#include "sync/RemoteChangeIntegrator.h"

#include "foundation/data/SQLite.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "sync/ChangeSequencer.h"
#include "sync/LocalAppData.h"
#include "sync/LocalChangeManager.h"
#include "sync/RemoteSiteClient.h"
#include "sync/RemoteSiteDownloadBatch.h"
#include "sync/SyncErrors.h"
#include "sync/TimeManager.h"
#include "sync/UserDefaultsKeyStore.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>

namespace OV::Sync {

namespace {

constexpr const char* savepointName = "apply changes";

// Trace numbers, shared by every integrator of the process.
std::atomic<long> integrationNumber = 0;
std::atomic<int> remoteChangeNumber = 0;
std::atomic<int> pendingChangeNumber = 0;

bool isSiteIDStorable(const std::string& siteID) {
    return !siteID.empty() && siteID.find(' ') == std::string::npos;
}

// Why the change log can't hold the remote change; empty when it can.
std::string unstorableReason(const Change& change) {
    try {
        change.checkCounts();
    } catch (const Error& error) {
        return error.message();
    }
    if (!isSiteIDStorable(change.creatorTime().componentID())) return "bad creator site ID";
    for (const auto& [site, count] : change.vc().components()) {
        if (!isSiteIDStorable(site)) return "bad site ID in its clock";
    }
    if (change.type() == DataChange && change.globalDataID().empty()) return "no global data ID";
    return {};
}

// The batch without the changes the log can't hold.
class StorableChanges : public RemoteSiteDownloadBatch {
public:
    StorableChanges(RemoteSiteDownloadBatch& batch, RemoteSiteClient& site,
                    std::atomic<std::uint64_t>& rejected)
        : batch_(batch), site_(site), rejected_(rejected) {}

    std::uint64_t count() override { return batch_.count(); }
    std::unique_ptr<Change> releaseNextChange() override {
        while (auto change = batch_.releaseNextChange()) {
            const std::string reason = unstorableReason(*change);
            if (reason.empty()) return change;
            ++rejected_;
            logMessage("Drop remote change from %s (%s): %s", site_.name().c_str(), reason.c_str(),
                       change->description().c_str());
        }
        return nullptr;
    }

private:
    RemoteSiteDownloadBatch& batch_;
    RemoteSiteClient& site_;
    std::atomic<std::uint64_t>& rejected_;
};

const char* pendingText(const Change& change) {
    return change.isPending() ? " (pending)" : "";
}

} // namespace

RemoteChangeIntegrator::RemoteChangeIntegrator(LocalAppData& localData, ChangeLog& log,
                                               LocalChangeManager& changeManager,
                                               TimeManager& timeManager)
    : localData_(localData), log_(log), changeManager_(changeManager), timeManager_(timeManager),
      keyStore_(UserDefaultsKeyStore::standard()) {}

RemoteChangeIntegrator::~RemoteChangeIntegrator() = default;

void RemoteChangeIntegrator::setKeyStore(std::shared_ptr<KeyStore> keyStore) {
    keyStore_ = std::move(keyStore);
}

void RemoteChangeIntegrator::setKeyStore(std::shared_ptr<platform::UserDefaults> keyStore) {
    setKeyStore(std::make_shared<UserDefaultsKeyStore>(std::move(keyStore)));
}

void RemoteChangeIntegrator::integrateRemoteChanges(RemoteSiteClient& site,
                                                    RemoteSiteDownloadBatch& batch) {
    long threshold = commitThreshold_;
    const std::string key = "Integrating" + site.name() + "Changes";
    // Set when an earlier integration from the site never ended: commit after every change,
    // and find what it may have stored without logging.
    const bool recovers = keyStore_->contains(key);
    if (recovers) threshold = 1;
    keyStore_->setBool(key, true);
    localData_.setRecoversInterruptedIntegration(recovers);
    integrated_.reset();
    site_ = &site;
    recovers_ = recovers;
    struct Running {
        RemoteSiteClient*& site;
        bool& recovers;
        ~Running() {
            site = nullptr;
            recovers = false;
        }
    } running{site_, recovers_};
    try {
        StorableChanges storable(batch, site, rejected_);
        ChangeSequencer sequencer(storable, log_);
        applyChanges(
            sequencer, &site, [&](Change& change) { return integrateRemoteChange(site, change); },
            threshold,
            [&] {
                signal_.send(&site, nullptr);
                timeManager_.advanceIntegratedVectorClock(*timeManager_.siteVectorClock());
                integrated_.reset();
            });
    } catch (...) {
        localData_.setRecoversInterruptedIntegration(false);
        keyStore_->remove(key);
        throw;
    }
    localData_.setRecoversInterruptedIntegration(false);
    keyStore_->remove(key);
}

void RemoteChangeIntegrator::applyChanges(ChangeSequencer& sequencer, RemoteSiteClient* site,
                                          const PerChange& perChange, long threshold,
                                          const std::function<void()>& afterCommit) {
    logSyncTrace("[%ld] Integration starts", ++integrationNumber);
    written_.clear();
    try {
        log_.inSavepoint(savepointName, [&] {
            memTracker_.reset();
            long bytes = 0;
            // The remote changes of the part as they came, to integrate again should a local
            // save meet one of them before the commit (copies share the data).
            std::vector<Change> part;
            while (auto change = sequencer.nextChange()) {
                if (site && site->isCancelled()) throw CancelledSyncError("");
                long size = static_cast<long>(change->dataSize());
                if (site) part.push_back(*change);
                if (!perChange(*change)) continue;
                if (size == 0 && change->isTombstone()) size = static_cast<long>(lastDeletedSize_);
                bytes += size;
                if (threshold != 0 && bytes >= threshold) {
                    commitPart(site, part, perChange, afterCommit);
                    part.clear();
                    log_.releaseAndRenewSavepoint(savepointName);
                    logSyncTrace(
                        "[%ld] Integration committed partially (%ld bytes > threshold %ld)",
                        integrationNumber.load(), bytes, threshold);
                    logSyncTrace("[%ld] Integration resumes", ++integrationNumber);
                    memTracker_.reset();
                    bytes = 0;
                }
            }
            commitPart(site, part, perChange, afterCommit);
        });
        logSyncTrace("[%ld] Integration committed (all)", integrationNumber.load());
    } catch (Error& error) {
        signal_.send(site, &error);
        throw;
    }
}

void RemoteChangeIntegrator::commitPart(RemoteSiteClient* site, const std::vector<Change>& part,
                                        const PerChange& perChange,
                                        const std::function<void()>& afterCommit) {
    for (int retry = 0;; ++retry) {
        if (willCommitIntegration) willCommitIntegration();
        std::string met;
        {
            // Held through the store's save: a save noted from now on writes after it. The
            // notes' own lock is held only to read them: the save calls into the local
            // data, which asks for notes under its own lock (see unloggedMutex_).
            std::lock_guard commit(commitMutex_);
            {
                std::lock_guard lock(unloggedMutex_);
                for (const Written& written : written_) {
                    if (unloggedChangeLocked(written.localID, written.decidedAt)) {
                        met = written.localID;
                        break;
                    }
                }
            }
            if (met.empty()) {
                afterCommit();
                written_.clear();
                return;
            }
        }
        if (retry == maxIntegrationRetries) {
            throw Error("Local data kept changing while remote changes were merged (" + met +
                            "); merging again next time",
                        0);
        }
        logSyncTrace("[%ld] Integration rolled back: %s was saved here meanwhile; merging again",
                     integrationNumber.load(), met.c_str());
        // The local data drops what it wrote for the part, the log what it logged.
        Error again("Merging again: " + met + " was saved here meanwhile", 0);
        signal_.send(site, &again);
        log_.rollbackAndRenewSavepoint(savepointName);
        integrated_.reset();
        written_.clear();
        memTracker_.reset();
        for (const Change& kept : part) {
            if (site && site->isCancelled()) throw CancelledSyncError("");
            Change change = kept;
            perChange(change);
        }
    }
}

bool RemoteChangeIntegrator::integrateRemoteChange(RemoteSiteClient& site, Change& remote) {
    const VectorClock remoteClock = remote.vectorClock();
    if (!integrated_) integrated_ = timeManager_.integratedVectorClock();
    if (happenedBefore(remoteClock, *integrated_) || isEqual(remoteClock, *integrated_)) {
        return false;
    }
    const int number = ++remoteChangeNumber;
    const char* siteName = site.name().c_str();
    if (remote.type() == BaseHistoryChange) {
        logSyncTrace("[%d] New ⬅︎ %s: %s", number, siteName, remote.description().c_str());
        remote.setPending(false);
        changeManager_.addChange(remote);
        return true;
    }
    if (remote.type() != DataChange) return false;
    // Only an explicit tombstone deletes: a change without data says nothing.
    if (!remote.isTombstone() && !remote.serializedData()) return false;
    if (maxRemoteChangeSize_ != 0 &&
        remote.dataSize() > static_cast<std::size_t>(maxRemoteChangeSize_)) {
        logSyncTrace("[%d] Ignore ⬅︎ %s: %s (> %ld limit)", number, siteName,
                     remote.description().c_str(), maxRemoteChangeSize_);
        return false;
    }
    if (localData_.ignoresGlobalDataID(remote.globalDataID())) {
        logSyncTrace("[%d] Skip ⬅︎ %s: %s", number, siteName, remote.description().c_str());
        return false;
    }
    if (willIntegrateChange) willIntegrateChange(remote);
    auto local = log_.changeOfGlobalDataID(DataChange, remote.globalDataID());
    std::optional<UnloggedChange> unlogged =
        unloggedChange(local ? local->localDataID() : std::string(), 0, &decidedAt_);
    if (unlogged && !meets(*unlogged, local.get(), remote)) unlogged.reset();
    if (didDecideChange) didDecideChange(remote);
    if (unlogged) {
        // A save not logged yet changed the object after everything the log holds: the
        // remote change is concurrent with it.
        Change saved = *local;
        saved.setTombstone(unlogged->saved == Saved::deleted);
        saved.setPhysicalTime(unlogged->physicalTime);
        saved.setPending(false);
        return resolveConflict(site, saved, remote);
    }
    if (!local) {
        logSyncTrace("[%d] New%s ⬅︎ %s: %s", number, pendingText(remote), siteName,
                     remote.description().c_str());
        applyAsNew(remote);
        return true;
    }
    if (local->vc().isEmpty()) {
        local->setVectorClock(*log_.vectorClockOfCreatorTime(local->creatorTime()));
    }
    if (happenedBefore(local->vc(), remoteClock) || isEqual(local->vc(), remoteClock)) {
        if (keepsReferencedData(*local, remote)) return false;
        logSyncTrace("[%d] %s%s ⬅︎ %s: %s", number,
                     remote.isTombstone() ? "Deletion" : "Update", pendingText(remote), siteName,
                     remote.description().c_str());
        applyAsUpdate(*local, remote);
        return true;
    }
    if (happenedBefore(remoteClock, local->vc())) return false;
    // The interrupted integration stored this very data and the kill came before its log
    // entry: starting again, the program registered it as a local write of this site's, at
    // the time the data carries. That entry is no edit of the user's; standing in a conflict
    // it would win every tie of its time by this site's ID, over a later edit of the same
    // second on the site that made the data. The remote change takes its place. A local
    // edit of another time that made the data the same again is the user's, and stands.
    if (recovers_ && !local->isTombstone() && !local->isPending() && !remote.isTombstone() &&
        local->physicalTime() == remote.physicalTime() && !local->localDataID().empty() &&
        localData_.holdsData(local->localDataID(), remote.globalDataID(),
                             *remote.serializedData())) {
        logSyncTrace("[%d] Stored before the interruption ⬅︎ %s: %s", number, siteName,
                     remote.description().c_str());
        timeManager_.advanceSiteVectorClock(remote.vc());
        remote.setPending(false);
        remote.setLocalDataID(local->localDataID());
        changeManager_.replaceDataChange(*local, remote);
        return true;
    }
    return resolveConflict(site, *local, remote);
}

std::uint64_t RemoteChangeIntegrator::noteUnloggedLocalChanges(LocalIDViews localIDs,
                                                               std::int64_t physicalTime,
                                                               std::shared_ptr<const void> owner) {
    // Stable, so that of an ID noted twice the later note is found last.
    std::stable_sort(localIDs.begin(), localIDs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Not while a part commits (see commitPart).
    std::lock_guard commit(commitMutex_);
    std::lock_guard lock(unloggedMutex_);
    const std::uint64_t save = ++unloggedSaveCount_;
    unloggedSaves_.push_back({save, physicalTime, std::move(localIDs), std::move(owner)});
    return save;
}

void RemoteChangeIntegrator::forgetUnloggedLocalChanges(std::uint64_t save) {
    std::lock_guard lock(unloggedMutex_);
    std::erase_if(unloggedSaves_, [&](const UnloggedSave& noted) { return noted.save == save; });
}

void RemoteChangeIntegrator::noteReferencedLocalData(const std::string& localID) {
    if (site_ && !localID.empty()) written_.push_back({localID, decidedAt_});
}

std::optional<std::int64_t>
RemoteChangeIntegrator::unloggedDeletionTime(const std::string& localID) {
    const auto unlogged = unloggedChange(localID, 0, nullptr);
    if (!unlogged || unlogged->saved != Saved::deleted) return std::nullopt;
    return unlogged->physicalTime;
}

bool RemoteChangeIntegrator::meets(const UnloggedChange& unlogged, const Change* local,
                                   const Change& remote) {
    if (unlogged.saved != Saved::referencesOnly) return true;
    return remote.isTombstone() && local && !local->isTombstone() && !local->isPending() &&
           !local->creatorTime().componentID().empty();
}

std::optional<RemoteChangeIntegrator::UnloggedChange>
RemoteChangeIntegrator::unloggedChange(const std::string& localID, std::uint64_t afterSave,
                                       std::uint64_t* count) {
    std::lock_guard lock(unloggedMutex_);
    if (count) *count = unloggedSaveCount_;
    if (localID.empty()) return std::nullopt;
    return unloggedChangeLocked(localID, afterSave);
}

std::optional<RemoteChangeIntegrator::UnloggedChange>
RemoteChangeIntegrator::unloggedChangeLocked(const std::string& localID, std::uint64_t afterSave) {
    // A later save of the object decides until its own logging; saves are kept in order.
    // One that only changed the references to it gives way to an earlier write or deletion.
    std::optional<UnloggedChange> referencesOnly;
    for (auto noted = unloggedSaves_.rbegin(); noted != unloggedSaves_.rend(); ++noted) {
        if (noted->save <= afterSave) break;
        const auto after = std::upper_bound(
            noted->localIDs.begin(), noted->localIDs.end(), std::string_view(localID),
            [](std::string_view id, const auto& entry) { return id < entry.first; });
        if (after == noted->localIDs.begin() || std::prev(after)->first != localID) continue;
        const UnloggedChange found{std::prev(after)->second, noted->physicalTime};
        if (found.saved != Saved::referencesOnly) return found;
        if (!referencesOnly) referencesOnly = found;
    }
    return referencesOnly;
}

std::string RemoteChangeIntegrator::writeRemoteData(const Change& change,
                                                    const std::string& localDataID,
                                                    bool replacesLiveData) {
    try {
        std::string written =
            localData_.writeRemoteData(change.serializedData(), change.dataLocations(),
                                       change.globalDataID(), localDataID, replacesLiveData);
        if (!written.empty() && change.serializedData() &&
            localData_.keepsRecordOfDeletedData(change.globalDataID()))
            log_.keepRecord(change.globalDataID(), change.physicalTime(), *change.serializedData());
        return written;
    } catch (const Error& error) {
        // Kept pending rather than failing every round on the same record.
        ++rejected_;
        logMessage("Keep remote change pending, its data can't be taken: %s: %s",
                   change.description().c_str(), error.message().c_str());
        return {};
    }
}

void RemoteChangeIntegrator::applyAsNew(Change& remote) {
    remote.setPending(false);
    if (!remote.isTombstone()) {
        const std::string localID = writeRemoteData(remote, "", false);
        if (localID.empty()) remote.setPending(true);
        remote.setLocalDataID(localID);
    }
    changeManager_.addChange(remote);
}

void RemoteChangeIntegrator::applyAsUpdate(const Change& local, Change& remote) {
    std::string localID = local.localDataID();
    if (site_ && !localID.empty()) {
        // A save noted since the decision is met now, as it would have been then.
        std::uint64_t count = 0;
        if (auto newer = unloggedChange(localID, decidedAt_, &count);
            newer && meets(*newer, &local, remote)) {
            decidedAt_ = count;
            Change saved = local;
            saved.setTombstone(newer->saved == Saved::deleted);
            saved.setPhysicalTime(newer->physicalTime);
            saved.setPending(false);
            resolveConflict(*site_, saved, remote);
            return;
        }
        written_.push_back({localID, decidedAt_});
    }
    remote.setPending(false);
    if (remote.isTombstone()) {
        if (!localID.empty() && localData_.keepsReferencedData(localID, local.globalDataID())) {
            logSyncTrace("[%d] Keep placeholder for its references: %s", remoteChangeNumber.load(),
                         remote.description().c_str());
        } else if (!localID.empty()) {
            // Measured before the deletion, after which there is nothing left to measure.
            lastDeletedSize_ = localData_.localDataSize(localID, local.globalDataID());
            const bool deleted = localData_.deleteLocalData(localID, local.globalDataID());
            if (!deleted && !local.isTombstone()) remote.setPending(true);
        }
    } else {
        // Data the log holds as live and that is gone now went with a local deletion whose
        // logging is still to come: that deletion decides, and the change waits.
        const std::string newID =
            writeRemoteData(remote, localID, !local.isTombstone() && !local.isPending());
        if (newID.empty()) {
            remote.setPending(true);
        } else {
            localID = newID;
        }
    }
    remote.setLocalDataID(localID);
    changeManager_.replaceDataChange(local, remote);
}

bool RemoteChangeIntegrator::resolveConflict(RemoteSiteClient& site, const Change& local,
                                             Change& remote) {
    timeManager_.advanceSiteVectorClock(remote.vc());
    std::uint32_t winner = 0;
    if (!(local.isTombstone() && remote.isTombstone())) {
        winner = localData_.resolveConflict(local.localDataID(), local.globalDataID(),
                                            local.physicalTime(), remote.serializedData(),
                                            remote.physicalTime());
    }
    if (winner != 1 && winner != 2) {
        // Every site must pick the same side, or each keeps its own for good: equal times
        // go to the larger creator site ID.
        if (local.physicalTime() != remote.physicalTime()) {
            winner = local.physicalTime() < remote.physicalTime() ? 2 : 1;
        } else {
            winner = local.creatorTime().componentID() < remote.creatorTime().componentID() ? 2 : 1;
        }
    }
    if (winner == 2 && keepsReferencedData(local, remote)) return false;
    const bool remoteWon = winner == 2;
    logSyncTrace("[%d] Conflict%s ⬅︎ %s%s: %s", remoteChangeNumber.load(), pendingText(remote),
                 site.name().c_str(), remoteWon ? " (picked)" : "", remote.description().c_str());
    logSyncTrace("\t-VS- local%s: %s", remoteWon ? "" : " (picked)", local.description().c_str());
    if (remoteWon) {
        applyAsUpdate(local, remote);
    } else {
        restampWinningLocalChange(local);
    }
    return remoteWon;
}

// A deletion of data that live data here still refers to loses, as if a local edit had
// come after it: the data stays and is sent again, so that the sites that took the deletion
// get it back rather than a placeholder, and every site ends with the same references. A
// placeholder has no data to send: it takes the deletion and stays for its references
// (applyAsUpdate).
bool RemoteChangeIntegrator::keepsReferencedData(const Change& local, const Change& remote) {
    if (!remote.isTombstone() || local.isTombstone() || local.isPending() ||
        local.creatorTime().componentID().empty() || local.localDataID().empty() ||
        !localData_.keepsReferencedData(local.localDataID(), local.globalDataID())) {
        return false;
    }
    logSyncTrace("[%d] Keep referenced data against deletion: %s", remoteChangeNumber.load(),
                 remote.description().c_str());
    timeManager_.advanceSiteVectorClock(remote.vc());
    restampWinningLocalChange(local);
    return true;
}

// The remote site may have seen the winning local change already (it came before the
// edit that lost, or the loser's clock is behind), and then would never get it again. A
// base history with the site clock, which now holds the remote change, and a new creator
// time make the winner come after the loser everywhere, so it is uploaded and taken.
void RemoteChangeIntegrator::restampWinningLocalChange(const Change& local) {
    if (local.isPending()) return; // its data lives only in its log entry
    integrated_.reset();           // holds the local site's count
    Change base(BaseHistoryChange);
    changeManager_.prepareNewLocalChange(base, local.physicalTime());
    changeManager_.addChange(base);
    Change winner(local.localDataID(), local.globalDataID());
    winner.setTombstone(local.isTombstone());
    changeManager_.prepareNewLocalChange(winner, local.physicalTime());
    changeManager_.replaceDataChange(local, winner);
}

void RemoteChangeIntegrator::logRevivalOfDeletedData(const std::string& globalDataID,
                                                     const std::string& localDataID,
                                                     std::int64_t physicalTime) {
    auto deletion = log_.changeOfGlobalDataID(DataChange, globalDataID);
    if (!deletion || !deletion->isTombstone()) return;
    logSyncTrace("[%d] Make deleted data again for its references: %s", remoteChangeNumber.load(),
                 deletion->description().c_str());
    Change revived = *deletion;
    revived.setTombstone(false);
    revived.setPending(false);
    revived.setLocalDataID(localDataID);
    revived.setPhysicalTime(physicalTime);
    restampWinningLocalChange(revived);
}

bool RemoteChangeIntegrator::applyPendingRemoteChange(Change& change) {
    assert(change.isPending() && "writePendingRemoteChange");
    if (change.type() != DataChange) return false;
    if (change.isTombstone()) {
        lastDeletedSize_ = localData_.localDataSize(change.localDataID(), change.globalDataID());
        const bool deleted =
            localData_.deleteLocalData(change.localDataID(), change.globalDataID());
        if (!deleted) return false;
        change.setLocalDataID("");
    } else {
        if (!change.serializedData()) return false;
        if (maxRemoteChangeSize_ != 0 &&
            change.dataSize() > static_cast<std::size_t>(maxRemoteChangeSize_)) {
            logSyncTrace("[%d] Ignore pending remote: %s (> %ld limit)", ++pendingChangeNumber,
                         change.description().c_str(), maxRemoteChangeSize_);
            return false;
        }
        const std::string newID = writeRemoteData(change, change.localDataID(), false);
        if (newID.empty()) return false;
        change.setLocalDataID(newID);
    }
    logSyncTrace("[%d] Apply pending remote change: %s", ++pendingChangeNumber,
                 change.description().c_str());
    change.setPending(false);
    changeManager_.addChange(change);
    return true;
}

void RemoteChangeIntegrator::applyPendingRemoteDataChanges() {
    VectorClock base;
    ChangeSequencer sequencer(log_, base, true, true);
    applyChanges(
        sequencer, nullptr, [&](Change& change) { return applyPendingRemoteChange(change); },
        commitThreshold_, [&] { signal_.send(nullptr, nullptr); });
}

} // namespace OV::Sync
