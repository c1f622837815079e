#pragma once

// Decides, for each change downloaded from a remote site, whether it is new, an update, a
// deletion, a conflict or nothing to do; writes the winning data into the local data,
// records the change in the change log, and commits in pieces so that a large download
// neither holds one endless transaction nor loses everything on a crash. Remote changes
// the local data can't take now are kept pending and applied later.
//
//     integrator.integrateRemoteChanges(site, batch);   // throws OV::Error on failure
//     integrator.applyPendingRemoteDataChanges();
//
// At every commit point the integration signal fires first (the local data saves its
// store there), then the change log commits: the store is never behind the log.
//
// Remote changes are outside input. One the log can't hold (a count of 2^63 or more, a
// site ID with a blank, a data change without global ID) is dropped; one whose data can't
// be converted is kept pending. Both are logged and counted, and neither stops the round.

#include "platform/store/CallbackList.h"
#include "sync/SyncMemTracker.h"
#include "sync/VectorClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace OV {
class Error;
class KeyStore;
} // namespace OV

namespace OV::Sync {

class Change;
class ChangeLog;
class ChangeSequencer;
class LocalAppData;
class LocalChangeManager;
class RemoteSiteClient;
class RemoteSiteDownloadBatch;
class TimeManager;

class RemoteChangeIntegrator {
public:
    // Fired after each commit with (site, null), the site being null for pending changes,
    // and on failure with (site, error) before the change log rolls back.
    using IntegrationSignal = platform::store::CallbackList<void(RemoteSiteClient*, Error*)>;

    // None of the arguments is owned; all must outlive the integrator.
    RemoteChangeIntegrator(LocalAppData& localData, ChangeLog& log,
                           LocalChangeManager& changeManager, TimeManager& timeManager);
    RemoteChangeIntegrator(const RemoteChangeIntegrator&) = delete;
    RemoteChangeIntegrator& operator=(const RemoteChangeIntegrator&) = delete;
    virtual ~RemoteChangeIntegrator();

    void integrateRemoteChanges(RemoteSiteClient& site, RemoteSiteDownloadBatch& batch);
    void applyPendingRemoteDataChanges();

    // Data changes with more serialized bytes are ignored; 0 = no limit.
    void setMaxRemoteChangeSize(long size) { maxRemoteChangeSize_ = size; }
    // Bytes after which an integration commits partially; 0 = never.
    void setIntegrationCommitThreshold(long bytes) { commitThreshold_ = bytes; }
    // Where "Integrating<site>Changes" marks an integration under way; the key store over
    // the standard user defaults unless set.
    void setKeyStore(std::shared_ptr<KeyStore> keyStore);
    // The same over the given user defaults.
    void setKeyStore(std::shared_ptr<platform::UserDefaults> keyStore);
    IntegrationSignal& integrationSignal() { return signal_; }
    SyncMemTracker& memTracker() { return memTracker_; }
    // Remote changes dropped or kept pending because they could not be taken.
    std::uint64_t rejectedRemoteChangeCount() const { return rejected_; }

    // Local saves whose changes are not logged yet (their logging waits on the run queue
    // behind a running integration). Noted by the change logger before the save returns,
    // from any thread, and forgotten once logged: until then a remote change to one of
    // these objects meets it as a local change, under the conflict rules, at the save's
    // physical time.
    // Each pair is a local ID and what the save did to its object; the IDs are views into
    // what `owner` keeps alive, so a save's thousand IDs are noted without a copy. Answers
    // the number of the save, which its forget names. A save that only changed which objects
    // refer to it (an application's clippings) changed none of its data: only a remote
    // deletion of data held here meets it, which then stands against the deletion as a
    // local write would; remote data goes in as if it weren't noted (a placeholder's entry
    // made a local write would send the placeholder for the data everywhere).
    //
    // A save noted after a remote change to one of its objects was decided is met again
    // when that change is written and before the integration's part that holds it commits:
    // the part is then rolled back and integrated again, now against the save. The check at
    // the commit and the store's save hold a lock that noting takes too, so a save noted
    // before its own store write (see the change logger) either is met or writes after the
    // integration.
    enum class Saved : std::uint8_t { written, deleted, referencesOnly };
    using LocalIDViews = std::vector<std::pair<std::string_view, Saved>>;
    std::uint64_t noteUnloggedLocalChanges(LocalIDViews localIDs, std::int64_t physicalTime,
                                           std::shared_ptr<const void> owner);
    void forgetUnloggedLocalChanges(std::uint64_t save);
    // The remote change being integrated refers to the stored object of the local ID (a
    // clipping to its application or list): a local save that changes or deletes that object
    // after the change was decided is met before the commit, as if the change wrote it.
    void noteReferencedLocalData(const std::string& localID);
    // The time of the latest save not logged yet that deleted the object of the local ID;
    // nothing when none did.
    std::optional<std::int64_t> unloggedDeletionTime(const std::string& localID);
    // The data of a logged deletion was made again here, as the local ID, from the record
    // the log kept of it (a remote change refers to it): it is logged as live at the
    // record's time, after the deletion, so that it is sent again and every site that took
    // the deletion takes it back (see LocalAppData::keepsRecordOfDeletedData).
    void logRevivalOfDeletedData(const std::string& globalDataID, const std::string& localDataID,
                                 std::int64_t physicalTime);
    // How often a part is integrated again before the integration gives up (with an error;
    // the download comes again next round).
    static constexpr int maxIntegrationRetries = 3;
    // Run before each remote data change is integrated, once it is decided (before it is
    // written), and before each commit of an integration (for tests that race them).
    std::function<void(const Change&)> willIntegrateChange;
    std::function<void(const Change&)> didDecideChange;
    std::function<void()> willCommitIntegration;

private:
    using PerChange = std::function<bool(Change&)>;

