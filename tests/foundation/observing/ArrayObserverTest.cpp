/*
 * Tests an observer attached to an observable string array that sends each mutation to a before
 * and an after block chosen by the mutation's kind. The tests also cover announced changes set
 * with setNextChange, which replace the kind and indexes of the next notification and are cleared
 * once it is over. recordEveryBlock installs a logging lambda on every block, so each test
 * compares an ordered log of lines. MovementChange is driven through its observe callback: it
 * captures the objects at its source rows before the array changes, then finds where they went
 * afterwards.
 */
#include "foundation/observing/ArrayObserver.h"

#include "foundation/observing/Change.h"
#include "foundation/observing/MovementChange.h"
#include "tests/support/IndexSets.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::IndexSet;
using platform::ObservableArray;
using Strings = std::vector<std::string>;
using StringArrayObserver = ArrayObserver<std::string>;

// Formats a set as "{0,4}". A comma is added only once the text holds more than the opening brace,
// so an empty set prints "{}".
std::string describe(const IndexSet& set) {
    std::string text = "{";
    for (std::size_t i : set)
        text += (text.size() > 1 ? "," : "") + std::to_string(i);
    return text + "}";
}

// Sets every block of the observer to write "<block name> <indexes> [<array>]" to `heard`.
void recordEveryBlock(StringArrayObserver& observer, std::vector<std::string>& heard) {
    // Each block is a lambda that keeps its name by value and `heard` by reference, so `heard`
    // must outlive every mutation the observer reports.
    auto record = [&heard](std::string name) {
        return [&heard, name](const Strings& array, const IndexSet& set) {
            std::string text = name + " " + describe(set) + " [";
            for (const auto& element : array)
                text += element;
            heard.push_back(text + "]");
        };
    };
    observer.setBeforeArrayChange(record("beforeArrayChange"));
    observer.setAfterArrayChange(record("afterArrayChange"));
    observer.setBeforeInsertion(record("beforeInsertion"));
    observer.setAfterInsertion(record("afterInsertion"));
    observer.setBeforeRemoval(record("beforeRemoval"));
    observer.setAfterRemoval(record("afterRemoval"));
    observer.setBeforeReplacement(record("beforeReplacement"));
    observer.setAfterReplacement(record("afterReplacement"));
    // Movement blocks also receive an optional destination. It is logged as "?" while unknown,
    // which is how a re-sort's before block sees it.
    auto recordMovement = [&heard](std::string name) {
        return [&heard, name](const Strings&, const IndexSet& from,
                              const std::optional<IndexSet>& to) {
            heard.push_back(name + " " + describe(from) + " -> " +
                            (to ? describe(*to) : std::string("?")));
        };
    };
    observer.setBeforeMovement(recordMovement("beforeMovement"));
    observer.setAfterMovement(recordMovement("afterMovement"));
}

// Each case checks only the kinds reached through plain mutations. Setting reports an empty index
// set. Insertion indexes refer to the array after the change: "p" and "q" at {0,4} of the
// five-element "pabcq".
TEST(ArrayObserver, ReportsEachKindOfMutationToItsOwnBlocks) {
    using Mutation = std::function<void(ObservableArray<std::string>&)>;
    const struct {
        const char* label;
        Mutation mutate;
        Strings heard;
    } cases[] = {
        {"setting",
         [](auto& a) {
             a.set({"x", "y"});
         },
         {"beforeArrayChange {} [abc]", "afterArrayChange {} [xy]"}},
        {"insertion",
         [](auto& a) {
             a.insert({"p", "q"}, indexes({0, 4}));
         },
         {"beforeInsertion {0,4} [abc]", "afterInsertion {0,4} [pabcq]"}},
        {"removal",
         [](auto& a) {
             // The before block still sees all of "abc"; removing rows 1 and 2 leaves "a".
             a.remove(indexes({1, 2}));
         },
         {"beforeRemoval {1,2} [abc]", "afterRemoval {1,2} [a]"}},
        {"replacement",
         [](auto& a) { a.replace(indexes({1}), {"z"}); },
         {"beforeReplacement {1} [abc]", "afterReplacement {1} [azc]"}},
    };
    // A fresh array and observer per case, so no log lines or announced change carry over from an
    // earlier case.
    for (const auto& c : cases) {
        ObservableArray<std::string> array(Strings{"a", "b", "c"});
        auto observer = StringArrayObserver::observeObject(array);
        std::vector<std::string> heard;
        recordEveryBlock(*observer, heard);
        c.mutate(array);
        EXPECT_EQ(heard, c.heard) << c.label;
    }
}

