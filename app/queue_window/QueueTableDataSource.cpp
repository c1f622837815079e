/*
 * Keeps the table's rows in step with the queue's arranged array. The constructor sorts the queue,
 * copies its array into rows_ and installs the array observer's callbacks. Each callback runs the
 * model's own insert, remove or change steps through follow, which resets the model if rows_ still
 * differs from the array afterwards. A lazily built index from clipping to queue row answers
 * currentRowsOf. Appends and removals from either end keep that index, and every other change
 * marks it stale. A drag holds its clippings in dragged_, a drop between rows re-ranks them, and
 * endDragging hands them to the end-of-drag callback.
 */
#include "app/queue_window/QueueTableDataSource.h"

#include "app/presentation/QueueRowLayout.h"
#include "app/queue_window/QueueDragContents.h"
#include "capture/queue/PORanks.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/store/Context.h"

#include <algorithm>
#include <map>

namespace {
// The queue's order: "rankInList" descending, then "creationDate" ascending.
constexpr int queueSortOrder = 5;
} // namespace

QueueTableDataSource::QueueTableDataSource(std::shared_ptr<PasteboardContentsQueue> queue,
                                           QObject* parent)
    : QAbstractListModel(parent), queue_(std::move(queue)) {
    queue_->setSortDescriptors(pasteboardContentsSortDescriptors(queueSortOrder, true));
    // The sorter lives as long as the model; its first callable gives the key paths of the same
    // sort order as the descriptors above, the second always answers true.
    sorter_ = PasteboardContentsQueueSorter::create(
        queue_,
        [] {
            SortedKeyPaths keys;
            addSortedPasteboardContentsKeyPaths(queueSortOrder, keys);
            return keys;
        },
        [] { return true; });
    // rows_ starts equal to the array while queueRowsStale_ starts true, so the first lookup
    // builds the index from scratch.
    rows_ = queue_->arrangedObjectsArray();
    observeQueue();
}

QueueTableDataSource::~QueueTableDataSource() = default;

