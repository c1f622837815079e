#pragma once

// The working half shared by the change loggers: runs each batch of logging work as one
// named task on the sync engine's run queue, serialised with the engine's own work, and
// hands errors and "logged" events to the callbacks of the owning LocalChangeLogger.
//
//     class MyLogger : public LocalChangeLoggerCompanion { ... };
//     MyLogger companion(engine);
//     companion.setDidLogLocalChanges(&owner.didLog);
//     companion.setHandleLogError(&owner.logError);
//     companion.runLogChanges([&] { engine.logDataWrite(...); }, "Failed to log ...");
//
// Work started while already on the run queue runs before runLogChanges returns; elsewhere
// it is queued. An OV::Error the work throws reaches handleLogError as
// "<prefix>: <message>"; nothing else reports it.

#include "foundation/runtime/Error.h"
#include "foundation/runtime/RunQueueTasker.h"

#include <functional>
#include <memory>
#include <string>

namespace OV::Sync {

class SyncEngine;

// Formerly LocalAppleChangeLogger.
class LocalChangeLoggerCompanion {
public:
    using DidLog = std::function<void()>;
    using HandleLogError = std::function<void(Error&)>;

    // The engine is not owned and must outlive the logger and every task it queued.
    explicit LocalChangeLoggerCompanion(SyncEngine* engine);
    LocalChangeLoggerCompanion(const LocalChangeLoggerCompanion&) = delete;
    LocalChangeLoggerCompanion& operator=(const LocalChangeLoggerCompanion&) = delete;
    virtual ~LocalChangeLoggerCompanion();

    // The owner's callbacks, not owned: the owning LocalChangeLogger outlives this object.
    // Either pointer, or the function it points to, may be empty.
    DidLog* didLogLocalChanges() const { return didLogLocalChanges_; }
    void setDidLogLocalChanges(DidLog* callback) { didLogLocalChanges_ = callback; }
    HandleLogError* handleLogError() const { return handleLogError_; }
    void setHandleLogError(HandleLogError* callback) { handleLogError_ = callback; }

    SyncEngine* syncEngine() const { return syncEngine_; }
    void setSyncEngine(SyncEngine* engine) { syncEngine_ = engine; }
    Async::RunQueueTasker* tasker() const { return tasker_.get(); }
    void setTasker(std::unique_ptr<Async::RunQueueTasker> tasker);

    // Runs `work` as one logging task named `errorPrefix`.
    void runLogChanges(const std::function<void()>& work, const std::string& errorPrefix);

protected:
    // Calls the owner's "did log" function when it is set.
    void notifyDidLog() const;

private:
    DidLog* didLogLocalChanges_ = nullptr;
    HandleLogError* handleLogError_ = nullptr;
    SyncEngine* syncEngine_;
    std::unique_ptr<Async::RunQueueTasker> tasker_;
};

} // namespace OV::Sync