// The whole array is set in every case, yet the blocks that run are those of the announced kind
// with its indexes. A kind with no block, here 9, runs no block at all, not even the array-change
// pair. The announced change is cleared in every case.
TEST(ArrayObserver, AnnouncedChangeReplacesTheKindAndIndexesOfTheNotification) {
    // Each announced change is followed by a setting of the whole array ("a b c" to `after`).
    using MakeChange = std::function<std::shared_ptr<Change<std::string>>()>;
    const struct {
        const char* label;
        MakeChange change;
        Strings after;
        Strings heard;
    } cases[] = {
        {"removal with known rows",
         [] { return Change<std::string>::create(ChangeKind::removal, indexes({1})); },
         {"a", "c"},
         {"beforeRemoval {1} [abc]", "afterRemoval {1} [ac]"}},
        {"insertion whose rows are found after the rebuild",
         [] {
             auto change = Change<std::string>::create(ChangeKind::insertion, {});
             // Both flags false: the objects are searched in the rebuilt array "manbc", so "m" at
             // 0 and "n" at 2 give {0,2}, while the before block reports the still-empty set.
             change->willFindIndexSetOfObjects({"n", "m"}, false, false);
             return change;
         },
         {"m", "a", "n", "b", "c"},
         {"beforeInsertion {} [abc]", "afterInsertion {0,2} [manbc]"}},
        {"indexes found before the change",
         [] {
             auto change = Change<std::string>::create(ChangeKind::replacement, {});
             // Both flags true: "c" is found at 2 in "abc" already, so the before block reports
             // {2} as well.
             change->willFindIndexSetOfObjects({"c"}, true, true);
             return change;
         },
         {"a", "b", "z"},
         {"beforeReplacement {2} [abc]", "afterReplacement {2} [abz]"}},
        {"a kind no block is for",
         [] { return Change<std::string>::create(ChangeKind(9), {}); },
         {"x"},
         {}},
    };
    for (const auto& c : cases) {
        ObservableArray<std::string> array(Strings{"a", "b", "c"});
        auto observer = StringArrayObserver::observeObject(array);
        std::vector<std::string> heard;
        recordEveryBlock(*observer, heard);
        // A new change is made per case, because a change is used up by the notification that
        // follows.
        observer->setNextChange(c.change());
        array.set(c.after);
        EXPECT_EQ(heard, c.heard) << c.label;
        EXPECT_EQ(observer->nextChange(), nullptr) << c.label;
    }
}

