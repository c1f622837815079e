#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
// The log line is "<Class:address> constructed, stack trace:\n<frames>" (or destroyed).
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

    // Whether an object of that class (as its LifeWatched names it) is watched.
    static bool isTarget(const void* object, std::string_view className);
    // The watched events logged so far.
    static Counts counts();

    // "<Class:address>", the address in hexadecimal of at least eight digits.
    static std::string dump(const void* object, std::string_view className);

    // Called by LifeWatched for each construction and destruction while the watch is on.
    static void constructed(const void* object, std::string_view className);
    static void destroyed(const void* object, std::string_view className);
};

} // namespace OV
