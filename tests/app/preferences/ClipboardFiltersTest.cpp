// The clipboard-filters outline: its placeholder tree, which moves it allows, where moved
// rows land (in the tree and in what the view shows), and removing rows with their subtrees.
#include "app/preferences/ClipboardFiltersWC.h"
#include "foundation/ui_support/OutlineMoveRows.h"
#include "platform/base/NotificationCenter.h"
#include "tests/app/BuildArtifacts.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QMimeData>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The tree as text: "1 2 3(3.1 3.2) ...".
std::string shape(const Node& node) {
    // Builds the text depth first: sibling titles are joined by one space, and a child that has
    // children of its own adds its subtree in parentheses. For example, node 3 with leaves 3.1 and
    // 3.2 gives "3(3.1 3.2)".
    std::string text;
    for (const auto& child : node.children()) {
        if (!text.empty()) text += " ";
        text += child->title();
        if (!child->children().empty()) text += "(" + shape(*child) + ")";
    }
    return text;
}

// The same, read from the model the view shows.
std::string shown(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    // Walks column 0 of the model row by row and writes the same text as shape. Comparing the two
    // texts shows whether the model the view reads agrees with the tree itself.
    std::string text;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (!text.empty()) text += " ";
        text += index.data().toString().toStdString();
        if (model.rowCount(index) > 0) text += "(" + shown(model, index) + ")";
    }
    return text;
}

class ClipboardFiltersTest : public testing::Test {
protected:
    // Searches depth first and checks each child's title before going into its subtree, so the
    // first match in preorder wins. A null in searches the root of filters; a title that is not
    // there gives nullptr.
    Node* find(const std::string& title, Node* in = nullptr) {
        for (const auto& child : (in ? *in : filters.root()).children()) {
            if (child->title() == title) return child.get();
            if (Node* found = find(title, child.get())) return found;
        }
        return nullptr;
    }
    // Both checks run, so a tree change the model missed fails the test, and so does a model that
    // shows something the tree lacks.
    void expectShape(const std::string& expected) {
        EXPECT_EQ(shape(filters.root()), expected);
        EXPECT_EQ(shown(*filters.model()), expected);
    }

    // Each TEST_F builds a new fixture, so every test begins from the placeholder tree.
    ClipboardFiltersVC filters;
};

TEST_F(ClipboardFiltersTest, StartsWithThePlaceholderTree) {
    // This is the tree every other test starts from: five top-level rows, where 3 and 4 have
    // children and 4.1 has children of its own.
    expectShape("1 2 3(3.1 3.2) 4(4.1(4.1.1 4.1.2) 4.2) 5");
}

TEST_F(ClipboardFiltersTest, ANodeNeverMovesIntoItself) {
    struct Case {
        std::vector<const char*> items;
        const char* parent; // nullptr: the top level
        bool allowed;
    };
    // A target inside any of the moved nodes is refused: 3 under 3.1, 4 under 4.1.2, 3 under
    // itself. One bad item refuses the whole set, as with 1 and 4 under 4.1. A null parent means
    // the top level.
    const Case cases[] = {
        {{"3"}, "3.1", false},    {{"4"}, "4.1.2", false},    {{"3.1"}, nullptr, true},
        {{"3"}, "3", false},      {{"1", "4"}, "4.1", false}, {{"1", "2"}, "4.1", true},
        {{"4.1.1"}, "3.2", true},
    };
    for (const Case& row : cases) {
        std::vector<Node*> items;
        for (const char* title : row.items)
            items.push_back(find(title));
        EXPECT_EQ(filters.canMoveRows(items, row.parent ? find(row.parent) : nullptr), row.allowed)
            << row.items.front() << " under " << (row.parent ? row.parent : "top");
    }
}

