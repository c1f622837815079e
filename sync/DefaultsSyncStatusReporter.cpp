/*
 * Turns sync progress and outcomes into status lines and alerts. Progress callbacks and reported
 * errors become a status text and detail; setStatus posts them to the main run loop, which stores
 * them in the standard user defaults, and also logs them when sync logging is on. Errors the user
 * must act on go through alertOnce, which notes each title per site name under the mutex and shows
 * the modal alert only the first time. A successful report (null error) withdraws the site's noted
 * alerts, while a cancellation only forgets them. Excluded sites are matched by the client's
 * address and get neither progress nor error texts.
 */
#include "sync/DefaultsSyncStatusReporter.h"

#include "foundation/runtime/Log.h"
#include "foundation/text/DateExtras.h"
#include "foundation/ui_support/AlertExtras.h"
#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/ASCII.h"
#include "platform/base/Date.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "sync/RemoteSiteClient.h"
#include "sync/SyncErrors.h"

namespace OV::Sync {

namespace {

std::string verb() {
    return DefaultsSyncStatusReporter::kVerb;
}

// Upper-cases only the first character, in ASCII: "sync" gives "Sync", and an empty verb stays
// empty.
std::string capitalizedVerb() {
    std::string word = verb();
    if (!word.empty()) word[0] = platform::toAsciiUpper(word[0]);
    return word;
}

// Failure and cancel texts carry the moment they are reported, in the short date-and-time format.
std::string nowText() {
    return shortDateAndTimeFormat(platform::Date::now());
}

// Stores the text under the key, or removes the key for an empty text.
void storeOrRemove(platform::UserDefaults& defaults, const std::string& key,
                   const std::string& text) {
    // An empty text removes the key instead of storing an empty string, so a success that has no
    // detail clears the old detail line.
    if (text.empty())
        defaults.removeObject(key);
    else
        defaults.set(key, platform::Value(text));
}

} // namespace

// Sites are remembered by address, so an exclusion matches only that same client object, for as
// long as it lives.
void DefaultsSyncStatusReporter::excludeSite(RemoteSiteClient& site) {
    std::lock_guard lock(mutex_);
    excludedSites_.insert(&site);
}

bool DefaultsSyncStatusReporter::isExcluded(const RemoteSiteClient& site) const {
    std::lock_guard lock(mutex_);
    return excludedSites_.contains(&site);
}

SyncStatusReporter::StatusCallback DefaultsSyncStatusReporter::syncStatusCallback() {
    // The callback holds a raw this: the reporter must outlive every holder of the returned
    // function.
    return [this](RemoteSiteClient& site, SyncStatus status, std::uint64_t count) {
        reportProgress(site, status, count);
    };
}

void DefaultsSyncStatusReporter::reportProgress(RemoteSiteClient& site, SyncStatus status,
                                                std::uint64_t count) {
    if (isExcluded(site)) return;
    // For a site named "Server" with count 12: "Downloading changes from Server...\n(12 so far)";
    // a count of 0 adds no second line.
    std::string name = site.name() + "...";
    if (count != 0) name += "\n(" + std::to_string(count) + " so far)";
    switch (status) {
    case downloadingSyncStatus:
        setStatus("Downloading changes from " + name, "");
        break;
    case mergingSyncStatus:
        setStatus("Merging changes from " + name, "");
        break;
    case uploadingSyncStatus:
        setStatus("Uploading changes to " + name, "");
        break;
    // Any other status leaves the last text as it stands.
    default:
        break;
    }
}

void DefaultsSyncStatusReporter::setStatus(const std::string& text, const std::string& detail) {
    // Text and detail are captured by value because the post runs later on the main loop; the log
    // line below is written at once on the calling thread, so it may come before the defaults
    // change.
    platform::RunLoop::main().post([text, detail] {
        auto& defaults = platform::UserDefaults::standard();
        storeOrRemove(defaults, "CSProgress", text);
        storeOrRemove(defaults, "CSProgressDetail", detail);
    });
    if (isSyncLogEnabled()) logMessage("%s. %s", text.c_str(), detail.c_str());
}

void DefaultsSyncStatusReporter::reportFailure(const std::string& detail) {
    setStatus(capitalizedVerb() + " failed on " + nowText(), detail);
}

void DefaultsSyncStatusReporter::alertOnce(const std::string& siteName, const std::string& title,
                                           const std::string& detail) {
    // The failure line is written on every call, even when the alert below is suppressed.
    reportFailure(title + " " + detail);
    {
        // Noted as shown before it is shown: passes that fail while the user reads it show
        // no more.
        std::lock_guard lock(mutex_);
        // The inner map is keyed by title, and emplace never replaces: a title already noted for
        // the site shows nothing new, whatever its detail.
        if (!alerted_[siteName].emplace(title, detail).second) return;
    }
    // Modal: the lock is not held while the user reads it.
    alertWithMessage(title, detail);
}

void DefaultsSyncStatusReporter::reportError(RemoteSiteClient& site, const Error* error) {
    if (isExcluded(site)) return;
    const std::string& siteName = site.name();
    // A null error means the pass succeeded: "Last synced on <date>".
    if (!error) {
        setStatus("Last " + verb() + "ed on " + nowText(), "");
        // What they said no longer holds: the storage has room again, the sign-in works.
        withdrawAlerts(siteName);
        return;
    }
    const std::string app = appDisplayName();
    // The first matching error class picks the texts; any class not listed here only reports its
    // message as a failure, with no alert.
    if (dynamic_cast<const NotLoggedInSyncError*>(error)) {
        std::string hint = ".";
        if (siteName == kService) {
            // The account is the sync server set in this program's own preferences.
            hint = ": check the sync server and its sign-in in " + app + "'s Preferences.";
        }
        // The cause (a wrong password, a certificate, ...) comes first: it says what to fix.
        std::string cause = error->message();
        // A blank line separates the cause from the advice; without a cause the advice stands
        // alone.
        if (!cause.empty()) cause += "\n\n";
        alertOnce(siteName, "Unable to " + verb() + " your " + app + " data with " + siteName + "!",
                  cause + "To enable " + verb() + "ing, please sign in to " + siteName + hint);
    } else if (dynamic_cast<const ExceededRemoteStorageSyncError*>(error)) {
        alertOnce(siteName, "Your " + siteName + " storage is full!",
                  "To continue " + verb() + "ing " + app +
                      " data, please increase your storage quota in " + siteName + ".");
    } else if (dynamic_cast<const ExceededLocalStorageSyncError*>(error)) {
        alertOnce(siteName, "Not enough disk space to " + verb() + "!",
                  "To continue " + verb() + "ing " + app +
                      " data, please free up enough disk space.");
    } else if (dynamic_cast<const NewClippingFormatError*>(error)) {
        alertOnce(siteName, "Unable to " + verb() + " with " + siteName + ".",
                  "You are using an old version of " + app +
                      " which is not compatible with the new data stored in " + siteName +
                      ".\n\nTo fix the problem, please update your " + app +
                      " to the latest version.");
    } else if (dynamic_cast<const LockedSyncError*>(error)) {
        // Locked: a waiting status only, with no alert and no change to the noted alerts.
        setStatus("Waiting for " + verb() + " to resume", "");
    } else if (dynamic_cast<const CancelledSyncError*>(error)) {
        setStatus(capitalizedVerb() + " canceled on " + nowText(), "");
        // Cancelling forgets the noted alerts without taking down any still on screen, so the next
        // failure of that kind alerts again.
        forgetAlerts(siteName);
    } else {
        reportFailure(error->message());
    }
}

// Only drops the record; alerts already shown stay up.
void DefaultsSyncStatusReporter::forgetAlerts(const std::string& siteName) {
    std::lock_guard lock(mutex_);
    alerted_.erase(siteName);
}

void DefaultsSyncStatusReporter::withdrawAlerts(const std::string& siteName) {
    // The noted alerts are moved out and erased under the lock, so a second withdrawal for the
    // same site finds nothing and returns early.
    std::map<std::string, std::string> shown;
    {
        std::lock_guard lock(mutex_);
        const auto found = alerted_.find(siteName);
        if (found == alerted_.end()) return;
        shown = std::move(found->second);
        alerted_.erase(found);
    }
    // Not under the lock: a withdrawn alert's call returns, and may report again.
    for (const auto& [title, detail] : shown)
        withdrawAlertWithMessage(title, detail);
}

} // namespace OV::Sync
