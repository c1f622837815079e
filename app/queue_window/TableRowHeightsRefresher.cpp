/*
 * Refreshes row heights in two passes: the requested rows inside the visible range at once, the
 * rest when a timer fires. Before either pass, the public overload records a scroll anchor: the
 * first visible row, how far its top sits above the viewport, and the horizontal scroll value. The
 * other overload filters rows through the test, reports them through noteHeightChanged_, lays the
 * table out again and scrolls back to that anchor. Each call that leaves rows for later puts a new
 * timer in timer_, releasing the previous one.
 */
#include "app/queue_window/TableRowHeightsRefresher.h"

#include <QScrollBar>

TableRowHeightsRefresher::TableRowHeightsRefresher(QAbstractItemView& tableView,
                                                   NoteHeightChanged noteHeightChanged)
    : tableView_(&tableView), noteHeightChanged_(std::move(noteHeightChanged)) {}

platform::IndexSet TableRowHeightsRefresher::visibleRows() const {
    platform::IndexSet rows;
    if (!tableView_ || !tableView_->model()) return rows;
    const QRect visible = tableView_->viewport()->rect();
    const int count = tableView_->model()->rowCount();
    auto shows = [&](int row) {
        const QRect rect = tableView_->visualRect(tableView_->model()->index(row, 0));
        return rect.isValid() && rect.intersects(visible);
    };
    // The rows stand one below the other: from the one at the top, on while they show.
    int first = tableView_->indexAt(QPoint(visible.center().x(), visible.top())).row();
    // When the top-centre point hits no row, each row is tried in order until one intersects the
    // viewport.
    if (first < 0)
        for (int row = 0; row < count && first < 0; ++row)
            if (shows(row)) first = row;
    if (first < 0) return rows;
    for (int row = first; row < count && shows(row); ++row)
        rows.add(std::size_t(row));
    return rows;
}

void TableRowHeightsRefresher::refreshHeightsOfRows(const platform::IndexSet& rows, Test test,
                                                    bool animated, double invisibleRowsDelay,
                                                    bool keepsVisibleRows) {
    const platform::IndexSet visible = visibleRows();
    // With no row in view nothing is refreshed, not even the rows out of view.
    if (visible.empty()) return;
    platform::IndexSet visiblePart, invisiblePart;
    // A row counts as visible when it lies between the first and last visible rows. With {4..9}
    // visible, rows {2,5,12} split into {5} now and {2,12} later.
    for (std::size_t row : rows)
        (row >= visible.first() && row <= visible.last() ? visiblePart : invisiblePart).add(row);

    const std::size_t first = visible.first();
    const std::optional<std::size_t> scrollToRow =
        keepsVisibleRows ? std::optional<std::size_t>(first) : std::nullopt;
    // How far the first visible row's top lies above the visible rectangle's top.
    const double heightOffset =
        -tableView_->visualRect(tableView_->model()->index(int(first), 0)).top();
    const int scrollToX = tableView_->horizontalScrollBar()->value();

    refreshHeightsOfRows(visiblePart, test, animated, scrollToRow, heightOffset, scrollToX);
    if (invisiblePart.empty()) return;
    timer_ = WeakTargetTimer::timerWithTimeInterval(
        invisibleRowsDelay, false,
        [this, invisiblePart, test, animated, scrollToRow, heightOffset,
         scrollToX](platform::Timer&) {
            // Moving the timer out clears timer_, so hasPendingRefresh() is false during this
            // refresh, while the local keeps the timer alive until the lambda returns.
            auto keep = std::move(timer_); // this firing ends the pending refresh
            refreshHeightsOfRows(invisiblePart, test, animated, scrollToRow, heightOffset,
                                 scrollToX);
        });
    // A 0.5 s delay may fire up to 0.25 s late.
    timer_->setTolerance(invisibleRowsDelay / 2);
}

void TableRowHeightsRefresher::refreshHeightsOfRows(const platform::IndexSet& rows,
                                                    const Test& test, bool animated,
                                                    std::optional<std::size_t> scrollToRow,
                                                    double heightOffset, int scrollToX) {
    if (!tableView_) return;
    platform::IndexSet passing;
    for (std::size_t row : rows)
        if (!test || test(row)) passing.add(row);
    if (!passing.empty()) noteHeightChanged_(passing, animated);
    if (!scrollToRow || !tableView_->model()) return;
    // The table lays out the new heights first, so that the target's place is known.
    tableView_->doItemsLayout();
    const QRect target = tableView_->visualRect(tableView_->model()->index(int(*scrollToRow), 0));
    if (!target.isValid()) return;
    QScrollBar& vertical = *tableView_->verticalScrollBar();
    // After relayout the row's top might be at -30. The value grows by -30 + 10 = -20, which puts
    // the top back at -10, where it was before.
    vertical.setValue(vertical.value() + target.top() + int(std::lround(heightOffset)));
    tableView_->horizontalScrollBar()->setValue(scrollToX);
}