TEST_F(ClipboardFiltersTest, MovedRowsLandInOrderAtTheirPlace) {
    struct Case {
        std::vector<const char*> items;
        const char* parent;
        std::size_t index;
        const char* after;
    };
    // The index counts slots in the parent as it was before the move. Moving 1 to index 3 places
    // it before 4, which sat at 3, so the result is "2 3 1 4 5". Index 2 for 1 and 2 is the slot
    // before 3, so nothing moves.
    const Case cases[] = {
        // Later in the same parent: the rows before shift down.
        {{"1"}, nullptr, 3, "2 3(3.1 3.2) 1 4(4.1(4.1.1 4.1.2) 4.2) 5"},
        // Earlier in the same parent.
        {{"5"}, nullptr, 0, "5 1 2 3(3.1 3.2) 4(4.1(4.1.1 4.1.2) 4.2)"},
        // To another parent, with the subtree.
        {{"4.1"}, "3", 1, "1 2 3(3.1 4.1(4.1.1 4.1.2) 3.2) 4(4.2) 5"},
        // From two parents to the top level, in the order given.
        {{"3.2", "4.2"}, nullptr, 1, "1 3.2 4.2 2 3(3.1) 4(4.1(4.1.1 4.1.2)) 5"},
        // Where they are already: nothing changes, and the order holds.
        {{"1", "2"}, nullptr, 0, "1 2 3(3.1 3.2) 4(4.1(4.1.1 4.1.2) 4.2) 5"},
        {{"1", "2"}, nullptr, 2, "1 2 3(3.1 3.2) 4(4.1(4.1.1 4.1.2) 4.2) 5"},
        // Two rows of one parent to its end.
        {{"1", "2"}, nullptr, 5, "3(3.1 3.2) 4(4.1(4.1.1 4.1.2) 4.2) 5 1 2"},
    };
    for (const Case& row : cases) {
        // Each case gets its own tree because moves change it; lookup does the same search as
        // find, but over this tree.
        ClipboardFiltersVC fresh;
        std::vector<Node*> items;
        std::function<Node*(const std::string&, Node&)> lookup = [&](const std::string& title,
                                                                     Node& in) -> Node* {
            for (const auto& child : in.children()) {
                if (child->title() == title) return child.get();
                if (Node* found = lookup(title, *child)) return found;
            }
            return nullptr;
        };
        for (const char* title : row.items)
            items.push_back(lookup(title, fresh.root()));
        fresh.moveRows(items, row.index, row.parent ? lookup(row.parent, fresh.root()) : nullptr);
        EXPECT_EQ(shape(fresh.root()), row.after) << row.items.front() << " to " << row.index;
        EXPECT_EQ(shown(*fresh.model()), row.after);
    }
}

TEST_F(ClipboardFiltersTest, EachMoveIsAnnounced) {
    std::vector<std::string> moved;
    // Records the title of each item the notification announces, in the order the notifications
    // come.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        OV::outlineViewItemMoved, nullptr, [&](const platform::Notification& notification) {
            moved.push_back(std::any_cast<Node*>(notification.userInfo.at("item"))->title());
        });
    // The result is 3.1 1 2; only 3.1 changes its place, so only 3.1 is announced.
    filters.moveRows({find("3.1"), find("1"), find("2")}, 0, nullptr);
    EXPECT_EQ(moved, (std::vector<std::string>{"3.1"})) << "1 and 2 already sit there";
}

TEST_F(ClipboardFiltersTest, ADropMovesTheDraggedRowsAndRefusesAMoveIntoThemselves) {
    QAbstractItemModel& model = *filters.model();
    const QModelIndex three = model.index(2, 0, {});
    const QModelIndex threeOne = model.index(0, 0, three);
    // Node 3 is dragged onto its own child 3.1. Both the check and the drop refuse it, and the
    // tree stays as it was.
    std::unique_ptr<QMimeData> data(model.mimeData({three}));
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, threeOne));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, threeOne));
    expectShape("1 2 3(3.1 3.2) 4(4.1(4.1.1 4.1.2) 4.2) 5");

    data.reset(model.mimeData({threeOne}));
    // Row -1 with an invalid parent is a drop on the top level with no row given, so 3.1 lands
    // after 5.
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, {}));
    model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, {});
    expectShape("1 2 3(3.2) 4(4.1(4.1.1 4.1.2) 4.2) 5 3.1");
}

TEST_F(ClipboardFiltersTest, RemovingRowsTakesTheirSubtreesFromViewAndTree) {
    QTreeView& view = *filters.outlineView();
    view.expandAll();
    QAbstractItemModel& model = *filters.model();
    // 4 and 4.1.1 inside it are both selected. Removing 4 takes 4.1.1 with it, and 3.2 goes on its
    // own, which leaves 3 with only 3.1.
    const QModelIndex four = model.index(3, 0, {});
    view.selectionModel()->select(four, QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(0, 0, model.index(0, 0, four)),
                                  QItemSelectionModel::Select); // 4.1.1, inside 4
    view.selectionModel()->select(model.index(1, 0, model.index(2, 0, {})),
                                  QItemSelectionModel::Select); // 3.2
    filters.removeSelectedRows();
    expectShape("1 2 3(3.1) 5");
}

// A picture for people to look at: build/clipboard-filters.png.
TEST_F(ClipboardFiltersTest, RendersTheWindow) {
    ClipboardFiltersWC window;
    window.filtersVC().outlineView()->expandAll();
    // A fixed size gives the picture the same dimensions on every run.
    window.window()->resize(260, 320);
    window.showWindow();
    const QImage shot = window.window()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    saveArtifact(shot, "clipboard-filters.png");
}

} // namespace
