/*
 * Developer aids behind a singleton that is never freed. elapsedSeconds and memoryInUse each
 * compare a fresh reading with the one stored by the previous call and store both under mutex_.
 * The const getters, isSlow and isBigMemUse read those stored results. The watch entry points
 * forward to OV::LifeWatch.
 */
#include "foundation/runtime/Debug.h"

#include "foundation/runtime/LifeWatch.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {
constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// The resident pages of /proc/self/statm, in bytes.
std::int64_t residentMemorySize() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    // The first field of statm is the total program size in pages, and the second is the resident
    // page count. A failed read gives -1.
    if (!(statm >> size >> resident)) return -1;
    // For example, 25,000 resident pages of 4096 bytes give 102,400,000 bytes.
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

std::string formatted(const char* format, double value) {
    // The longest text is for the largest int64, about 8,589,934,592 GB, printed as "8589934592.00
    // GB", which is 16 characters.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

Debug& Debug::shared() {
    // The object is never deleted, so calls made while other statics are destroyed at exit still
    // find it.
    static Debug* debug = new Debug;
    return *debug;
}

std::optional<platform::Date> Debug::lastTime() const {
    std::lock_guard lock(mutex_);
    return lastTime_;
}

double Debug::lastElapsedSeconds() const {
    std::lock_guard lock(mutex_);
    return lastElapsedSeconds_;
}

std::int64_t Debug::memInUse() const {
    std::lock_guard lock(mutex_);
    return memInUse_;
}

std::int64_t Debug::deltaMemInUse() const {
    std::lock_guard lock(mutex_);
    return deltaMemInUse_;
}

double Debug::elapsedSeconds() {
    // The time is read before locking, so waiting for the lock does not count in the interval.
    const platform::Date now = platform::Date::now();
    std::lock_guard lock(mutex_);
    lastElapsedSeconds_ = lastTime_ ? now.secondsSince1970() - lastTime_->secondsSince1970() : 0;
    lastTime_ = now;
    return lastElapsedSeconds_;
}

bool Debug::isSlow() const {
    return lastElapsedSeconds() >= 1.0;
}

std::int64_t Debug::memoryInUse() {
    // memInUse_ starts at 0, so the first delta is the whole size: a first reading of 100 MiB
    // counts as a big change.
    const std::int64_t size = residentMemorySize();
    std::lock_guard lock(mutex_);
    deltaMemInUse_ = size - memInUse_;
    memInUse_ = size;
    return size;
}

std::string Debug::memInUseStr() {
    return memoryText(memoryInUse());
}

std::string Debug::memoryText(std::int64_t bytes) {
    // For example, 1023 gives "1023 bytes", 1536 gives "1.50 KB", and -1 gives "-1 bytes".
    if (bytes < KiB) return std::to_string(bytes) + " bytes";
    if (bytes < MiB) return formatted("%.2lf KB", double(bytes) / KiB);
    if (bytes < GiB) return formatted("%.2lf MB", double(bytes) / MiB);
    return formatted("%.2lf GB", double(bytes) / GiB);
}

bool Debug::isBigMemUse() const {
    // A shrink gives a negative delta, so only growth of 1,048,576 bytes or more counts.
    return deltaMemInUse() >= MiB;
}

void Debug::setSwizzledClass(const std::string& className) {
    OV::LifeWatch::watchClass(className);
}

void Debug::setSwizzledObject(const void* object) {
    OV::LifeWatch::watchObject(object);
}

void debugWatchClass(const char* className) {
    // A std::string cannot be built from a null pointer, so null becomes the empty name.
    Debug::setSwizzledClass(className ? className : "");
}

void debugWatchObject(const void* object) {
    Debug::setSwizzledObject(object);
}
