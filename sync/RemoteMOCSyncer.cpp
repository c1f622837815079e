/*
 * Carries saves between processes that share one change log file. The constructor seeds the vector
 * clock from the log and this site's stored time, then watches each context's saves and the shared
 * "updated" key. A save's URIs become log records on the serial queue, each taking the next local
 * time, and the key is then bumped. A bump from another site queues a pull: a ChangeSequencer
 * reads the records beyond the clock, each context merges them on its own queue, and the last
 * merge advances the clock on the serial queue and calls the observer.
 */
#include "sync/RemoteMOCSyncer.h"

#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "foundation/text/StringExtras.h"
#include "model/ContextExtras.h"
#include "model/ManagedObjectExtras.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/Store.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "sync/ChangeSequencer.h"

#include <ctime>
#include <filesystem>

namespace OV::Sync {

using platform::URL;
using platform::Value;
using platform::store::Context;
using platform::store::ObjectChanges;

RemoteMOCSyncer::RemoteMOCSyncer(std::vector<std::shared_ptr<Context>> localMOCs,
                                 std::string localSiteID, const URL& sharedLogURL,
                                 std::shared_ptr<platform::UserDefaults> sharedDefaults,
                                 bool pullsOnly)
    : localMOCs_(std::move(localMOCs)), localSiteID_(std::move(localSiteID)),
      sharedDefaults_(std::move(sharedDefaults)) {
    // Every context receives pulled changes at first; setLocalMOCToUpdate narrows the set later,
    // under mutex_.
    for (const auto& context : localMOCs_)
        localMOCsToUpdate_.insert(context.get());
    backgroundQueue_ = platform::DispatchQueue::serial(localSiteID_ + "_RemoteMOCSyncer");
    sharedLog_ = std::make_unique<ChangeLog>(sharedLogURL.path(), pullsOnly);

    // Everything the log holds already counts as seen.
    if (auto latest = sharedLog_->latestCreatorTimes()) merge(localSiteVC_, *latest);
    // After the log's times are merged, this site's own component is overwritten with the time
    // stored in the shared defaults.
    localSiteVC_.components()[localSiteID_] = static_cast<std::uint64_t>(localTime());

    // A pulls-only site observes no saves, so it never writes records or bumps the updated key.
    if (!pullsOnly)
        for (const auto& context : localMOCs_)
            didSaveTokens_.push_back(context->addDidSaveObserver(
                [this](const ObjectChanges& didSave) { pushLocalChangesInBackground(didSave); }));

    // For a log file "clips.log" the name is "clips_log", giving the keys "clips_log_UpdatedTime"
    // and "clips_log_ClearedTime".
    const std::string logName = replaceNonAlphanumericCharsWithString(
        std::filesystem::path(sharedLogURL.path()).filename().string(), "_");
    logUpdatedKey_ = logName + "_UpdatedTime";
    logClearedKey_ = logName + "_ClearedTime";
    logUpdatedToken_ = sharedDefaults_->addObserver(
        logUpdatedKey_, [this](const std::string&) { sharedKeyChanged(); });
    // Compared with the cleared key's date in wasSharedLogClearedByOtherSitesDuringSync.
    hostStartedDate_ = platform::Date::now().secondsSince1970();
}

// Work already scheduled may still reach the contexts and come back to the queue: let each
// stage finish in turn.
RemoteMOCSyncer::~RemoteMOCSyncer() {
    logUpdatedToken_.reset();
    didSaveTokens_.clear();
    // The first drain runs queued pulls, which may post merges to the contexts. Waiting on each
    // context runs those merges, and the last one posts the clock update that the second drain
    // runs.
    backgroundQueue_->sync([] {});
    for (const auto& context : localMOCs_)
        context->performAndWait([] {});
    backgroundQueue_->sync([] {});
}

void RemoteMOCSyncer::setLocalMOCToUpdate(const std::shared_ptr<Context>& context, bool update) {
    // Callers may change the set from any thread while a pull reads it on the serial queue.
    std::lock_guard lock(mutex_);
    if (update)
        localMOCsToUpdate_.insert(context.get());
    else
        localMOCsToUpdate_.erase(context.get());
}

std::int64_t RemoteMOCSyncer::localTime() {
    return sharedDefaults_->integerForKey(localSiteID_);
}

void RemoteMOCSyncer::setLocalTime(std::int64_t time) {
    sharedDefaults_->set(localSiteID_, time);
    localSiteVC_.components()[localSiteID_] = static_cast<std::uint64_t>(time);
}

void RemoteMOCSyncer::runInBackground(std::function<void()> work) {
    backgroundQueue_->async(std::move(work));
}

void RemoteMOCSyncer::pushLocalChangesInBackground(const ObjectChanges& didSave) {
    // The URIs are taken before queuing, so the queued work holds only URLs and not the
    // notification.
    runInBackground(
        [this, uris = objectURIsForDidSaveNotification(didSave)] { pushLocalChanges(uris); });
}

void RemoteMOCSyncer::pushLocalChanges(const URIsByKind& uris) {
    try {
        // Records take increasing local times in this order: a save's deletions come after its
        // insertions and updates.
        for (const char* kind : {insertedObjectsKey, updatedObjectsKey, deletedObjectsKey}) {
            const auto found = uris.find(kind);
            if (found == uris.end()) continue;
            for (const URL& uri : found->second)
                insertOrReplaceURI(uri, std::string(kind) == deletedObjectsKey);
        }
        // Set only after every record was logged; a throw skips it, so other sites are not
        // prompted by a push that failed partway.
        sharedDefaults_->set(logUpdatedKey_, Value::Array{localSiteID_, localTime()});
    } catch (const Error& error) {
        logMessage("Error: Can't push local changes: %s\n", error.message().c_str());
    }
}

void RemoteMOCSyncer::insertOrReplaceURI(const URL& uri, bool isTombstone) {
    // The time is stored before the insert, so a failed insert still uses it up: a stored 41 gives
    // a record stamped (site, 42) and leaves 42.
    const std::int64_t time = localTime() + 1;
    setLocalTime(time);
    const std::string text = uri.absoluteString();
    sharedLog_->insertChange(Change(DataChange, localSiteID_, static_cast<std::uint64_t>(time), {},
                                    static_cast<std::int64_t>(std::time(nullptr)), text, text,
                                    isTombstone, false, nullptr));
}

// A site never pulls after its own push.
void RemoteMOCSyncer::sharedKeyChanged() {
    // A site's own push stores [its ID, time], so the ID matches and no pull is queued.
    const auto value = sharedDefaults_->arrayForKey(logUpdatedKey_);
    if (value)
        for (const Value& element : *value)
            if (element.isString() && element.asString() == localSiteID_) return;
    runInBackground([this] { pullRemoteChanges(); });
}

void RemoteMOCSyncer::pullRemoteChanges() {
    try {
        std::vector<URL> updated, deleted;
        // Collects the highest count seen per site; it is merged into the clock only after every
        // context merged, so localMOCsUpdated stays false until then.
        auto pulled = std::make_shared<VectorClock>();
        VectorClock base = localSiteVC_;
        ChangeSequencer sequencer(*sharedLog_, base, false, false);
        while (auto change = sequencer.nextChange()) {
            // A record whose ID doesn't parse as a URL is not merged, yet its time still advances
            // the clock.
            if (auto url = URL::parse(change->localDataID()))
                (change->isTombstone() ? deleted : updated).push_back(*url);
            advance(*pulled, change->creatorTime().componentID(), change->creatorTime().count());
        }

        std::vector<std::shared_ptr<Context>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& context : localMOCs_)
                if (localMOCsToUpdate_.contains(context.get())) targets.push_back(context);
        }
        // With no context to update, the clock and the observer are left alone, so the next pull
        // reads the same records again.
        if (targets.empty()) return;

