/*
 * Tests a clipping queue that keeps an arranged, sorted and filtered array of stored clippings in
 * step with saves of a store context, and tells array observers about each change it makes. The
 * fixture makes three clippings, saves them, sets manual order and syncs the queue with the opened
 * context. Each test then makes, deletes or edits clippings and saves, and checks the arranged
 * names, the observer lines, the selection and its memory, or the posted notifications. The sorter
 * tests add a sorter so that rows whose sorted key paths changed move at the save.
 */
#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/PasteboardContentsQueueSorter.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "model/PasteboardContentsList.h"
#include "platform/base/NotificationCenter.h"
#include "tests/capture/QueueTestSupport.h"
#include "tests/support/IndexSets.h"

#include <gtest/gtest.h>

using platform::IndexSet;
using platform::store::key;
using Clipping = PasteboardContentsQueue::Clipping;

namespace {

// What the table would hear: one line per change of the arranged objects.
struct Heard {
    // One string per observer callback, in the order the callbacks fired. A whole-array change
    // appears as "all".
    std::vector<std::string> lines;
    // Keeps the observer that observeArrangedObjects returned; the callbacks below are set on it.
    std::shared_ptr<ArrayObserver<Clipping>> observer;

    // The callbacks capture this, so a Heard must stay where it was built while the queue changes.
    explicit Heard(PasteboardContentsQueue& queue) : observer(queue.observeArrangedObjects()) {
        // Joins rows with commas, so {1, 2} gives "1,2" and an empty set gives "".
        auto text = [](const IndexSet& set) {
            std::string text;
            for (std::size_t row : set)
                text += (text.empty() ? "" : ",") + std::to_string(row);
            return text;
        };
        observer->setAfterInsertion([this, text](auto&, const IndexSet& indexes) {
            lines.push_back("insert " + text(indexes));
        });
        observer->setAfterRemoval([this, text](auto&, const IndexSet& indexes) {
            lines.push_back("remove " + text(indexes));
        });
        observer->setAfterArrayChange([this](auto&, const IndexSet&) { lines.push_back("all"); });
        observer->setAfterMovement(
            [this, text](auto&, const IndexSet& from, const std::optional<IndexSet>& to) {
                // A movement with no destination set prints "?" in its place.
                lines.push_back("move " + text(from) + " to " + (to ? text(*to) : "?"));
            });
    }
};

class QueueTest : public QueueStoreTest {
protected:
    void SetUp() override {
        QueueStoreTest::SetUp();
        // make takes a name, a creation time in seconds and a rank.
        a = make("A", 100, -100);
        b = make("B", 200, -200);
        c = make("C", 300, 500); // dragged to the top
        save();
        // Manual order with true arranges by rank, highest first: C (500), A (-100), B (-200).
        queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
        // ASSERT stops the test so that no check runs on an unsynced queue.
        ASSERT_TRUE(queue->syncWithMOC(opened.context));
    }

    std::vector<std::string> arranged() const { return namesOf(queue->arrangedObjectsArray()); }
    std::vector<std::string> selected() const { return namesOf(queue->selectedObjects()); }
    std::vector<std::string> remembered() const {
        // Names come in the iteration order of the selection memory.
        return namesOf({queue->selectionMemory().begin(), queue->selectionMemory().end()});
    }

