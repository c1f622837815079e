#pragma once

#include "platform/base/IndexSet.h"

#include <concepts>
#include <cstddef>
#include <functional>

namespace OV {

// Taking rows out of an outline (tree) view and out of the model behind it in step.
//
// The outline is any type that offers what the removal needs; the Qt views wrap a tree
// view and its model in one:
//
//     struct ListsOutline {
//         using Item = ListNode*;
//         using AnimationOptions = int;
//         Item itemAtRow(std::size_t row);
//         Item parentForItem(Item item);               // the root's item for top rows
//         std::size_t childIndexForItem(Item item);    // among its parent's children
//         void removeItemsAtIndexes(const platform::IndexSet& children, Item parent,
//                                   AnimationOptions animation);
//         void beginUpdates();
//         void endUpdates();
//     };
template <typename Outline>
concept RowRemovingOutline = requires(Outline& outline, std::size_t row,
                                      const typename Outline::Item& item,
                                      const platform::IndexSet& children,
                                      typename Outline::AnimationOptions animation) {
    { outline.itemAtRow(row) } -> std::convertible_to<typename Outline::Item>;
    { outline.parentForItem(item) } -> std::convertible_to<typename Outline::Item>;
    { outline.childIndexForItem(item) } -> std::convertible_to<std::size_t>;
    outline.removeItemsAtIndexes(children, item, animation);
    outline.beginUpdates();
    outline.endUpdates();
};

// Removes the rows, all in one update batch, from the highest to the lowest, so that the rows
// still to go keep their indexes. For each row: the item shown there, its index among its
// parent's children and its parent are taken, that child is removed from the outline with
// the animation, and then `removeItem` is called with (item, child index, parent) for the
// caller to remove it from its model. The rows must be rows the outline shows.
template <RowRemovingOutline Outline>
void removeRows(Outline& outline, const platform::IndexSet& rows,
                typename Outline::AnimationOptions animation,
                const std::function<void(const typename Outline::Item& item, std::size_t childIndex,
                                         const typename Outline::Item& parent)>& removeItem) {
    outline.beginUpdates();
    for (std::size_t row = rows.last(); row != platform::NotFound; row = rows.indexLessThan(row)) {
        const typename Outline::Item item = outline.itemAtRow(row);
        const std::size_t childIndex = outline.childIndexForItem(item);
        const typename Outline::Item parent = outline.parentForItem(item);
        outline.removeItemsAtIndexes(platform::IndexSet(childIndex), parent, animation);
        removeItem(item, childIndex, parent);
    }
    outline.endUpdates();
}

} // namespace OV
