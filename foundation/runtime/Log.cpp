/*
 * Formats printf-style lines on the caller's thread and writes them to the system log through one
 * shared SysLogLogger, which is created on first use and never deleted. Each line is written on
 * the logger's serial run queue, and the caller waits until it is out. The error trace, gated by
 * the "LogError" user default, writes the message, the code and the stack at once, and an atomic
 * switch gates the sync tracing.
 */
#include "foundation/runtime/Log.h"

#include "foundation/runtime/CallStack.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "platform/base/SystemLog.h"
#include "platform/base/UserDefaults.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace OV {
namespace {

std::atomic<bool> syncLogEnabled{false};

// Formats in two passes: the first measures on a copy of the va_list, because a va_list can be
// walked only once, and the second writes. For example, "%d items" with 12 measures 8 characters.
// A size of zero or less (an empty result or an encoding error) gives "".
__attribute__((format(printf, 1, 0))) std::string formatLine(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::string line(static_cast<size_t>(size), '\0');
    // The size + 1 covers the terminating null, which std::string keeps room for past its size.
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    return line;
}

} // namespace

void Log::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logArgs(format, args);
    va_end(args);
}

// Never destroyed: threads that log while the process exits must not reach a logger whose
// queue is gone.
static SysLogLogger& sharedSysLog() {
    static SysLogLogger* logger = new SysLogLogger("SysLogLogger");
    return *logger;
}

Log& Log::shared() {
    return sharedSysLog();
}

SysLogLogger::SysLogLogger(const std::string& name)
    : queue_(Async::DispatchRunQueue::create(name)) {}

SysLogLogger::~SysLogLogger() = default;

void SysLogLogger::logArgs(const char* format, va_list args) {
    const std::string line = formatLine(format, args);
    // A line logged from the logger's own queue is written at once instead of waiting for
    // itself forever.
    if (queue_->isCurrent()) {
        platform::systemLog(line);
        return;
    }
    // Capturing line by reference holds because sync returns only after the block has run.
    queue_->sync([&line] { platform::systemLog(line); });
}

void SysLogLogger::logError(const std::string& message, std::int64_t code) {
    // The default is read at each call, so switching "LogError" takes effect without a restart.
    if (!platform::UserDefaults::standard().boolForKey("LogError")) return;
    platform::systemLog("ERROR TRACE: " + message + " code=" + std::to_string(code) + "\nSTACK:\n" +
                        callStackSymbols() + "\n");
}

void logMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log::shared().logArgs(format, args);
    va_end(args);
}

void logErrorWithCode(const std::string& message, std::int64_t code) {
    sharedSysLog().logError(message, code);
}

void setSyncLogEnabled(bool enabled) {
    syncLogEnabled.store(enabled, std::memory_order_relaxed);
}

bool isSyncLogEnabled() {
    return syncLogEnabled.load(std::memory_order_relaxed);
}

void logSyncTrace(const char* format, ...) {
    // While tracing is off the arguments are never formatted.
    if (!isSyncLogEnabled()) return;
    va_list args;
    va_start(args, format);
    Log::shared().logArgs(format, args);
    va_end(args);
}

} // namespace OV
