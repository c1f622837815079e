#pragma once

// Syncs the clipping store with the user's other machines while the user's switch
// "SyncEnabled" is on. The sync manager is made and started at launch when the switch
// is on or this machine synced before (its change log is in the sync folder: what is done
// while sync is off is logged for the next time it is on), or as soon as it is switched on;
// from then on the manager follows the switch itself. The server comes from the settings the
// manager reads (CloudSyncMgr.h); status and failures reach the user through its status reporter
// (alerts and the system log).
//
//     AppSync sync(queueMgr->db(), defaults, AppSync::defaultSyncFolder());
//     sync.start();
//     ... run the main loop ...
//     sync.shutdown(5, runMainLoopUntil);   // before the store closes
//
// Main thread only. The change log and the client's files lie in the sync folder.

#include "platform/base/ObserverToken.h"

#include <functional>
#include <memory>
#include <string>

class PasteboardDB;

namespace platform {
class UserDefaults;
}

namespace OV::Sync {
class CloudSyncMgr;
}

class AppSync {
public:
    // Runs the main loop until `done` answers true or `seconds` have passed.
    using RunMainLoopUntil = std::function<void(const std::function<bool()>& done, double seconds)>;

    static constexpr const char* zoneName = "Pasteboard";

    // "$XDG_DATA_HOME/Tovrelle/Sync" (else under ~/.local/share).
    static std::string defaultSyncFolder();

    AppSync(std::shared_ptr<PasteboardDB> db, std::shared_ptr<platform::UserDefaults> defaults,
            std::string syncFolder);
    // Releases the manager at once (see shutdown).
    ~AppSync();
    AppSync(const AppSync&) = delete;
    AppSync& operator=(const AppSync&) = delete;

    void start();
    // Switches sync off, lets the running pass end while the main loop runs (a pass merges
    // into the store on the main thread), for at most `seconds`, then releases the manager.
    void shutdown(double seconds, const RunMainLoopUntil& runMainLoopUntil);

    // Null until sync was first switched on (on this machine, ever).
    OV::Sync::CloudSyncMgr* manager() const { return manager_.get(); }

private:
    void switchChanged();
    void makeManager();

    std::shared_ptr<PasteboardDB> db_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string syncFolder_;
    platform::ObserverToken switchToken_;
    std::unique_ptr<OV::Sync::CloudSyncMgr> manager_;
    // Whether this object still lives, for the work it posted.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
