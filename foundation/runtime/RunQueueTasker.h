#pragma once

#include "foundation/runtime/Error.h"
#include "foundation/runtime/RunQueue.h"

#include <functional>
#include <string>

namespace OV::Async {

// Runs named tasks on a run queue and turns the OV::Error a task throws into a call of the
// error handler, with the task's name before the message ("<name>: <message>"). Work that
// is already on the queue runs at once; elsewhere it is queued and `run` returns first.
//
// The tasker does not own its queue: the queue must outlive the tasker and every task it
// has queued.
class RunQueueTasker {
public:
    explicit RunQueueTasker(RunQueue* queue) : queue_(queue) {}
    virtual ~RunQueueTasker() = default;

    // Called with the error a task throws. Each task keeps the handler that was set when it
    // was handed to `run`; assigning a new one later does not reach tasks already queued.
    std::function<void(Error&)> errorHandler;

    void run(const std::function<void()>& task, const std::string& name);

private:
    RunQueue* queue_;
};

} // namespace OV::Async