        // Shared by the merge blocks; the one that brings it to zero queues the clock update.
        auto pending = std::make_shared<std::atomic<std::size_t>>(targets.size());
        for (const auto& context : targets) {
            // The merge reads only the object IDs of another context's objects: faults of a
            // scratch context on the same store.
            auto scratch = Context::create(context->store().shared_from_this(),
                                           platform::store::ConcurrencyType::confined);
            auto changes = std::make_shared<ObjectChanges>();
            changes->context = scratch.get();
            for (const URL& url : updated)
                if (auto id = objectIDFromString(context->store(), url.absoluteString());
                    !id.isNull()) {
                    changes->updated.push_back(scratch->objectWithID(id));
                    // One empty key list per updated object keeps changedKeys parallel to updated.
                    changes->changedKeys.emplace_back();
                }
            for (const URL& url : deleted)
                if (auto id = objectIDFromString(context->store(), url.absoluteString());
                    !id.isNull())
                    changes->deleted.push_back(scratch->objectWithID(id));
            // The scratch context is captured so the objects taken from it stay alive until the
            // merge runs.
            context->perform([this, context, scratch, changes, pending, pulled] {
                context->mergeChanges(*changes);
                if (--*pending == 0)
                    runInBackground([this, pulled] {
                        // Runs on the serial queue, the only place localSiteVC_ is read or
                        // changed.
                        merge(localSiteVC_, *pulled);
                        setLocalMOCsUpdated();
                    });
            });
        }
    } catch (const Error& error) {
        logMessage("Error: Can't pull remote changes: %s\n", error.message().c_str());
    }
}