void QueueTableDataSource::observeQueue() {
    // The queue's context is looked up again after every whole-array change, and
    // observeApplicationsOf returns early when it is the same object.
    observeApplicationsOf(queue_->managedObjectContext());
    observer_ = queue_->observeArrangedObjects();
    observer_->setAfterArrayChange([this](const Clippings& array, const platform::IndexSet&) {
        observeApplicationsOf(queue_->managedObjectContext()); // synced with another one
        // A whole new array has no steps of its own: follow resets the model unless rows_ already
        // equals it.
        follow(array, [] {});
    });
    observer_->setAfterInsertion([this](const Clippings& array, const platform::IndexSet& rows) {
        // Rows that came after the last one (a new copy) leave the others' rows as they were:
        // the index of the queue's rows takes them without being made anew.
        const bool appended = !queueRowsStale_ && queueRows_.size() == rows_.size() &&
                              !rows.empty() && rows.first() == rows_.size() &&
                              rows.last() + 1 == rows_.size() + rows.count();
        // Example: 3 rows, all indexed, new rows {3,4}: first is 3 and 4+1 equals 3+2, so appended
        // holds; an insertion at row 1 leaves the index stale.
        const bool inStep = follow(array, [&] {
            for (std::size_t row : rows) {
                // Stops at the first row rows_ or the array cannot hold; follow's comparison then
                // resets the model to the array.
                if (row > rows_.size() || row >= array.size()) return;
                // One insert per row in ascending order, so each index counts the rows already
                // inserted before it.
                beginInsertRows({}, int(row), int(row));
                rows_.insert(rows_.begin() + std::ptrdiff_t(row), array[row]);
                endInsertRows();
            }
        });
        if (appended && inStep) {
            for (std::size_t row : rows)
                queueRows_.emplace(array[row].get(), row + queueRowsShift_);
            // Only a full index, one entry per array element, is trusted by later lookups.
            queueRowsStale_ = queueRows_.size() != array.size();
        }
    });
    observer_->setAfterRemoval([this](const Clippings& array, const platform::IndexSet& rows) {
        // Rows that went from the top (a paste) or the end leave the others' rows as they
        // were or moved up all alike: the index takes that without being made anew.
        const bool fromAnEnd = !queueRowsStale_ && queueRows_.size() == rows_.size() &&
                               !rows.empty() && rows.last() < rows_.size() &&
                               rows.last() + 1 - rows.first() == rows.count() &&
                               (rows.first() == 0 || rows.last() + 1 == rows_.size());
        // Collected before follow erases them from rows_, since afterwards their rows no longer
        // hold them.
        Clippings gone;
        if (fromAnEnd)
            for (std::size_t row : rows)
                gone.push_back(rows_[row]);
        const bool inStep = follow(array, [&] {
            const std::vector<std::size_t> ascending(rows.begin(), rows.end());
            // Erased from the highest row down, so lower row numbers still name the same
            // clippings; {1,3} erases row 3, then row 1.
            for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) {
                const std::size_t row = *it;
                if (row >= rows_.size()) return;
                beginRemoveRows({}, int(row), int(row));
                rows_.erase(rows_.begin() + std::ptrdiff_t(row));
                endRemoveRows();
            }
        });
        if (fromAnEnd && inStep) {
            for (const auto& clipping : gone)
                queueRows_.erase(clipping.get());
            // Removing from the top moves every remaining row up by the same count; raising the
            // shift does that without touching entries: removing {0,1} makes entry 5 read as row
            // 3.
            if (rows.first() == 0) queueRowsShift_ += rows.count();
            queueRowsStale_ = queueRows_.size() != array.size();
        }
    });
    observer_->setAfterReplacement([this](const Clippings& array, const platform::IndexSet& rows) {
        // follow leaves the index stale here, so the next lookup rebuilds it.
        follow(array, [&] {
            for (std::size_t row : rows) {
                if (row >= rows_.size() || row >= array.size()) return;
                rows_[row] = array[row];
                emit dataChanged(index(int(row)), index(int(row)));
            }
        });
    });
    // Moves go to followMove so selection and current row travel with their clippings instead of
    // being lost to a reset.
    observer_->setAfterMovement(
        [this](const Clippings& array, const platform::IndexSet&,
               const std::optional<platform::IndexSet>&) { followMove(array); });
}

void QueueTableDataSource::observeApplicationsOf(
    const std::shared_ptr<platform::store::Context>& context) {
    // The same context, or null again, keeps the current observer; otherwise the old one is
    // dropped before the null check.
    if (context.get() == observedContext_) return;
    observedContext_ = context.get();
    applicationsObserver_ = {};
    if (!context) return;
    applicationsObserver_ =
        context->addObjectsDidChangeObserver([this](const platform::store::ObjectChanges& changes) {
            std::vector<const platform::store::ManagedObject*> newIcons;
            // Collects only application objects whose changed keys name "icon".
            for (std::size_t i = 0; i < changes.updated.size(); ++i) {
                const auto& keys = changes.changedKeys[i];
                if (dynamic_cast<PasteboardContentsApp*>(changes.updated[i].get()) &&
                    std::find(keys.begin(), keys.end(), "icon") != keys.end())
                    newIcons.push_back(changes.updated[i].get());
            }
            if (newIcons.empty()) return;
            // Only rows drawn with their contents show the icon; the others draw it when
            // their caches come.
            for (std::size_t row = 0; row < rows_.size(); ++row) {
                PasteboardContents& clipping = *rows_[row];
                if (clipping.isFault() || !displayCacheOf(clipping)) continue;
                const auto application = clipping.application();
                if (application && std::find(newIcons.begin(), newIcons.end(), application.get()) !=
                                       newIcons.end())
                    emit dataChanged(index(int(row)), index(int(row)), {Qt::DecorationRole});
            }
        });
}

bool QueueTableDataSource::follow(const Clippings& array, const std::function<void()>& apply) {
    // Stale first, whatever apply does; the insertion and removal callbacks set it back only when
    // they kept the index.
    queueRowsStale_ = true;
    apply();
    // Compares the shared pointers, that is which clippings stand in which row, not their
    // contents.
    if (rows_ == array) return true;
    beginResetModel();
    rows_ = array;
    endResetModel();
    return false;
}

