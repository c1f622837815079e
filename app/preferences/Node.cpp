/*
 * Keeps a tree of titled nodes in which each node owns its children through unique_ptr and points
 * back to its parent. insertChild sets that back pointer and removeChildAtIndex clears it, so a
 * removed subtree becomes a root owned by the caller.
 */
#include "app/preferences/Node.h"

#include <algorithm>

std::size_t Node::indexInParent() const {
    if (!parent_) return 0;
    const auto& siblings = parent_->children_;
    // A linear search for this node among its siblings, by address.
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [this](const auto& sibling) { return sibling.get() == this; });
    return static_cast<std::size_t>(found - siblings.begin());
}

Node* Node::insertChild(std::unique_ptr<Node> child, std::size_t index) {
    child->parent_ = this;
    // An index past the end appends: index 10 on three children inserts at 3.
    index = std::min(index, children_.size());
    return children_
        .insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child))
        ->get();
}

Node* Node::addChild(std::string title) {
    return insertChild(std::make_unique<Node>(std::move(title)), children_.size());
}

std::unique_ptr<Node> Node::removeChildAtIndex(std::size_t index) {
    // An index out of range answers null and leaves the children as they were.
    if (index >= children_.size()) return nullptr;
    std::unique_ptr<Node> child = std::move(children_[index]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    child->parent_ = nullptr;
    return child;
}
