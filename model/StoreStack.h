#pragma once

#include "platform/base/URL.h"
#include "platform/store/Context.h"
#include "platform/store/Model.h"
#include "platform/store/Store.h"

#include <memory>
#include <optional>
#include <string>

class WeakTargetTimer;
namespace platform {
struct ErrorInfo;

class Timer;
} // namespace platform

// One object store assembled for use: the model of a name, one store (an SQLite file, or
// memory only) and a main-queue context made on first use. The clipping store opens its
// file through it; the clipboard keeps an in-memory one of the same model as scratch space.
//
//     platform::ErrorInfo error;
//     auto stack = StoreStack::initWithStoreURL(url, StoreStack::StoreType::sqlite, "Pasteboard",
//                                             &error);
//     if (!stack) alert(error.description, error.recoverySuggestion);
//
// Failures come back as errors of the domain "StoreStack" (nothing stores the domain or
// compares it with stored data), code 0, with a description and a
// recovery suggestion meant for an alert. The store's folder is made private (0700), with
// its parents, when missing. A damaged store file is moved aside and what can be read of it
// recovered into a new one (Store::openSQLiteRecovering); recovery() then says where the old
// file lies. With StoreCheck::beforeWriting, a file that opens without a write is checked
// later (Store::checkInBackground), and damage found then is handled as damage found in use. Models
// are declared in code: "Pasteboard" is the clipping model; any other name is "This application has
// been corrupted.".
//
// Main thread: the context is a main-queue context, and the autosave timer runs on the main
// run loop.
// Formerly CoreData.
class StoreStack {
public:
    enum class StoreType { sqlite, inMemory };
    static constexpr const char* errorDomain = "StoreStack";

    // nullptr with *error set when the model, the folder or the store can't be had. An
    // in-memory store takes no URL and touches no file.
    static std::shared_ptr<StoreStack>
    initWithStoreURL(const std::optional<platform::URL>& storeURL, StoreType storeType,
                     const std::string& modelName, platform::ErrorInfo* error,
                     platform::store::StoreCheck check = platform::store::StoreCheck::atOpening);
    ~StoreStack();
    StoreStack(const StoreStack&) = delete;
    StoreStack& operator=(const StoreStack&) = delete;

    // The model declared in code under the name; null for an unknown name.
    static std::shared_ptr<const platform::store::Model> modelNamed(const std::string& name);

    const std::shared_ptr<platform::store::Store>& persistentStoreCoordinator() const {
        return store_;
    }
    const std::shared_ptr<const platform::store::Model>& managedObjectModel() const {
        return model_;
    }
    const std::optional<platform::URL>& storeURL() const { return storeURL_; }
    // Set when the store file was damaged and has been recovered at this opening.
    const std::optional<platform::store::StoreRecovery>& recovery() const { return recovery_; }
    const std::shared_ptr<platform::store::Context>& managedObjectContext();

    double autosaveTimeInterval() const { return autosaveTimeInterval_; }
    // 0 stops autosaving; anything else saves the context every so many seconds when it has
    // changes.
    void setAutosaveTimeInterval(double seconds);
    void autosave();
    // Takes the store file out of use (it stays on disk); false when it is out of use
    // already (with *error), and for an in-memory stack, which has no file.
    bool removeMainStore(platform::ErrorInfo* error);
    // Deletes the object in the context and saves; a failed save is not reported.
    void deleteObject(const std::shared_ptr<platform::store::ManagedObject>& object);

    // Fills *error (when given) with a "StoreStack" error of the code and texts.
    static void setError(platform::ErrorInfo* error, std::int64_t code,
                         const std::string& description, const std::string& suggestion);

private:
    StoreStack() = default;
    bool createManagedObjectModel(const std::string& modelName, platform::ErrorInfo* error);
    bool createPersistentStoreCoordinator(StoreType storeType, platform::store::StoreCheck check,
                                          platform::ErrorInfo* error);
    // The timer is owned here and stopped before the stack goes, so it may hold `this`.
    void autosaveFired(platform::Timer&) { autosave(); }

    std::shared_ptr<platform::store::Store> store_;
    std::shared_ptr<const platform::store::Model> model_;
    double autosaveTimeInterval_ = 0;
    std::optional<platform::URL> storeURL_;
    std::optional<platform::store::StoreRecovery> recovery_;
    std::shared_ptr<platform::store::Context> context_;
    std::shared_ptr<WeakTargetTimer> autosaveTimer_;
};
