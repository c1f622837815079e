#pragma once

#include "foundation/runtime/WeakTargetTimer.h"
#include "platform/base/IndexSet.h"

#include <QAbstractItemView>
#include <QPointer>
#include <functional>
#include <memory>

// Re-measures rows of a table after its width changed: the rows in view at once, keeping
// the first of them where it was on screen, the others after a delay (a second refresh
// within the delay replaces the pending one). The delay runs on the main run loop's clock.
//
//     refresher.refreshHeightsOfRows(allRows, {}, false, 0.5, true);
//
// Telling the table is `noteHeightChanged`: the queue table re-asks its delegate for those
// rows' sizes and lays itself out again.
class TableRowHeightsRefresher {
public:
    using Test = std::function<bool(std::size_t row)>;
    using NoteHeightChanged = std::function<void(const platform::IndexSet& rows, bool animated)>;

    TableRowHeightsRefresher(QAbstractItemView& tableView, NoteHeightChanged noteHeightChanged);

    // The rows in the table's visible rectangle, empty when none are.
    platform::IndexSet visibleRows() const;

    void refreshHeightsOfRows(const platform::IndexSet& rows, Test test, bool animated,
                              double invisibleRowsDelay, bool keepsVisibleRows);
    // Refreshes the rows that pass the test; then, with a target row, scrolls so that its
    // top lies `heightOffset` above the visible rectangle's top, at horizontal `scrollToX`.
    void refreshHeightsOfRows(const platform::IndexSet& rows, const Test& test, bool animated,
                              std::optional<std::size_t> scrollToRow, double heightOffset,
                              int scrollToX);
    bool hasPendingRefresh() const { return timer_ != nullptr; }

private:
    QPointer<QAbstractItemView> tableView_; // the table owns the refresher's owner
    NoteHeightChanged noteHeightChanged_;
    std::shared_ptr<WeakTargetTimer> timer_;
};
