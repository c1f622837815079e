#pragma once

#include "app/queue_window/QueueRowDelegate.h"
#include "app/queue_window/QueueTableDataSource.h"
#include "app/queue_window/TableRowHeightsRefresher.h"
#include "model/POEventer.h"
#include "platform/base/ObserverToken.h"

#include <QAbstractItemView>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The queue window's table: one row per clipping, drawn by a QueueRowDelegate. A click on a
// row (one that started no drag) reports the row and the modifiers held at the press;
// dragging rows moves them within the table or carries their clippings out to another
// application; a change of width re-measures the rows near the view. The rows stand one
// under the other, each as high as the delegate says. The table keeps each row's height as
// it was laid out: a layout asks the delegate only for the rows that came in or whose height
// was said to change (noteHeightChangedForRows, a new cache, a change of the row's data),
// so that a new row in a long queue costs as much as in a short one; only a new order or a
// new model measures every row again, which stays cheap: rows that never came near the view
// answer the default row's height without touching their clippings. Rows in view (and a
// few around them) are measured and load their display caches, and the caches of rows long
// out of view go again (a bounded number stays). When rows change height, the row at the top
// stays in its place on screen (or the end in view, when it showed). Just before each paste
// the pasted rows flicker ("BeforeEachPasteNotification"), and while clippings are being
// recorded the table scrolls to its last row.
class QueueTable : public QAbstractItemView {
public:
    using ClickedRow = std::function<void(int row, Qt::KeyboardModifiers modifiers)>;
    // Runs the drag of `data` offering `actions` and answers how it ended.
    using DragRunner =
        std::function<Qt::DropAction(std::unique_ptr<QMimeData> data, Qt::DropActions actions)>;

    QueueTable(std::shared_ptr<PasteboardContentsQueue> queue,
               std::shared_ptr<PasteboardContentsCacheLoader> loader, QWidget* parent = nullptr);
    ~QueueTable() override;

    QueueTableDataSource& dataSource() const { return *dataSource_; }
    QueueRowDelegate& rowDelegate() const { return *delegate_; }

    void setOnClickedRow(ClickedRow block) { onClickedRow_ = std::move(block); }
    // A click on a row's delete button (instead of a click on the row).
    void setOnDeleteRow(std::function<void(const std::shared_ptr<PasteboardContents>&)> block) {
        onDeleteRow_ = std::move(block);
    }
    // Set when a drag of rows started during the current press: its release pastes nothing.
    bool isRowDragged() const { return rowDragged_; }
    // The desktop's drag unless set (tests play the drop target here).
    void setDragRunner(DragRunner runner) { dragRunner_ = std::move(runner); }

