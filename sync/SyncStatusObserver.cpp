/*
 * Feeds one action the latest values of three user-defaults keys: the sync switch in the given
 * defaults, and the status and detail lines in the standard defaults. The constructor calls the
 * action once and then registers the same lambda for all three keys. Whichever key changes, the
 * lambda rereads all three, so the action always gets the current triple and not just the changed
 * value. syncStatusObserverForDefaults wraps a simpler (on, failed) block into such an action.
 */
#include "sync/SyncStatusObserver.h"

#include "platform/base/UserDefaults.h"
#include "platform/text/CaseMapping.h"

namespace OV::Sync {

SyncStatusObserver::SyncStatusObserver(std::string syncKey,
                                       std::shared_ptr<platform::UserDefaults> defaults,
                                       Action action)
    : syncKey_(std::move(syncKey)), defaults_(std::move(defaults)), action_(std::move(action)) {
    // Runs before any observer is added, so the caller learns the current state even if no key
    // ever changes afterwards.
    runActionOnLatestSyncStatus();
    // The name of the changed key is ignored; every change rereads all three keys.
    const auto changed = [this](const std::string&) { runActionOnLatestSyncStatus(); };
    syncKeyToken_ = defaults_->addObserver(syncKey_, changed);
    auto& standard = platform::UserDefaults::standard();
    // The progress lines are always read from the standard defaults, even when a different
    // defaults object was passed in for the switch.
    progressToken_ = standard.addObserver(kProgressKey, changed);
    detailToken_ = standard.addObserver(kProgressDetailKey, changed);
}

void SyncStatusObserver::runActionOnLatestSyncStatus() {
    auto& standard = platform::UserDefaults::standard();
    action_(defaults_->boolForKey(syncKey_), standard.stringForKey(kProgressKey),
            standard.stringForKey(kProgressDetailKey));
}

namespace {

// The check ignores case: "Sync Failed" lowercases to "sync failed" and matches "fail". A missing
// line never counts as a failure.
bool speaksOfFailure(const std::optional<std::string>& text) {
    if (!text) return false;
    const std::string folded = platform::lowercased(*text);
    return folded.find("fail") != std::string::npos || folded.find("error") != std::string::npos;
}

} // namespace

std::unique_ptr<SyncStatusObserver>
syncStatusObserverForDefaults(std::shared_ptr<platform::UserDefaults> defaults,
                              std::function<void(bool on, bool failed)> block) {
    return std::make_unique<SyncStatusObserver>(
        SyncStatusObserver::kSyncEnabledKey, std::move(defaults),
        [block = std::move(block)](bool on, const std::optional<std::string>& status,
                                   const std::optional<std::string>& detail) {
            // Failed is forced to false while sync is off, so a failure line left in the defaults
            // after switching off is not shown.
            block(on, on && (speaksOfFailure(status) || speaksOfFailure(detail)));
        });
}

} // namespace OV::Sync
