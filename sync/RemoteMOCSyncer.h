// Not used by the program yet: syncing a second store through a shared change log.
#pragma once

// Keeps the contexts of several local sites (processes that open the same clipping store)
// up to date with each other through a change log file they all share. Each site appends
// a record of every object its contexts saved, counts its own time in a defaults suite
// they share, and bumps the shared "log updated" key; every other site hears the key, reads
// the records it has not seen and merges them into its contexts as a save of another
// context. A vector clock says what this site has seen.
//
//     OV::Sync::RemoteMOCSyncer syncer({mainContext}, siteID, sharedLogURL, sharedDefaults,
//                                      false);
//     syncer.setLocalMOCsUpdatedObserver([] { ... });   // after each merged pull
//
// Records: one row per object, its objectID URI as both local and global data ID, a
// tombstone for a deletion, creator time (site, its new local time), physical time now.
// Shared keys, named after the log file with every character other than a letter or digit
// turned into "_": "<name>_UpdatedTime" = [pushing site, its local time] and
// "<name>_ClearedTime" = [clearing site, date]; and each site's local time under its ID.
//
// Threads: every log access runs on a serial queue of the syncer's ("<site>_RemoteMOCSyncer");
// merges run on each context's own queue, and the last one hands the clock back to the
// serial queue. Notifications only schedule work. Destroying the syncer waits for the work
// it scheduled; do it off that queue and off the contexts' queues.

#include "platform/base/ObserverToken.h"
#include "platform/base/URL.h"
#include "sync/VectorClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {
class DispatchQueue;
class UserDefaults;
} // namespace platform

namespace platform::store {
class Context;
struct ObjectChanges;
} // namespace platform::store

namespace OV::Sync {

class ChangeLog;

class RemoteMOCSyncer {
public:
    using URIsByKind = std::map<std::string, std::vector<platform::URL>>;

    // Opens (or creates) the shared log; with `pullsOnly` read-only and without pushing.
    // Throws OV::Error when the log can't be opened.
    RemoteMOCSyncer(std::vector<std::shared_ptr<platform::store::Context>> localMOCs,
                    std::string localSiteID, const platform::URL& sharedLogURL,
                    std::shared_ptr<platform::UserDefaults> sharedDefaults, bool pullsOnly);
    ~RemoteMOCSyncer();
    RemoteMOCSyncer(const RemoteMOCSyncer&) = delete;
    RemoteMOCSyncer& operator=(const RemoteMOCSyncer&) = delete;

    const std::vector<std::shared_ptr<platform::store::Context>>& localMOCs() const {
        return localMOCs_;
    }
    // The contexts that receive pulled changes; all of localMOCs() at first.
    void setLocalMOCToUpdate(const std::shared_ptr<platform::store::Context>& context, bool update);
    const std::string& localSiteID() const { return localSiteID_; }
    const std::shared_ptr<platform::UserDefaults>& sharedDefaults() const {
        return sharedDefaults_;
    }
    const std::string& logUpdatedKey() const { return logUpdatedKey_; }
    const std::string& logClearedKey() const { return logClearedKey_; }
    // When the syncer began (seconds since 1970).
    double hostStartedDate() const { return hostStartedDate_; }

    // This site's time, kept in the shared defaults under its ID (and in its clock).
    std::int64_t localTime();
    void setLocalTime(std::int64_t time);

    void runInBackground(std::function<void()> work);
    // A save of a local context: its object URIs are taken at once, then logged in the
    // background.
    void pushLocalChangesInBackground(const platform::store::ObjectChanges& didSave);
    // On the serial queue: logs the URIs by kind ("inserted", "updated", "deleted") and
    // bumps the updated key. An error is logged and ends the push.
    void pushLocalChanges(const URIsByKind& uris);
    void insertOrReplaceURI(const platform::URL& uri, bool isTombstone);
    // On the serial queue: merges the records not seen yet into the contexts to update.
    void pullRemoteChanges();
    // Erases the shared log in the background and marks it cleared by this site.
    void clearSharedLogAndDo(std::function<void(bool success)> done);
    // Whether another site cleared the log since this syncer began.
    bool wasSharedLogClearedByOtherSitesDuringSync();
    // Whether this site has seen every record of the shared log.
    bool localMOCsUpdated();
    // Called (on the serial queue) after each pull whose changes were merged.
    void setLocalMOCsUpdatedObserver(std::function<void()> observer);

private:
    void setLocalMOCsUpdated();
    void sharedKeyChanged();

    std::vector<std::shared_ptr<platform::store::Context>> localMOCs_;
    std::mutex mutex_; // guards localMOCsToUpdate_ and the observer
    std::set<platform::store::Context*> localMOCsToUpdate_;
    std::function<void()> localMOCsUpdatedObserver_;
    std::string localSiteID_;
    std::unique_ptr<ChangeLog> sharedLog_;
    std::shared_ptr<platform::UserDefaults> sharedDefaults_;
    std::shared_ptr<platform::DispatchQueue> backgroundQueue_;
    std::string logUpdatedKey_;
    std::string logClearedKey_;
    double hostStartedDate_ = 0;
    VectorClock localSiteVC_; // on the serial queue
    std::vector<platform::ObserverToken> didSaveTokens_;
    platform::ObserverToken logUpdatedToken_;
};

} // namespace OV::Sync
