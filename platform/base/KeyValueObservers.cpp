#include "platform/base/KeyValueObservers.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

struct KeyValueObservers::Registry {
    struct Entry {
        KeyValueObservingOptions options;
        Observer observer;
    };

    std::mutex mutex;
    // By registration number, so that iteration follows the order of registration.
    std::map<std::uint64_t, std::shared_ptr<const Entry>> entries;
    std::uint64_t nextId = 0;

    bool isRegistered(std::uint64_t id) {
        std::lock_guard lock(mutex);
        return entries.contains(id);
    }
};

KeyValueObservers::KeyValueObservers() : registry_(std::make_shared<Registry>()) {}

KeyValueObservers::~KeyValueObservers() {
    // A notification under way may still hold the registry: it must call no one else.
    decltype(registry_->entries) entries;
    std::lock_guard lock(registry_->mutex);
    entries.swap(registry_->entries);
}

ObserverToken KeyValueObservers::add(KeyValueObservingOptions options, Observer observer) {
    std::uint64_t id;
    {
        std::lock_guard lock(registry_->mutex);
        id = registry_->nextId++;
        registry_->entries.emplace(id, std::make_shared<const Registry::Entry>(
                                           Registry::Entry{options, std::move(observer)}));
    }
    return ObserverToken([weak = std::weak_ptr<Registry>(registry_), id] {
        if (auto registry = weak.lock()) {
            std::shared_ptr<const Registry::Entry> removed;
            std::lock_guard lock(registry->mutex);
            auto found = registry->entries.find(id);
            if (found == registry->entries.end()) return;
            // Destroyed after the lock is released: the observer may own objects whose
            // destructors remove other observers of the same property.
            removed = std::move(found->second);
            registry->entries.erase(found);
        }
    });
}

void KeyValueObservers::notify(const KeyValueChange& change) const {
    // The registry and the entries are held here, so an observer that removes itself, or
    // destroys the property, while it runs stays alive until it returns.
    const std::shared_ptr<Registry> registry = registry_;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const Registry::Entry>>> snapshot;
    {
        std::lock_guard lock(registry->mutex);
        for (const auto& [id, entry] : registry->entries) {
            if (change.isPrior && entry->options != KeyValueObservingOptions::prior) continue;
            snapshot.emplace_back(id, entry);
        }
    }
    for (const auto& [id, entry] : snapshot) {
        if (registry->isRegistered(id)) entry->observer(change);
    }
}

} // namespace platform
