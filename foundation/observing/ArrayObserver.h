#pragma once

#include "foundation/observing/MovementChange.h"
#include "platform/base/IndexSet.h"
#include "platform/base/KeyValueChange.h"
#include "platform/base/ObservableArray.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Observes an array property and calls a separate block before and after each kind of
// change: a setting of the whole array, an insertion, a removal, a replacement, or a
// movement announced with a MovementChange. A table showing the array uses it to update
// just the rows that change:
//
//     queueObserver_ = ArrayObserver<Clipping>::observeObject(queue.arrangedObjects());
//     queueObserver_->setAfterInsertion([this](auto& array, auto& rows) { insertRows(rows); });
//     queueObserver_->setAfterRemoval([this](auto& array, auto& rows) { removeRows(rows); });
//     queueObserver_->setAfterArrayChange([this](auto& array, auto&) { reloadAll(); });
//
// Every block gets the array as it stands at that moment. The kind and indexes come from
// the array's notification, unless a Change was announced with `setNextChange`: then the
// change's `observe` block runs first, and its kind and indexes are reported instead. The
// announced change lasts through the notification before the mutation and is dropped at
// the one after it (also when no block is set for its kind, and also when its kind is one
// no block is for). A missing block is skipped.
//
// Blocks run on the thread that mutates the array; the blocks and the next change may be
// set from any thread. The array must outlive the observer (it is not kept alive); the
// owner keeps the observer for as long as it wants the blocks.
template <class T> class ArrayObserver {
public:
    using Array = std::vector<T>;
    using Block = std::function<void(const Array& array, const platform::IndexSet& indexes)>;
    // `to` is empty until the destination of the moved rows is known.
    using MovementBlock = std::function<void(const Array& array, const platform::IndexSet& from,
                                             const std::optional<platform::IndexSet>& to)>;

    static std::shared_ptr<ArrayObserver> observeObject(platform::ObservableArray<T>& object) {
        std::shared_ptr<ArrayObserver> observer(new ArrayObserver(object));
        // Weak, and held during the call: a block may release the observer.
        observer->token_ = object.addObserver(platform::KeyValueObservingOptions::prior,
                                              [weak = std::weak_ptr<ArrayObserver>(observer)](
                                                  const platform::KeyValueChange& change) {
                                                  if (auto self = weak.lock())
                                                      self->arrayChanged(change);
                                              });
        return observer;
    }

    ArrayObserver(const ArrayObserver&) = delete;
    ArrayObserver& operator=(const ArrayObserver&) = delete;

    platform::ObservableArray<T>& object() const { return *object_; }

    Block beforeArrayChange() const { return load(before_[index(ChangeKind::setting)]); }
    void setBeforeArrayChange(Block block) { store(before_[index(ChangeKind::setting)], block); }
    Block afterArrayChange() const { return load(after_[index(ChangeKind::setting)]); }
    void setAfterArrayChange(Block block) { store(after_[index(ChangeKind::setting)], block); }

    Block beforeInsertion() const { return load(before_[index(ChangeKind::insertion)]); }
    void setBeforeInsertion(Block block) { store(before_[index(ChangeKind::insertion)], block); }
    Block afterInsertion() const { return load(after_[index(ChangeKind::insertion)]); }
    void setAfterInsertion(Block block) { store(after_[index(ChangeKind::insertion)], block); }

    Block beforeReplacement() const { return load(before_[index(ChangeKind::replacement)]); }
    void setBeforeReplacement(Block block) {
        store(before_[index(ChangeKind::replacement)], block);
    }
    Block afterReplacement() const { return load(after_[index(ChangeKind::replacement)]); }
    void setAfterReplacement(Block block) { store(after_[index(ChangeKind::replacement)], block); }

    Block beforeRemoval() const { return load(before_[index(ChangeKind::removal)]); }
    void setBeforeRemoval(Block block) { store(before_[index(ChangeKind::removal)], block); }
    Block afterRemoval() const { return load(after_[index(ChangeKind::removal)]); }
    void setAfterRemoval(Block block) { store(after_[index(ChangeKind::removal)], block); }

    MovementBlock beforeMovement() const { return load(beforeMovement_); }
    void setBeforeMovement(MovementBlock block) { store(beforeMovement_, block); }
    MovementBlock afterMovement() const { return load(afterMovement_); }
    void setAfterMovement(MovementBlock block) { store(afterMovement_, block); }

    std::shared_ptr<Change<T>> nextChange() const { return load(nextChange_); }
    void setNextChange(std::shared_ptr<Change<T>> change) { store(nextChange_, change); }

private:
    explicit ArrayObserver(platform::ObservableArray<T>& object) : object_(&object) {}

    // The slot of a key-value kind (1 to 4) in before_ and after_.
    static constexpr std::size_t index(ChangeKind kind) {
        return static_cast<std::size_t>(kind) - 1;
    }

    template <class Property> Property load(const Property& property) const {
        std::lock_guard lock(mutex_);
        return property;
    }
    template <class Property> void store(Property& property, Property value) {
        std::lock_guard lock(mutex_);
        std::swap(property, value); // the old value goes after the lock is released
    }

    void arrayChanged(const platform::KeyValueChange& notification) {
        const Array& array = object_->get();
        const bool before = notification.isPrior;
        auto kind = static_cast<std::int32_t>(notification.kind);
        platform::IndexSet indexes = notification.indexes;

        const std::shared_ptr<Change<T>> change = nextChange();
        if (change) {
            if (auto observe = change->observe()) observe(array, before);
            kind = change->keyValueChange();
            indexes = change->indexSet();
        }

        if (kind >= 1 && kind <= 4) {
            const auto slot = static_cast<std::size_t>(kind - 1);
            if (Block block = load(before ? before_[slot] : after_[slot])) block(array, indexes);
        } else if (auto movement = std::dynamic_pointer_cast<MovementChange<T>>(change)) {
            if (MovementBlock block = before ? beforeMovement() : afterMovement())
                block(array, movement->fromIndexSet(), movement->toIndexSet());
        }
        if (!before) setNextChange(nullptr);
    }

    platform::ObservableArray<T>* object_; // not owned: outlives the observer
    mutable std::mutex mutex_;
    std::array<Block, 4> before_;
    std::array<Block, 4> after_;
    MovementBlock beforeMovement_;
    MovementBlock afterMovement_;
    std::shared_ptr<Change<T>> nextChange_;
    platform::ObserverToken token_;
};
