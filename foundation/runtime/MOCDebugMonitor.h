// Not used by the program yet: developer aids switched on from a debugger.
#pragma once

#include "platform/base/ObserverToken.h"
#include "platform/base/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::store {
class Context;
class ManagedObject;
struct ObjectChanges;
} // namespace platform::store

// A developer's log of what one store context inserts, updates and deletes: at each change,
// before each save and after each save, a numbered report through OV::logMessage:
//
//     -.-.-.-.-.- (3) -[MOCDebugMonitor monitoredContextDidChange:] context 0x55d0... -.-.-.-.-.-
//     	Inserted: PasteboardContents 0x55d1... tovrelle-store://.../PasteboardContents/p12
//     	Updated: PasteboardContents 0x55d2... tovrelle-store://...: name, useCount (-> 4)
//
// (will-save reports are framed by "-:-:-", did-save reports by "-*-*-"). An updated object
// lists its changed keys, with the current value of a number; before a save that value
// follows the one the last save stored ("useCount (3 -> 4)"), while a change report has
// no earlier value to show, as the store keeps none from before a single change. Each kind
// of report has a counter of its own for the process,
// starting at 1; a disabled kind writes nothing and counts nothing. Nothing makes a monitor
// but a developer; it observes until destroyed. Use it on the context's queue.
class MOCDebugMonitor {
public:
    explicit MOCDebugMonitor(platform::store::Context& context);
    ~MOCDebugMonitor();
    MOCDebugMonitor(const MOCDebugMonitor&) = delete;
    MOCDebugMonitor& operator=(const MOCDebugMonitor&) = delete;

    bool disablesDidChangeNotifications = false;
    bool disablesWillSaveNotifications = false;
    bool disablesDidSaveNotifications = false;

    void monitoredContextDidChange(const platform::store::ObjectChanges& changes);
    void monitoredContextWillSave(platform::store::Context& context);
    void monitoredContextDidSave(const platform::store::ObjectChanges& changes);

    // Changed keys, each with its earlier value when known.
    using EarlierValues = std::vector<std::pair<std::string, std::optional<platform::Value>>>;
    // Appends ", "-separated " key" entries, with " (earlier -> current)" for a key whose
    // current value is a number (" (-> current)" when the earlier is unknown).
    static void appendChangedValues(const EarlierValues& earlier,
                                    platform::store::ManagedObject& object, std::string& text);

private:
    platform::store::Context* context_; // outlives the monitor
    platform::ObserverToken didChange_, willSave_, didSave_;
};
