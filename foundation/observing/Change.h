#pragma once

#include "foundation/observing/ArraySearch.h"
#include "platform/base/IndexSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The kinds of array change an ArrayObserver reports. The first four are those of key-value
// observing (platform::KeyValueChangeKind); movement is announced by MovementChange.
enum class ChangeKind : std::int32_t {
    setting = 1,
    insertion = 2,
    removal = 3,
    replacement = 4,
    movement = 5,
};

// The announcement of a coming change of an observed array, as the code that is about to
// make it sees it. Set as an ArrayObserver's next change before the mutation, it replaces
// the kind and indexes that the array's own notifications carry: a rebuild of the whole
// array can so be reported as the insertion it amounts to.
//
//     auto change = Change<Clipping>::create(ChangeKind::insertion, {});
//     // The rows of the new clippings are known only once the array is rebuilt.
//     change->willFindIndexSetOfObjects(newClippings, false, false);
//     tableObserver->setNextChange(change);
//     queue.set(rebuiltArrangedObjects);   // afterInsertion gets the new clippings' rows
//
// The observer runs the change's `observe` block (when there is one) at both notifications
// of the change, before any of its own blocks, and drops the change after the second.
// Changes are made by `create` (or MovementChange::moveFrom) and held by shared_ptr; each
// property may be read and written from any thread.
template <class T> class Change : public std::enable_shared_from_this<Change<T>> {
public:
    using Array = std::vector<T>;
    // Called with the array as it stands at the notification, and whether that is the one
    // before the change.
    using Observe = std::function<void(const Array& array, bool before)>;

    static std::shared_ptr<Change> create(ChangeKind kind, platform::IndexSet indexSet) {
        return std::shared_ptr<Change>(new Change(kind, std::move(indexSet)));
    }

    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    virtual ~Change() = default;

    ChangeKind kind() const { return kind_; }

    // The kind as key-value observing numbers it (1 to 4), 0 for any other kind.
    std::int32_t keyValueChange() const {
        const auto kind = static_cast<std::int32_t>(kind_);
        return kind >= 1 && kind <= 4 ? kind : 0;
    }

    platform::IndexSet indexSet() const {
        std::lock_guard lock(mutex_);
        return indexSet_;
    }
    void setIndexSet(platform::IndexSet indexSet) {
        std::lock_guard lock(mutex_);
        indexSet_ = std::move(indexSet);
    }

    Observe observe() const {
        std::lock_guard lock(mutex_);
        return observe_;
    }
    void setObserve(Observe observe) {
        std::lock_guard lock(mutex_);
        observe_ = std::move(observe);
    }

    // Installs as `observe` a block that, at the notification before the change
    // (`beforeChange`) or after it, sets the index set to the indexes of `objects` in the
    // array, each object matched as often as it is given, searching from the start
    // (`searchForward`) or from the end.
    void willFindIndexSetOfObjects(Array objects, bool searchForward, bool beforeChange) {
        // Weak: the change holds the block.
        setObserve([weak = this->weak_from_this(), objects = std::move(objects), searchForward,
                    beforeChange](const Array& array, bool before) {
            auto self = weak.lock();
            if (!self || before != beforeChange) return;
            self->setIndexSet(OV::indexSetOfObjects(array, objects, searchForward));
        });
    }

protected:
    Change(ChangeKind kind, platform::IndexSet indexSet)
        : kind_(kind), indexSet_(std::move(indexSet)) {}

    // Guards every property of the change, those of subclasses too.
    mutable std::mutex mutex_;

private:
    const ChangeKind kind_;
    platform::IndexSet indexSet_;
    Observe observe_;
};