// The announced change stays current while both blocks run. Its observe callback is called twice:
// once before the change (true) and once after (false). Only then is the change dropped.
TEST(ArrayObserver, AnnouncedChangeLastsThroughThePriorNotificationOnly) {
    ObservableArray<std::string> array(Strings{"a"});
    auto observer = StringArrayObserver::observeObject(array);
    auto change = Change<std::string>::create(ChangeKind::insertion, indexes({1}));
    std::vector<bool> observedBefore;
    // Records the flag of each call; the expected {true,false} means exactly one call on each side
    // of the mutation.
    change->setObserve([&](const Strings&, bool before) { observedBefore.push_back(before); });
    bool heldDuringBefore = false, heldDuringAfter = false;
    observer->setBeforeInsertion(
        [&](auto&, auto&) { heldDuringBefore = observer->nextChange() == change; });
    // Not cleared until after the after block.
    observer->setAfterInsertion(
        [&](auto&, auto&) { heldDuringAfter = observer->nextChange() == change; });
    observer->setNextChange(change);

    array.insert({"b"}, indexes({1}));
    EXPECT_TRUE(heldDuringBefore);
    EXPECT_TRUE(heldDuringAfter);
    EXPECT_EQ(observedBefore, (std::vector<bool>{true, false}));
    EXPECT_EQ(observer->nextChange(), nullptr);

    // The next mutation is reported as it is again.
    std::vector<std::string> heard;
    recordEveryBlock(*observer, heard);
    // Once the announced change has been consumed, a removal is reported with its own kind and
    // rows: {0}, "ab" then "b".
    array.remove(indexes({0}));
    EXPECT_EQ(heard, (Strings{"beforeRemoval {0} [ab]", "afterRemoval {0} [b]"}));
}

// keyValueChange gives 1 to 4 for setting, insertion, removal and replacement, and 0 for any other
// kind. That includes movement and out-of-range values such as 0 and -1.
TEST(Change, KeyValueKindIsTheKindWithinOneToFour) {
    const struct {
        ChangeKind kind;
        std::int32_t keyValueChange;
    } cases[] = {{ChangeKind::setting, 1},     {ChangeKind::insertion, 2}, {ChangeKind::removal, 3},
                 {ChangeKind::replacement, 4}, {ChangeKind::movement, 0},  {ChangeKind(0), 0},
                 {ChangeKind(-1), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Change<int>::create(c.kind, {})->keyValueChange(), c.keyValueChange)
            << static_cast<int>(c.kind);
    }
}

// The destination is unknown when the change is announced, so the before block logs "-> ?". After
// the sort, the captured objects are searched in the sorted array. For example, "d" from row 0 of
// "dabc" is found at 3. With two equal "x" elements, a forward search takes row 1 and a backward
// search takes row 2. Row 5 lies past the end of "ba" and captures nothing, so only "b" is
// followed, to {1}.
TEST(MovementChange, AnnouncedReSortReportsWhereTheMovedObjectsWent) {
    const struct {
        const char* label;
        Strings before;
        IndexSet from;
        Strings sorted;
        bool forward;
        std::string heard;
    } cases[] = {
        {"one row to the end",
         {"d", "a", "b", "c"},
         indexes({0}),
         {"a", "b", "c", "d"},
         true,
         "afterMovement {0} -> {3}"},
        {"two rows to the front",
         {"c", "d", "a", "b"},
         indexes({2, 3}),
         {"a", "b", "c", "d"},
         true,
         "afterMovement {2,3} -> {0,1}"},
        // Equal elements: the search direction decides which one is taken for the moved one.
        {"searched forward",
         {"x", "a", "x"},
         indexes({0}),
         {"a", "x", "x"},
         true,
         "afterMovement {0} -> {1}"},
        {"searched backward",
         {"x", "a", "x"},
         indexes({0}),
         {"a", "x", "x"},
         false,
         "afterMovement {0} -> {2}"},
        // Rows past the end of the array have no object to follow.
        {"rows past the end",
         {"b", "a"},
         indexes({0, 5}),
         {"a", "b"},
         true,
         "afterMovement {0,5} -> {1}"},
    };
    for (const auto& c : cases) {
        ObservableArray<std::string> array(c.before);
        auto observer = StringArrayObserver::observeObject(array);
        std::vector<std::string> heard;
        recordEveryBlock(*observer, heard);

        // No destination given, so it will be found after the change, searching in the direction
        // set on the next line.
        auto move = MovementChange<std::string>::moveFrom(c.from, std::nullopt);
        move->willFindToIndexSetAfterChangeViaForwardSearch(c.forward);
        observer->setNextChange(move);
        // The observer calls observe with true again during the notification. A repeated capture
        // keeps the same moved objects, as the next test shows.
        move->observe()(array.get(), true); // as the sorter does, ahead of the notification
        array.set(c.sorted);

        const Strings expected = {"beforeMovement " + describe(c.from) + " -> ?", c.heard};
        EXPECT_EQ(heard, expected) << c.label;
        // The captured objects are released once the destination is found.
        EXPECT_EQ(move->movedObjects(), std::nullopt) << c.label;
        EXPECT_EQ(observer->nextChange(), nullptr) << c.label;
    }
}

