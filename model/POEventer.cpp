/*
 * Each instance keeps one Notificationer handle per event name in observers_, and an observation
 * lasts as long as its handle stays there. setName swaps that handle; the static notify posts
 * through Notificationer, packing the optional objects into a std::any that the observing lambda
 * unpacks. The macro below turns each name constant into a pair of methods: one observes the event
 * and one posts it.
 */
#include "model/POEventer.h"

#include "foundation/observing/Notificationer.h"

#include <any>

POEventer::POEventer() = default;
POEventer::~POEventer() = default;

void POEventer::setName(const std::string& name, const void* sender, Block block) {
    // A null block only erases the handle, so this instance stops hearing the event.
    if (!block) {
        observers_.erase(name);
        return;
    }
    // The earlier observation ends before the new one begins.
    observers_.erase(name);
    observers_[name] = Notificationer::createWithName(
        name, sender, [block = std::move(block)](const std::any& payload) {
            // The pointer form of any_cast gives null for an empty payload or one of another type,
            // and the block then gets nullopt.
            const auto* objects = std::any_cast<Objects>(&payload);
            block(objects ? Payload(*objects) : std::nullopt);
        });
}

void POEventer::notify(const std::string& name, Payload objects, const void* sender) {
    // A nullopt payload posts an empty std::any, which observers turn back into nullopt.
    Notificationer::notify(name, objects ? std::any(std::move(*objects)) : std::any(), sender);
}

#define TOVRELLE_PO_EVENT(observe, post, name)                                                     \
    void POEventer::observe(const void* sender, Block block) {                                     \
        setName(name, sender, std::move(block));                                                   \
    }                                                                                              \
    void POEventer::post(Payload objects, const void* sender) {                                    \
        notify(name, std::move(objects), sender);                                                  \
    }

TOVRELLE_PO_EVENT(beforeAddingPOsBy, notifyBeforeAddingPOs, beforeAddingPOs)
TOVRELLE_PO_EVENT(whenAddingPOsBy, notifyWhenAddingPOs, whenAddingPOs)
TOVRELLE_PO_EVENT(afterAddingPOsBy, notifyAfterAddingPOs, afterAddingPOs)
TOVRELLE_PO_EVENT(beforeUpdatingPOsBy, notifyBeforeUpdatingPOs, beforeUpdatingPOs)
TOVRELLE_PO_EVENT(beforeBlacklistingPOsBy, notifyBeforeBlacklistingPOs, beforeBlacklistingPOs)
TOVRELLE_PO_EVENT(beforeDuplicatingPOsBy, notifyBeforeDuplicatingPOs, beforeDuplicatingPOs)
TOVRELLE_PO_EVENT(beforeExternallyRejectingPOsBy, notifyBeforeExternallyRejectingPOs,
                  beforeExternallyRejectingPOs)
TOVRELLE_PO_EVENT(beforeAddingAppsBy, notifyBeforeAddingApps, beforeAddingApps)
TOVRELLE_PO_EVENT(beforePastingPOsBy, notifyBeforePastingPOs, beforePastingPOs)

#undef TOVRELLE_PO_EVENT