// A move keeps every row's identity: the view's persistent indexes (selection, current
// row) go with their clippings.
void QueueTableDataSource::followMove(const Clippings& array) {
    queueRowsStale_ = true;
    // As multisets the two arrays are equal only if the same clippings merely changed order; any
    // clipping added or gone makes this a plain follow and reset.
    std::multiset<Clipping> before(rows_.begin(), rows_.end()), after(array.begin(), array.end());
    if (before != after) {
        follow(array, [] {});
        return;
    }
    emit layoutAboutToBeChanged();
    std::map<Clipping, int> newRows;
    // emplace keeps the first row when a clipping appears twice.
    for (std::size_t row = 0; row < array.size(); ++row)
        newRows.emplace(array[row], int(row));
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    for (const QModelIndex& old : persistent) {
        // A persistent index past rows_ or whose clipping is not found becomes an invalid index.
        const auto found =
            old.row() < int(rows_.size()) ? newRows.find(rows_[old.row()]) : newRows.end();
        moved.append(found == newRows.end() ? QModelIndex() : index(found->second));
    }
    // rows_ changes between layoutAboutToBeChanged and layoutChanged, and before the persistent
    // indexes are moved, as Qt requires.
    rows_ = array;
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
}

QueueTableDataSource::Clipping QueueTableDataSource::clippingAt(int row) const {
    // Null for negative or past-end rows; the drag code skips nulls.
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : nullptr;
}

platform::IndexSet QueueTableDataSource::currentRowsOf(const Clippings& clippings) const {
    platform::IndexSet rows;
    for (const auto& clipping : clippings)
        if (const auto row = queueRowOf(clipping)) rows.add(*row);
    return rows;
}

std::optional<std::size_t> QueueTableDataSource::queueRowOf(const Clipping& clipping) const {
    // Read from the queue's array, not rows_, because deletions and drops act on the queue itself.
    const Clippings& array = queue_->arrangedObjectsArray();
    // The array may have changed before its observers heard of it: a found row is checked,
    // and a clipping not found is believed gone only while the array keeps its length.
    if (!queueRowsStale_ && queueRows_.size() == array.size()) {
        const auto found = queueRows_.find(clipping.get());
        if (found == queueRows_.end()) return std::nullopt;
        // Example: entry 7 with shift 2 gives row 5, accepted only if array[5] is still that
        // clipping; otherwise the index is rebuilt below.
        const std::size_t row = found->second - queueRowsShift_;
        if (row < array.size() && array[row] == clipping) return row;
    }
    // Rebuilt with shift 0 and marked fresh; the members are mutable because this is const.
    queueRows_.clear();
    queueRows_.reserve(array.size());
    for (std::size_t row = 0; row < array.size(); ++row)
        queueRows_.emplace(array[row].get(), row);
    queueRowsShift_ = 0;
    queueRowsStale_ = false;
    const auto found = queueRows_.find(clipping.get());
    return found == queueRows_.end() ? std::nullopt : std::optional(found->second);
}

// MARK: Dragging

std::shared_ptr<PasteboardContentsTransformer> QueueTableDataSource::transformer() const {
    // An unset callable or a null answer falls back to the recorder's transformer, and to null
    // without a recorder.
    if (contentsTransformer_)
        if (auto transformer = contentsTransformer_()) return transformer;
    return recorder_ ? recorder_->contentsTransformer() : nullptr;
}

std::unique_ptr<QMimeData> QueueTableDataSource::dragData(const Clippings& clippings) const {
    return mimeDataForClippings(clippings, transformer());
}

std::unique_ptr<QMimeData> QueueTableDataSource::beginDragging(const platform::IndexSet& rows) {
    // Any earlier drag's clippings are let go; the new ones are held until endDragging.
    dragged_.clear();
    for (std::size_t row : rows)
        if (auto clipping = clippingAt(int(row))) dragged_.push_back(clipping);
    dragging_ = true;
    droppedLocally_ = false;
    return dragData(dragged_);
}

