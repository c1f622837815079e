/*
 * Tests the OV search helpers over sequences. They cover first and last equal element, index sets
 * of several objects where each copy consumes one match, a search that spreads outward from an
 * object's former index, identity matching for shared_ptr elements, and neighbours of an index
 * with optional wrap-around. Probe logs every comparison so the order a search visits elements can
 * be checked. A failed search gives NotFound, an empty set or a null pointer.
 */
#include "foundation/observing/ArraySearch.h"

#include "tests/support/IndexSets.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::IndexSet;
using platform::NotFound;

// "a" is at 0, 2 and 4, "b" at 1 and 5, "c" only at 3; the expected indexes below come from these
// positions.
const std::vector<std::string> letters = {"a", "b", "a", "c", "a", "b"};

// lastIndexOfObject agrees with a backward indexOfObject. An empty deque shows other sequence
// containers are accepted.
TEST(ArraySearch, FindsTheFirstOrLastEqualElement) {
    const struct {
        std::string object;
        std::size_t forward, backward;
    } cases[] = {{"a", 0, 4}, {"b", 1, 5}, {"c", 3, 3}, {"z", NotFound, NotFound}};
    for (const auto& c : cases) {
        EXPECT_EQ(OV::indexOfObject(letters, c.object, true), c.forward) << c.object;
        EXPECT_EQ(OV::indexOfObject(letters, c.object, false), c.backward) << c.object;
        EXPECT_EQ(OV::lastIndexOfObject(letters, c.object), c.backward) << c.object;
    }
    const std::deque<int> none;
    EXPECT_EQ(OV::indexOfObject(none, 1, true), NotFound);
    EXPECT_EQ(OV::lastIndexOfObject(none, 1), NotFound);
}

// Each given object takes one unused match. So {"a","a"} gives {0,2} forward and {2,4} backward,
// four "a"s find only the three present, and "z" adds nothing.
TEST(ArraySearch, CountedSetMatchesEachObjectAsOftenAsItIsGiven) {
    const struct {
        std::vector<std::string> objects;
        IndexSet forward, backward;
    } cases[] = {
        {{"a", "a"}, indexes({0, 2}), indexes({2, 4})},
        {{"b", "a", "z"}, indexes({0, 1}), indexes({4, 5})},
        {{"a", "a", "a", "a"}, indexes({0, 2, 4}), indexes({0, 2, 4})},
        {{"c", "b", "b", "b"}, indexes({1, 3, 5}), indexes({1, 3, 5})},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OV::indexSetOfObjects(letters, c.objects, true), c.forward)
            << testing::PrintToString(c.objects);
        EXPECT_EQ(OV::indexSetOfObjects(letters, c.objects, false), c.backward)
            << testing::PrintToString(c.objects);
    }
}

// An element that notes every comparison made with it, to check the order of a search.
struct Probe {
    int value;
    std::vector<int>* seen;
    // Logs the left operand, which the search passes as the array element, so `seen` lists
    // elements in the order visited.
    friend bool operator==(const Probe& element, const Probe& object) {
        element.seen->push_back(element.value);
        return element.value == object.value;
    }
};

// The search starts at the former index and then alternates after and before it at growing
// distance. From 5 it visits rows 5, 6, 4, 7, 3, 8, 2, 9, 1, 0, and continues on one side once the
// other runs out. A former index of NotFound or past the end (10) gives a plain forward search
// from 0.
TEST(ArraySearch, OriginallyAtSearchesOutwardFromTheFormerIndex) {
    std::vector<int> seen;
    // Element i holds i; the one at 4 is the object that used to be at 5.
    std::vector<Probe> items;
    for (int i = 0; i < 10; ++i)
        items.push_back({i == 4 ? 99 : i, &seen});
    const Probe moved{99, &seen}, missing{-1, &seen};

    const struct {
        Probe object;
        std::size_t former;
        std::size_t expected;
        std::vector<int> order;
    } cases[] = {
        {moved, 5, 4, {5, 6, 99}},
        {moved, 4, 4, {99}},
        {moved, 0, 4, {0, 1, 2, 3, 99}},
        {missing, 5, NotFound, {5, 6, 99, 7, 3, 8, 2, 9, 1, 0}},
        {missing, 9, NotFound, {9, 8, 7, 6, 5, 99, 3, 2, 1, 0}},
        {moved, NotFound, 4, {0, 1, 2, 3, 99}}, // no former index: a plain forward search
        {moved, 10, 4, {0, 1, 2, 3, 99}},
    };
    for (const auto& c : cases) {
        seen.clear();
        EXPECT_EQ(OV::indexOfObjectOriginallyAt(items, c.object, c.former), c.expected);
        EXPECT_EQ(seen, c.order) << "from " << c.former;
    }
    EXPECT_EQ(OV::indexOfObjectOriginallyAt(std::vector<Probe>{}, moved, 0), NotFound);
}

