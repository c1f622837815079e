#include "app/queue_window/QueueTable.h"

#include "capture/queue/QueueMgr.h"
#include "foundation/widgets/BandedScrollBar.h"
#include "platform/base/NotificationCenter.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>

namespace {
// Rows out of view are re-measured this long after a change of width.
constexpr double invisibleRowsDelay = 0.5;
constexpr double flickerDuration = 0.1;
// Rows above and below the visible ones whose caches load with theirs, so that a short
// scroll finds them ready.
constexpr int preparedRowsMargin = 8;
// Display caches the rows keep at most, the most recently shown: enough for scrolling to and
// fro, and a bound on memory in a long queue.
constexpr std::size_t keptCaches = 200;
// Rows that come in at once and are measured from their caches in the layout that brings
// them: more than a window shows.
constexpr int newRowsPrepared = 24;
// placesStaleFrom_ when every row is in its place.
constexpr int noStaleRows = std::numeric_limits<int>::max();
} // namespace

QueueTable::QueueTable(std::shared_ptr<PasteboardContentsQueue> queue,
                       std::shared_ptr<PasteboardContentsCacheLoader> loader, QWidget* parent)
    : QAbstractItemView(parent),
      dataSource_(std::make_unique<QueueTableDataSource>(std::move(queue))),
      delegate_(std::make_unique<QueueRowDelegate>(*dataSource_, std::move(loader))) {
    setModel(dataSource_.get());
    setItemDelegate(delegate_.get());
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It repaints with every clipping that comes: drawn on this thread alone.
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical, this));
    // The view's own answer to a scroll stays with the scroll bar it had: without it the row
    // drawn under the pointer stays where the pointer was before the scroll.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &QueueTable::verticalScrollbarValueChanged);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    delegate_->setQueueWidth([this] { return double(viewport()->width()); });
    delegate_->setOnCacheLoaded([this](const auto& clipping) { reloadRowOf(clipping); });
    // Link previews download for the rows that show, the topmost first.
    delegate_->linkPreviews().setRowsInView([this] {
        PasteboardContents::Clippings clippings;
        const auto [first, last] = rowsAroundView(0);
        for (int row = first; first >= 0 && row <= last; ++row)
            clippings.push_back(dataSource_->clippingAt(row));
        return clippings;
    });
    delegate_->linkPreviews().setHasRow([this](const auto& clipping) {
        const platform::IndexSet rows = dataSource_->currentRowsOf({clipping});
        const auto [first, last] = rowsAroundView(preparedRowsMargin);
        return !rows.empty() && int(rows.first()) >= first && int(rows.first()) <= last;
    });

    beforeEachPaste_ = platform::NotificationCenter::defaultCenter().addObserver(
        QueueMgr::beforeEachPasteNotification, nullptr,
        [this](const platform::Notification& notification) {
            const auto found = notification.userInfo.find(QueueMgr::pastedObjectsKey);
            if (found == notification.userInfo.end()) return;
            if (const auto* pasted = std::any_cast<QueueMgr::Clippings>(&found->second))
                for (const auto& clipping : *pasted)
                    if (!dataSource_->currentRowsOf(QueueMgr::Clippings{clipping}).empty())
                        flicker(clipping);
        });
    // A change of order or a new model moves every row: all are measured again.
    const auto remeasureAll = [this] {
        repaintsAll_ = true;
        heights_.clear();
        placesStaleFrom_ = 0;
    };
    connect(dataSource_.get(), &QAbstractItemModel::layoutChanged, this, remeasureAll);
    connect(dataSource_.get(), &QAbstractItemModel::modelReset, this, remeasureAll);
    connect(dataSource_.get(), &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                if (last < int(heights_.size()) && first <= last) {
                    heights_.erase(heights_.begin() + first, heights_.begin() + last + 1);
                    placesStaleFrom_ = std::min(placesStaleFrom_, first);
                } else {
                    heights_.clear();
                    placesStaleFrom_ = 0;
                }
                scheduleDelayedItemsLayout();
            });
    // The row under the pointer, as the view finds it after a move or a scroll.
    connect(this, &QAbstractItemView::entered, this,
            [this](const QModelIndex& index) { setHoverRow(index); });
    connect(this, &QAbstractItemView::viewportEntered, this, [this] { setHoverRow({}); });
    poEventer_.whenAddingPOsBy(
        nullptr, [this](const POEventer::Payload&) { scrollToRow(dataSource_->rowCount() - 1); });
}

