/*
 * Shows a tree of Node objects in a one-column QTreeView through a private item model. The same
 * model is also the outline that the shared row-removal and row-move helpers (OV) work on. It maps
 * each index to its node through the internal pointer, and the root to the invalid index. The
 * helpers address rows by their position among the rows the view shows, then ask the model to
 * remove or move items, which it does between Qt's begin and end notifications. A drag keeps the
 * dragged nodes in the model, not in the mime data, and the drop runs the helpers' move.
 */
#include "app/preferences/ClipboardFiltersVC.h"

#include "app/preferences/EditorButtons.h"
#include "foundation/ui_support/OutlineMoveRows.h"
#include "foundation/ui_support/OutlineRemoveRows.h"

#include <QAbstractItemModel>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

constexpr const char* nodesMimeType = "application/x-tovrelle-filter-nodes";

} // namespace

// The tree for the outline view, and the outline that the row removal and moves work on:
// items are nodes, a null item the root.
class ClipboardFiltersVC::Model final : public QAbstractItemModel {
public:
    using Item = Node*;
    using AnimationOptions = int;

    // Holds references only, so the root and the view must outlive the model.
    Model(Node& root, QTreeView& view) : root_(root), view_(view) {}

    Node* node(const QModelIndex& index) const {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : &root_;
    }
    QModelIndex indexOf(Node* item) const {
        if (!item || item == &root_) return {};
        return createIndex(static_cast<int>(item->indexInParent()), 0, item);
    }

    // The outline.
    Item itemAtRow(std::size_t row) const {
        // Counts rows as the view shows them, top to bottom through indexBelow, so children of
        // collapsed nodes are skipped; past the last row it gives null.
        QModelIndex index = model()->index(0, 0);
        for (std::size_t at = 0; at < row && index.isValid(); ++at)
            index = view_.indexBelow(index);
        return index.isValid() ? node(index) : nullptr;
    }
    Item parentForItem(Item item) const {
        // The root is never handed out: top-level items get a null parent, matching indexOf's
        // invalid index for the root.
        return item && item->parent() != &root_ ? item->parent() : nullptr;
    }
    std::size_t childIndexForItem(Item item) const { return item->indexInParent(); }
    void removeItemsAtIndexes(const platform::IndexSet& children, Item parent, AnimationOptions) {
        Node* from = parent ? parent : &root_;
        // Goes from the highest index down, so each removal leaves the lower indexes still naming
        // the same children; each child gets its own begin/end pair.
        for (std::size_t child = children.last(); child != platform::NotFound;
             child = children.indexLessThan(child)) {
            const int row = static_cast<int>(child);
            beginRemoveRows(indexOf(from), row, row);
            from->removeChildAtIndex(child);
            endRemoveRows();
        }
    }
    void moveItem(std::size_t fromIndex, Item fromParent, std::size_t toIndex, Item toParent) {
        Node* from = fromParent ? fromParent : &root_;
        Node* to = toParent ? toParent : &root_;
        // Qt counts the destination before the item leaves its place.
        const int destination =
            static_cast<int>(from == to && toIndex > fromIndex ? toIndex + 1 : toIndex);
        // Example: moving child 1 to index 3 of the same parent inserts the node at 3 after it has
        // left, while Qt is told 4, the slot before the old child 4.
        beginMoveRows(indexOf(from), static_cast<int>(fromIndex), static_cast<int>(fromIndex),
                      indexOf(to), destination);
        to->insertChild(from->removeChildAtIndex(fromIndex), toIndex);
        endMoveRows();
    }
    // The helpers bracket their work with these calls; the per-row begin/end calls already keep
    // the view current, so these do nothing.
    void beginUpdates() {}
    void endUpdates() {}

