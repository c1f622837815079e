#pragma once

#include "platform/base/IndexSet.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace OV {

// Searches over lists, for code that must find elements again after the list was
// reordered or edited (a queue whose selection has to survive a reload, a table that
// moves to the next row). They take any random-access container (std::vector, std::deque,
// std::span) and report positions as indexes, platform::NotFound when there is none.
//
// Elements are compared with `==`. For lists of pointers or smart pointers that is
// identity, the same object, which is what the "originally at" searches and
// indexSetOfObject rely on; for lists of plain values, the only identity a value has is
// its value, so equality serves for both.

// The highest index whose element equals `object`.
template <class Container, class T>
std::size_t lastIndexOfObject(const Container& items, const T& object) {
    for (std::size_t i = std::size(items); i-- > 0;) {
        if (items[i] == object) return i;
    }
    return platform::NotFound;
}

// The lowest equal index (forward) or the highest (backward).
template <class Container, class T>
std::size_t indexOfObject(const Container& items, const T& object, bool searchForward) {
    if (!searchForward) return lastIndexOfObject(items, object);
    for (std::size_t i = 0; i < std::size(items); ++i) {
        if (items[i] == object) return i;
    }
    return platform::NotFound;
}

// Every index whose element is `object` itself.
template <class Container, class T>
platform::IndexSet indexSetOfObject(const Container& items, const T& object) {
    platform::IndexSet found;
    for (std::size_t i = 0; i < std::size(items); ++i) {
        if (items[i] == object) found.add(i);
    }
    return found;
}

// The indexes of `objects`, each matching as many elements as it occurs in `objects`: the
// ones nearest the start (forward) or the end (backward).
template <class Container, class Objects>
platform::IndexSet indexSetOfObjects(const Container& items, const Objects& objects,
                                     bool searchForward) {
    // A counted set: one entry per occurrence not yet matched.
    std::vector<decltype(std::addressof(*std::begin(objects)))> unmatched;
    for (const auto& object : objects)
        unmatched.push_back(std::addressof(object));

    platform::IndexSet found;
    const std::size_t count = std::size(items);
    for (std::size_t step = 0; step < count && !unmatched.empty(); ++step) {
        const std::size_t i = searchForward ? step : count - 1 - step;
        const auto match = std::find_if(unmatched.begin(), unmatched.end(),
                                        [&](const auto* object) { return items[i] == *object; });
        if (match == unmatched.end()) continue;
        found.add(i);
        *match = unmatched.back();
        unmatched.pop_back();
    }
    return found;
}

// Where `object` is now, given where it was: the search goes outward from `formerIndex`
// (formerIndex, +1, -1, +2, -2, ...), so an element that moved a little is found at once.
// A formerIndex of NotFound or past the end means "anywhere": the lowest equal index.
template <class Container, class T>
std::size_t indexOfObjectOriginallyAt(const Container& items, const T& object,
                                      std::size_t formerIndex) {
    const std::size_t count = std::size(items);
    if (formerIndex >= count) return indexOfObject(items, object, true);
    for (std::size_t distance = 0;; ++distance) {
        const bool after = formerIndex + distance < count;
        const bool before = distance > 0 && distance <= formerIndex;
        if (!after && !before) return platform::NotFound;
        if (after && items[formerIndex + distance] == object) return formerIndex + distance;
        if (before && items[formerIndex - distance] == object) return formerIndex - distance;
    }
}

// indexOfObjectOriginallyAt for several objects: the objects in their order are paired with
// the former indexes in ascending order (NotFound once those run out); the result holds
// every index found.
template <class Container, class Objects>
platform::IndexSet indexSetOfObjects(const Container& items, const Objects& objects,
                                     const platform::IndexSet& originallyAt) {
    platform::IndexSet found;
    auto former = originallyAt.begin();
    for (const auto& object : objects) {
        std::size_t formerIndex = platform::NotFound;
        if (former != originallyAt.end()) formerIndex = *former++;
        const std::size_t index = indexOfObjectOriginallyAt(items, object, formerIndex);
        if (index != platform::NotFound) found.add(index);
    }
    return found;
}

// The element after `index`, as a pointer into `items`; nullptr for an empty list. An index
// of NotFound or past the end gives the first element; the last index gives the first
// element when wrapping around, else nullptr.
template <class Container>
auto neighborAfterIndex(Container& items, std::size_t index, bool wraparound)
    -> decltype(std::addressof(items[0])) {
    const std::size_t count = std::size(items);
    if (count == 0) return nullptr;
    if (index >= count) return std::addressof(items[0]);
    if (index == count - 1) return wraparound ? std::addressof(items[0]) : nullptr;
    return std::addressof(items[index + 1]);
}

// The element before `index`; nullptr for an empty list. An index of NotFound or past the
// end gives the last element; index 0 gives the last element when wrapping around, else
// nullptr.
template <class Container>
auto neighborBeforeIndex(Container& items, std::size_t index, bool wraparound)
    -> decltype(std::addressof(items[0])) {
    const std::size_t count = std::size(items);
    if (count == 0) return nullptr;
    if (index >= count) return std::addressof(items[count - 1]);
    if (index == 0) return wraparound ? std::addressof(items[count - 1]) : nullptr;
    return std::addressof(items[index - 1]);
}

} // namespace OV
