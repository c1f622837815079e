#include "foundation/observing/IndexPath.h"

std::optional<IndexPath> IndexPath::indexPathForPreviousIndex() const {
    if (indexes_.empty() || indexes_.back() == 0) return std::nullopt;
    IndexPath previous = *this;
    --previous.indexes_.back();
    return previous;
}

std::optional<IndexPath> IndexPath::indexPathForNextIndexBelowLimit(std::size_t limit) const {
    // Neither side may wrap around: limit - 1 would for a limit of 0, and last + 1 for a
    // last index of NotFound; both would step past the limit.
    if (indexes_.empty() || indexes_.back() >= limit || indexes_.back() + 1 >= limit)
        return std::nullopt;
    IndexPath next = *this;
    ++next.indexes_.back();
    return next;
}