    void applyChanges(ChangeSequencer& sequencer, RemoteSiteClient* site,
                      const PerChange& perChange, long threshold,
                      const std::function<void()>& afterCommit);
    bool integrateRemoteChange(RemoteSiteClient& site, Change& remote);
    bool applyPendingRemoteChange(Change& change);
    void applyAsNew(Change& remote);
    void applyAsUpdate(const Change& local, Change& remote);
    bool resolveConflict(RemoteSiteClient& site, const Change& local, Change& remote);
    // writeRemoteData, with a failure to convert the data logged and counted: then empty.
    std::string writeRemoteData(const Change& change, const std::string& localDataID,
                                bool replacesLiveData);
    // Commits the part integrated since the last commit, once no local save has been noted
    // for its objects since their decisions; otherwise rolls it back and integrates its
    // changes again.
    void commitPart(RemoteSiteClient* site, const std::vector<Change>& part,
                    const PerChange& perChange, const std::function<void()>& afterCommit);
    bool keepsReferencedData(const Change& local, const Change& remote);
    void restampWinningLocalChange(const Change& local);

    IntegrationSignal signal_;
    LocalAppData& localData_;
    ChangeLog& log_;
    LocalChangeManager& changeManager_;
    TimeManager& timeManager_;
    long maxRemoteChangeSize_ = 0;
    long commitThreshold_ = 0;
    std::uint64_t lastDeletedSize_ = 0;
    SyncMemTracker memTracker_;
    std::shared_ptr<KeyStore> keyStore_;
    std::atomic<std::uint64_t> rejected_ = 0;
    // The integrated clock, read once per commit: only commits and local stamps change it.
    std::unique_ptr<VectorClock> integrated_;
    struct UnloggedChange {
        Saved saved;
        std::int64_t physicalTime;
    };
    // Whether the noted save meets the remote change to the object of the log's `local`
    // entry (see noteUnloggedLocalChanges).
    static bool meets(const UnloggedChange& unlogged, const Change* local, const Change& remote);
    // One noted save: its IDs sorted, for a binary search.
    struct UnloggedSave {
        std::uint64_t save;
        std::int64_t physicalTime;
        LocalIDViews localIDs;
        std::shared_ptr<const void> owner;
    };
    // The newest save's note of the local ID, if any, among the saves after `afterSave` (a
    // write or a deletion before one that only changed the references to it); `count`
    // (when given) takes the number of the last save noted, read under the same lock.
    std::optional<UnloggedChange> unloggedChange(const std::string& localID,
                                                 std::uint64_t afterSave = 0,
                                                 std::uint64_t* count = nullptr);
    std::optional<UnloggedChange> unloggedChangeLocked(const std::string& localID,
                                                       std::uint64_t afterSave);
    // An object the running part wrote or deleted, and the last save noted when its change
    // was decided.
    struct Written {
        std::string localID;
        std::uint64_t decidedAt;
    };
    // The site of the running integration; null outside one.
    RemoteSiteClient* site_ = nullptr;
    // Whether the running integration follows one from the same site that never ended.
    bool recovers_ = false;
    std::uint64_t decidedAt_ = 0;
    std::vector<Written> written_;
    // Held by a part's commit from its check of the notes through the store's save, and by
    // a new note: a save is noted either before the check or after the commit. Taken before
    // any other lock of the integration (the local data's, the notes').
    std::mutex commitMutex_;
    // Guards the notes below, held only while they are read or changed and never while
    // calling out: the local data reads notes under its own lock (the sync context's),
    // which the commit takes in turn while holding commitMutex_.
    std::mutex unloggedMutex_;
    std::uint64_t unloggedSaveCount_ = 0;
    std::vector<UnloggedSave> unloggedSaves_;
};

} // namespace OV::Sync
