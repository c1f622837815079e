/*
 * Keeps the observers in a registry shared by the center and every token it hands out, so that a
 * token can still unregister after the center is gone. addObserver appends under the registry's
 * mutex and returns a token whose removal marks the observer removed, then erases it. post copies
 * the matching observers under the lock, then calls them with the lock released, skipping any that
 * were marked removed in the meantime.
 */
#include "platform/base/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Observer {
    std::string name;
    const void* sender;
    NotificationCenter::Block block;
    // Set when the token goes; a post that picked the observer up earlier skips it.
    std::atomic<bool> removed = false;

    // An empty name matches every name and a null sender matches every sender, so ("", p) hears
    // anything that p posts.
    bool matches(const std::string& postedName, const void* postedSender) const {
        return (name.empty() || name == postedName) && (!sender || sender == postedSender);
    }
};

} // namespace

// Shared with the tokens, which may outlive the center.
struct NotificationCenter::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Allocated once and never deleted, so it is still there while static objects are being
    // destroyed.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Block block) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->sender = sender;
    observer->block = std::move(block);
    {
        std::lock_guard lock(registry_->mutex);
        registry_->observers.push_back(observer);
    }
    return ObserverToken([weakRegistry = std::weak_ptr<Registry>(registry_),
                          weakObserver = std::weak_ptr<Observer>(observer)] {
        // This lock fails once the registry, and any post still holding the observer, have let it
        // go, as after the center is destroyed.
        auto observer = weakObserver.lock();
        if (!observer) return;
        observer->removed = true;
        if (auto registry = weakRegistry.lock()) {
            std::lock_guard lock(registry->mutex);
            std::erase(registry->observers, observer);
        }
    });
}

void NotificationCenter::post(const std::string& name, const void* sender, UserInfo userInfo) {
    const Notification notification{name, sender, std::move(userInfo)};
    // Blocks run outside the lock so they can post and (un)register freely.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& observer : registry_->observers) {
            if (observer->matches(name, sender)) matching.push_back(observer);
        }
    }
    for (const auto& observer : matching) {
        if (!observer->removed) observer->block(notification);
    }
}

} // namespace platform
