#pragma once

#include "platform/store/ManagedObject.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Notificationer;

// The event bus of clippings: named events posted around adding, updating, refusing and
// pasting clippings, with the clippings (or source applications) concerned as payload.
//
// Posting needs no instance; observing goes through one, which each observing component
// owns and which holds at most one observation per event:
//
//     eventer_ = std::make_unique<POEventer>();
//     eventer_->beforeAddingPOsBy(nullptr, [this](const POEventer::Payload& objects) {...});
//     ...
//     POEventer::notifyBeforeAddingPOs(POEventer::Objects{clipping}, recorder);
//
// An event is a notification on the default center named after the event, from the
// posting object, with the payload under the user-info key "object" (none for a missing
// payload). Observers run on the posting thread before the post returns.
class POEventer {
public:
    using Objects = std::vector<std::shared_ptr<platform::store::ManagedObject>>;
    // The objects concerned, or nothing.
    using Payload = std::optional<Objects>;
    using Block = std::function<void(const Payload& objects)>;

    static constexpr const char* beforeAddingPOs = "BeforeAddingPOs";
    static constexpr const char* whenAddingPOs = "WhenAddingPOs";
    static constexpr const char* afterAddingPOs = "AfterAddingPOs";
    static constexpr const char* beforeUpdatingPOs = "BeforeUpdatingPOs";
    static constexpr const char* beforeBlacklistingPOs = "BeforeBlacklistingPOs";
    static constexpr const char* beforeDuplicatingPOs = "BeforeDuplicatingPOs";
    static constexpr const char* beforeExternallyRejectingPOs = "BeforeExternallyRejectingPOs";
    static constexpr const char* beforeAddingApps = "BeforeAddingApps";
    static constexpr const char* beforePastingPOs = "BeforePastingPOs";

    POEventer();
    ~POEventer();
    POEventer(const POEventer&) = delete;
    POEventer& operator=(const POEventer&) = delete;

    // Observing: `sender` null hears every poster; a null block ends the observation.
    void beforeAddingPOsBy(const void* sender, Block block);
    void whenAddingPOsBy(const void* sender, Block block);
    void afterAddingPOsBy(const void* sender, Block block);
    void beforeUpdatingPOsBy(const void* sender, Block block);
    void beforeBlacklistingPOsBy(const void* sender, Block block);
    void beforeDuplicatingPOsBy(const void* sender, Block block);
    void beforeExternallyRejectingPOsBy(const void* sender, Block block);
    void beforeAddingAppsBy(const void* sender, Block block);
    void beforePastingPOsBy(const void* sender, Block block);

    // Posting.
    static void notifyBeforeAddingPOs(Payload objects, const void* sender);
    static void notifyWhenAddingPOs(Payload objects, const void* sender);
    static void notifyAfterAddingPOs(Payload objects, const void* sender);
    static void notifyBeforeUpdatingPOs(Payload objects, const void* sender);
    static void notifyBeforeBlacklistingPOs(Payload objects, const void* sender);
    static void notifyBeforeDuplicatingPOs(Payload objects, const void* sender);
    static void notifyBeforeExternallyRejectingPOs(Payload objects, const void* sender);
    static void notifyBeforeAddingApps(Payload objects, const void* sender);
    static void notifyBeforePastingPOs(Payload objects, const void* sender);

    // Observes the event `name`, replacing (and so ending) this instance's earlier
    // observation of it; a null block only ends it.
    void setName(const std::string& name, const void* sender, Block block);
    static void notify(const std::string& name, Payload objects, const void* sender);

private:
    std::map<std::string, std::shared_ptr<Notificationer>> observers_;
};
