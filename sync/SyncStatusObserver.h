// Not used by the program yet: sync status shown in the interface.
#pragma once

// Lets an interface follow the sync state without knowing the sync manager: it watches
// whether sync is switched on (a Boolean key of a given defaults object) and the status
// and detail lines the status reporter writes into the standard user defaults
// ("CSProgress", "CSProgressDetail"), and runs an action with the latest values once at
// creation and after every change of any of them.
//
//     auto observer = OV::Sync::syncStatusObserverForDefaults(defaults, [](bool on, bool failed) {
//         icon.showSync(on, failed);
//     });
//
// The action runs on the thread that changed a key; the reporter writes its lines on the
// main queue.

#include "platform/base/ObserverToken.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class UserDefaults;
}

namespace OV::Sync {

// Formerly AppleSyncStatusObserver.
class SyncStatusObserver {
public:
    using Action = std::function<void(bool on, const std::optional<std::string>& status,
                                      const std::optional<std::string>& detail)>;

    // The key that switches sync with the user's cloud account on and off.
    static constexpr const char* kSyncEnabledKey = "SyncEnabled";
    static constexpr const char* kProgressKey = "CSProgress";
    static constexpr const char* kProgressDetailKey = "CSProgressDetail";

    SyncStatusObserver(std::string syncKey, std::shared_ptr<platform::UserDefaults> defaults,
                       Action action);
    SyncStatusObserver(const SyncStatusObserver&) = delete;
    SyncStatusObserver& operator=(const SyncStatusObserver&) = delete;

    const std::string& syncKey() const { return syncKey_; }
    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    const Action& action() const { return action_; }

    void runActionOnLatestSyncStatus();

private:
    std::string syncKey_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    Action action_;
    platform::ObserverToken syncKeyToken_, progressToken_, detailToken_;
};

// An observer of the cloud switch in `defaults` that reports (on, failed): failed only while
// sync is on and the status or detail line speaks of a failure ("fail" or "error" in any
// case).
std::unique_ptr<SyncStatusObserver>
syncStatusObserverForDefaults(std::shared_ptr<platform::UserDefaults> defaults,
                              std::function<void(bool on, bool failed)> block);

} // namespace OV::Sync
