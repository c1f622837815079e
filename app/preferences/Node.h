// Not used by the program yet: a clipboard-filters pane in the preferences.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A node of the clipboard-filters tree: a title and child nodes, each knowing its parent
// (null at the root). A node owns its children.
class Node {
public:
    explicit Node(std::string title = {}) : title_(std::move(title)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    Node* parent() const { return parent_; }
    // The node's place among its parent's children; 0 at the root.
    std::size_t indexInParent() const;

    // Adds the child at `index` (the end when past it) and answers it.
    Node* insertChild(std::unique_ptr<Node> child, std::size_t index);
    Node* addChild(std::string title);
    std::unique_ptr<Node> removeChildAtIndex(std::size_t index);

private:
    std::string title_;
    std::vector<std::unique_ptr<Node>> children_;
    Node* parent_ = nullptr; // owns this node
};
