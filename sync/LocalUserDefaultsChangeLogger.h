// Not used by the program yet: syncing settings between machines.
#pragma once

// Makes chosen user-defaults keys synced data: each key is tied to a global data ID, and
// every local write of such a key is logged as a data write of that ID (the key being its
// local data ID).
//
//     loggers.push_back(std::make_unique<OV::Sync::LocalUserDefaultsChangeLogger>(
//         defaults, OV::Sync::LocalUserDefaultsChangeLogger::KeyToGlobalID{
//                       {"RejectDuplicates", "DEF_RejectDuplicates"}},
//         &engine));
//
// Writes the engine makes itself, while applying a remote change on its run queue, are not
// logged back. A key that was never logged is registered by logNotYetLogged: with its
// stored value as a write of now, and without one as a write at physical time 1, so that
// a value set on any other machine is newer and wins.
//
// The logging runs on the engine's run queue; the engine must outlive the logger, and the
// work it queued must have run before it is destroyed (the sync manager drains its queue
// first).

#include "sync/LocalChangeLogger.h"

#include <map>
#include <memory>
#include <string>

namespace platform {
class UserDefaults;
}

namespace OV::Sync {

class LocalUserDefaultsChangeLoggerCompanion;
class SyncEngine;

// Formerly LocalNSUserDefaultsChangeLogger.
class LocalUserDefaultsChangeLogger : public LocalChangeLogger {
public:
    // Defaults key (the local data ID) -> global data ID.
    using KeyToGlobalID = std::map<std::string, std::string>;

    // Observes every key of `lidToGID` on `defaults` from now on.
    LocalUserDefaultsChangeLogger(std::shared_ptr<platform::UserDefaults> defaults,
                                  KeyToGlobalID lidToGID, SyncEngine* engine);
    ~LocalUserDefaultsChangeLogger() override;

    void logNotYetLogged() override;

private:
    std::unique_ptr<LocalUserDefaultsChangeLoggerCompanion> companion_;
};

} // namespace OV::Sync
