/*
 * Builds a stack in a fixed order: the model is looked up first because the store is opened
 * against it, and a failure at either step drops the half-built stack. The file path makes the
 * store's folder before opening the file, and it keeps recovery details only when the open had to
 * recover a damaged file. The context is made lazily and shared by autosave and deleteObject, so
 * both act on the same unsaved changes. Setting an autosave interval always replaces any running
 * timer.
 */
#include "model/StoreStack.h"

#include "foundation/runtime/WeakTargetTimer.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

using platform::ErrorInfo;
using platform::store::Context;

std::shared_ptr<StoreStack>
StoreStack::initWithStoreURL(const std::optional<platform::URL>& storeURL, StoreType storeType,
                             const std::string& modelName, ErrorInfo* error,
                             platform::store::StoreCheck check) {
    // The constructor is private, so std::make_shared can't reach it.
    std::shared_ptr<StoreStack> stack(new StoreStack());
    stack->storeURL_ = storeURL;
    // The store step reads model_, so the model must be found first.
    if (!stack->createManagedObjectModel(modelName, error)) return nullptr;
    if (!stack->createPersistentStoreCoordinator(storeType, check, error)) return nullptr;
    return stack;
}

StoreStack::~StoreStack() {
    if (autosaveTimer_) autosaveTimer_->stopTimer();
}

std::shared_ptr<const platform::store::Model> StoreStack::modelNamed(const std::string& name) {
    if (name == "Pasteboard") return pasteboardModel();
    return nullptr;
}

bool StoreStack::createManagedObjectModel(const std::string& modelName, ErrorInfo* error) {
    model_ = modelNamed(modelName);
    if (model_) return true;
    setError(error, 0, "This application has been corrupted.",
             "Obtain and run an uncorrupted copy of the application.");
    return false;
}

bool StoreStack::createPersistentStoreCoordinator(StoreType storeType,
                                                  platform::store::StoreCheck check,
                                                  ErrorInfo* error) {
    ErrorInfo failure;
    // A missing URL means memory even when sqlite was asked for, and the error message then names
    // ":memory:".
    if (storeType == StoreType::inMemory || !storeURL_) {
        store_ = platform::store::Store::openInMemory(model_, &failure);
    } else {
        std::filesystem::path file = storeURL_->path();
        std::filesystem::path folder = file.parent_path();
        // A bare file name such as "clips.sqlite" has no parent, so no folder is made or checked.
        if (!folder.empty()) {
            std::error_code status;
            bool isFolder = std::filesystem::is_directory(folder, status);
            // The error_code overloads throw nothing; a path that exists but is no folder is
            // refused before any folder is made.
            if (!isFolder && std::filesystem::exists(folder, status)) {
                setError(error, 0, "'" + folder.string() + "' is not a valid directory.", "");
                return false;
            }
            // The message takes errno as makePrivateFolder left it.
            if (!platform::makePrivateFolder(folder.string())) {
                setError(error, 0,
                         "Can't create or access directory '" + folder.string() + "'. " +
                             std::strerror(errno),
                         "");
                return false;
            }
        }
        platform::store::StoreRecovery recovery;
        store_ = platform::store::Store::openSQLiteRecovering(model_, file.string(), &recovery,
                                                              &failure, check);
        // recovery_ stays empty for a clean open and for a failed one.
        if (store_ && !recovery.damagedPath.empty()) recovery_ = recovery;
    }
    if (store_) return true;
    std::string path = storeURL_ ? storeURL_->path() : ":memory:";
    setError(error, 0,
             "Can't create or access database file '" + path + "'. " + failure.description,
             failure.recoverySuggestion);
    return false;
}

const std::shared_ptr<Context>& StoreStack::managedObjectContext() {
    // Every caller gets this one context.
    if (!context_) context_ = Context::create(store_, platform::store::ConcurrencyType::mainQueue);
    return context_;
}

void StoreStack::setAutosaveTimeInterval(double seconds) {
    autosaveTimeInterval_ = seconds;
    // The old timer is stopped before it is dropped, so two timers never tick at once.
    if (autosaveTimer_) autosaveTimer_->stopTimer();
    autosaveTimer_ = nullptr;
    if (seconds == 0) return;
    // Repeating, and calling autosaveFired on this stack.
    autosaveTimer_ =
        WeakTargetTimer::timerWithTimeInterval(seconds, this, &StoreStack::autosaveFired, true);
}

void StoreStack::autosave() {
    auto& context = managedObjectContext();
    // The save's result is not checked.
    if (context->hasChanges()) context->save();
}

bool StoreStack::removeMainStore(ErrorInfo* error) {
    // An in-memory stack answers false without touching *error.
    return storeURL_ && store_->remove(error);
}

void StoreStack::deleteObject(const std::shared_ptr<platform::store::ManagedObject>& object) {
    auto& context = managedObjectContext();
    context->deleteObject(object);
    // Saved at once, whatever the autosave interval.
    context->save();
}

void StoreStack::setError(ErrorInfo* error, std::int64_t code, const std::string& description,
                          const std::string& suggestion) {
    ErrorInfo::set(error, errorDomain, code, description, suggestion);
}
