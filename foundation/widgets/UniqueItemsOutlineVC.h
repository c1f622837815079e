// Not used by the program yet: a clipboard-filters pane in the preferences.
#pragma once

#include "foundation/observing/IndexPath.h"

#include <QPointer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// An outline whose items draw themselves: each node of the tree holds an object that makes
// the widget of its row, and the row is as high as that widget. In an outline of several
// columns, the column named `columnID` shows those widgets and every other column a widget
// made for its identifier (a check box column, a count column).
//
//     auto root = std::make_shared<UniqueItemsOutlineVC::Node>();
//     root->children.push_back(UniqueItemsOutlineVC::Node::make(std::make_shared<RuleRow>(rule)));
//     controller_ = std::make_unique<UniqueItemsOutlineVC>(tree, root, "rule");
//     controller_->reloadData();
//
// Expanded rows can be kept between runs: `persistentObjectForItem` gives a node's index
// path, `itemForPersistentObject` finds the node at a path again. Main thread only; the
// outline view is not owned.
class UniqueItemsOutlineVC {
public:
    class RepresentedObject {
    public:
        virtual ~RepresentedObject() = default;
        // The row's widget; the outline takes it over.
        virtual QWidget* makeView() = 0;
    };

    struct Node {
        std::shared_ptr<RepresentedObject> representedObject;
        std::vector<std::shared_ptr<Node>> children;

        static std::shared_ptr<Node> make(std::shared_ptr<RepresentedObject> object,
                                          std::vector<std::shared_ptr<Node>> children = {});
    };

    // Makes the widget of a column other than `columnID`, by the column's identifier.
    using ColumnViewMaker = std::function<QWidget*(const std::string& columnIdentifier)>;

    UniqueItemsOutlineVC(QTreeWidget* outlineView, std::shared_ptr<Node> root,
                         std::string columnID);

    QTreeWidget* outlineView() const { return outlineView_; }
    const std::shared_ptr<Node>& root() const { return root_; }
    void setRoot(std::shared_ptr<Node> root) { root_ = std::move(root); }
    const std::string& columnID() const { return columnID_; }
    // The identifiers of the columns, in order (one column, `columnID`, by default).
    void setColumnIdentifiers(std::vector<std::string> identifiers);
    void setColumnViewMaker(ColumnViewMaker maker) { columnViewMaker_ = std::move(maker); }

    // Shows the tree anew.
    void reloadData();

    // A node's place under the root; empty for a node not in the tree.
    IndexPath persistentObjectForItem(const Node* item) const;
    // The node at the path under the root, or nullptr.
    std::shared_ptr<Node> itemForPersistentObject(const IndexPath& path) const;

    // The nodes whose rows are expanded, as paths; and expanding the rows of such paths.
    std::vector<IndexPath> expandedItems() const;
    void expandItems(const std::vector<IndexPath>& paths);

private:
    void addChildren(const Node& node, QTreeWidgetItem* parentItem);
    QTreeWidgetItem* itemAt(const IndexPath& path) const;

    QPointer<QTreeWidget> outlineView_;
    std::shared_ptr<Node> root_;
    std::string columnID_;
    std::vector<std::string> columnIdentifiers_;
    ColumnViewMaker columnViewMaker_;
};