    std::shared_ptr<PasteboardContentsQueue> queue = PasteboardContentsQueue::create();
    std::shared_ptr<PasteboardContents> a, b, c;
};

using Names = std::vector<std::string>;

TEST_F(QueueTest, NewClippingsJoinAtTheirPlaceAndDeletedOnesLeave) {
    Heard heard(*queue);
    EXPECT_EQ(arranged(), (Names{"C", "A", "B"}));

    make("D", 400, -150);
    save();
    // D's rank of -150 falls between A's -100 and B's -200, so it is inserted at row 2.
    EXPECT_EQ(arranged(), (Names{"C", "A", "D", "B"}));

    context().deleteObject(a);
    save();
    EXPECT_EQ(arranged(), (Names{"C", "D", "B"}));

    make("E", 500, -500);
    make("F", 600, 1000);
    context().deleteObject(b);
    save();
    EXPECT_EQ(arranged(), (Names{"F", "C", "D", "E"}));
    // The first two saves each make one change, heard as "insert 2" and then "remove 1" (A's row).
    // The last save inserts two clippings and deletes one, and is heard only as "all".
    EXPECT_EQ(heard.lines, (Names{"insert 2", "remove 1", "all"}));
}

TEST_F(QueueTest, AnAnnouncedChangeIsReportedInsteadAndUsedUpOnce) {
    Heard heard(*queue);
    auto d = make("D", 400, -600);
    auto insertion = PasteboardContentsQueue::QueueChange::create(ChangeKind::insertion, {});
    // The announced insertion carries no indexes; D is named instead, and it is reported at row 3,
    // below B's -200.
    insertion->willFindIndexSetOfObjects({d}, false, false);
    queue->setQueueChange(insertion);
    save();
    // The queue uses up the announced change at the save.
    EXPECT_EQ(queue->queueChange(), nullptr);

    auto removal = PasteboardContentsQueue::QueueChange::create(ChangeKind::removal, indexes({1}));
    queue->setQueueChange(removal);
    context().deleteObject(a);
    save();
    make("E", 500, -700);
    save();
    // Without an announcement, E (-700) is still reported as an insert at row 3: C, B, D, E.
    EXPECT_EQ(heard.lines, (Names{"insert 3", "remove 1", "insert 3"}));
}

TEST_F(QueueTest, ANewOrderOrFilterGivesAWholeNewArray) {
    Heard heard(*queue);
    // The same order again is none.
    queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
    // Setting descriptors equal to the current ones causes no callback.
    EXPECT_TRUE(heard.lines.empty());
    queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::newItemsOnTop, false));
    EXPECT_EQ(arranged(), (Names{"C", "B", "A"}));
    queue->setFilterPredicate(key("name") != std::string("B"));
    EXPECT_EQ(arranged(), (Names{"C", "A"}));
    EXPECT_FALSE(queue->showsContents(*b));
    EXPECT_TRUE(queue->showsContents(*a));
    make("B", 400, 0); // filtered out from the start
    save();
    EXPECT_EQ(arranged(), (Names{"C", "A"}));
    // One "all" for the new order and one for the filter. The filtered clipping made in between
    // adds no line.
    EXPECT_EQ(heard.lines, (Names{"all", "all"}));

    // Only C's creation time of 300 is above 150; A has 100, and B (200) is filtered out anyway.
    queue->setFetchPredicate(key("creationDate") > platform::Date::fromSecondsSince1970(150));
    EXPECT_EQ(arranged(), (Names{"C"}));
    EXPECT_FALSE(queue->showsContents(*a));
}

TEST_F(QueueTest, TheSelectionFollowsTheClippingsAcrossChanges) {
    queue->setSelectionIndexes(indexes({0, 2}));
    EXPECT_EQ(selected(), (Names{"C", "B"}));
    make("N", 400, 1000);
    save();
    EXPECT_EQ(arranged(), (Names{"N", "C", "A", "B"}));
    // N at rank 1000 takes row 0, so the selected C and B shift from rows 0 and 2 to rows 1 and 3.
    EXPECT_EQ(queue->selectionIndexes(), indexes({1, 3}));

    queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::newItemsOnTop, true));
    EXPECT_EQ(arranged(), (Names{"A", "B", "C", "N"}));
    // A new order keeps the same clippings selected, at their new rows.
    EXPECT_EQ(selected(), (Names{"B", "C"}));

    // A clipping about to be deleted is forgotten.
    context().deleteObject(c);
    // The memory drops C at the deletion itself, before the save.
    EXPECT_EQ(remembered(), (Names{"B"}));
    save();
    EXPECT_EQ(selected(), (Names{"B"}));
}

