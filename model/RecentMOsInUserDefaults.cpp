/*
 * Wires the generic recents list to stored objects: it stores each object's localID, resolves
 * stored IDs back through the context, and drops or refreshes recents as the fetched-results
 * controller reports deletions and updates.
 */
#include "model/RecentMOsInUserDefaults.h"

#include "model/ContextExtras.h"

RecentMOsInUserDefaults::RecentMOsInUserDefaults(std::shared_ptr<platform::UserDefaults> defaults,
                                                 std::string key, std::uint64_t maxRecents,
                                                 std::shared_ptr<platform::store::Context> context,
                                                 const FRCDelegate& frcDelegate)
    : RecentsInUserDefaults(std::move(defaults), std::move(key), maxRecents) {
    setSerialize([](const Object& object) -> std::optional<platform::Value> {
        return platform::Value(object->localID());
    });
    // Held weakly so the list doesn't keep the context alive; once the context is gone every
    // stored ID reads as nothing.
    std::weak_ptr<platform::store::Context> weak = context;
    setDeserialize([weak](const platform::Value& value) -> std::optional<Object> {
        auto context = weak.lock();
        if (!context || !value.isString()) return std::nullopt;
        auto object = objectWithLocalID(*context, value.asString());
        return object ? std::optional<Object>(object) : std::nullopt;
    });
    frcObserver_ = Observer::create(&frcDelegate);
    frcObserver_->setFrcDidChangeObject(
        [this](auto*, const Object& object, auto&, std::size_t type, auto&) {
            if (!object) return;
            if (type == deleteChange)
                removeRecent(object);
            else if (type == updateChange)
                refreshRecent(object);
        });
}
