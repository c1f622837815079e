#pragma once

#include "foundation/observing/IndexPath.h"
#include "foundation/observing/IndexPathing.h"

#include <optional>
#include <vector>

// A view of entries in sections (a sectioned table, a grid) as the keyboard commands that
// move the selection see it: its shape, its selection by (segment, entry) paths, and
// selecting and scrolling.
class IndexPathEntryView : public IndexPathing {
public:
    // Where a scroll puts the entry: 0 anywhere in view (the least movement), or as named.
    enum ScrollPosition { nearest = 0, top = 1, middle = 2, bottom = 3 };

    virtual std::optional<IndexPath> indexPathForSelectedEntry() const = 0;
    virtual std::vector<IndexPath> indexPathsForSelectedEntries() const = 0;
    virtual void deselectEntryAt(const IndexPath& path, bool animated) = 0;
    virtual void scrollToEntryAt(const IndexPath& path, int position, bool animated) = 0;
    // Selects the entry alone and scrolls to it.
    virtual void selectAndScrollToEntryAt(const IndexPath& path, int position, bool animated) = 0;
};
