#include "foundation/runtime/LifeWatch.h"

#include "foundation/runtime/CallStack.h"
#include "foundation/runtime/Log.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <optional>

namespace OV {

namespace {

struct WatchState {
    std::mutex mutex;
    std::atomic<bool> on{false};
    std::optional<std::string> watchedClass;
    const void* watchedObject = nullptr;
    LifeWatch::Counts counts;
};

WatchState& state() {
    static WatchState* shared = new WatchState; // outlives objects destroyed at exit
    return *shared;
}

bool isTargetLocked(WatchState& watch, const void* object, std::string_view className) {
    return (watch.watchedClass && *watch.watchedClass == className) ||
           (watch.watchedObject && watch.watchedObject == object);
}

// Logs outside the lock: formatting the stack takes long.
void logEvent(const void* object, std::string_view className, const char* event) {
    const std::string line = LifeWatch::dump(object, className) + " " + event;
    logMessage("%s, stack trace:\n%s", line.c_str(), callStackSymbols().c_str());
}

} // namespace

void LifeWatch::watchClass(std::string className) {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    watch.watchedClass = std::move(className);
    watch.on = true;
}

std::string LifeWatch::watchClassNamedBy(const char* environmentValue,
                                         const std::optional<std::string>& setting) {
    std::string named =
        environmentValue && *environmentValue ? environmentValue : setting.value_or("");
    if (named.empty()) return {};
    logMessage("Life watch: watching the objects of class %s", named.c_str());
    watchClass(named);
    return named;
}

void LifeWatch::watchObject(const void* object) {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    watch.watchedObject = object;
    watch.on = watch.watchedObject || watch.watchedClass;
}

void LifeWatch::stop() {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    watch.watchedClass.reset();
    watch.watchedObject = nullptr;
    watch.counts = {};
    watch.on = false;
}

bool LifeWatch::isOn() {
    return state().on.load(std::memory_order_relaxed);
}

bool LifeWatch::isTarget(const void* object, std::string_view className) {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    return isTargetLocked(watch, object, className);
}

LifeWatch::Counts LifeWatch::counts() {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    return watch.counts;
}

std::string LifeWatch::dump(const void* object, std::string_view className) {
    char address[32];
    std::snprintf(address, sizeof address, "%.8" PRIxPTR, reinterpret_cast<std::uintptr_t>(object));
    return "<" + std::string(className) + ":" + address + ">";
}

void LifeWatch::constructed(const void* object, std::string_view className) {
    WatchState& watch = state();
    {
        std::lock_guard lock(watch.mutex);
        if (!isTargetLocked(watch, object, className)) return;
        ++watch.counts.constructions;
    }
    logEvent(object, className, "constructed");
}

void LifeWatch::destroyed(const void* object, std::string_view className) {
    WatchState& watch = state();
    {
        std::lock_guard lock(watch.mutex);
        if (!isTargetLocked(watch, object, className)) return;
        ++watch.counts.destructions;
        if (watch.watchedObject == object) {
            watch.watchedObject = nullptr;
            watch.on = watch.watchedClass.has_value();
        }
    }
    logEvent(object, className, "destroyed");
}

} // namespace OV
