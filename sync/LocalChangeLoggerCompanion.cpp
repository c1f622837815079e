#include "sync/LocalChangeLoggerCompanion.h"

#include "foundation/runtime/ProcessInfoExtras.h"
#include "sync/SyncEngine.h"

namespace OV::Sync {

LocalChangeLoggerCompanion::LocalChangeLoggerCompanion(SyncEngine* engine) : syncEngine_(engine) {
    setTasker(std::make_unique<Async::RunQueueTasker>(&engine->runQueue()));
}

LocalChangeLoggerCompanion::~LocalChangeLoggerCompanion() = default;

void LocalChangeLoggerCompanion::setTasker(std::unique_ptr<Async::RunQueueTasker> tasker) {
    tasker_ = std::move(tasker);
    if (!tasker_) return;
    // The handler looks the owner's function up when an error comes, so an owner that sets
    // its callback after the tasker exists still hears of errors.
    tasker_->errorHandler = [this](Error& error) {
        if (handleLogError_ && *handleLogError_) (*handleLogError_)(error);
    };
}

void LocalChangeLoggerCompanion::runLogChanges(const std::function<void()>& work,
                                               const std::string& errorPrefix) {
    tasker_->run(
        [work] {
            waitIfSuspendingProcess();
            runAndContinueInBackground([&work](const std::function<void()>& done) {
                work();
                done();
            });
        },
        errorPrefix);
}

void LocalChangeLoggerCompanion::notifyDidLog() const {
    if (didLogLocalChanges_ && *didLogLocalChanges_) (*didLogLocalChanges_)();
}

} // namespace OV::Sync
