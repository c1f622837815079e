#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OV {

// A developer's watch on the lives of the objects of one class, or of one object: each
// construction and destruction of a watched object is logged with the call stack that did
// it. Off unless a developer switches it on: from a debugger or a call, or for a whole run
// of the program by naming the class in the environment variable TOVRELLE_LIFE_WATCH or
// the setting "LifeWatchClass" (the variable wins), which the program reads as it starts
// (watchClassNamedBy). While off, a watchable class pays one atomic load per construction
// and destruction.
//
// A class becomes watchable by deriving from LifeWatched<itself> (LifeWatched.h); its
// subclasses are watched with it. Watchable now: QueueMgr, PasteboardRecorder,
// PasteboardContentsCacheLoader and PreferencesWC.
//
//     class PasteboardRecorder : public OV::LifeWatched<PasteboardRecorder> { ... };
//     ...
//     OV::LifeWatch::watchClass("PasteboardRecorder");   // or watchObject(recorder.get())
//
// The log line is "<Class:address> constructed, stack trace:\n<frames>" (or destroyed),
// the class being the object's own: a subclass that names itself (LifeWatchedSubclass in
// LifeWatched.h) is logged under its name and can be watched by it, and is still watched
// with its base. A subclass that doesn't is logged under the name of its watchable base.
// Watching a class replaces the watched class; the watched object is forgotten when it
// is destroyed, and the class watch goes on. Safe from any thread.
class LifeWatch {
public:
    struct Counts {
        std::size_t constructions = 0;
        std::size_t destructions = 0;
        bool operator==(const Counts&) const = default;
    };

    static constexpr const char* environmentVariable = "TOVRELLE_LIFE_WATCH";
    static constexpr const char* settingsKey = "LifeWatchClass";

    static void watchClass(std::string className);
    // Watches the class named by the environment variable, else by the setting (either may
    // be unset or empty: nothing is watched then). The class watched, or "".
    static std::string watchClassNamedBy(const char* environmentValue,
                                         const std::optional<std::string>& setting);
    static void watchObject(const void* object);
    // Switches the watch off and sets the counts back to 0.
    static void stop();
    static bool isOn();

    // Whether an object of that class (as its LifeWatched names it) is watched; `baseName`,
    // when given, is the watchable base of a subclass of that name, watched with it.
    static bool isTarget(const void* object, std::string_view className,
                         std::string_view baseName = {});
    // The watched events logged so far.
    static Counts counts();

    // "<Class:address>", the address in hexadecimal of at least eight digits.
    static std::string dump(const void* object, std::string_view className);
    // A collection and its elements, each as dump() gives it (a null element as "nil"):
    // "<C:addr> {\n\t[0]<A:addr>\n\t[1]<B:addr>\n}\n" on several lines, or
    // "<C:addr> {[0]<A:addr> [1]<B:addr> }" on one. OV::dumpCollection (LifeWatched.h)
    // names everything by its type.
    struct Dumped {
        const void* object;
        std::string className;
    };
    static std::string dumpCollection(const Dumped& collection, const std::vector<Dumped>& elements,
                                      bool multiLine);

    // Called by LifeWatched for each construction and destruction while the watch is on,
    // with the object's class and, for a subclass that names itself, its watchable base.
    static void constructed(const void* object, std::string_view className,
                            std::string_view baseName = {});
    static void destroyed(const void* object, std::string_view className,
                          std::string_view baseName = {});

    // For LifeWatchedSubclass: the name of the complete object being made on this thread,
    // whose watchable base takes it as its class; each name is taken once. Names left
    // over (a construction that threw) go with the subobject that gave them.
    static void willConstructSubclass(const void* subobject, std::size_t size,
                                      const std::string* className);
    static const std::string* takeSubclassName(const void* watchedSubobject);
    static void forgetSubclassName(const void* subobject);
};

} // namespace OV