QueueTable::~QueueTable() {
    // The view lets go of the model and delegate before they go.
    setModel(nullptr);
    setItemDelegate(nullptr);
}

void QueueTable::remeasureRows(int first, int last) {
    if (first < 0 || last >= int(heights_.size())) return;
    for (int row = first; row <= last; ++row)
        heights_[std::size_t(row)] = -shownHeight(row) - 1;
    placesStaleFrom_ = std::min(placesStaleFrom_, first);
}

int QueueTable::shownHeight(int row) const {
    const int height = heights_[std::size_t(row)];
    return height >= 0 ? height : -height - 1;
}

void QueueTable::layOutRows() {
    const int count = dataSource_->rowCount();
    if (int(heights_.size()) != count) {
        heights_.assign(std::size_t(count), -1);
        placesStaleFrom_ = 0;
    }
    const int from = std::exchange(placesStaleFrom_, noStaleRows);
    if (from >= count && int(tops_.size()) == count + 1) return;
    tops_.resize(std::size_t(count) + 1);
    tops_[0] = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = std::min(from, count); row < count; ++row) {
        int& height = heights_[std::size_t(row)];
        if (height < 0) {
            height = std::max(0, delegate_->sizeHint(option, dataSource_->index(row)).height());
            ++measuredRowCount_;
        }
        tops_[std::size_t(row) + 1] = tops_[std::size_t(row)] + height;
    }
}

int QueueTable::rowAtContentsY(int y) const {
    const int count = int(tops_.size()) - 1;
    if (count <= 0) return -1;
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
    return std::clamp(int(after - tops_.begin()) - 1, 0, count - 1);
}

int QueueTable::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect QueueTable::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != dataSource_.get()) return {};
    // As the view's other answers: after the layout that is due.
    const_cast<QueueTable*>(this)->executeDelayedItemsLayout();
    const std::size_t row = std::size_t(index.row());
    if (row + 1 >= tops_.size()) return {};
    return {0, tops_[row] - verticalOffset(), viewport()->width(), shownHeight(int(row))};
}

QModelIndex QueueTable::indexAt(const QPoint& point) const {
    const_cast<QueueTable*>(this)->executeDelayedItemsLayout();
    const int y = point.y() + verticalOffset();
    if (point.x() < 0 || point.x() >= viewport()->width() || y < 0 || y >= contentsHeight())
        return {};
    const int row = rowAtContentsY(y);
    return row < 0 ? QModelIndex() : dataSource_->index(row);
}

void QueueTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop || above)
        value += rect.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += rect.top() - (area.height() - rect.height()) / 2;
    verticalScrollBar()->setValue(value);
}

void QueueTable::scrollContentsBy(int dx, int dy) {
    // What was drawn moves with the scroll; only what it uncovers is painted.
    viewport()->scroll(dx, dy);
}

void QueueTable::updateGeometries() {
    QScrollBar& bar = *verticalScrollBar();
    const int page = viewport()->height();
    bar.setSingleStep(std::max(1, delegate_->defaultRowHeight()));
    bar.setPageStep(page);
    bar.setRange(0, std::max(0, contentsHeight() - page));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void QueueTable::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    executeDelayedItemsLayout();
    const QRect area = rect.normalized();
    const int offset = verticalOffset();
    if (area.right() < 0 || area.left() >= viewport()->width() || area.bottom() + offset < 0 ||
        area.top() + offset >= contentsHeight()) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    const int first = rowAtContentsY(area.top() + offset);
    const int last = rowAtContentsY(area.bottom() + offset);
    selectionModel()->select(QItemSelection(dataSource_->index(first), dataSource_->index(last)),
                             command);
}

