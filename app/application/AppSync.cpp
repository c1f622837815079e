#include "app/application/AppSync.h"

#include "cloudsync/POSyncMgr.h"
#include "foundation/runtime/Error.h"
#include "model/PasteboardDB.h"
#include "platform/base/PrivateFiles.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/UserDefaults.h"
#include "sync/SyncStatusObserver.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* switchKey = OV::Sync::SyncStatusObserver::kSyncEnabledKey;

} // namespace

std::string AppSync::defaultSyncFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/Tovrelle/Sync";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Tovrelle/Sync";
}

AppSync::AppSync(std::shared_ptr<PasteboardDB> db, std::shared_ptr<platform::UserDefaults> defaults,
                 std::string syncFolder)
    : db_(std::move(db)), defaults_(std::move(defaults)), syncFolder_(std::move(syncFolder)) {}

AppSync::~AppSync() {
    *alive_ = false;
    switchToken_.reset();
    manager_.reset();
}

void AppSync::start() {
    // Until sync is first switched on nothing is logged or made: the manager follows the
    // switch on its own once it exists. A machine that synced before keeps a change log: its
    // manager is made at once, switch on or off, so that what the user does while sync is off
    // is logged and goes out when it is on again (a deletion or use left out of the log would
    // never reach the other machines, and a use would lose against an older deletion).
    if (std::error_code failed; std::filesystem::exists(syncFolder_ + "/ChangeLog.db", failed)) {
        makeManager();
        if (manager_) return;
    }
    switchToken_ = defaults_->addObserver(switchKey, [this, alive = alive_](const std::string&) {
        platform::RunLoop::main().post([this, alive] {
            if (*alive) switchChanged();
        });
    });
    switchChanged();
}

void AppSync::switchChanged() {
    if (manager_ || !defaults_->boolForKey(switchKey)) return;
    makeManager();
}

void AppSync::makeManager() {
    platform::makePrivateFolder(syncFolder_);
    auto manager = std::make_unique<OV::Sync::POSyncMgr>(db_->mainMOC());
    try {
        manager->setUp(syncFolder_, defaults_, zoneName, {});
    } catch (OV::Error& failure) {
        platform::systemLog("Tovrelle: sync can't start: " + failure.message());
        return;
    }
    manager->start(true);
    manager_ = std::move(manager);
    // The manager observes the switch from now on.
    switchToken_.reset();
}

void AppSync::shutdown(double seconds, const RunMainLoopUntil& runMainLoopUntil) {
    switchToken_.reset();
    if (!manager_) return;
    manager_->shutdownAndDo({});
    if (runMainLoopUntil) runMainLoopUntil([this] { return manager_->idle(); }, seconds);
    manager_.reset();
}
