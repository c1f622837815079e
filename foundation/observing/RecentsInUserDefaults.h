#pragma once

#include "foundation/observing/FRCDelegate.h"
#include "platform/base/IndexSet.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// A most-recent-first list of at most `maxRecents` items that survives restarts in user
// defaults (an array under `key`), and announces each change as a fetched list does, so a
// table shows it the same way. The list stands as the "controller" of the notifications of
// its changeNotifier() (as a RecentsInUserDefaults<Item>*), its items as "anObject":
//
//     RecentsInUserDefaults<std::string> recents(defaults, "RecentSearches", 10);
//     auto observer = FRCObserver<RecentsInUserDefaults<std::string>*, std::string,
//                                 std::any>::create(&recents.changeNotifier());
//     recents.addRecent("invoice");   // insert at 0 (and the oldest deleted when full)
//
// Items become defaults values through the serialize block and back through the
// deserialize block (a value that can't come back is dropped when read); without blocks,
// items that are platform::Values are stored as they are. Items compare with ==.
//
// Main thread only.
template <class Item> class RecentsInUserDefaults {
public:
    using Serialize = std::function<std::optional<platform::Value>(const Item&)>;
    using Deserialize = std::function<std::optional<Item>(const platform::Value&)>;
    // Change types of fetched lists.
    static constexpr std::size_t insertChange = 1, deleteChange = 2, moveChange = 3,
                                 updateChange = 4;

    RecentsInUserDefaults(std::shared_ptr<platform::UserDefaults> defaults, std::string key,
                          std::uint64_t maxRecents)
        : defaults_(std::move(defaults)), key_(std::move(key)), maxRecents_(maxRecents),
          changeNotifier_(std::make_shared<FRCDelegate>()) {}
    virtual ~RecentsInUserDefaults() = default;
    RecentsInUserDefaults(const RecentsInUserDefaults&) = delete;
    RecentsInUserDefaults& operator=(const RecentsInUserDefaults&) = delete;

    void setSerialize(Serialize serialize) { serialize_ = std::move(serialize); }
    void setDeserialize(Deserialize deserialize) { deserialize_ = std::move(deserialize); }
    const std::string& key() const { return key_; }
    std::uint64_t maxRecents() const { return maxRecents_; }
    const FRCDelegate& changeNotifier() const { return *changeNotifier_; }

    // The items, most recent first; read from the defaults on first use only.
    const std::vector<Item>& recents() {
        if (cache_) return *cache_;
        cache_.emplace();
        for (const auto& value : defaults_->arrayForKey(key_).value_or(platform::Value::Array())) {
            if (cache_->size() >= maxRecents_) break;
            if (auto item = deserialize(value)) cache_->push_back(std::move(*item));
        }
        return *cache_;
    }

    std::optional<platform::Value> serialize(const Item& item) const {
        if (serialize_) return serialize_(item);
        if constexpr (std::is_convertible_v<Item, platform::Value>)
            return platform::Value(item);
        else
            return std::nullopt;
    }
    std::optional<Item> deserialize(const platform::Value& value) const {
        if (deserialize_) return deserialize_(value);
        if constexpr (std::is_same_v<Item, platform::Value>)
            return value;
        else
            return std::nullopt;
    }

    // Moves the item to the front, or inserts it there (the oldest go when the list is full),
    // in one change group with one save. The first item already there changes nothing.
    void addRecent(const Item& item) {
        recents();
        auto& items = *cache_;
        auto found = std::find(items.begin(), items.end(), item);
        if (found == items.begin() && found != items.end()) return;
        beginChangeGroup();
        if (found != items.end()) {
            std::size_t index = std::size_t(found - items.begin());
            std::rotate(items.begin(), found, found + 1);
            notifyChange(moveChange, item, index, 0);
        } else {
            while (!items.empty() && items.size() >= maxRecents_) {
                Item last = items.back();
                items.pop_back();
                notifyChange(deleteChange, last, items.size(), platform::NotFound);
            }
            items.insert(items.begin(), item);
            notifyChange(insertChange, item, platform::NotFound, 0);
        }
        endChangeGroup();
    }

    // Announces an update of every equal item; answers how many there were.
    std::size_t refreshRecent(const Item& item) {
        recents();
        std::vector<std::size_t> matches;
        for (std::size_t index = 0; index < cache_->size(); ++index)
            if ((*cache_)[index] == item) matches.push_back(index);
        if (matches.empty()) return 0;
        beginChangeGroup();
        for (auto index : matches)
            notifyChange(updateChange, item, index, index);
        endChangeGroup();
        return matches.size();
    }

    // Removes every equal item, from the last down; answers how many there were.
    std::size_t removeRecent(const Item& item) {
        recents();
        std::size_t removed = 0;
        for (std::size_t index = cache_->size(); index-- > 0;) {
            if (!((*cache_)[index] == item)) continue;
            if (removed++ == 0) beginChangeGroup();
            Item gone = (*cache_)[index];
            cache_->erase(cache_->begin() + std::ptrdiff_t(index));
            notifyChange(deleteChange, gone, index, platform::NotFound);
        }
        if (removed) endChangeGroup();
        return removed;
    }

    // Groups nest: the outermost announces the coming change, and at its end saves the list
    // and announces that the change is done.
    void beginChangeGroup() {
        if (nestedChangeGroups_++ == 0) changeNotifier_->postWillChangeContent(self());
    }
    void endChangeGroup() {
        if (nestedChangeGroups_ == 0 || --nestedChangeGroups_ > 0) return;
        saveRecents();
        changeNotifier_->postDidChangeContent(self());
    }

    // One change of an object at an old and a new index (platform::NotFound for none).
    void notifyChange(std::size_t type, const Item& item, std::size_t index, std::size_t newIndex) {
        auto path = [](std::size_t row) -> std::optional<IndexPath> {
            if (row == platform::NotFound) return std::nullopt;
            return IndexPath::entry(row, 0);
        };
        changeNotifier_->postDidChangeObject(self(), item, path(index), type, path(newIndex));
    }

    void saveRecents() {
        platform::Value::Array values;
        for (const auto& item : recents())
            if (auto value = serialize(item)) values.push_back(std::move(*value));
        defaults_->set(key_, platform::Value(std::move(values)));
    }

private:
    RecentsInUserDefaults* self() { return this; }

    Serialize serialize_;
    Deserialize deserialize_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string key_;
    std::uint64_t maxRecents_;
    std::optional<std::vector<Item>> cache_;
    std::shared_ptr<FRCDelegate> changeNotifier_;
    std::uint64_t nestedChangeGroups_ = 0;
};
