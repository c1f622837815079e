#pragma once

#include "platform/base/Notification.h"
#include "platform/base/NotificationCenter.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <vector>

namespace OV {

// Moving items of an outline (tree) view to another place, in the view and, through a
// block, in the model behind it. A null item stands for the root.
//
// The outline is any type that offers what the move needs (the Qt views wrap a tree view and
// its model in one):
//
//     struct FiltersOutline {
//         using Item = Node*;
//         Item parentForItem(Item item);               // null for top rows
//         std::size_t childIndexForItem(Item item);    // among its parent's children
//         void moveItem(std::size_t fromIndex, Item fromParent, std::size_t toIndex, Item
//         toParent); void beginUpdates(); void endUpdates();
//     };
template <typename Outline>
concept RowMovingOutline = requires(Outline& outline, const typename Outline::Item& item,
                                    std::size_t index) {
    { outline.parentForItem(item) } -> std::convertible_to<typename Outline::Item>;
    { outline.childIndexForItem(item) } -> std::convertible_to<std::size_t>;
    outline.moveItem(index, item, index, item);
    outline.beginUpdates();
    outline.endUpdates();
};

// Posted from the outline (as sender) after each item moved, with the item under "item".
inline constexpr const char* outlineViewItemMoved = "OutlineViewItemMoved";

// Whether the items may go under `parent`: not when the parent is one of them or lies
// inside one of them (a node can't move into itself). Anything may go to the root.
template <RowMovingOutline Outline>
bool canMoveRowsForItems(Outline& outline, const std::vector<typename Outline::Item>& items,
                         typename Outline::Item parent) {
    for (auto ancestor = parent; ancestor; ancestor = outline.parentForItem(ancestor))
        for (const auto& item : items)
            if (item == ancestor) return false;
    return true;
}

// Moves the items, in order and in one update batch, to consecutive places under `parent`
// from child index `index` on. An item that already sits there (at the index, or just
// before it) stays, and the next one goes after it, so the items keep their order; an
// item taken from before the index under the same parent shifts the index down by one. After each
// move, `moveItem` gets (item, old parent, old index, new parent, new index) to do the same in the
// model, and outlineViewItemMoved is posted.
template <RowMovingOutline Outline>
void moveRowsForItems(
    Outline& outline, const std::vector<typename Outline::Item>& items, std::size_t index,
    typename Outline::Item parent,
    const std::function<void(const typename Outline::Item& item,
                             const typename Outline::Item& oldParent, std::size_t oldIndex,
                             const typename Outline::Item& newParent, std::size_t newIndex)>&
        moveItem) {
    outline.beginUpdates();
    for (const auto& item : items) {
        const typename Outline::Item oldParent = outline.parentForItem(item);
        const std::size_t oldIndex = outline.childIndexForItem(item);
        if (oldParent == parent && oldIndex == index) {
            ++index;
            continue;
        }
        if (oldParent == parent && oldIndex + 1 == index) continue;
        if (oldParent == parent && oldIndex < index) --index;
        outline.moveItem(oldIndex, oldParent, index, parent);
        if (moveItem) moveItem(item, oldParent, oldIndex, parent, index);
        platform::NotificationCenter::defaultCenter().post(outlineViewItemMoved, &outline,
                                                           {{"item", item}});
        ++index;
    }
    outline.endUpdates();
}

} // namespace OV