bool QueueTableDataSource::canDrop(const QMimeData& data, bool onRow) const {
    // A drop is taken only between rows, only while this model's own drag runs, only with the
    // local type, and only if allowsLocalDrop_ is set and agrees.
    return !onRow && dragging_ && data.hasFormat(localDragAndDropType) && allowsLocalDrop_ &&
           allowsLocalDrop_();
}

bool QueueTableDataSource::acceptDrop(const QMimeData& data, int row, bool onRow) {
    if (!canDrop(data, onRow)) return false;
    // Looked up again because the queue may have changed since the drag began; if every dragged
    // clipping is gone, the drop is refused.
    const platform::IndexSet moved = currentRowsOf(dragged_);
    if (moved.empty()) return false;
    const Clippings& array = queue_->arrangedObjectsArray();
    // Clamped into 0..size: -1 gives 0, and 10 with 4 clippings gives 4.
    const std::size_t location = std::min(std::size_t(std::max(row, 0)), array.size());
    auto log = rerankPOsBeforeMoving(
        array, moved, [this]() -> const Clippings& { return queue_->arrangedObjectsArray(); },
        location, reversesRanks_&& reversesRanks_(), true);
    // An empty result refuses the drop with nothing changed; an unset reversesRanks_ counts as
    // false.
    if (!log) return false;
    log();
    // Set only after the re-ranking ran, so endDragging reports a local drop.
    droppedLocally_ = true;
    return true;
}

void QueueTableDataSource::endDragging(Qt::DropAction action) {
    // The drag state is cleared before the callback runs, so a callback that reads isDragging or
    // starts a new drag sees none running.
    const Clippings dragged = std::move(dragged_);
    const bool local = droppedLocally_;
    dragged_.clear();
    dragging_ = false;
    droppedLocally_ = false;
    // A drop inside the table reports IgnoreAction, so the callback never treats it as a copy
    // another application took.
    if (onEndOfDragging_) onEndOfDragging_(dragged, local ? Qt::IgnoreAction : action);
}

// MARK: QAbstractListModel

int QueueTableDataSource::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant QueueTableDataSource::data(const QModelIndex& index, int role) const {
    // Rows are painted from the clippings' display caches; the model answers only the
    // accessible name.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    auto clipping = clippingAt(index.row());
    auto wrapper = clipping ? clipping->itemsWrapper() : nullptr;
    // A wrapper without a string gives an empty name; a missing clipping or wrapper gives an empty
    // QVariant.
    return wrapper ? QString::fromStdString(wrapper->string().value_or("")) : QVariant();
}

Qt::ItemFlags QueueTableDataSource::flags(const QModelIndex& index) const {
    // The invalid index stands for the space between and after rows; rows themselves lack
    // ItemIsDropEnabled, so drops onto a row are not offered.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// Other applications are offered a copy only: a file manager given Move would move the
// files a clipping names. A drop inside the table takes whatever is offered.
Qt::DropActions QueueTableDataSource::supportedDragActions() const {
    // With other applications barred, only Move is offered, which a drop inside the table still
    // takes.
    return canDragToOtherApps_ ? Qt::CopyAction : Qt::MoveAction;
}

Qt::DropActions QueueTableDataSource::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList QueueTableDataSource::mimeTypes() const {
    return {QString::fromLatin1(localDragAndDropType)};
}

QMimeData* QueueTableDataSource::mimeData(const QModelIndexList& indexes) const {
    Clippings clippings;
    for (const QModelIndex& index : indexes)
        if (auto clipping = clippingAt(index.row())) clippings.push_back(clipping);
    // Qt takes ownership of the returned object.
    return dragData(clippings).release();
}

bool QueueTableDataSource::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                           const QModelIndex& parent) const {
    // A valid parent means a drop onto a row.
    return data && canDrop(*data, parent.isValid());
}

bool QueueTableDataSource::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                        const QModelIndex& parent) {
    // Qt passes -1 for a drop past the last row or on empty space; it becomes the end of the rows.
    return data && acceptDrop(*data, row < 0 ? int(rows_.size()) : row, parent.isValid());
}
