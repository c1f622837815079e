#pragma once

// Turns every save of the clipping store's main context into entries of the sync change
// log, so that the next sync round uploads them: inserted and changed clippings, lists and
// applications are logged as writes, changes of a clipping's own values as metadata
// updates, removed ones as deletions. Items and item wrappers are never logged for
// themselves: a change to them is a write of their clipping.
//
//     OV::Sync::LocalPasteboardObjectChangeLogger logger(mainContext, engine);
//     logger.didLog = [&] { manager.requestSync(); };
//     logger.logNotYetLogged();          // once: objects saved before logging began
//
// Deletions saved by another context marked as making the user's changes
// (setSavesUserChanges(), the clearing of the queue) are logged the same way.
//
// Before a save the logger notes the updates that don't matter to sync (a clipping's row
// height, an application's or list's entries alone), and tells the engine's integrator which
// stored objects the save is about to change or delete, so that an integration about to
// save over them meets the save or writes before it; after it, it collects what to log on
// the saving thread and posts the logging work of the save as one task to the engine's run
// queue, where tasks run in the order posted and the save's changes commit to the log
// together.
//
// The work lives in the companion LocalPasteboardObjectChangeLoggerImpl (a
// LocalChangeLoggerCompanion); this class is the face the sync manager holds.

#include "model/ManagedObjectExtras.h"
#include "model/ObjectChangeLogger.h"
#include "platform/base/ObserverToken.h"
#include "sync/LocalChangeLogger.h"
#include "sync/LocalChangeLoggerCompanion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::store {
class Context;
class ManagedObject;
struct ObjectChanges;
} // namespace platform::store

namespace OV::Sync {

class SyncEngine;

// Global data IDs chosen beforehand for objects that have none yet (the store copier makes
// merged copies keep the IDs of their originals).
using GlobalIDsByObject =
    std::unordered_map<std::shared_ptr<platform::store::ManagedObject>, std::string>;

class LocalPasteboardObjectChangeLoggerImpl : public LocalChangeLoggerCompanion {
public:
    // Observes the will-save and did-save signals of `localMOC` until destroyed. The
    // engine is not owned. The engine's run queue must have finished the tasks posted here
    // before the logger goes (the sync manager lets its queue go first).
    LocalPasteboardObjectChangeLoggerImpl(std::shared_ptr<platform::store::Context> localMOC,
                                          SyncEngine* engine);
    ~LocalPasteboardObjectChangeLoggerImpl() override;

    const std::shared_ptr<platform::store::Context>& localMOC() const { return localMOC_; }
    const std::shared_ptr<GlobalIDsByObject>& gidsForNewObjects() const {
        return gidsForNewObjects_;
    }
    void setGidsForNewObjects(std::shared_ptr<GlobalIDsByObject> map) {
        gidsForNewObjects_ = std::move(map);
    }

    // Seconds since 1970 that a save is logged at; TimeManager::physicalTime unless set
    // (tests set a clock of their own). Set before the first save.
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // Leaves the object out of what the next save logs. On the main context's queue.
    void ignoreObjectInNextSave(const std::shared_ptr<platform::store::ManagedObject>& object);

    // Registers, as one logging task, every clipping, list and application of the store
    // that the change log doesn't know yet.
    void logNotYetLoggedPasteboardObjects();

    // The physical time an object is registered with: the latest of the dates it carries
    // (creation, last use, trashing); the earliest time there is for one that carries none,
    // so that a change made anywhere wins over it.
    static std::int64_t physicalTimeOfObject(platform::store::ManagedObject& object);

private:
    // One change to log, collected on the saving thread.
    struct LogOperation {
        // `referenced`: an application or list whose clippings alone changed; nothing is
        // logged for it, but until the save's logging it is noted to the integrator, so that
        // a merge deleting it meanwhile meets the save.
        enum class Kind { metadataUpdate, write, deletion, referenced };
        Kind kind;
        std::string localID;
        // For a write: the ID to log it under when the log doesn't know the object yet.
        std::string globalID;
        // The entity's name, kept by the model (for the trace only).
        std::string_view className;
        const void* address; // for the trace only
    };
    using LogOperations = std::vector<LogOperation>;

    void willSaveToLocalMOC(platform::store::Context& context);
    // The note of what the save about to write changes (see the class comment); an earlier
    // one of a save that failed goes first.
    void noteSaveAhead(platform::store::Context& context);
    void forgetSaveAhead();
    void didSaveToLocalMOC(const platform::store::ObjectChanges& changes);
    // A save of another context that makes the user's changes (the queue's clearing): its
    // deletions are logged from the saving thread.
    void didSaveUserDeletions(const platform::store::ObjectChanges& changes);

    void logLocalMetadataUpdates(const ObjectSet& clippings, LogOperations& operations);
    void logLocallyInserted(ObjectSet& inserted, ObjectSet& updated, ObjectSet& deleted,
                            LogOperations& operations);
    void logLocalWrites(ObjectSet& objects, LogOperations& operations);
    void logLocalWrite(const std::shared_ptr<platform::store::ManagedObject>& object,
                       ObjectSet& objects, LogOperations& operations);
    void logLocalDeletions(ObjectSet& objects, LogOperations& operations);
    void runLogOperations(LogOperations operations);
    // runLogOperations(), then tells didLog once they are logged when `logs` (any is more
    // than a note); nothing for none.
    void logAndReport(LogOperations operations, bool logs = true);
    // `savedAt`: the time of the save that made the operation.
    void performLogOperation(SyncEngine& engine, const LogOperation& operation,
                             std::int64_t savedAt);
    bool isLiveObject(const std::string& localID);
    void logUnregisteredPOsAsLocalChanges();

    std::shared_ptr<platform::store::Context> localMOC_;
    std::function<std::int64_t()> clock_;
    std::shared_ptr<GlobalIDsByObject> gidsForNewObjects_;
    ObjectSet irrelevantUpdates_;
    ObjectSet updatedMetadataContents_;
    ObjectSet objectsToIgnoreInNextSave_;
    // The integrator's number of the note taken before the running save; on the saving
    // context's queue.
    std::optional<std::uint64_t> saveAhead_;
    platform::ObserverToken willSaveToken_;
    platform::ObserverToken didSaveToken_;
    platform::ObserverToken userSaveToken_;
};

class LocalPasteboardObjectChangeLogger : public LocalChangeLogger, public ObjectChangeLogger {
public:
    // `engine` is not owned and must outlive the logger.
    LocalPasteboardObjectChangeLogger(std::shared_ptr<platform::store::Context> mainContext,
                                      SyncEngine& engine);
    ~LocalPasteboardObjectChangeLogger() override;

    const std::shared_ptr<GlobalIDsByObject>& gidsForNewObjects() const {
        return companion_->gidsForNewObjects();
    }
    void setGidsForNewObjects(std::shared_ptr<GlobalIDsByObject> map) {
        companion_->setGidsForNewObjects(std::move(map));
    }
    void
    ignoreObjectInNextSave(const std::shared_ptr<platform::store::ManagedObject>& object) override {
        companion_->ignoreObjectInNextSave(object);
    }
    void logNotYetLogged() override { companion_->logNotYetLoggedPasteboardObjects(); }

    LocalPasteboardObjectChangeLoggerImpl& companion() { return *companion_; }

private:
    std::unique_ptr<LocalPasteboardObjectChangeLoggerImpl> companion_;
};

} // namespace OV::Sync
