/*
 * Mirrors a tree of Nodes into a QTreeWidget. reloadData clears the view, and addChildren adds one
 * item per node, depth first and in child order, with widgets in the cells. Items follow the node
 * order exactly, so one index path names the same place in both trees. That lets paths from
 * expandedItems be replayed through expandItems after a reload. The root node gets no row of its
 * own; its children are the top-level items.
 */
#include "foundation/widgets/UniqueItemsOutlineVC.h"

#include <QHeaderView>

std::shared_ptr<UniqueItemsOutlineVC::Node>
UniqueItemsOutlineVC::Node::make(std::shared_ptr<RepresentedObject> object,
                                 std::vector<std::shared_ptr<Node>> children) {
    auto node = std::make_shared<Node>();
    node->representedObject = std::move(object);
    node->children = std::move(children);
    return node;
}

// columnIdentifiers_ is declared after columnID_, so it is built from the already-moved
// identifier.
UniqueItemsOutlineVC::UniqueItemsOutlineVC(QTreeWidget* outlineView, std::shared_ptr<Node> root,
                                           std::string columnID)
    : outlineView_(outlineView), root_(std::move(root)),
      columnID_(std::move(columnID)), columnIdentifiers_{columnID_} {}

void UniqueItemsOutlineVC::setColumnIdentifiers(std::vector<std::string> identifiers) {
    columnIdentifiers_ = std::move(identifiers);
}

void UniqueItemsOutlineVC::reloadData() {
    if (!outlineView_) return;
    outlineView_->clear();
    outlineView_->setColumnCount(static_cast<int>(columnIdentifiers_.size()));
    outlineView_->setUniformRowHeights(false);
    if (root_) addChildren(*root_, nullptr);
}

void UniqueItemsOutlineVC::addChildren(const Node& node, QTreeWidgetItem* parentItem) {
    for (const auto& child : node.children) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem();
        if (!parentItem) outlineView_->addTopLevelItem(item);
        for (std::size_t column = 0; column < columnIdentifiers_.size(); ++column) {
            const std::string& identifier = columnIdentifiers_[column];
            QWidget* view = nullptr;
            // With a single column that cell always shows the node's own view. With two or more,
            // only the columnID column does, and the other cells come from the maker or stay empty
            // without one.
            if (columnIdentifiers_.size() >= 2 && identifier != columnID_) {
                if (columnViewMaker_) view = columnViewMaker_(identifier);
            } else if (child->representedObject) {
                view = child->representedObject->makeView();
                // The row is as high as the item's view.
                if (view) item->setSizeHint(static_cast<int>(column), view->size());
            }
            if (view) outlineView_->setItemWidget(item, static_cast<int>(column), view);
        }
        addChildren(*child, item);
    }
}

IndexPath UniqueItemsOutlineVC::persistentObjectForItem(const Node* item) const {
    std::vector<std::size_t> indexes;
    // A depth-first search pushes each index it tries and pops it on a miss; for a root with
    // children A and B, and C under B, finding C leaves [1, 0].
    std::function<bool(const Node&)> find = [&](const Node& node) {
        for (std::size_t index = 0; index < node.children.size(); ++index) {
            indexes.push_back(index);
            if (node.children[index].get() == item || find(*node.children[index])) return true;
            indexes.pop_back();
        }
        return false;
    };
    // The search compares only children, so the root itself, like null or a node from another
    // tree, gives an empty path.
    if (!root_ || !item || !find(*root_)) return {};
    return IndexPath(std::move(indexes));
}

std::shared_ptr<UniqueItemsOutlineVC::Node>
UniqueItemsOutlineVC::itemForPersistentObject(const IndexPath& path) const {
    std::shared_ptr<Node> node = root_;
    for (std::size_t index : path.indexes()) {
        if (!node || index >= node->children.size()) return nullptr;
        node = node->children[index];
    }
    // An empty path would otherwise return the root, which has no row, so it gives nullptr
    // instead.
    return path.length() > 0 ? node : nullptr;
}

QTreeWidgetItem* UniqueItemsOutlineVC::itemAt(const IndexPath& path) const {
    QTreeWidgetItem* item = nullptr;
    for (std::size_t position = 0; position < path.length(); ++position) {
        const int index = static_cast<int>(path.indexAtPosition(position));
        item = position == 0 ? outlineView_->topLevelItem(index) : item->child(index);
        if (!item) return nullptr;
    }
    return item;
}

std::vector<IndexPath> UniqueItemsOutlineVC::expandedItems() const {
    std::vector<IndexPath> paths;
    if (!outlineView_) return paths;
    std::function<void(QTreeWidgetItem*, std::vector<std::size_t>)> visit =
        [&](QTreeWidgetItem* item, std::vector<std::size_t> indexes) {
            // Each expanded item is recorded, even one under a collapsed parent.
            if (item->isExpanded()) paths.emplace_back(indexes);
            for (int index = 0; index < item->childCount(); ++index) {
                indexes.push_back(static_cast<std::size_t>(index));
                visit(item->child(index), indexes);
                indexes.pop_back();
            }
        };
    for (int index = 0; index < outlineView_->topLevelItemCount(); ++index)
        visit(outlineView_->topLevelItem(index), {static_cast<std::size_t>(index)});
    return paths;
}

void UniqueItemsOutlineVC::expandItems(const std::vector<IndexPath>& paths) {
    if (!outlineView_) return;
    // A path is expanded only when it names a node in the tree and an item in the view.
    for (const IndexPath& path : paths)
        if (itemForPersistentObject(path))
            if (QTreeWidgetItem* item = itemAt(path)) item->setExpanded(true);
}