QRegion QueueTable::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const QRect top = visualRect(dataSource_->index(range.top()));
        const QRect bottom = visualRect(dataSource_->index(range.bottom()));
        if (top.isValid() && bottom.isValid())
            region += QRect(top.topLeft(), bottom.bottomRight()) & area;
    }
    return region;
}

bool QueueTable::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHoverRow(indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHoverRow({});
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void QueueTable::setHoverRow(const QModelIndex& index) {
    if (index == hover_) return;
    if (hover_.isValid()) viewport()->update(visualRect(hover_));
    hover_ = index;
    if (hover_.isValid()) viewport()->update(visualRect(hover_));
}

void QueueTable::scrollToRow(int row, const std::function<void()>& andDo) {
    if (row < 0 || row >= dataSource_->rowCount()) return;
    scrollTo(dataSource_->index(row), QAbstractItemView::EnsureVisible);
    if (andDo) andDo();
}

void QueueTable::verticalScrollbarValueChanged(int value) {
    // Qt keeps the pointer's entering and leaving: no question to the server.
    if (viewport()->underMouse()) {
        QAbstractItemView::verticalScrollbarValueChanged(value);
        return;
    }
    if (value == verticalScrollBar()->maximum() && model() && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

void QueueTable::noteHeightChangedForRows(const platform::IndexSet& rows) {
    bool any = false;
    for (std::size_t row : rows)
        if (int(row) < dataSource_->rowCount()) {
            delegate_->forgetMeasuredHeight(int(row));
            remeasureRows(int(row), int(row));
            any = true;
        }
    // One layout for all of them, on the next pass of the event loop (the view's own
    // answer to a changed size hint is a layout per row).
    if (any) {
        // A view that shows the end (the newest rows) keeps showing it when rows grow;
        // else the row at the top stays where it is on screen, whatever grew above it.
        if (isAtEnd()) {
            keepsEndInView_ = true;
        } else if (!anchor_) {
            const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
            if (top.isValid())
                anchor_ = Anchor{dataSource_->clippingAt(top.row()), visualRect(top).top()};
        }
        noteRowsChangedFrom(int(rows.first()));
        scheduleDelayedItemsLayout();
    }
}

void QueueTable::noteRowsChangedFrom(int row) {
    changedFromRow_ = changedFromRow_ < 0 ? row : std::min(changedFromRow_, row);
}

int QueueTable::topOfRow(int row) const {
    const int count = dataSource_->rowCount();
    if (row < count) return visualRect(dataSource_->index(row)).top();
    return count > 0 ? visualRect(dataSource_->index(count - 1)).bottom() + 1 : 0;
}

void QueueTable::rowsInserted(const QModelIndex& parent, int start, int end) {
    noteRowsChangedFrom(start);
    if (start <= int(heights_.size()) && start <= end) {
        heights_.insert(heights_.begin() + start, std::size_t(end - start + 1), -1);
        placesStaleFrom_ = std::min(placesStaleFrom_, start);
    } else {
        heights_.clear();
        placesStaleFrom_ = 0;
    }
    scheduleDelayedItemsLayout();
    // Rows that come in where they will show (beside a row near the view, or at the end
    // while the end shows) are measured from their caches in the layout that brings them.
    const bool atEnd = end == dataSource_->rowCount() - 1 && isAtEnd() && isVisible();
    if (atEnd || delegate_->isNearView(start - 1) || delegate_->isNearView(end + 1))
        for (int row = start; row <= end; ++row)
            newRows_.push_back({dataSource_->clippingAt(row), atEnd});
    QAbstractItemView::rowsInserted(parent, start, end);
}

void QueueTable::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    noteRowsChangedFrom(start);
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void QueueTable::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                             const QList<int>& roles) {
    // A new look of the same size (an application's icon came): the rows are drawn again,
    // and nothing is measured or laid out again.
    if (roles == QList<int>{Qt::DecorationRole}) {
        for (int row = topLeft.row(); topLeft.isValid() && row <= bottomRight.row(); ++row)
            viewport()->update(visualRect(dataSource_->index(row)));
        return;
    }
    // Another clipping in a row may have another height.
    if (topLeft.isValid() && bottomRight.isValid()) {
        noteRowsChangedFrom(topLeft.row());
        remeasureRows(topLeft.row(), bottomRight.row());
        scheduleDelayedItemsLayout();
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void QueueTable::reset() {
    repaintsAll_ = true;
    heights_.clear();
    placesStaleFrom_ = 0;
    hover_ = QPersistentModelIndex();
    QAbstractItemView::reset();
    scheduleDelayedItemsLayout();
}

bool QueueTable::isAtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void QueueTable::prepareNewRows() {
    if (newRows_.empty()) return;
    // Of many rows at once (a sync), only those that can show: the last ones of those that
    // came at the end, the first ones of the others; the rest wait until they come near the
    // view.
    std::vector<NewRow> rows = std::exchange(newRows_, {});
    PasteboardContents::Clippings prepared;
    int atEnd = 0, others = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (it->atEnd && atEnd++ < newRowsPrepared) prepared.push_back(it->clipping);
    for (const NewRow& row : rows)
        if (!row.atEnd && others++ < newRowsPrepared) prepared.push_back(row.clipping);
    for (std::size_t row : dataSource_->currentRowsOf(prepared))
        delegate_->prepareNewRow(int(row));
}

void QueueTable::doItemsLayout() {
    ++layoutCount_;
    prepareNewRows();
    // The view's own layout repaints every row in view. Where only the rows from one down
    // changed, those are repainted; a scroll after the layout moves the rest on screen.
    const int from = std::exchange(changedFromRow_, -1);
    const bool partial = !std::exchange(repaintsAll_, false) && from >= 0 && isVisible();
    QScrollBar& vertical = *verticalScrollBar();
    const int valueBefore = vertical.value();
    if (partial) viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    layOutRows();
    // Ends the layout due, sets the scroll bar and repaints the view.
    QAbstractItemView::doItemsLayout();
    if (partial) {
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
        // A scroll the layout made (the end came nearer) was not drawn.
        if (vertical.value() != valueBefore)
            viewport()->update();
        else
            viewport()->update(QRect(0, topOfRow(from), viewport()->width(), viewport()->height()));
    }
    const std::optional<Anchor> anchor = std::exchange(anchor_, std::nullopt);
    if (std::exchange(keepsEndInView_, false)) {
        updateGeometries();
        scrollToBottom();
    } else if (anchor) {
        const platform::IndexSet rows = dataSource_->currentRowsOf({anchor->clipping});
        if (rows.empty()) return;
        updateGeometries();
        const QRect now = visualRect(dataSource_->index(int(rows.first())));
        QScrollBar& bar = *verticalScrollBar();
        if (now.isValid() && now.top() != anchor->top)
            bar.setValue(bar.value() + now.top() - anchor->top);
    }
}

void QueueTable::reloadRowOf(const std::shared_ptr<PasteboardContents>& clipping) {
    const platform::IndexSet rows =
        dataSource_->currentRowsOf(PasteboardContents::Clippings{clipping});
    if (rows.empty()) return;
    const int row = int(rows.first());
    const QModelIndex index = dataSource_->index(row);
    // The table lays itself out again only when the row's height is not the one it was laid
    // out with (a change of the row's data would lay out every row). The view draws a row
    // at its new height at once: its place is told by where the next row starts.
    const QRect shown = visualRect(index);
    const int next = row + 1 < dataSource_->rowCount()
                         ? visualRect(dataSource_->index(row + 1)).top()
                         : contentsHeight() - verticalOffset();
    const QSize size = delegate_->sizeHint(QStyleOptionViewItem(), index);
    if (!shown.isValid() || next - shown.top() != size.height())
        noteHeightChangedForRows(rows);
    else
        viewport()->update(shown);
}

void QueueTable::flicker(const std::shared_ptr<PasteboardContents>& clipping) {
    delegate_->setPressed(clipping, true);
    viewport()->update();
    flickers_[clipping] = WeakTargetTimer::timerWithTimeInterval(
        flickerDuration, false, [this, clipping](platform::Timer&) {
            delegate_->setPressed(clipping, false);
            viewport()->update();
            flickers_.erase(clipping); // ends this timer, from inside its action
        });
}

int QueueTable::dropRowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return dataSource_->rowCount();
    const QRect rect = visualRect(index);
    return pos.y() > rect.center().y() ? index.row() + 1 : index.row();
}

QModelIndex QueueTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = dataSource_->rowCount();
    if (rows > 0 && action == MoveHome) return dataSource_->index(0);
    if (rows > 0 && action == MoveEnd) return dataSource_->index(rows - 1);
    if (rows == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return dataSource_->index(0);
    const int row = current.row();
    const int top = visualRect(current).top() + verticalOffset();
    const int page = viewport()->height();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        return dataSource_->index(std::max(0, row - 1));
    case MoveDown:
    case MoveNext:
        return dataSource_->index(std::min(rows - 1, row + 1));
    case MovePageUp:
        return dataSource_->index(rowAtContentsY(top - page));
    case MovePageDown:
        return dataSource_->index(rowAtContentsY(top + page));
    default:
        return current;
    }
}

void QueueTable::mousePressEvent(QMouseEvent* event) {
    rowDragged_ = false;
    pressModifiers_ = event->modifiers();
    pressPosition_ = event->position().toPoint();
    pressedRow_ = indexAt(pressPosition_).row();
    deletePressedRow_ = -1;
    if (pressedRow_ >= 0 &&
        QueueRowDelegate::deleteButtonHoverRect(visualRect(model()->index(pressedRow_, 0)))
            .contains(event->position().toPoint())) {
        // The button takes a press on it or near it: no selection, no drag, no paste.
        deletePressedRow_ = pressedRow_;
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void QueueTable::mouseReleaseEvent(QMouseEvent* event) {
    if (deletePressedRow_ >= 0) {
        const int row = std::exchange(deletePressedRow_, -1);
        // Only a press and a release on the button itself delete.
        const QRect button = QueueRowDelegate::deleteButtonRect(visualRect(model()->index(row, 0)));
        if (button.contains(pressPosition_) && button.contains(event->position().toPoint()))
            if (auto clipping = dataSource_->clippingAt(row); clipping && onDeleteRow_)
                onDeleteRow_(clipping);
        event->accept();
        return;
    }
    QAbstractItemView::mouseReleaseEvent(event);
    if (rowDragged_ || event->button() != Qt::LeftButton) return;
    // The row the press went down on, as the press is what the click is.
    if (pressedRow_ >= 0 && onClickedRow_) onClickedRow_(pressedRow_, pressModifiers_);
}

void QueueTable::startDrag(Qt::DropActions supportedActions) {
    rowDragged_ = true;
    platform::IndexSet rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.add(std::size_t(index.row()));
    if (rows.empty() && currentIndex().isValid()) rows.add(std::size_t(currentIndex().row()));
    if (rows.empty()) return;
    auto data = dataSource_->beginDragging(rows);
    const Qt::DropAction action = dragRunner_ ? dragRunner_(std::move(data), supportedActions)
                                              : runDesktopDrag(std::move(data), supportedActions);
    // Unlike the base class, nothing is removed here: the end of the drag decides.
    dataSource_->endDragging(action);
}

Qt::DropAction QueueTable::runDesktopDrag(std::unique_ptr<QMimeData> data,
                                          Qt::DropActions actions) {
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const QRect rect = visualRect(current);
        drag->setPixmap(viewport()->grab(rect));
        drag->setHotSpot(mapFromGlobal(QCursor::pos()) - rect.topLeft());
    }
    return drag->exec(actions, Qt::CopyAction);
}

void QueueTable::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this && dataSource_->canDrop(*event->mimeData(), false)) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void QueueTable::dragMoveEvent(QDragMoveEvent* event) {
    const int row = dropRowAt(event->position().toPoint());
    if (event->source() == this && dataSource_->canDrop(*event->mimeData(), false)) {
        if (row != dropIndicatorRow_) viewport()->update();
        dropIndicatorRow_ = row;
        event->acceptProposedAction();
        return;
    }
    dropIndicatorRow_ = -1;
    event->ignore();
}

void QueueTable::dragLeaveEvent(QDragLeaveEvent* event) {
    dropIndicatorRow_ = -1;
    viewport()->update();
    QAbstractItemView::dragLeaveEvent(event);
}

void QueueTable::paintEvent(QPaintEvent* event) {
    executeDelayedItemsLayout();
    {
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QStyle::State base = option.state;
        const int offset = verticalOffset();
        const QRect area = event->rect();
        const int first = rowAtContentsY(area.top() + offset);
        const int last = rowAtContentsY(area.bottom() + offset);
        const QModelIndex current = currentIndex();
        for (int row = first; first >= 0 && row <= last; ++row) {
            const QModelIndex index = dataSource_->index(row);
            option.rect = visualRect(index);
            if (!option.rect.intersects(area)) continue;
            option.state = base;
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
            if (index == hover_) option.state |= QStyle::State_MouseOver;
            delegate_->paint(&painter, option, index);
        }
    }
    prepareRowsNearView();
    if (dropIndicatorRow_ < 0) return;
    const int count = dataSource_->rowCount();
    int y = 0;
    if (count > 0)
        y = dropIndicatorRow_ < count ? visualRect(dataSource_->index(dropIndicatorRow_)).top()
                                      : visualRect(dataSource_->index(count - 1)).bottom() + 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().highlight().color(), 2));
    painter.drawLine(8, y, viewport()->width() - 8, y);
}

