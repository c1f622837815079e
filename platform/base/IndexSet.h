#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace platform {

// "No such index": what index searches answer when they find nothing, and the marker callers
// use for a missing row or position.
inline constexpr std::size_t NotFound = SIZE_MAX;

// A set of row or position indexes, such as the selected rows of a table or
// the positions of objects to remove from a list.
//
// Indexes run from 0 to NotFound - 1; NotFound itself is never a member, and the parts of
// ranges or shifts that would reach it are left out. The set is held as sorted, merged
// runs, so a large contiguous selection costs as little as a single index. Iterating visits
// the indexes in ascending order:
//
//     IndexSet rows = IndexSet::range(2, 3);   // {2, 3, 4}
//     rows.add(9);
//     for (std::size_t row : rows) ...         // 2, 3, 4, 9
class IndexSet {
    // A run of consecutive indexes, [start, end).
    struct Run {
        std::size_t start;
        std::size_t end;
        bool operator==(const Run&) const = default;
    };

public:
    class Iterator {
    public:
        // Yields indexes by value, which the older iterator categories count as input only.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = std::size_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::size_t;

        Iterator() = default;
        std::size_t operator*() const { return index_; }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        friend class IndexSet;
        Iterator(const std::vector<Run>* runs, std::size_t run);

        const std::vector<Run>* runs_ = nullptr;
        std::size_t run_ = 0;
        std::size_t index_ = 0; // 0 at the end, so that all end iterators compare equal
    };

    IndexSet() = default;
    explicit IndexSet(std::size_t index);
    // The indexes location ..< location + length.
    static IndexSet range(std::size_t location, std::size_t length);

    void add(std::size_t index) { addRange(index, 1); }
    void addRange(std::size_t location, std::size_t length);
    void remove(std::size_t index) { removeRange(index, 1); }
    void removeRange(std::size_t location, std::size_t length);

    bool contains(std::size_t index) const;
    std::size_t count() const;
    bool empty() const { return runs_.empty(); }

    // The smallest and the largest member, NotFound when the set is empty.
    std::size_t first() const;
    std::size_t last() const;
    // The nearest member above or below the index, or NotFound.
    std::size_t indexGreaterThan(std::size_t index) const;
    std::size_t indexLessThan(std::size_t index) const;

    // Keeps the set in step with a list that gained or lost elements at `index`. A positive
    // delta moves the members from `index` on up by delta, leaving a gap of delta free
    // indexes. A negative delta moves them down by -delta and drops the members in the
    // -delta indexes just below `index`, which the move closes up (those elements were the
    // ones removed); members that would fall below 0 are dropped too.
    void shiftIndexesStartingAt(std::size_t index, std::ptrdiff_t delta);

    Iterator begin() const { return Iterator(&runs_, 0); }
    Iterator end() const { return Iterator(&runs_, runs_.size()); }

    bool operator==(const IndexSet&) const = default;

private:
    std::vector<Run> runs_;
};

} // namespace platform
