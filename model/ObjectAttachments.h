#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// Values this layer hangs on objects it does not own: a context's did-save eventer and
// merge switch, a store's disk cache. Each value lives as long as its owner: an entry whose
// owner is gone is never answered again, and is dropped at a later lookup, so a new owner
// that reuses the old one's address starts without it.
//
//     static ObjectAttachments<platform::store::Context, MOCEventer> eventers;
//     auto eventer = eventers.findOrMake(context, [&] { return MOCEventer::createWithMOC(context);
//     });
//
// Owners are held weakly (they derive from std::enable_shared_from_this). Safe from any
// thread.
template <class Owner, class Value> class ObjectAttachments {
public:
    std::shared_ptr<Value> find(const Owner& owner) const {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(&owner);
        if (found == entries_.end() || found->second.owner.expired()) return nullptr;
        return found->second.value;
    }

    std::shared_ptr<Value> findOrMake(const Owner& owner,
                                      const std::function<std::shared_ptr<Value>()>& make) {
        if (auto value = find(owner)) return value;
        auto made = make();
        std::vector<std::shared_ptr<Value>> swept; // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        auto& entry = entries_[&owner];
        if (!entry.owner.expired() && entry.value) return entry.value; // made meanwhile
        entry = {owner.weak_from_this(), made};
        sweep(swept);
        return made;
    }

    // Attaches `value` (null detaches).
    void set(const Owner& owner, std::shared_ptr<Value> value) {
        std::vector<std::shared_ptr<Value>> swept{value}; // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        auto& entry = entries_[&owner];
        std::swap(entry.value, swept.front());
        entry.owner = owner.weak_from_this();
        if (!entry.value) entries_.erase(&owner);
        sweep(swept);
    }

private:
    struct Entry {
        std::weak_ptr<const Owner> owner;
        std::shared_ptr<Value> value;
    };

    // Drops the values of owners that are gone, once the table has doubled since the
    // last sweep, so lookups stay cheap.
    void sweep(std::vector<std::shared_ptr<Value>>& swept) {
        if (entries_.size() < sweepAt_) return;
        std::erase_if(entries_, [&](auto& entry) {
            if (!entry.second.owner.expired()) return false;
            swept.push_back(std::move(entry.second.value));
            return true;
        });
        sweepAt_ = std::max<std::size_t>(16, entries_.size() * 2);
    }

    mutable std::mutex mutex_;
    std::unordered_map<const Owner*, Entry> entries_;
    std::size_t sweepAt_ = 16;
};
