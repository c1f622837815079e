/*
 * Tests ObservableArray, whose mutations notify observers with the kind of change and the indexes
 * it touched. With the prior option an observer hears one call before the change, while the array
 * still holds a, b, c, and one call after it. Heard records each call together with the array's
 * contents at that moment. Each mutation returns whether it was applied, and a refused one changes
 * neither the array nor anything an observer sees.
 */
#include "platform/base/ObservableArray.h"

#include "tests/support/IndexSets.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::IndexSet;
using platform::KeyValueChange;
using platform::KeyValueChangeKind;
using platform::KeyValueObservingOptions;
using platform::ObservableArray;
using Strings = std::vector<std::string>;

// One notification as an observer saw it, with the array as it stood at that moment.
struct Heard {
    KeyValueChangeKind kind;
    IndexSet indexes;
    bool isPrior;
    Strings array;
    bool operator==(const Heard&) const = default;
};

TEST(ObservableArray, AnnouncesEachMutationBeforeAndAfterWithItsKindAndIndexes) {
    using Mutation = std::function<bool(ObservableArray<std::string>&)>;
    const struct {
        const char* label;
        Mutation mutate;
        KeyValueChangeKind kind;
        IndexSet indexes;
        Strings after;
    } cases[] = {
        {"setting",
         [](auto& a) {
             // set replaces the whole array and reports no indexes.
             a.set({"x"});
             return true;
         },
         KeyValueChangeKind::setting,
         {},
         {"x"}},
        {"insertion in the middle and at the new end",
         [](auto& a) {
             // Insertion indexes refer to the array after the insert. p lands at 1 and q at 4, the
             // last slot of the five-element result.
             return a.insert({"p", "q"}, indexes({1, 4}));
         },
         KeyValueChangeKind::insertion,
         indexes({1, 4}),
         {"a", "p", "b", "c", "q"}},
        {"insertion at the front",
         [](auto& a) { return a.insert({"p"}, indexes({0})); },
         KeyValueChangeKind::insertion,
         indexes({0}),
         {"p", "a", "b", "c"}},
        {"removal",
         [](auto& a) {
             // Removal indexes refer to the array before it, so a and c go and b is left.
             return a.remove(indexes({0, 2}));
         },
         KeyValueChangeKind::removal,
         indexes({0, 2}),
         {"b"}},
        {"replacement",
         [](auto& a) {
             // Each index is paired with one object in ascending order.
             return a.replace(indexes({1, 2}), {"y", "z"});
         },
         KeyValueChangeKind::replacement,
         indexes({1, 2}),
         {"a", "y", "z"}},
    };
    for (const auto& c : cases) {
        ObservableArray<std::string> array(Strings{"a", "b", "c"});
        std::vector<Heard> heard;
        auto token =
            array.addObserver(KeyValueObservingOptions::prior, [&](const KeyValueChange& change) {
                heard.push_back({change.kind, change.indexes, change.isPrior, array.get()});
            });
        EXPECT_TRUE(c.mutate(array)) << c.label;
        const std::vector<Heard> expected = {{c.kind, c.indexes, true, {"a", "b", "c"}},
                                             {c.kind, c.indexes, false, c.after}};
        EXPECT_EQ(heard, expected) << c.label;
    }
}

TEST(ObservableArray, RefusesIndexesThatDontFitAndTellsNoOne) {
    using Mutation = std::function<bool(ObservableArray<std::string>&)>;
    const struct {
        const char* label;
        Mutation mutate;
    } cases[] = {
        {"insertion past the grown end", [](auto& a) { return a.insert({"p"}, indexes({4})); }},
        {"more objects than indexes",
         [](auto& a) {
             // Insertion needs exactly one index per object.
             return a.insert({"p", "q"}, indexes({0}));
         }},
        {"removal past the end",
         [](auto& a) {
             // 3 is past the last index, 2.
             return a.remove(indexes({1, 3}));
         }},
        {"replacement past the end", [](auto& a) { return a.replace(indexes({3}), {"p"}); }},
        {"fewer objects than indexes",
         [](auto& a) {
             // Replacement also needs exactly one object per index.
             return a.replace(indexes({0, 1}), {"p"});
         }},
    };
    for (const auto& c : cases) {
        ObservableArray<std::string> array(Strings{"a", "b", "c"});
        int calls = 0;
        auto token = array.addObserver(KeyValueObservingOptions::prior, [&](auto&) { ++calls; });
        EXPECT_FALSE(c.mutate(array)) << c.label;
        EXPECT_EQ(array.get(), (Strings{"a", "b", "c"})) << c.label;
        // A refused mutation does not send even the prior call.
        EXPECT_EQ(calls, 0) << c.label;
    }
}

} // namespace
