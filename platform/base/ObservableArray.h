#pragma once

#include "platform/base/IndexSet.h"
#include "platform/base/KeyValueObservers.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace platform {

// An array property whose changes can be observed one mutation at a time: each mutation
// tells its observers its kind and the indexes it touches, so that a table showing the
// array can insert, remove or reload just those rows.
//
//     platform::ObservableArray<std::string> names;
//     auto token = names.addObserver(platform::KeyValueObservingOptions::prior,
//                                    [&](const platform::KeyValueChange& change) { ... });
//     names.set({"a", "d"});                                   // setting, no indexes
//     names.insert({"b", "c"}, platform::IndexSet::range(1, 2)); // insertion {1, 2}
//     names.remove(platform::IndexSet(0));                       // removal {0}
//     names.replace(platform::IndexSet(2), {"e"});               // replacement {2}
//
// The indexes are those of the elements before the change for a removal or replacement and
// those the new elements have after it for an insertion; a setting has none. As with
// Observable, prior observers hear each change before it is made, while `get` still
// answers the old array, and everyone hears it after. foundation's ArrayObserver turns
// these notifications into a block per kind.
//
// A mutation whose indexes don't fit the array (see each operation) changes nothing,
// notifies no one and answers false. Observers may mutate the array after a change, not
// from a prior notification: the change under way was checked against the array as it was.
//
// Same threading as Observable: one owning thread; tokens may be destroyed anywhere.
template <class T> class ObservableArray {
public:
    using Array = std::vector<T>;
    using Observer = KeyValueObservers::Observer;

    ObservableArray() = default;
    explicit ObservableArray(Array objects) : objects_(std::move(objects)) {}
    ObservableArray(const ObservableArray&) = delete;
    ObservableArray& operator=(const ObservableArray&) = delete;

    const Array& get() const { return objects_; }
    std::size_t count() const { return objects_.size(); }

    // Replaces the whole array.
    void set(Array objects) {
        change({KeyValueChangeKind::setting, {}, true}, [&] { objects_ = std::move(objects); });
    }

    // Inserts objects[k] so that it ends up at the k-th smallest of `indexes`. There must be
    // as many indexes as objects, and none beyond the end of the grown array.
    bool insert(Array objects, const IndexSet& indexes) {
        if (indexes.count() != objects.size()) return false;
        if (!indexes.empty() && indexes.last() >= objects_.size() + objects.size()) return false;
        return change({KeyValueChangeKind::insertion, indexes, true}, [&] {
            auto object = objects.begin();
            for (std::size_t index : indexes)
                objects_.insert(objects_.begin() + index, std::move(*object++));
        });
    }

    // Removes the elements at `indexes`, which must all lie within the array.
    bool remove(const IndexSet& indexes) {
        if (!fits(indexes)) return false;
        return change({KeyValueChangeKind::removal, indexes, true}, [&] {
            Array kept;
            kept.reserve(objects_.size() - indexes.count());
            for (std::size_t i = 0; i < objects_.size(); ++i) {
                if (!indexes.contains(i)) kept.push_back(std::move(objects_[i]));
            }
            objects_ = std::move(kept);
        });
    }

    // Puts objects[k] in place of the element at the k-th smallest of `indexes`; as many
    // objects as indexes, all within the array.
    bool replace(const IndexSet& indexes, Array objects) {
        if (indexes.count() != objects.size() || !fits(indexes)) return false;
        return change({KeyValueChangeKind::replacement, indexes, true}, [&] {
            auto object = objects.begin();
            for (std::size_t index : indexes)
                objects_[index] = std::move(*object++);
        });
    }

    [[nodiscard]] ObserverToken addObserver(KeyValueObservingOptions options, Observer observer) {
        return observers_.add(options, std::move(observer));
    }

private:
    bool fits(const IndexSet& indexes) const {
        return indexes.empty() || indexes.last() < objects_.size();
    }

    template <class Mutation> bool change(KeyValueChange announcement, Mutation&& mutate) {
        observers_.notify(announcement);
        mutate();
        announcement.isPrior = false;
        observers_.notify(announcement);
        return true;
    }

    Array objects_;
    KeyValueObservers observers_;
};

} // namespace platform