TEST_F(QueueTest, SelectionMemoryIsReplacedEvolvedOrFrozen) {
    queue->setSelectionIndexes(indexes({0, 1}));
    EXPECT_EQ(remembered().size(), 2u);

    // Evolving: deselecting one of two forgets only that one; a remembered clipping outside
    // both selections stays.
    queue->evolveSelectionMemoryDuring([&] { queue->setSelectionIndexes(indexes({0})); });
    // C is selected both before and after, so it stays remembered; A was deselected, so it is
    // forgotten.
    EXPECT_EQ(remembered(), (Names{"C"}));
    queue->freezeSelectionMemoryDuring([&] { queue->setSelectedObjects({b}); });
    queue->evolveSelectionMemoryDuring([&] { queue->setSelectedObjects({a}); });
    // Freezing kept B out of the memory. Evolving then deselected B, which was never remembered,
    // and added A.
    EXPECT_EQ(remembered().size(), 2u) << "C stays, A came";
    // Evolving lasts only while the closure runs.
    EXPECT_FALSE(queue->evolvesSelectionMemory());

    // Frozen: the selection changes, the memory does not, and the next change of the
    // queue selects the remembered clippings again.
    queue->freezeSelectionMemoryDuring([&] { queue->setSelectionIndexes(indexes({2})); });
    EXPECT_EQ(selected(), (Names{"B"}));
    make("D", 400, -1000);
    save();
    // D goes to the bottom at rank -1000. The queue change then restores the frozen memory, C and
    // A, as the selection.
    EXPECT_EQ(selected(), (Names{"C", "A"}));

    // Plain: the memory becomes the selection.
    queue->setSelectionIndexes(indexes({2, 9}));
    EXPECT_EQ(remembered(), (Names{"B"}));
    // The arranged rows are C, A, B, D, so row 2 is B and row 9 lies past the end.
    EXPECT_EQ(queue->selectionIndexes(), indexes({2})) << "rows past the end are dropped";
}

TEST_F(QueueTest, SettingSelectionIndexesPostsTheOldAndNewIndexes) {
    std::vector<std::pair<std::string, IndexSet>> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto record = [&](const char* key) {
        // Captures key by value because record's argument is gone when a notification arrives;
        // posted is captured by reference.
        return [&, key](const platform::Notification& n) {
            posted.emplace_back(n.name, std::any_cast<IndexSet>(n.userInfo.at(key)));
        };
    };
    auto before = center.addObserver("BeforeChangingSelectionIndexes", queue.get(),
                                     record("OldSelectionIndexes"));
    auto after = center.addObserver("AfterChangingSelectionIndexes", queue.get(),
                                    record("NewSelectionIndexes"));
    queue->setSelectionIndexes(indexes({1}));
    queue->setSelectionIndexes(indexes({0, 2}));
    const std::vector<std::pair<std::string, IndexSet>> expected{
        {"BeforeChangingSelectionIndexes", {}},
        {"AfterChangingSelectionIndexes", indexes({1})},
        {"BeforeChangingSelectionIndexes", indexes({1})},
        {"AfterChangingSelectionIndexes", indexes({0, 2})},
    };
    // Each Before notification carries the selection as it stood, which is empty at first, and
    // each After carries the one just set.
    EXPECT_EQ(posted, expected);
}

TEST_F(QueueTest, MostRecentlyCopiedFromTheSelectionOrTheEnds) {
    EXPECT_EQ(queue->mostRecentlyCopiedInBackwardDirection(true), c) << "the newest";
    EXPECT_EQ(queue->mostRecentlyCopiedInBackwardDirection(false), a) << "the oldest";
    queue->setSelectedObjects({b});
    EXPECT_EQ(queue->mostRecentlyCopiedInBackwardDirection(true), a);
    // With B (creation time 200) selected, the answers become A for true and C for false.
    EXPECT_EQ(queue->mostRecentlyCopiedInBackwardDirection(false), c);
}

