// Not used by the program yet: a recent-objects list in the interface.
#pragma once

#include "foundation/observing/FRCObserver.h"
#include "foundation/observing/RecentsInUserDefaults.h"
#include "platform/store/ManagedObject.h"

#include <any>
#include <memory>
#include <string>

namespace platform::store {
class Context;
}

// The recently used clippings or lists, kept in user defaults by their localIDs, most
// recent first. It follows a fetched-results controller of those objects (through the
// FRCDelegate that relays it): an object deleted there leaves the recents, an updated one
// is announced again.
//
//     RecentMOsInUserDefaults recents(defaults, "RecentLists", 5, context, lists->frcDelegate());
//     recents.addRecent(list);
//
// Only saved objects have lasting localIDs; a stored ID whose object is gone reads as
// nothing. Used on the context's queue.
class RecentMOsInUserDefaults
    : public RecentsInUserDefaults<std::shared_ptr<platform::store::ManagedObject>> {
public:
    using Object = std::shared_ptr<platform::store::ManagedObject>;
    using Observer = FRCObserver<platform::store::FetchedResultsController*, Object, std::any>;

    RecentMOsInUserDefaults(std::shared_ptr<platform::UserDefaults> defaults, std::string key,
                            std::uint64_t maxRecents,
                            std::shared_ptr<platform::store::Context> context,
                            const FRCDelegate& frcDelegate);

    const std::shared_ptr<Observer>& frcObserver() const { return frcObserver_; }
    void setFrcObserver(std::shared_ptr<Observer> observer) { frcObserver_ = std::move(observer); }

private:
    std::shared_ptr<Observer> frcObserver_;
};
