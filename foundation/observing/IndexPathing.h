#pragma once

#include <cstddef>

// What a sectioned list tells about its shape, so that an IndexPather can move through its
// entries: how many sections it has and how many entries each holds. Fetched-results
// controllers and grouped entry views implement it.
class IndexPathing {
public:
    virtual ~IndexPathing() = default;

    virtual std::size_t sectionCount() const = 0;
    // Asked only for sections below sectionCount().
    virtual std::size_t entryCountInSection(std::size_t section) const = 0;
};
