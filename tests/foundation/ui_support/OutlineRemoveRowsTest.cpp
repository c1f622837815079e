/*
 * Checks removing outline rows by row number, using an in-memory two-level tree in which every row
 * is shown. The fake rebuilds its row list from the tree on each call. It removes children by
 * index within a parent and logs each removal with its animation value. Tests can then check the
 * reported items, the call order inside one begin/end batch, and the rows left.
 */
#include "foundation/ui_support/OutlineRemoveRows.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using platform::IndexSet;
using testing::ElementsAre;

namespace {

// A two-level outline, every row shown: parents with their children below them. Removing
// really takes the row out, so a removal in the wrong order would hit the wrong items.
struct RemovalNode {
    std::string name;
    RemovalNode* parent = nullptr;
    std::vector<RemovalNode*> children;
};

class RemovalOutline {
public:
    using Item = RemovalNode*;
    using AnimationOptions = int;

    // Top-level names, each with the names of its children.
    explicit RemovalOutline(std::vector<std::pair<std::string, std::vector<std::string>>> tree) {
        for (auto& [name, childNames] : tree) {
            RemovalNode* top = adopt(root_, name);
            for (auto& childName : childNames)
                adopt(*top, childName);
        }
    }

    // The rows are rebuilt on every call, so a row number always refers to the current tree. at()
    // throws for a row past the end.
    Item itemAtRow(std::size_t row) { return rows().at(row); }
    Item parentForItem(Item item) { return item->parent == &root_ ? nullptr : item->parent; }
    std::size_t childIndexForItem(Item item) {
        auto& siblings = item->parent->children;
        return std::find(siblings.begin(), siblings.end(), item) - siblings.begin();
    }
    void removeItemsAtIndexes(const IndexSet& children, Item parent, AnimationOptions animation) {
        RemovalNode& from = parent ? *parent : root_;
        // Walks the index set from its highest index down, so erasing one child never shifts the
        // index of a child still to be removed.
        for (auto child = children.last(); child != platform::NotFound;
             child = children.indexLessThan(child)) {
            calls.push_back("remove " + from.children.at(child)->name + " animated " +
                            std::to_string(animation));
            from.children.erase(from.children.begin() + static_cast<std::ptrdiff_t>(child));
        }
    }
    void beginUpdates() { calls.push_back("begin"); }
    void endUpdates() { calls.push_back("end"); }

    std::vector<std::string> rowNames() {
        std::vector<std::string> names;
        for (RemovalNode* node : rows())
            names.push_back(node->name);
        return names;
    }

    std::vector<std::string> calls;

private:
    RemovalNode* adopt(RemovalNode& parent, const std::string& name) {
        RemovalNode& node = nodes_.emplace_back();
        node.name = name;
        node.parent = &parent;
        parent.children.push_back(&node);
        return &node;
    }

    std::vector<RemovalNode*> rows() {
        std::vector<RemovalNode*> shown;
        // Each top-level node is followed directly by all of its children, as in a fully expanded
        // outline.
        for (RemovalNode* top : root_.children) {
            shown.push_back(top);
            for (RemovalNode* child : top->children)
                shown.push_back(child);
        }
        return shown;
    }

    RemovalNode root_;
    std::deque<RemovalNode> nodes_; // keeps every node in place
};

// What removeRows hands the caller, as text.
std::function<void(RemovalNode* const&, std::size_t, RemovalNode* const&)>
recordInto(std::vector<std::string>& removed) {
    return
        [&removed](RemovalNode* const& item, std::size_t childIndex, RemovalNode* const& parent) {
            removed.push_back(item->name + " at " + std::to_string(childIndex) + " of " +
                              (parent ? parent->name : "root"));
        };
}

static_assert(OV::RowRemovingOutline<RemovalOutline>);

TEST(OutlineRemoveRowsTest, RemovesFromTheLastRowToTheFirstInOneBatch) {
    RemovalOutline outline({{"A", {"a1", "a2", "a3"}}, {"B", {"b1", "b2"}}});
    ASSERT_THAT(outline.rowNames(), ElementsAre("A", "a1", "a2", "a3", "B", "b1", "b2"));

    std::vector<std::string> removed;
    // Rows 2 and 5 are a2 and b1. Each is reported by its index within its parent, and the later
    // row goes first. So "b1 at 0 of B" comes before "a2 at 1 of A", and the animation value 7 is
    // passed to both removals.
    IndexSet rows(2);
    rows.add(5);
    OV::removeRows(outline, rows, 7, recordInto(removed));

    EXPECT_THAT(removed, ElementsAre("b1 at 0 of B", "a2 at 1 of A"));
    EXPECT_THAT(outline.calls,
                ElementsAre("begin", "remove b1 animated 7", "remove a2 animated 7", "end"));
    EXPECT_THAT(outline.rowNames(), ElementsAre("A", "a1", "a3", "B", "b2"));
}

TEST(OutlineRemoveRowsTest, TopLevelRowsHaveNoParentAndNoRowsStillMakeABatch) {
    RemovalOutline outline({{"A", {}}, {"B", {}}});
    std::vector<std::string> removed;

    // An empty set still opens and closes a batch, and it reports nothing.
    OV::removeRows(outline, IndexSet(), 0, recordInto(removed));
    EXPECT_THAT(outline.calls, ElementsAre("begin", "end"));

    // Rows 0 and 1 are the top-level A and B, whose nullptr parent the recorder shows as root.
    OV::removeRows(outline, IndexSet::range(0, 2), 0, recordInto(removed));
    EXPECT_THAT(removed, ElementsAre("B at 1 of root", "A at 0 of root"));
    EXPECT_TRUE(outline.rowNames().empty());
}

} // namespace
