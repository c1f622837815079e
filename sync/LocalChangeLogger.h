#pragma once

// The common face of the objects that turn local edits into change-log entries (the
// pasteboard-object logger, the user-defaults logger). The sync manager fills the two
// callbacks it finds empty with its own defaults: errors go to its error handler and a
// logged change asks for a sync.

#include "foundation/runtime/Error.h"

#include <functional>

namespace OV::Sync {

class LocalChangeLogger {
public:
    LocalChangeLogger() = default;
    LocalChangeLogger(const LocalChangeLogger&) = delete;
    LocalChangeLogger& operator=(const LocalChangeLogger&) = delete;
    virtual ~LocalChangeLogger() = default;

    // Called after a change was logged; may be empty.
    std::function<void()> didLog;
    // Receives every logging error; may be empty, which drops them.
    std::function<void(Error&)> logError;

    // Logs, once, every object of the data source that was never logged. The work runs as
    // a task on the engine's run queue.
    virtual void logNotYetLogged() = 0;
};

} // namespace OV::Sync
