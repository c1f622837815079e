/*
 * Turns one store context's change, will-save and did-save notifications into numbered log
 * reports. The constructor registers three observers that call back into the monitor through
 * `this`, so the monitor must outlive any callback the context makes. Each handler returns at once
 * if its kind is disabled; otherwise reportText builds the lines, with a callback that ends each
 * updated object's line with its changed keys, and writeReport numbers the text with that kind's
 * counter and logs it. Before a save, earlier values come from the store through a separate
 * confined context.
 */
#include "foundation/runtime/MOCDebugMonitor.h"

#include "foundation/runtime/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Entity.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/Store.h"

#include <atomic>
#include <cstdio>
#include <map>

using platform::store::Context;
using platform::store::ManagedObject;
using platform::store::ObjectChanges;

namespace {

using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// Shared by all monitors in the process; atomic because monitors of different contexts may report
// from different queues at once.
std::atomic<int> didChangeReports{0}, willSaveReports{0}, didSaveReports{0};

// "\t<label>: <entity> <address> <URI>".
std::string objectLine(const char* label, const ManagedObject& object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&object));
    return std::string("\t") + label + ": " + object.entity().name() + " " + address + " " +
           object.localID();
}

// The lines of one report; `updatedLine` ends the line of each updated object.
std::string reportText(const Objects& inserted, const Objects& updated, const Objects& deleted,
                       const std::function<void(std::size_t, std::string&)>& updatedLine) {
    std::string text;
    // Inserted and deleted lines end here, while each updated line is ended by the callback, which
    // must append the "\n".
    for (const auto& object : inserted)
        text += objectLine("Inserted", *object) + "\n";
    for (std::size_t i = 0; i < updated.size(); ++i) {
        text += objectLine("Updated", *updated[i]);
        // The index lets the callback pair updated[i] with its own data, such as changedKeys[i].
        updatedLine(i, text);
    }
    for (const auto& object : deleted)
        text += objectLine("Deleted", *object) + "\n";
    return text;
}

// The values of `keys` (attributes and to-ones; a to-one as the row it leads to) as the
// last save left them in the store, read through a context of their own; none for an
// object the store doesn't hold (never saved, or deleted since).
std::map<std::string, platform::Value> committedValues(Context& context, ManagedObject& object,
                                                       const std::vector<std::string>& keys) {
    std::map<std::string, platform::Value> committed;
    // An object with a temporary ID was never saved, so the store has nothing to read.
    if (object.objectID().isTemporary()) return committed;
    // A fresh context has none of the monitored context's pending changes, so the object it finds
    // holds what the store holds.
    auto reader = Context::create(context.store().shared_from_this(),
                                  platform::store::ConcurrencyType::confined);
    auto stored = reader->existingObject(object.objectID());
    if (!stored) return committed;
    const platform::store::Entity& entity = object.entity();
    for (const std::string& key : keys) {
        const auto* toOne = entity.relationshipNamed(key);
        // Keys that are to-many relationships, or that are neither attributes nor relationships,
        // get no entry, and the caller shows them with no earlier value.
        if (entity.attributeNamed(key) || (toOne && !toOne->toMany))
            committed.emplace(key, stored->value(key));
    }
    return committed;
}

void writeReport(const char* frame, std::atomic<int>& counter, const char* method,
                 const Context* context, const std::string& text) {
    // Pre-increment makes the first report number 1; disabled kinds return before this, so they
    // count nothing.
    const int number = ++counter;
    OV::logMessage("%s (%d) %s context %p %s\n%s", frame, number, method,
                   static_cast<const void*>(context), frame, text.c_str());
}

} // namespace

MOCDebugMonitor::MOCDebugMonitor(Context& context) : context_(&context) {
    // Each lambda captures this, so the monitor must stay alive for as long as the context can
    // call them.
    didChange_ = context.addObjectsDidChangeObserver(
        [this](const ObjectChanges& changes) { monitoredContextDidChange(changes); });
    willSave_ =
        context.addWillSaveObserver([this](Context& saving) { monitoredContextWillSave(saving); });
    didSave_ = context.addDidSaveObserver(
        [this](const ObjectChanges& changes) { monitoredContextDidSave(changes); });
}

MOCDebugMonitor::~MOCDebugMonitor() = default;

void MOCDebugMonitor::appendChangedValues(const EarlierValues& earlier, ManagedObject& object,
                                          std::string& text) {
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        const auto& [key, before] = earlier[i];
        // Keys after the first are separated by a comma, giving ": name, useCount (-> 4)".
        if (i > 0) text += ",";
        text += " " + key;
        const platform::Value current = object.value(key);
        // Only numbers show values, so a number that was 3 and is now 4 shows " useCount (3 ->
        // 4)", and " (-> 4)" when no earlier value is known; other keys are only named.
        if (current.isNumber())
            text += " (" + (before ? before->description() + " " : std::string()) + "-> " +
                    current.description() + ")";
    }
}

void MOCDebugMonitor::monitoredContextDidChange(const ObjectChanges& changes) {
    if (disablesDidChangeNotifications) return;
    const std::string text = reportText(
        changes.inserted, changes.updated, changes.deleted, [&](std::size_t i, std::string& line) {
            line += ":";
            // changedKeys may hold fewer lists than there are updated objects; an object without a
            // list gets only the ":" and the line end.
            if (i < changes.changedKeys.size()) {
                // The store keeps no values from before a single change: keys only.
                EarlierValues earlier;
                for (const std::string& key : changes.changedKeys[i])
                    earlier.emplace_back(key, std::nullopt);
                appendChangedValues(earlier, *changes.updated[i], line);
            }
            line += "\n";
        });
    writeReport("-.-.-.-.-.-", didChangeReports, "-[MOCDebugMonitor monitoredContextDidChange:]",
                context_, text);
}

void MOCDebugMonitor::monitoredContextWillSave(Context& context) {
    if (disablesWillSaveNotifications) return;
    // Read once, so the index the callback receives points into the same list that reportText
    // walks.
    const Objects updated = context.updatedObjects();
    const std::string text = reportText(
        context.insertedObjects(), updated, context.deletedObjects(),
        [&](std::size_t i, std::string& line) {
            line += ":";
            // Each changed key with the value the last save left in the store.
            const auto keys = updated[i]->changedKeys();
            // Opens a new reading context for each updated object, and none for a temporary one.
            const auto committed = committedValues(context, *updated[i], keys);
            EarlierValues earlier;
            for (const std::string& key : keys) {
                const auto found = committed.find(key);
                // A key the store gave no value for shows as "(-> current)".
                earlier.emplace_back(key, found == committed.end() ? std::nullopt
                                                                   : std::optional(found->second));
            }
            appendChangedValues(earlier, *updated[i], line);
            line += "\n";
        });
    writeReport("-:-:-:-:-:-", willSaveReports, "-[MOCDebugMonitor monitoredContextWillSave:]",
                context_, text);
}

void MOCDebugMonitor::monitoredContextDidSave(const ObjectChanges& changes) {
    if (disablesDidSaveNotifications) return;
    const std::string text = reportText(changes.inserted, changes.updated, changes.deleted,
                                        [](std::size_t, std::string& line) { line += "\n"; });
    writeReport("-*-*-*-*-*-", didSaveReports, "-[MOCDebugMonitor monitoredContextDidSave:]",
                context_, text);
}
