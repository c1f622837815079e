#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace OV {
namespace Async {
class RunQueue;
}

// The abstract logger of namespace OV: no levels, no log file, one line per call.
//
// Formats are printf formats, checked against their arguments by the compiler (-Wformat);
// a description of an object goes in as a UTF-8 C string with "%s".
class Log {
public:
    virtual ~Log() = default;

    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void logArgs(const char* format, va_list args)
        __attribute__((format(printf, 2, 0))) = 0;

    // The process-wide logger ("SysLogLogger"). Made on first use and never destroyed, so
    // threads still logging while the process exits never reach a dead object.
    static Log& shared();
};

// The system-log logger: formats on the caller's thread, then writes the line on its own
// serial run queue and returns once the line is out, so the lines of one thread keep their
// order relative to everything else that thread does, and concurrent lines never mix.
// Must not be called from its own queue (nothing but line writing runs there).
// Formerly AppleSysLog.
class SysLogLogger : public Log {
public:
    explicit SysLogLogger(const std::string& name);
    ~SysLogLogger() override;

    void logArgs(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));

    // The error trace: when the user default "LogError" is on, writes
    // "ERROR TRACE: <message> code=<code>\nSTACK:\n<frames>\n" at once on the calling thread.
    void logError(const std::string& message, std::int64_t code);

private:
    std::unique_ptr<Async::RunQueue> queue_;
};

// The front every component calls: the shared logger's logArgs.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a just-built OV::Error to the shared logger's error trace.
void logErrorWithCode(const std::string& message, std::int64_t code);

// The switch for the verbose tracing of the sync engine and its transport ("SLog").
void setSyncLogEnabled(bool enabled);
bool isSyncLogEnabled();
// logMessage while that tracing is on.
void logSyncTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace OV
