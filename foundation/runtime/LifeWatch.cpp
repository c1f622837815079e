/*
 * Keeps one process-wide watch state (the watched class name, the watched object, the event counts
 * and an on flag) that LifeWatched consults on every construction and destruction. watchClass,
 * watchObject and stop change that state under its mutex. constructed and destroyed check the
 * target under the same lock, count the event, then log it with the call stack after releasing the
 * lock. A thread-local list carries the name of a subclass being built from LifeWatchedSubclass's
 * constructor, which runs first, to the LifeWatched base constructor that claims it by address;
 * the subclass's destructor drops whatever is left.
 */
#include "foundation/runtime/LifeWatch.h"

#include "foundation/runtime/CallStack.h"
#include "foundation/runtime/Log.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace OV {

namespace {

// Every field is guarded by the mutex except `on`, which is atomic so that isOn can read it
// without locking.
struct WatchState {
    std::mutex mutex;
    // True while a class or an object is watched; each setter rewrites it, and so does destroyed
    // when the watched object goes.
    std::atomic<bool> on{false};
    std::optional<std::string> watchedClass;
    const void* watchedObject = nullptr;
    LifeWatch::Counts counts;
};

WatchState& state() {
    static WatchState* shared = new WatchState; // outlives objects destroyed at exit
    return *shared;
}

bool isTargetLocked(WatchState& watch, const void* object, std::string_view className,
                    std::string_view baseName) {
    // A subclass that named itself matches through its base: with "Recorder" watched, an object
    // passed as className "TestRecorder" and baseName "Recorder" is a target. The base is compared
    // only when one is given, and the object only when one is watched.
    return (watch.watchedClass && (*watch.watchedClass == className ||
                                   (!baseName.empty() && *watch.watchedClass == baseName))) ||
           (watch.watchedObject && watch.watchedObject == object);
}

// The names of subclasses under construction on this thread, innermost last.
struct PendingName {
    const void* subobject;
    std::size_t size;
    const std::string* className;
};
// Thread-local, so constructions on other threads never claim each other's names.
thread_local std::vector<PendingName> pendingNames;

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
    // The variable wins only when it is set and non-empty; an empty variable falls through to the
    // setting, and an unset setting gives "".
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
    // Watching a null object while a class is watched leaves the watch on; with no class watched
    // it switches the watch off.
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
    // Relaxed is enough: constructed and destroyed check the target again under the lock.
    return state().on.load(std::memory_order_relaxed);
}

bool LifeWatch::isTarget(const void* object, std::string_view className,
                         std::string_view baseName) {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    return isTargetLocked(watch, object, className, baseName);
}

LifeWatch::Counts LifeWatch::counts() {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    return watch.counts;
}

std::string LifeWatch::dump(const void* object, std::string_view className) {
    char address[32];
    // "%.8" pads to at least eight hex digits, so 0x1a2b prints as "00001a2b"; a 64-bit address
    // needs 16 digits, which fit in the buffer.
    std::snprintf(address, sizeof address, "%.8" PRIxPTR, reinterpret_cast<std::uintptr_t>(object));
    return "<" + std::string(className) + ":" + address + ">";
}

std::string LifeWatch::dumpCollection(const Dumped& collection, const std::vector<Dumped>& elements,
                                      bool multiLine) {
    std::string text = dump(collection.object, collection.className) + " {";
    text += multiLine ? "\n" : "";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += multiLine ? "\t" : "";
        text += "[" + std::to_string(i) + "]";
        text += elements[i].object ? dump(elements[i].object, elements[i].className) : "nil";
        text += multiLine ? "\n" : " ";
    }
    text += multiLine ? "}\n" : "}";
    return text;
}

void LifeWatch::willConstructSubclass(const void* subobject, std::size_t size,
                                      const std::string* className) {
    // The pointer is kept as is; LifeWatchedSubclass passes its function-local static name, which
    // lives until the program ends.
    pendingNames.push_back({subobject, size, className});
}

const std::string* LifeWatch::takeSubclassName(const void* watchedSubobject) {
    // Subobjects of one object lie less than its size apart.
    const auto at = reinterpret_cast<std::uintptr_t>(watchedSubobject);
    // The innermost pending subclass is tried first. For example, a subclass subobject at 0x1000
    // with size 0x40 claims a watched base at 0x1008, since the distance 8 is less than 0x40.
    for (auto pending = pendingNames.rbegin(); pending != pendingNames.rend(); ++pending) {
        const auto from = reinterpret_cast<std::uintptr_t>(pending->subobject);
        const std::uintptr_t distance = at > from ? at - from : from - at;
        if (distance < pending->size) {
            const std::string* name = pending->className;
            // std::next(pending).base() is the forward iterator of the same entry; erasing it
            // makes each name taken only once.
            pendingNames.erase(std::next(pending).base());
            return name;
        }
    }
    // No pending name lies near: the object is T's own or a subclass that didn't name itself, and
    // it is logged under T's name.
    return nullptr;
}

void LifeWatch::forgetSubclassName(const void* subobject) {
    // Runs even while the watch is off, because it may have been switched off after the name was
    // pushed.
    std::erase_if(pendingNames, [subobject](const PendingName& pending) {
        return pending.subobject == subobject;
    });
}

void LifeWatch::constructed(const void* object, std::string_view className,
                            std::string_view baseName) {
    WatchState& watch = state();
    {
        std::lock_guard lock(watch.mutex);
        // isOn was read without the lock, so the target is decided here.
        if (!isTargetLocked(watch, object, className, baseName)) return;
        ++watch.counts.constructions;
    }
    logEvent(object, className, "constructed");
}

void LifeWatch::destroyed(const void* object, std::string_view className,
                          std::string_view baseName) {
    WatchState& watch = state();
    {
        std::lock_guard lock(watch.mutex);
        if (!isTargetLocked(watch, object, className, baseName)) return;
        ++watch.counts.destructions;
        // Once destroyed, the address may be reused by an unrelated object, so the object watch
        // ends here.
        if (watch.watchedObject == object) {
            watch.watchedObject = nullptr;
            watch.on = watch.watchedClass.has_value();
        }
    }
    logEvent(object, className, "destroyed");
}

} // namespace OV