void RemoteMOCSyncer::setLocalMOCsUpdatedObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    localMOCsUpdatedObserver_ = std::move(observer);
}

void RemoteMOCSyncer::setLocalMOCsUpdated() {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so the observer may call
        // setLocalMOCsUpdatedObserver without deadlocking on the non-recursive mutex.
        observer = localMOCsUpdatedObserver_;
    }
    if (observer) observer();
}

bool RemoteMOCSyncer::localMOCsUpdated() {
    bool updated = false;
    const auto check = [&] {
        try {
            auto latest = sharedLog_->latestCreatorTimes();
            // True when the log is empty or its newest times are at or behind the clock; an error
            // leaves it false.
            updated =
                !latest || happenedBefore(*latest, localSiteVC_) || isEqual(*latest, localSiteVC_);
        } catch (const Error& error) {
            logMessage("Error: Can't check if local MOCs updated: %s\n", error.message().c_str());
        }
    };
    // Runs directly on the serial queue, because a sync from that queue onto itself would wait
    // forever.
    if (backgroundQueue_->isCurrent())
        check();
    else
        backgroundQueue_->sync(check);
    return updated;
}

void RemoteMOCSyncer::clearSharedLogAndDo(std::function<void(bool success)> done) {
    runInBackground([this, done = std::move(done)] {
        try {
            sharedLog_->erase();
        } catch (const Error& error) {
            logMessage("Error: Can't clear log: %s\n", error.message().c_str());
            if (done) done(false);
            return;
        }
        // The cleared key is written only after the erase succeeded; a failure reports false and
        // leaves the key untouched.
        sharedDefaults_->set(logClearedKey_,
                             Value::Array{localSiteID_, Value(platform::Date::now())});
        if (done) done(true);
    });
}

bool RemoteMOCSyncer::wasSharedLogClearedByOtherSitesDuringSync() {
    const auto value = sharedDefaults_->arrayForKey(logClearedKey_);
    if (!value || value->empty()) return false;
    const Value& site = value->front();
    const Value& date = value->back();
    // Only a clear by another site at or after this syncer's start counts: with a start of 1000
    // seconds, a clear at 999 gives false.
    return site.isString() && site.asString() != localSiteID_ && date.isDate() &&
           date.asDate().secondsSince1970() >= hostStartedDate_;
}

} // namespace OV::Sync