// Captures "c" from row 0 of "cab". Capturing twice leaves one copy, and the search in "abc" finds
// it at 2.
TEST(MovementChange, FindsTheDestinationOnceFromTheObjectsCapturedBefore) {
    auto move = MovementChange<std::string>::moveFrom(indexes({0}), std::nullopt);
    move->willFindToIndexSetAfterChangeViaForwardSearch(true);
    const auto observe = move->observe();

    observe({"c", "a", "b"}, true);
    observe({"c", "a", "b"}, true);
    EXPECT_EQ(move->movedObjects(), Strings{"c"});
    observe({"a", "b", "c"}, false);
    EXPECT_EQ(move->toIndexSet(), indexes({2}));
    EXPECT_EQ(move->movedObjects(), std::nullopt);

    // Found: later calls change nothing.
    observe({"c", "b", "a"}, true);
    observe({"c", "b", "a"}, false);
    EXPECT_EQ(move->toIndexSet(), indexes({2}));
    EXPECT_EQ(move->movedObjects(), std::nullopt);
}

// A destination given at creation is passed to both movement blocks unchanged; no search replaces
// it.
TEST(MovementChange, KnownDestinationIsReportedAsGiven) {
    ObservableArray<std::string> array(Strings{"b", "a"});
    auto observer = StringArrayObserver::observeObject(array);
    std::vector<std::string> heard;
    recordEveryBlock(*observer, heard);
    auto move = MovementChange<std::string>::moveFrom(indexes({0}), indexes({1}));
    move->willFindToIndexSetAfterChangeViaForwardSearch(true);
    observer->setNextChange(move);
    array.set({"a", "b"});
    EXPECT_EQ(heard, (Strings{"beforeMovement {0} -> {1}", "afterMovement {0} -> {1}"}));
}

// The callbacks returned by observe can still be called after their change is released; the test
// only needs these calls to complete.
TEST(Change, ObserveBlockOutlivingItsChangeDoesNothing) {
    auto change = Change<std::string>::create(ChangeKind::insertion, {});
    change->willFindIndexSetOfObjects({"a"}, true, false);
    const auto observe = change->observe();
    change.reset();
    observe({"a"}, false); // must not touch the released change

    auto move = MovementChange<std::string>::moveFrom(indexes({0}), std::nullopt);
    move->willFindToIndexSetAfterChangeViaForwardSearch(true);
    const auto observeMove = move->observe();
    move.reset();
    observeMove({"a"}, true);
}

// Releasing the observer inside its own before block stops the after block of that mutation and
// every later notification, so `calls` stays 1.
TEST(ArrayObserver, StopsWhenReleasedAlsoFromItsOwnBlock) {
    ObservableArray<std::string> array(Strings{"a"});
    auto observer = StringArrayObserver::observeObject(array);
    int calls = 0;
    observer->setBeforeArrayChange([&](auto&, auto&) {
        ++calls;
        // `observer` is captured by reference, so this reset releases the very object whose block
        // is running.
        observer.reset();
    });
    observer->setAfterArrayChange([&](auto&, auto&) { ++calls; });
    array.set({"b"});
    array.set({"c"});
    EXPECT_EQ(calls, 1);
}

} // namespace
