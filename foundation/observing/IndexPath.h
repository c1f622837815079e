// Not used by the program yet: the fetched-results helpers and the entry viewers, which move
// through sectioned lists.
#pragma once

#include "platform/base/IndexSet.h"

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// A path of indexes into a tree or a sectioned list: position 0 chooses among the top-level
// nodes, position 1 among their children, and so on. Lists of clippings use two-level
// paths, (segment, entry): the section and the row within it.
//
//     IndexPath path = IndexPath::entry(3, 1);   // entry 3 of segment 1: the path (1, 3)
//     path.segment();                            // 1
//     path.indexPathForPreviousIndex();          // (1, 2)
//
// Paths compare position by position, a shorter path before its extensions.
class IndexPath {
public:
    IndexPath() = default;
    IndexPath(std::initializer_list<std::size_t> indexes) : indexes_(indexes) {}
    explicit IndexPath(std::vector<std::size_t> indexes) : indexes_(std::move(indexes)) {}

    // The two-level path (segment, entry).
    static IndexPath entry(std::size_t entry, std::size_t inSegment) { return {inSegment, entry}; }

    std::size_t length() const { return indexes_.size(); }
    const std::vector<std::size_t>& indexes() const { return indexes_; }
    // The index at `position`; platform::NotFound past the end of the path.
    std::size_t indexAtPosition(std::size_t position) const {
        return position < indexes_.size() ? indexes_[position] : platform::NotFound;
    }

    std::size_t entry() const { return indexAtPosition(1); }
    std::size_t segment() const { return indexAtPosition(0); }
    // platform::NotFound for the empty path.
    std::size_t lastIndex() const {
        return indexes_.empty() ? platform::NotFound : indexes_.back();
    }

    // The path with its last index one lower; nothing when that index is 0 (or the path is
    // empty).
    std::optional<IndexPath> indexPathForPreviousIndex() const;
    // The path with its last index one higher, when that stays below `limit`; else (and for
    // the empty path) nothing.
    std::optional<IndexPath> indexPathForNextIndexBelowLimit(std::size_t limit) const;

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;

private:
    std::vector<std::size_t> indexes_;
};