    // Scrolls the row into view, then runs the block when the row is still in the queue.
    // Row -1 does nothing.
    void scrollToRow(int row, const std::function<void()>& andDo = {});
    // Re-measures and redraws the rows (one layout of the table, on the next event loop pass).
    void noteHeightChangedForRows(const platform::IndexSet& rows);
    // Redraws and re-measures the clipping's row, wherever it now is.
    void reloadRowOf(const std::shared_ptr<PasteboardContents>& clipping);
    // The row a drop at `pos` (viewport coordinates) lands before: drops go between rows.
    int dropRowAt(const QPoint& pos) const;
    int dropIndicatorRow() const { return dropIndicatorRow_; }
    TableRowHeightsRefresher* rowResizer() const { return rowResizer_.get(); }
    // For tests: how often the table laid out its rows.
    std::uint64_t layoutCount() const { return layoutCount_; }
    // For tests: how many rows' heights the layouts asked the delegate for.
    std::uint64_t measuredRowCount() const { return measuredRowCount_; }
    void doItemsLayout() override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Draws the clipping's row pressed for a tenth of a second.
    void flicker(const std::shared_ptr<PasteboardContents>& clipping);

protected:
    // Home and End go to the first and the last row of the queue, the arrows and pages up
    // and down from the current row; with no row current any move goes to the first row.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;
    void reset() override;
    // The list asks the X server where the pointer is on every scroll, to update the row
    // under it; with the pointer away from the list there is none, and no question is sent.
    void verticalScrollbarValueChanged(int value) override;

private:
    Qt::DropAction runDesktopDrag(std::unique_ptr<QMimeData> data, Qt::DropActions actions);
    void widthChanged();
    // Whether the view is scrolled to its last row's end.
    bool isAtEnd() const;
    // The first and last rows in view and `margin` rows beyond; (-1, -1) when none shows.
    std::pair<int, int> rowsAroundView(int margin);
    // Starts the cache loads of the rows in view and a few beyond, and lets go of the caches
    // of rows long out of view.
    void prepareRowsNearView();
    // The layout due changes the place or the look of this row and those below it only.
    void noteRowsChangedFrom(int row);
    // The top of the row in the viewport, or the end of the last row for one past it.
    int topOfRow(int row) const;
    // Has the delegate measure the rows that came in where they show from their caches
    // (QueueRowDelegate::prepareNewRow), before the layout that brings them in.
    void prepareNewRows();
    // The next layout asks the delegate for the heights of these rows.
    void remeasureRows(int first, int last);
    // Asks the delegate for the heights to be measured and places the rows from the first
    // that changed down.
    void layOutRows();
    // The row at `y` in the table's contents (clamped to the rows), -1 without rows.
    int rowAtContentsY(int y) const;
    int contentsHeight() const { return tops_.empty() ? 0 : tops_.back(); }
    // The row's height as laid out, also while it waits to be measured again.
    int shownHeight(int row) const;
    void setHoverRow(const QModelIndex& index);

    std::unique_ptr<QueueTableDataSource> dataSource_;
    std::unique_ptr<QueueRowDelegate> delegate_;
    std::unique_ptr<TableRowHeightsRefresher> rowResizer_;
    std::map<std::shared_ptr<PasteboardContents>, std::shared_ptr<WeakTargetTimer>> flickers_;
    platform::ObserverToken beforeEachPaste_;
    POEventer poEventer_;
    ClickedRow onClickedRow_;
    std::function<void(const std::shared_ptr<PasteboardContents>&)> onDeleteRow_;
    // The row whose delete button the current press went down on or near, or -1.
    int deletePressedRow_ = -1;
    QPoint pressPosition_;
    DragRunner dragRunner_;
    bool rowDragged_ = false;
    Qt::KeyboardModifiers pressModifiers_;
    int pressedRow_ = -1;
    // Where a drop over the table would land (a line between rows is drawn there), or -1.
    int dropIndicatorRow_ = -1;
    std::uint64_t layoutCount_ = 0;
    std::uint64_t measuredRowCount_ = 0;
    // Each row's height as laid out, and each row's top in the table's contents, with one
    // more: the end of the last row. A row the next layout measures holds -1 - the height it
    // shows until then (-1 for a row that came in).
    std::vector<int> heights_;
    std::vector<int> tops_{0};
    // The first row whose height or place the next layout changes (INT_MAX for none).
    int placesStaleFrom_ = 0;
    // The row under the pointer, drawn with its delete button.
    QPersistentModelIndex hover_;
    // The first row the layout due moves or changes, the rows above keeping their places:
    // the layout repaints from its top down (a scroll after it moves what is on screen),
    // not the whole view. -1 when the layout's cause is not known: it repaints everything.
    int changedFromRow_ = -1;
    bool repaintsAll_ = false;
    // Set when rows changed height while the end was in view: the layout scrolls back to it.
    bool keepsEndInView_ = false;
    // Else the row at the top when rows changed height, and its top then: the layout puts
    // it back there.
    struct Anchor {
        std::shared_ptr<PasteboardContents> clipping;
        int top = 0;
    };
    std::optional<Anchor> anchor_;
    // The clippings of rows inserted where they show since the last layout, and whether
    // they came at the end while it showed.
    struct NewRow {
        std::shared_ptr<PasteboardContents> clipping;
        bool atEnd = false;
    };
    std::vector<NewRow> newRows_;
};
