#pragma once

#include "foundation/observing/ArraySearch.h"
#include "foundation/observing/Change.h"

#include <optional>
#include <utility>

// The announcement of a coming move of rows in an observed array, so that the array's
// ArrayObserver can report where the moved objects went: its movement blocks get the rows
// before the move (`fromIndexSet`, the change's index set) and after it (`toIndexSet`).
//
// A re-sort announces itself like this: the rows that are out of order, destination not
// known yet; the destination is found after the change by searching the rearranged array
// for the objects that were at those rows.
//
//     auto move = MovementChange<Clipping>::moveFrom(outOfOrderRows, std::nullopt);
//     move->willFindToIndexSetAfterChangeViaForwardSearch(!newestFirst);
//     observer->setNextChange(move);
//     move->observe()(queue.get(), true);   // captures the objects now, whatever comes first
//     queue.set(sorted);                    // afterMovement(array, from, found rows)
//
// The observation may run several times: before the change it takes the objects at
// `fromIndexSet` (rows beyond the end of the array are skipped); after it, it finds their
// rows once and lets the objects go, and from then on does nothing.
template <class T> class MovementChange : public Change<T> {
public:
    using typename Change<T>::Array;

    static std::shared_ptr<MovementChange> moveFrom(platform::IndexSet from,
                                                    std::optional<platform::IndexSet> to) {
        return std::shared_ptr<MovementChange>(new MovementChange(std::move(from), std::move(to)));
    }

    platform::IndexSet fromIndexSet() const { return this->indexSet(); }

    // Nothing until the destination is known.
    std::optional<platform::IndexSet> toIndexSet() const {
        std::lock_guard lock(this->mutex_);
        return toIndexSet_;
    }
    void setToIndexSet(std::optional<platform::IndexSet> toIndexSet) {
        std::lock_guard lock(this->mutex_);
        toIndexSet_ = std::move(toIndexSet);
    }

    // The objects at `fromIndexSet`, held between the two notifications of the change.
    std::optional<Array> movedObjects() const {
        std::lock_guard lock(this->mutex_);
        return movedObjects_;
    }
    void setMovedObjects(std::optional<Array> movedObjects) {
        std::lock_guard lock(this->mutex_);
        movedObjects_ = std::move(movedObjects);
    }

    // Installs the observation described above; `searchForward` chooses whether the moved
    // objects are looked for from the start of the array or from its end (where they are
    // nearer, for the sort order at hand).
    void willFindToIndexSetAfterChangeViaForwardSearch(bool searchForward) {
        // Weak: the change holds the block.
        std::weak_ptr<MovementChange> weak =
            std::static_pointer_cast<MovementChange>(this->weak_from_this().lock());
        this->setObserve([weak, searchForward](const Array& array, bool before) {
            auto self = weak.lock();
            if (!self || self->toIndexSet()) return;
            if (before) {
                self->setMovedObjects(objectsAt(array, self->fromIndexSet()));
                return;
            }
            const Array moved = self->movedObjects().value_or(Array());
            self->setToIndexSet(OV::indexSetOfObjects(array, moved, searchForward));
            self->setMovedObjects(std::nullopt);
        });
    }

private:
    MovementChange(platform::IndexSet from, std::optional<platform::IndexSet> to)
        : Change<T>(ChangeKind::movement, std::move(from)), toIndexSet_(std::move(to)) {}

    static Array objectsAt(const Array& array, const platform::IndexSet& indexes) {
        Array objects;
        for (std::size_t index : indexes) {
            if (index >= array.size()) break;
            objects.push_back(array[index]);
        }
        return objects;
    }

    std::optional<platform::IndexSet> toIndexSet_;
    std::optional<Array> movedObjects_;
};
