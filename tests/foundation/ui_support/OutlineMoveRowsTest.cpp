/*
 * Checks moving outline rows, using an in-memory two-level tree in place of an outline. The fake
 * meets RowMovingOutline through its item, parent, index, move and batch calls. It applies each
 * move to its tree and logs it in calls, so a test can compare both the final shape and the order
 * of calls.
 */
#include "foundation/ui_support/OutlineMoveRows.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Parent and children point into the outline's deque. A deque does not move its elements on
// emplace_back, so these pointers stay valid as nodes are added.
struct Node {
    std::string name;
    Node* parent = nullptr;
    std::vector<Node*> children;
};

// A two-level outline ("a" with "a1", "a2"; "b"; "c") that records what the move asks of it.
class FakeOutline {
public:
    using Item = Node*;

    FakeOutline() {
        Node* a = adopt(root_, "a");
        adopt(*a, "a1");
        adopt(*a, "a2");
        adopt(root_, "b");
        adopt(root_, "c");
    }

    Item named(const std::string& name) {
        for (Node& node : nodes_)
            if (node.name == name) return &node;
        return nullptr;
    }
    // Top-level items report no parent, matching the nullptr that the move functions use for the
    // root.
    Item parentForItem(Item item) { return item->parent == &root_ ? nullptr : item->parent; }
    std::size_t childIndexForItem(Item item) {
        auto& siblings = item->parent->children;
        return static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), item) -
                                        siblings.begin());
    }
    void moveItem(std::size_t fromIndex, Item fromParent, std::size_t toIndex, Item toParent) {
        Node& from = fromParent ? *fromParent : root_;
        Node& to = toParent ? *toParent : root_;
        Node* item = from.children.at(fromIndex);
        from.children.erase(from.children.begin() + static_cast<std::ptrdiff_t>(fromIndex));
        // toIndex counts positions after the item was taken out, so a move within one parent sees
        // the later siblings shifted down by one.
        to.children.insert(to.children.begin() + static_cast<std::ptrdiff_t>(toIndex), item);
        item->parent = &to;
        calls.push_back("move " + item->name);
    }
    void beginUpdates() { calls.push_back("begin"); }
    void endUpdates() { calls.push_back("end"); }

    std::string shape() const { return shapeOf(root_); }

    std::vector<std::string> calls;

private:
    static std::string shapeOf(const Node& node) {
        std::string text;
        for (const Node* child : node.children) {
            // Gives the names separated by spaces, with children in parentheses, such as "a(a1 a2)
            // b c" for the starting tree.
            text += (text.empty() ? "" : " ") + child->name;
            if (!child->children.empty()) text += "(" + shapeOf(*child) + ")";
        }
        return text;
    }
    Node* adopt(Node& parent, const std::string& name) {
        Node& node = nodes_.emplace_back();
        node.name = name;
        node.parent = &parent;
        parent.children.push_back(&node);
        return &node;
    }

    Node root_;
    std::deque<Node> nodes_; // keeps every node in place
};

// The build fails if the fake stops meeting the RowMovingOutline requirements.
static_assert(OV::RowMovingOutline<FakeOutline>);

// The caller's block hears each move with the places before and after, in one batch, and
// each move is announced from the outline.
TEST(OutlineMoveRowsTest, TellsTheCallerAndAnnouncesEachMoveInOneBatch) {
    FakeOutline outline;
    std::vector<std::string> told, announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        OV::outlineViewItemMoved, &outline, [&](const platform::Notification& notification) {
            // The observer is registered with this outline as the sender, and each notification
            // carries the moved Node* under "item".
            announced.push_back(std::any_cast<Node*>(notification.userInfo.at("item"))->name);
        });
    auto name = [](Node* node) { return node ? node->name : std::string("root"); };
    // c and then a2 go to the start of a, in the listed order. Each old place is read when that
    // item moves. After c lands at a[0], a holds c a1 a2, so a2 moves from a[2] to a[1].
    OV::moveRowsForItems(outline, {outline.named("c"), outline.named("a2")}, 0, outline.named("a"),
                         [&](Node* const& item, Node* const& oldParent, std::size_t oldIndex,
                             Node* const& newParent, std::size_t newIndex) {
                             told.push_back(item->name + " " + name(oldParent) + "[" +
                                            std::to_string(oldIndex) + "] -> " + name(newParent) +
                                            "[" + std::to_string(newIndex) + "]");
                         });
    EXPECT_EQ(outline.shape(), "a(c a2 a1) b");
    EXPECT_EQ(told, (std::vector<std::string>{"c root[2] -> a[0]", "a2 a[2] -> a[1]"}));
    EXPECT_EQ(announced, (std::vector<std::string>{"c", "a2"}));
    EXPECT_EQ(outline.calls, (std::vector<std::string>{"begin", "move c", "move a2", "end"}));
}

TEST(OutlineMoveRowsTest, RowsAlreadyInPlaceStayAndKeepTheirOrder) {
    FakeOutline outline;
    // a and b already sit at root[0] and root[1], so no item moves. The empty callback is never
    // called, and only the batch calls remain.
    OV::moveRowsForItems(outline, {outline.named("a"), outline.named("b")}, 0, nullptr, {});
    EXPECT_EQ(outline.shape(), "a(a1 a2) b c");
    EXPECT_EQ(outline.calls, (std::vector<std::string>{"begin", "end"}));
    // This is false because a2 lies inside a, which is one of the items to move.
    EXPECT_FALSE(OV::canMoveRowsForItems(outline, {outline.named("b"), outline.named("a")},
                                         outline.named("a2")));
    EXPECT_TRUE(OV::canMoveRowsForItems(outline, {outline.named("a1")}, nullptr));
}

} // namespace
