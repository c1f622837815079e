/*
 * Implements the helpers declared in ContextExtras.h on top of Context, FetchRequest and
 * ObjectAttachments. State attached to contexts and stores lives in three function-local static
 * tables: each context's MOCEventer, the mark for contexts that save user changes, and each
 * store's DiskCache. saveOrError sets a user-defaults flag around the save, gives a domain-less
 * failure a fallback domain and code, logs it, and sends an SQLite full-disk failure to a single
 * main-queue alert guarded by an atomic flag.
 */
#include "model/ContextExtras.h"

#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "foundation/ui_support/AlertExtras.h"
#include "model/DiskCache.h"
#include "model/MOCEventer.h"
#include "model/ObjectAttachments.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/FetchRequest.h"

#include <atomic>

using platform::ErrorInfo;
using platform::store::Context;
using platform::store::FetchRequest;
using platform::store::Predicate;
using platform::store::Store;

namespace {

constexpr std::int64_t sqliteFullCode = 13; // SQLITE_FULL
// A save that failed without saying why.
constexpr const char* saveErrorDomain = "Context";
// Code given to a failed save whose ErrorInfo came back without a domain, together with
// saveErrorDomain.
constexpr std::int64_t saveFailedCode = 134060;

// A function-local static is built on its first call, so no static initialization order matters;
// eventer() and resetAll() share this table.
ObjectAttachments<Context, MOCEventer>& eventers() {
    static ObjectAttachments<Context, MOCEventer> attachments;
    return attachments;
}

// The mark is the presence of an entry; the stored bool's value is never read.
ObjectAttachments<Context, bool>& userChangeContexts() {
    static ObjectAttachments<Context, bool> marked;
    return marked;
}

// Keyed by store rather than context, so every context on the same store finds the same cache.
ObjectAttachments<Store, DiskCache>& diskCaches() {
    static ObjectAttachments<Store, DiskCache> attachments;
    return attachments;
}

// Set while the disk-full alert is up, so failing saves show it once.
std::atomic<bool> diskFullAlertShowing{false};

void tellUserDiskIsFull() {
    // exchange answers the previous value: the first failing save turns false into true and posts
    // the alert, and later ones return until the alert's completion handler resets the flag.
    if (diskFullAlertShowing.exchange(true)) return;
    platform::DispatchQueue::main().async([] {
        OV::alertWithMessage("Unable to save new data - your disk is full!", std::nullopt,
                             [] { diskFullAlertShowing = false; });
    });
}

// Shared by countEntity, objectsWithEntityName and countObjectsWithEntityName, so they build
// predicate requests the same way.
FetchRequest requestFor(const std::string& entityName, const Predicate& predicate) {
    return FetchRequest::forEntity(entityName).where(predicate);
}

} // namespace

std::shared_ptr<Context> createPrivate(const std::shared_ptr<Store>& store) {
    return Context::create(store, platform::store::ConcurrencyType::privateQueue);
}

std::optional<ErrorInfo> saveOrError(Context& context, const std::string& message) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("isSaveToMOCInProgress", platform::Value(true));
    ErrorInfo error;
    bool saved = context.save(&error);
    // Removed before the result is looked at, so the flag is cleared after a failed save as well
    // as a successful one.
    defaults.removeObject("isSaveToMOCInProgress");
    if (saved) return std::nullopt;
    // A failure without a domain gets the fallback domain and code, so the log line and the caller
    // always have a domain to report.
    if (error.domain.empty()) {
        error.domain = saveErrorDomain;
        error.code = saveFailedCode;
    }
    OV::logMessage("Can't save to the clipping store: %s: %s", message.c_str(),
                   error.logText().c_str());
    // Only the SQLite full code raises the alert; any other failure is only logged and returned.
    if (error.domain == "SQLite" && error.code == sqliteFullCode) tellUserDiskIsFull();
    return error;
}

ManagedObjects allOfEntity(Context& context, const std::string& entityName) {
    return context.fetch(FetchRequest::forEntity(entityName));
}

std::optional<std::size_t> countAllOfEntity(Context& context, const std::string& entityName) {
    return context.count(FetchRequest::forEntity(entityName));
}

std::optional<std::size_t> countEntity(Context& context, const std::string& entityName,
                                       const Predicate& predicate) {
    return context.count(requestFor(entityName, predicate));
}

ManagedObjects objectsWithEntityName(Context& context, const std::string& entityName,
                                     const Predicate& predicate, std::size_t fetchOffset,
                                     std::size_t fetchLimit) {
    ErrorInfo error;
    auto objects = context.fetch(
        requestFor(entityName, predicate).offset(fetchOffset).limit(fetchLimit), &error);
    // Failure is read from the error's domain, not from the result, because an empty fetch is a
    // valid answer.
    if (!error.domain.empty())
        throw OV::Error(
            "Couldn't fetch objects from entity '" + entityName + "': " + error.description, 0);
    return objects;
}

std::size_t countObjectsWithEntityName(Context& context, const std::string& entityName,
                                       const Predicate& predicate) {
    ErrorInfo error;
    auto count = context.count(requestFor(entityName, predicate), &error);
    // Here the optional decides: nullopt throws, while a count of 0 is returned as a count.
    if (!count)
        throw OV::Error(
            "Couldn't count objects from entity '" + entityName + "': " + error.description, 0);
    return *count;
}

std::optional<platform::URL> firstStoreURL(const Context& context) {
    const std::string& path = context.store().path();
    // A store whose path is ":memory:" has no file, so there is no URL to give.
    if (path == ":memory:") return std::nullopt;
    return platform::URL::fileURL(path);
}

std::shared_ptr<platform::store::ManagedObject>
objectWithLocalID(Context& context, const std::optional<std::string>& localID) {
    if (!localID) return nullptr;
    auto id = objectIDFromString(context.store(), *localID);
    // Text the store can't turn into an object id yields the null id, which ends the lookup before
    // the context is asked.
    if (id.isNull()) return nullptr;
    return context.existingObject(id);
}

std::shared_ptr<MOCEventer> eventer(Context& context) {
    return eventers().findOrMake(context, [&] { return MOCEventer::createWithMOC(context); });
}

void resetAll(Context& context) {
    context.reset();
    // find, not eventer(), so a reset never makes an eventer only to clear it; the did-save
    // actions are dropped because reset discards the changes they were waiting to see saved.
    if (auto existing = eventers().find(context)) existing->removeOneTimeDidSaveActions();
}

std::shared_ptr<DiskCache> diskCache(const Store& store) {
    return diskCaches().find(store);
}

void setDiskCache(const Store& store, std::shared_ptr<DiskCache> cache) {
    diskCaches().set(store, std::move(cache));
}

platform::store::ObjectID objectIDFromString(const Store& store, std::string_view text) {
    return store.objectIDForURIRepresentation(text);
}

void setSavesUserChanges(const Context& context) {
    // The bool is a placeholder; savesUserChanges checks only that an entry exists.
    userChangeContexts().set(context, std::make_shared<bool>(true));
}

bool savesUserChanges(const Context& context) {
    return userChangeContexts().find(context) != nullptr;
}
