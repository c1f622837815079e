// Not used by the program yet: developer aids switched on from a debugger.
#pragma once

#include "platform/base/ObserverToken.h"

#include <memory>
#include <string>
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
// lists its changed keys, with the current value of a number; the store keeps no earlier
// values to show beside it. Each kind of report has a counter of its own for the process,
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

    // Appends ", "-separated " key" entries, with " (-> value)" for a number.
    static void appendChangedValues(const std::vector<std::string>& keys,
                                    platform::store::ManagedObject& object, std::string& text);

private:
    platform::store::Context* context_; // outlives the monitor
    platform::ObserverToken didChange_, willSave_, didSave_;
};
