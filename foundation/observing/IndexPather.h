// Not used by the program yet: the fetched-results helpers and the entry viewers, which move
// through sectioned lists.
#pragma once

#include "foundation/observing/IndexPath.h"
#include "foundation/observing/IndexPathing.h"

#include <cstddef>
#include <memory>
#include <optional>

// Moves through the entries of a sectioned list, skipping empty sections: the entry before
// or after a given one, the first and last entries, the entry some distance away. Paths are
// two-level (segment, entry) IndexPaths; a step that would leave the list answers nothing.
// The "select previous or last" and "select next or first" commands of list views use it:
//
//     auto pather = IndexPather::createFor(controller);
//     auto next = pather->indexPathForEntryAfter(selected);
//     select(next ? *next : *pather->indexPathForFirstEntry());
//
// The list's shape is asked afresh at each call, so the pather follows the list's changes.
class IndexPather {
public:
    static std::shared_ptr<IndexPather> createFor(std::shared_ptr<const IndexPathing> object);

    const std::shared_ptr<const IndexPathing>& object() const { return object_; }

    // Whether the list has an entry at `path`: its segment is a section of the list and its
    // entry lies within that section.
    bool hasEntryAt(const IndexPath& path) const;

    // The entry before `path`: the previous one in its section (the section's last entry
    // when `path` lies beyond it), else the last entry of the nearest earlier non-empty
    // section. Nothing when the segment is not a section of the list.
    std::optional<IndexPath> indexPathForEntryBefore(const IndexPath& path) const;
    // The entry after `path`: the next one in its section, else the first entry of the
    // nearest later non-empty section. Nothing when the segment is not a section.
    std::optional<IndexPath> indexPathForEntryAfter(const IndexPath& path) const;

    // The last entry of the nearest non-empty section below `section`.
    std::optional<IndexPath> indexPathForEntryBeforeSection(std::size_t section) const;
    // The first entry of the nearest non-empty section above `section`; platform::NotFound
    // starts the search at section 0.
    std::optional<IndexPath> indexPathForEntryAfterSection(std::size_t section) const;

    // `path` itself when the list has an entry there, else the entry after it, else the one
    // before it.
    std::optional<IndexPath> indexPathForEntryAtOrAfterOrBefore(const IndexPath& path) const;

    std::optional<IndexPath> indexPathForFirstEntry() const;
    std::optional<IndexPath> indexPathForLastEntry() const;

    // The entry `offset` entries away from the one at `path` (back for a negative offset),
    // counted across sections. Nothing when there is no entry at `path` or the count leaves
    // the list.
    std::optional<IndexPath> indexPathForEntryAtOffset(std::ptrdiff_t offset,
                                                       const IndexPath& fromEntryAt) const;

private:
    explicit IndexPather(std::shared_ptr<const IndexPathing> object);

    std::shared_ptr<const IndexPathing> object_;
};
