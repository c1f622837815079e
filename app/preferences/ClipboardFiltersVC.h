// Not used by the program yet: a clipboard-filters pane in the preferences.
#pragma once

#include "app/preferences/Node.h"

#include <QTreeView>
#include <QWidget>
#include <memory>
#include <vector>

class QAbstractItemModel;

// The outline of clipboard filters: a tree of titled nodes, whose rows can be removed and
// dragged to another place, also under another parent (never into themselves). It is the
// groundwork of a filter editor: the tree holds placeholder nodes.
//
//     ClipboardFiltersVC filters;
//     layout->addWidget(filters.view());
//
// Each move posts OV::outlineViewItemMoved (OutlineMoveRows.h) from the view controller's
// outline. Main thread only.
class ClipboardFiltersVC {
public:
    ClipboardFiltersVC();
    ~ClipboardFiltersVC();
    ClipboardFiltersVC(const ClipboardFiltersVC&) = delete;
    ClipboardFiltersVC& operator=(const ClipboardFiltersVC&) = delete;

    QWidget* view() const { return view_.get(); }
    QTreeView* outlineView() const { return outlineView_; }
    QAbstractItemModel* model() const;
    // The tree, made on first use: "1", "2", "3" (with "3.1", "3.2"), "4" (with "4.1", which
    // holds "4.1.1" and "4.1.2", and "4.2"), "5".
    Node& root();

    // The "−" button: removes the selected rows with everything below them.
    void removeSelectedRows();
    // The "+" button: nothing yet.
    void addRow() {}

    // Whether the nodes may go under `parent` (null: the top level).
    bool canMoveRows(const std::vector<Node*>& items, Node* parent);
    // Moves the nodes, in order, under `parent` from child index `index` on.
    void moveRows(const std::vector<Node*>& items, std::size_t index, Node* parent);

private:
    class Model;

    std::unique_ptr<Node> root_;
    std::unique_ptr<QWidget> view_;
    QTreeView* outlineView_;
    std::unique_ptr<Model> model_;
};
