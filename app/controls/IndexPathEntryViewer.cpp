/*
 * Steps the selection of an entry view. The IndexPather built over the same view finds the entry
 * after or before the selected one, or the first or last. select then selects the path and scrolls
 * it into view.
 */
#include "app/controls/IndexPathEntryViewer.h"

#include "foundation/observing/IndexPather.h"

std::shared_ptr<IndexPathEntryViewer>
IndexPathEntryViewer::createFor(std::shared_ptr<IndexPathEntryView> view) {
    // Built with new because the constructor is private, which std::make_shared can't reach.
    return std::shared_ptr<IndexPathEntryViewer>(new IndexPathEntryViewer(std::move(view)));
}

IndexPathEntryViewer::IndexPathEntryViewer(std::shared_ptr<IndexPathEntryView> view)
    : object_(std::move(view)), pather_(IndexPather::createFor(object_)) {}

std::optional<IndexPath> IndexPathEntryViewer::selectNextOrFirstEntry() {
    std::optional<IndexPath> next;
    if (const auto selected = object_->indexPathForSelectedEntry())
        next = pather_->indexPathForEntryAfter(*selected);
    // Falls back to the first entry when nothing is selected or the pather gives no entry after
    // the selection.
    return select(next ? next : pather_->indexPathForFirstEntry());
}

std::optional<IndexPath> IndexPathEntryViewer::selectPreviousOrLastEntry() {
    std::optional<IndexPath> previous;
    if (const auto selected = object_->indexPathForSelectedEntry())
        previous = pather_->indexPathForEntryBefore(*selected);
    // Falls back to the last entry when nothing is selected or the pather gives no entry before
    // it.
    return select(previous ? previous : pather_->indexPathForLastEntry());
}

std::optional<IndexPath> IndexPathEntryViewer::select(std::optional<IndexPath> path) {
    // Scrolled by the least movement and not animated; nothing is selected when the path is empty,
    // and the empty path is returned.
    if (path) object_->selectAndScrollToEntryAt(*path, IndexPathEntryView::nearest, false);
    return path;
}