TEST(ArraySearch, PointerElementsAreSearchedByIdentity) {
    const auto first = std::make_shared<std::string>("same");
    const auto second = std::make_shared<std::string>("same");
    const std::vector<std::shared_ptr<std::string>> items = {first, second, first};
    // `second` is found at 1 although `first` at 0 holds an equal string, because pointers are
    // compared, not the strings they point to.
    EXPECT_EQ(OV::indexOfObjectOriginallyAt(items, second, 0), 1u);
    EXPECT_EQ(OV::indexSetOfObject(items, first), indexes({0, 2}));
    EXPECT_EQ(OV::indexSetOfObject(items, std::make_shared<std::string>("same")), IndexSet());
}

// Tracing the first call: d is found at 3, b at 1, and e, which has no former index left, at 4,
// giving {1,3,4}.
TEST(ArraySearch, SeveralObjectsPairWithTheirFormerIndexesInOrder) {
    std::vector<std::shared_ptr<int>> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(std::make_shared<int>(i));
    const auto a = items[0], b = items[1], d = items[3], e = items[4];
    const auto stranger = std::make_shared<int>(7);

    // d is looked for from 1, b from 3, and e, beyond the former indexes, anywhere.
    EXPECT_EQ(OV::indexSetOfObjects(items, std::vector{d, b, e}, indexes({3, 1})),
              indexes({1, 3, 4}));
    // An object that isn't present, `stranger`, is left out without taking the former index 0 from
    // `a`.
    EXPECT_EQ(OV::indexSetOfObjects(items, std::vector{stranger, a}, indexes({0})), indexes({0}));
    EXPECT_EQ(OV::indexSetOfObjects(items, std::vector<std::shared_ptr<int>>{}, indexes({2})),
              IndexSet());
}

// Past the end (3) or NotFound, "after" gives the first element and "before" the last, whatever
// the wrap flag. Wrapping matters only at the two ends, such as before 0 or after 2.
TEST(ArraySearch, NeighborsWrapAroundOnlyWhenAsked) {
    std::vector<int> items = {10, 20, 30};
    const struct {
        std::size_t index;
        bool wrap;
        const int* after;
        const int* before;
    } cases[] = {
        {0, false, &items[1], nullptr},          {0, true, &items[1], &items[2]},
        {1, false, &items[2], &items[0]},        {2, false, nullptr, &items[1]},
        {2, true, &items[0], &items[1]},         {3, false, &items[0], &items[2]},
        {NotFound, false, &items[0], &items[2]}, {NotFound, true, &items[0], &items[2]},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OV::neighborAfterIndex(items, c.index, c.wrap), c.after) << c.index << c.wrap;
        EXPECT_EQ(OV::neighborBeforeIndex(items, c.index, c.wrap), c.before) << c.index << c.wrap;
    }

    std::vector<int> single = {1};
    // With one element, wrapping makes the element its own neighbour.
    EXPECT_EQ(OV::neighborAfterIndex(single, 0, true), &single[0]);
    EXPECT_EQ(OV::neighborBeforeIndex(single, 0, false), nullptr);
    std::vector<int> empty;
    EXPECT_EQ(OV::neighborAfterIndex(empty, NotFound, true), nullptr);
    EXPECT_EQ(OV::neighborBeforeIndex(empty, 0, true), nullptr);

    // The result points into the list: writable for a mutable one, read-only for a const one.
    *OV::neighborAfterIndex(items, 0, false) = 21;
    EXPECT_EQ(items[1], 21);
    static_assert(
        std::is_same_v<decltype(OV::neighborAfterIndex(letters, 0, false)), const std::string*>);
}

} // namespace
