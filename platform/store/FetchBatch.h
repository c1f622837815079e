#pragma once

#include "platform/store/ValueLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::store {

// One batch of a fetch with a batch size (inside platform/store only): the rows of that
// many neighbouring objects of the result, in its order, and the value slots the fetch read
// with them. Each fault the fetch made holds its batch until it is filled; filling one reads
// the batch's other faults along. Made by the fetch and never changed after it.
struct FetchBatch {
    // The slots whose values the faults hold, in the order of their values.
    std::shared_ptr<const std::vector<int>> fetchedSlots;
    // Those values alone, laid out one after the other: the layout of the faults the fetch
    // made (those it found already made keep the entity's).
    std::shared_ptr<const ValueLayout> fetchedLayout;
    std::vector<std::int64_t> rows;
};

} // namespace platform::store
