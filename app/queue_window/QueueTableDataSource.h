#pragma once

#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/PasteboardContentsQueueSorter.h"
#include "foundation/observing/ArrayObserver.h"
#include "platform/base/IndexSet.h"
#include "platform/base/ObserverToken.h"

#include <QAbstractListModel>
#include <QMimeData>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class PasteboardContentsTransformer;
class PasteboardRecorder;

// The queue table's rows: one per clipping of the queue's arranged objects, in their order.
// The rows follow the queue's changes step by step (insertions, removals and announced
// moves become the model's own; only a whole new array resets it), so the table keeps its
// scroll position and selection.
//
// Drag and drop. A drag holds the dragged clippings themselves, never their row numbers:
// the queue may change while the drag runs (a deferred deletion, a new recording), and the
// drop and the drag's end act on those clippings wherever they now stand, skipping the ones
// that left. A drop between rows re-ranks the dragged clippings for their new place, and the
// queue's sorter moves them there after the save.
//
// Main thread only (the queue's).
class QueueTableDataSource : public QAbstractListModel {
public:
    using Clipping = PasteboardContentsQueue::Clipping;
    using Clippings = PasteboardContentsQueue::Clippings;
    // The dragged clippings and how the drag ended: IgnoreAction when it was refused, or
    // when it ended in the table itself (nothing left the program).
    using EndOfDragging = std::function<void(const Clippings& dragged, Qt::DropAction action)>;

    // Sorts the queue in its order (rank descending, then creation date) and keeps it sorted.
    explicit QueueTableDataSource(std::shared_ptr<PasteboardContentsQueue> queue,
                                  QObject* parent = nullptr);
    ~QueueTableDataSource() override;

    const std::shared_ptr<PasteboardContentsQueue>& queue() const { return queue_; }
    Clipping clippingAt(int row) const;
    // The row's clipping without sharing it (for lookups in a loop over every row); null
    // out of range.
    const PasteboardContents* rowObject(int row) const {
        return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].get() : nullptr;
    }
    // The rows where those clippings stand now; those no longer in the queue are left out.
    // Each is looked up in an index of the queue's rows, made again after the queue changed.
    platform::IndexSet currentRowsOf(const Clippings& clippings) const;

    bool canDragToOtherApps() const { return canDragToOtherApps_; }
    void setCanDragToOtherApps(bool can) { canDragToOtherApps_ = can; }
    void setAllowsLocalDrop(std::function<bool()> allows) { allowsLocalDrop_ = std::move(allows); }
    void setReversesRanks(std::function<bool()> reverses) { reversesRanks_ = std::move(reverses); }
    void setOnEndOfDragging(EndOfDragging block) { onEndOfDragging_ = std::move(block); }
    // Writes dragged clippings; when unset or answering null, the recorder's transformer.
    void setContentsTransformer(std::function<std::shared_ptr<PasteboardContentsTransformer>()> t) {
        contentsTransformer_ = std::move(t);
    }
    void setRecorder(std::shared_ptr<PasteboardRecorder> recorder) {
        recorder_ = std::move(recorder);
    }

    // MARK: Dragging

    // Starts a drag of the rows: remembers their clippings and answers what the drag
    // carries (the clippings' contents and the empty local entry).
    std::unique_ptr<QMimeData> beginDragging(const platform::IndexSet& rows);
    const Clippings& draggedClippings() const { return dragged_; }
    bool isDragging() const { return dragging_; }
    // Whether a drop of `data` before `row` (between rows; `onRow` for a drop on one) is taken.
    bool canDrop(const QMimeData& data, bool onRow) const;
    // Drops the dragged clippings before `row` (counted in the queue as it stands now).
    bool acceptDrop(const QMimeData& data, int row, bool onRow);
    // Tells onEndOfDragging and forgets the drag.
    void endDragging(Qt::DropAction action);

    // MARK: QAbstractListModel

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    std::shared_ptr<PasteboardContentsTransformer> transformer() const;
    std::unique_ptr<QMimeData> dragData(const Clippings& clippings) const;
    void observeQueue();
    // An application's icon that comes after its rows were drawn (the recorder looks it up
    // in the background) is told as a change of those rows' decoration: they draw it, and
    // keep their heights.
    void observeApplicationsOf(const std::shared_ptr<platform::store::Context>& context);
    // Brings the rows to the queue's array: `apply` makes the model's own steps; when the
    // rows then still differ (a change reported with wrong indexes), the model is reset.
    // False when the changes applied left the rows out of step with the array, and the
    // model was reset to it.
    bool follow(const Clippings& array, const std::function<void()>& apply);
    void followMove(const Clippings& array);
    std::optional<std::size_t> queueRowOf(const Clipping& clipping) const;

    std::shared_ptr<PasteboardContentsQueue> queue_;
    std::shared_ptr<PasteboardContentsQueueSorter> sorter_;
    std::shared_ptr<ArrayObserver<Clipping>> observer_;
    platform::store::Context* observedContext_ = nullptr;
    platform::ObserverToken applicationsObserver_;
    std::shared_ptr<PasteboardRecorder> recorder_;
    bool canDragToOtherApps_ = true;
    std::function<bool()> allowsLocalDrop_ = [] { return true; };
    std::function<bool()> reversesRanks_ = [] { return true; };
    EndOfDragging onEndOfDragging_;
    std::function<std::shared_ptr<PasteboardContentsTransformer>()> contentsTransformer_;
    Clippings dragged_;
    bool dragging_ = false;
    bool droppedLocally_ = false;
    // The rows as the view knows them; they follow the queue's array one change behind.
    Clippings rows_;
    // Each clipping's row in the queue's array plus queueRowsShift_ (the rows that went from
    // the top since it was made); rows added at the end or gone from either end keep it, any
    // other change of the array makes it stale.
    mutable std::unordered_map<const PasteboardContents*, std::size_t> queueRows_;
    mutable std::size_t queueRowsShift_ = 0;
    mutable bool queueRowsStale_ = true;
};