class SorterTest : public QueueTest {
protected:
    // The key paths and the reverse flag are handed over as closures that return the values
    // captured here.
    std::shared_ptr<PasteboardContentsQueueSorter> sorterFor(int tag, bool reverse) {
        return PasteboardContentsQueueSorter::create(
            queue,
            [tag] {
                SortedKeyPaths keys;
                addSortedPasteboardContentsKeyPaths(tag, keys);
                return keys;
            },
            [reverse] { return reverse; });
    }
};

TEST_F(SorterTest, ASaveThatChangesARankMovesItsRow) {
    auto sorter = sorterFor(POSortTag::manual, true);
    Heard heard(*queue);
    b->setRankInList(600);
    context().processPendingChanges();
    // Processing pending changes does not move rows; only the save does.
    EXPECT_EQ(arranged(), (Names{"C", "A", "B"})) << "rows move at the save, not before";
    save();
    EXPECT_EQ(arranged(), (Names{"B", "C", "A"}));
    // B's new rank of 600 is above C's 500, and the row's move is heard as one movement rather
    // than as a remove and an insert.
    EXPECT_EQ(heard.lines, (Names{"move 2 to 0"}));
}

TEST_F(SorterTest, ASaveThatOnlyInsertsMovesNothing) {
    auto sorter = sorterFor(POSortTag::manual, true);
    Heard heard(*queue);
    make("D", 400, 2000);
    save();
    EXPECT_EQ(arranged(), (Names{"D", "C", "A", "B"}));
    EXPECT_EQ(heard.lines, (Names{"insert 0"}));
    // A save that only inserts leaves the sorter with nothing to sort.
    EXPECT_TRUE(sorter->contentsToSort().empty());
}

TEST_F(SorterTest, WithoutASorterRowsStayUntilRearranged) {
    b->setRankInList(600);
    save();
    EXPECT_EQ(arranged(), (Names{"C", "A", "B"}));
    queue->rearrangeObjects();
    // With no sorter, a saved rank change leaves the row in place until the clippings are
    // rearranged explicitly.
    EXPECT_EQ(arranged(), (Names{"B", "C", "A"}));
}

TEST_F(SorterTest, RenamingAListMovesTheRowsOfAllItsClippings) {
    auto first = PasteboardContentsList::createWithName("m", {}, context());
    auto second = PasteboardContentsList::createWithName("z", {}, context());
    a->setList(second);
    b->setList(second);
    c->setList(first);
    save();
    queue->setSortDescriptors(
        pasteboardContentsSortDescriptors(POSortTag::starredItemsOnTop, true));
    // C's list, "m", comes before "z", the list of A and B.
    ASSERT_EQ(arranged(), (Names{"C", "A", "B"}));
    auto sorter = sorterFor(POSortTag::starredItemsOnTop, false);
    Heard heard(*queue);
    second->setName("a");
    save();
    EXPECT_EQ(arranged(), (Names{"A", "B", "C"}));
    ASSERT_EQ(heard.lines.size(), 1u);
    // Renaming "z" to "a" moves both of its clippings in one movement, from rows 1 and 2 to rows 0
    // and 1.
    EXPECT_EQ(heard.lines[0], "move 1,2 to 0,1");
}

TEST_F(SorterTest, FindsClippingsThroughTheirWrapperListAndApplication) {
    SortedKeyPaths keys;
    addSortedPasteboardContentsKeyPaths(POSortTag::alphabetical, keys);
    std::vector<std::string> found;
    auto note = [&](const Clipping& clipping) { found.push_back(clipping->name().value_or("-")); };

    a->itemsWrapper()->setString("changed");
    PasteboardContentsQueueSorter::findContentsWhoseKeyPaths(keys, *a->itemsWrapper(), note);
    b->setUseCount(9); // not a sorted key
    PasteboardContentsQueueSorter::findContentsWhoseKeyPaths(keys, *b, note);
    c->setName("renamed");
    PasteboardContentsQueueSorter::findContentsWhoseKeyPaths(keys, *c, note);
    // A is found through its items wrapper and C through its new name. B's use count is not a
    // sorted key, so B adds nothing.
    EXPECT_EQ(found, (Names{"A", "renamed"}));
}

} // namespace
