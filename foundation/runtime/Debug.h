// Not used by the program yet: developer aids switched on from a debugger.
#pragma once

#include "platform/base/Date.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Developer aids that stay in the program but that nothing switches on: the time between
// two calls and the process's resident memory, with readable texts, and the entry points
// of the life watch (foundation/runtime/LifeWatch.h).
//
//     Debug::shared().elapsedSeconds();                  // starts the clock
//     ... work ...
//     if (Debug::shared().elapsedSeconds(), Debug::shared().isSlow()) ...
//     OV::logMessage("%s\n", Debug::shared().memInUseStr().c_str());
class Debug {
public:
    static Debug& shared();

    std::optional<platform::Date> lastTime() const;
    double lastElapsedSeconds() const;
    std::int64_t memInUse() const;
    std::int64_t deltaMemInUse() const;

    // Seconds since the previous call (0 at the first, which starts the clock).
    double elapsedSeconds();
    // The last elapsedSeconds() was a second or more.
    bool isSlow() const;
    // The resident memory of the process in bytes (-1 when it can't be read); keeps it and
    // the change since the previous call.
    std::int64_t memoryInUse();
    // memoryInUse() as "%ld bytes", "%.2lf KB", "%.2lf MB" or "%.2lf GB" (units of 1024).
    std::string memInUseStr();
    // The last change of memoryInUse() was 1 MiB or more.
    bool isBigMemUse() const;

    // The text memInUseStr() gives for a size.
    static std::string memoryText(std::int64_t bytes);

    // Watch the lives of a class's objects, or of one object (LifeWatch).
    static void setSwizzledClass(const std::string& className);
    static void setSwizzledObject(const void* object);

private:
    Debug() = default;

    mutable std::mutex mutex_;
    std::optional<platform::Date> lastTime_;
    double lastElapsedSeconds_ = 0;
    std::int64_t memInUse_ = 0;
    std::int64_t deltaMemInUse_ = 0;
};

// The same as Debug::setSwizzledClass and setSwizzledObject, easy to call from a debugger.
void debugWatchClass(const char* className);
void debugWatchObject(const void* object);