    // The model.
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        Node* owner = node(parent);
        if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= owner->children().size())
            return {};
        // The node pointer itself is the index's internal pointer, which node() reads back.
        return createIndex(row, 0, owner->children()[static_cast<std::size_t>(row)].get());
    }
    QModelIndex parent(const QModelIndex& index) const override {
        // Top-level nodes have the root as parent, which indexOf turns into the invalid index.
        return index.isValid() ? indexOf(node(index)->parent()) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override {
        // Only column 0 has children, as Qt's tree models expect.
        return parent.column() > 0 ? 0 : static_cast<int>(node(parent)->children().size());
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        // Display and edit roles both give the node's title.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        return QString::fromStdString(node(index)->title());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Every index, the invalid root included, accepts drops, so a drop on the empty area moves
        // nodes to the top level.
        return QAbstractItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {nodesMimeType}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        // Rows are only dragged within this outline: the nodes travel in the model.
        dragged_.clear();
        // mimeData is const, hence the mutable list, which is refilled at each drag start.
        for (const QModelIndex& index : indexes)
            if (index.isValid()) dragged_.push_back(node(index));
        auto* data = new QMimeData;
        data->setData(nodesMimeType, {});
        return data;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                         const QModelIndex& parent) const override {
        // The helpers decide whether the move is allowed; their check takes a non-const outline,
        // hence the cast.
        return action == Qt::MoveAction && data->hasFormat(nodesMimeType) && !dragged_.empty() &&
               OV::canMoveRowsForItems(const_cast<Model&>(*this), dragged_, item(parent));
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        if (!canDropMimeData(data, action, row, column, parent)) return false;
        Node* target = node(parent);
        // A negative row means the drop landed on the parent itself, so the nodes go after its
        // last child; dropping on "3", with two children, puts them at index 2.
        const std::size_t at = row < 0 ? target->children().size() : static_cast<std::size_t>(row);
        OV::moveRowsForItems(*this, std::vector<Node*>(dragged_), at, item(parent), {});
        dragged_.clear();
        // Done here: answering true would have the view remove the dragged rows as well.
        return false;
    }

private:
    const QAbstractItemModel* model() const { return this; }
    Item item(const QModelIndex& index) const { return index.isValid() ? node(index) : nullptr; }

    Node& root_;
    QTreeView& view_;
    mutable std::vector<Node*> dragged_;
};

ClipboardFiltersVC::ClipboardFiltersVC()
    : view_(std::make_unique<QWidget>()), outlineView_(new QTreeView(view_.get())) {
    // The model needs the view, so it is made after outlineView_ exists and before the view is
    // given the model.
    model_ = std::make_unique<Model>(root(), *outlineView_);
    outlineView_->setObjectName("outlineView");
    outlineView_->setHeaderHidden(true);
    outlineView_->setModel(model_.get());
    outlineView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Drags only reorder rows within this view, and move is the only action.
    outlineView_->setDragDropMode(QAbstractItemView::InternalMove);
    outlineView_->setDefaultDropAction(Qt::MoveAction);
    auto* layout = new QVBoxLayout(view_.get());
    layout->addWidget(outlineView_);
    layout->addLayout(addRemoveButtons(
        view_.get(), [this] { addRow(); }, [this] { removeSelectedRows(); }));
}

// model_ is declared last, so without this it would be destroyed before the view that still uses
// it.
ClipboardFiltersVC::~ClipboardFiltersVC() {
    // The view first: it reads the model until it goes.
    view_.reset();
}

QAbstractItemModel* ClipboardFiltersVC::model() const {
    return model_.get();
}

Node& ClipboardFiltersVC::root() {
    // Built once, on the first call; the constructor calls it, so the tree exists before the view
    // reads the model.
    if (!root_) {
        root_ = std::make_unique<Node>();
        root_->addChild("1");
        root_->addChild("2");
        Node* three = root_->addChild("3");
        three->addChild("3.1");
        three->addChild("3.2");
        Node* four = root_->addChild("4");
        Node* fourOne = four->addChild("4.1");
        fourOne->addChild("4.1.1");
        fourOne->addChild("4.1.2");
        four->addChild("4.2");
        root_->addChild("5");
    }
    return *root_;
}

void ClipboardFiltersVC::removeSelectedRows() {
    platform::IndexSet rows;
    // Rows are numbered over the shown rows, the same way itemAtRow counts them, so the set names
    // the rows the helpers will look up.
    std::size_t row = 0;
    for (QModelIndex index = model_->index(0, 0, {}); index.isValid();
         index = outlineView_->indexBelow(index), ++row)
        if (outlineView_->selectionModel()->isSelected(index)) rows.add(row);
    // From the last row up, so a row inside another selected one goes first.
    OV::removeRows(*model_, rows, 2, [](Node*, std::size_t, Node*) {});
}

// These forward to the helpers with the model as the outline, so code-driven moves take the same
// path as a drop.
bool ClipboardFiltersVC::canMoveRows(const std::vector<Node*>& items, Node* parent) {
    return OV::canMoveRowsForItems(*model_, items, parent);
}

void ClipboardFiltersVC::moveRows(const std::vector<Node*>& items, std::size_t index,
                                  Node* parent) {
    OV::moveRowsForItems(*model_, items, index, parent, {});
}