void QueueTable::dropEvent(QDropEvent* event) {
    dropIndicatorRow_ = -1;
    viewport()->update();
    const int row = dropRowAt(event->position().toPoint());
    if (event->source() == this && dataSource_->acceptDrop(*event->mimeData(), row, false)) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

std::pair<int, int> QueueTable::rowsAroundView(int margin) {
    // Rows whose height changed leave gaps (or overlaps) until the layout that is due.
    executeDelayedItemsLayout();
    const int count = dataSource_->rowCount();
    const int x = viewport()->width() / 2;
    const QModelIndex top = indexAt(QPoint(x, 0));
    if (count == 0 || !top.isValid()) return {-1, -1};
    const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
    const int last = bottom.isValid() ? bottom.row() : count - 1;
    return {std::max(0, top.row() - margin), std::min(count - 1, last + margin)};
}

void QueueTable::prepareRowsNearView() {
    const auto [first, end] = rowsAroundView(preparedRowsMargin);
    delegate_->setRowsNearView(first, end);
    if (first < 0) return;
    // Rows that came near the view take their own heights instead of the default one.
    platform::IndexSet changed;
    for (int row = first; row <= end; ++row) {
        const QModelIndex index = dataSource_->index(row);
        if (visualRect(index).height() !=
            delegate_->sizeHint(QStyleOptionViewItem(), index).height())
            changed.add(std::size_t(row));
    }
    if (!changed.empty()) noteHeightChangedForRows(changed);
    for (int row = first; row <= end; ++row)
        delegate_->prepareRow(row);
    // The rows just prepared are the most recently used: only rows far from view let go.
    delegate_->releaseCachesBeyond(std::max(keptCaches, 2 * std::size_t(end - first + 1)));
}

void QueueTable::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) widthChanged();
}

void QueueTable::widthChanged() {
    if (dataSource_->rowCount() == 0) return;
    if (!rowResizer_)
        rowResizer_ = std::make_unique<TableRowHeightsRefresher>(
            *this,
            [this](const platform::IndexSet& rows, bool) { noteHeightChangedForRows(rows); });
    // Only rows near the view are measured at a width; the others keep their heights until
    // they come near it.
    rowResizer_->refreshHeightsOfRows(
        platform::IndexSet::range(0, std::size_t(dataSource_->rowCount())),
        [this](std::size_t row) { return delegate_->isNearView(int(row)); }, false,
        invisibleRowsDelay, true);
}
