#include "sync/LocalUserDefaultsChangeLogger.h"

#include "foundation/runtime/Log.h"
#include "foundation/runtime/RunQueue.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "sync/LocalChangeLoggerCompanion.h"
#include "sync/SyncEngine.h"

#include <vector>

namespace OV::Sync {

// The working half: observes the keys and runs the logging on the engine's run queue.
// Formerly LocalNSUserDefaultsChangeLoggerCompanion.
class LocalUserDefaultsChangeLoggerCompanion : public LocalChangeLoggerCompanion {
public:
    LocalUserDefaultsChangeLoggerCompanion(std::shared_ptr<platform::UserDefaults> defaults,
                                           LocalUserDefaultsChangeLogger::KeyToGlobalID lidToGID,
                                           SyncEngine* engine)
        : LocalChangeLoggerCompanion(engine), defaults_(std::move(defaults)),
          lidToGID_(std::move(lidToGID)) {
        for (const auto& entry : lidToGID_) {
            observers_.push_back(defaults_->addObserver(
                entry.first, [this](const std::string& key) { observeValueForKeyPath(key); }));
        }
    }

    void logNotYetLoggedDefaults() {
        runLogChanges(
            [this] {
                for (const auto& [key, globalID] : lidToGID_)
                    logUnloggedDefaultsKey(key, globalID);
            },
            "Failed to log not-yet-logged user defaults");
    }

private:
    // On the engine's run queue.
    void logUnloggedDefaultsKey(const std::string& key, const std::string& globalID) {
        SyncEngine& engine = *syncEngine();
        bool pending = false;
        const bool logged = engine.hasLoggedGlobalDataID(globalID, pending);
        const bool tombstone = logged && engine.isGlobalDataIDTombstone(globalID);
        if (logged && !tombstone) return;
        // Only a value someone set counts; a registered default is no data of its own.
        if (defaults_->storedObject(key)) {
            engine.logDataWrite(key, globalID, 0);
        } else if (!logged) {
            engine.logDataWrite(key, globalID, 1);
        } else {
            // Deleted elsewhere and still unset here: only find the key again under the ID.
            engine.changeLocalDataID(key, globalID);
        }
    }

    // On the thread that changed the key.
    void observeValueForKeyPath(const std::string& key) {
        // The engine writing a remote value is no local change.
        if (syncEngine()->runQueue().isCurrent()) return;
        const auto found = lidToGID_.find(key);
        if (found == lidToGID_.end()) return;
        const std::string globalID = found->second;
        runLogChanges(
            [this, key, globalID] {
                syncEngine()->logDataWrite(key, globalID, 0);
                if (isSyncLogEnabled()) logMessage("Local write: %s", key.c_str());
                notifyDidLog();
            },
            "Failed to log local user defaults change");
    }

    std::shared_ptr<platform::UserDefaults> defaults_;
    const LocalUserDefaultsChangeLogger::KeyToGlobalID lidToGID_;
    // Last, so observing ends before anything it reads goes.
    std::vector<platform::ObserverToken> observers_;
};

LocalUserDefaultsChangeLogger::LocalUserDefaultsChangeLogger(
    std::shared_ptr<platform::UserDefaults> defaults, KeyToGlobalID lidToGID, SyncEngine* engine)
    : companion_(std::make_unique<LocalUserDefaultsChangeLoggerCompanion>(
          std::move(defaults), std::move(lidToGID), engine)) {
    companion_->setDidLogLocalChanges(&didLog);
    companion_->setHandleLogError(&logError);
}

LocalUserDefaultsChangeLogger::~LocalUserDefaultsChangeLogger() = default;

void LocalUserDefaultsChangeLogger::logNotYetLogged() {
    companion_->logNotYetLoggedDefaults();
}

} // namespace OV::Sync
