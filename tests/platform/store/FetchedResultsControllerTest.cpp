/*
 * Tests for FetchedResultsController, which keeps a sorted, filtered list of notes in
 * `fetchedObjects()` and, once a delegate is set, reports each round of changes as a "will" call,
 * one call per changed object and a "did" call. Each test inserts notes through `insertNote`,
 * saves, calls `performFetch()` and only then sets the delegate, so the first list is never
 * reported. Changes are flushed by running the loop, by `processPendingChanges()` or by merging
 * another context's save, and the list and the recorded reports are then compared with the
 * expected ones. A parameterized test drives random rounds over several request shapes and checks
 * three things after each round: the list equals a fresh fetch, the reports applied to the
 * previous list rebuild it, and the reports equal those `expectedLines` derives.
 */
#include "platform/store/FetchedResultsController.h"

#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>

namespace platform::store::test {
namespace {

// Records every report as "type title index->newIndex".
class Recorder : public FetchedResultsController::Delegate {
public:
    // Report strings in call order, kept until a test clears them between steps.
    std::vector<std::string> lines;

    void controllerWillChangeContent(FetchedResultsController&) override {
        lines.push_back("will");
    }
    void controllerDidChangeObject(FetchedResultsController&,
                                   const std::shared_ptr<ManagedObject>& object,
                                   std::optional<std::size_t> index,
                                   FetchedResultsController::ChangeType type,
                                   std::optional<std::size_t> newIndex) override {
        // Indexed by `int(type)` with entry 0 left empty, so each recorded word depends on
        // ChangeType's numeric values following this order.
        static const char* names[] = {"", "insert", "remove", "move", "update"};
        // A missing index prints "-", so an insert reads "-->2" and a removal "1->-".
        auto number = [](std::optional<std::size_t> n) { return n ? std::to_string(*n) : "-"; };
        // A deleted object whose title reads back empty leaves two spaces, as in "remove  1->-".
        lines.push_back(std::string(names[int(type)]) + " " + object->value("title").asString() +
                        " " + number(index) + "->" + number(newIndex));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { lines.push_back("did"); }
};

class FetchedResultsControllerTest : public StoreTest {
protected:
    // Titles in the controller's current order, which lets a test compare the whole list in one
    // assertion.
    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (auto& object : controller->fetchedObjects())
            result.push_back(object->value("title").asString());
        return result;
    }

    // Members are built in declaration order, and each one is made from the member above it.
    std::shared_ptr<Store> store = Store::openInMemory(model);
    std::shared_ptr<Context> context = Context::create(store, ConcurrencyType::mainQueue);
    // Only notes with a count above zero are listed, in ascending count order; title and score
    // changes therefore never move a row.
    std::shared_ptr<FetchedResultsController> controller = FetchedResultsController::create(
        context, FetchRequest::forEntity("Note").where(key("count") > 0).sortedBy("count"));
    // Not attached until a test calls `setDelegate`, so the initial fetch adds no lines.
    Recorder recorder;
};

TEST_F(FetchedResultsControllerTest, ReportsInsertsRemovalsMovesAndUpdates) {
    auto a = insertNote(*context, "a", 1), b = insertNote(*context, "b", 2),
         c = insertNote(*context, "c", 3);
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(controller->performFetch());
    controller->setDelegate(&recorder);
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c"}));

    insertNote(*context, "d", 4);
    b->setValue("count", 5);
    a->setValue("title", "a2");
    // Running the loop's pending work is enough for the controller to see the three changes above.
    // The list becomes a2(1), c(3), d(4), b(5).
    loop->runPending();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a2", "c", "d", "b"}));
    // Removals come first, then one line per changed row in new-index order. a2 only changed its
    // title, so it is an update; b's count went from 2 to 5, so it is a move from 1 to 3.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"will", "update a2 0->0", "insert d -->2",
                                                        "move b 1->3", "did"}));

    recorder.lines.clear();
    context->deleteObject(c);
    // A count of 0 fails the predicate, so a2 leaves the list as a removal rather than a move.
    a->setValue("count", 0);
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"d", "b"}));
    // Both removals use indexes from the list before this round, in that list's order.
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "remove a2 0->-", "remove c 1->-", "did"}));
    // Saved so that the other context starts from the store state in which c is deleted and a2 has
    // a count of 0.
    ASSERT_TRUE(context->save());

    // What another context saves arrives through the merge.
    recorder.lines.clear();
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    insertNote(*other, "e", 3);
    // Only the title changes, so b2 is later reported as an update even though e's insert shifts
    // its index from 1 to 2.
    other->objectWithID(b->objectID())->setValue("title", "b2");
    // The returned token is held until the test ends.
    auto token = other->addDidSaveObserver(
        [&](const ObjectChanges& saved) { context->mergeChanges(saved); });
    ASSERT_TRUE(other->save());
    // No loop run is needed: the merge happens inside `other->save()`, and the list is already
    // current when the save returns.
    EXPECT_EQ(titles(), (std::vector<std::string>{"e", "d", "b2"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "insert e -->0", "update b2 1->2", "did"}));
}

// The sync side deletes a note that the list then draws before the merge arrives: the row
// found missing while filling the batch is a deletion the controller hears of.
TEST_F(FetchedResultsControllerTest, ANoteFoundGoneWhileFillingItsBatchIsRemoved) {
    // Notes a to e get counts 1 to 5.
    for (int n = 1; n <= 5; ++n)
        insertNote(*context, std::string(1, char('a' + n - 1)), n);
    ASSERT_TRUE(context->save());
    // With no predicate, batches of three and only count fetched, rows come back as faults until
    // their batch is filled.
    auto batched = FetchedResultsController::create(
        context, FetchRequest::forEntity("Note").sortedBy("count").batchSize(3).propertiesToFetch(
                     {"count"}));
    ASSERT_TRUE(batched->performFetch());
    batched->setDelegate(&recorder);
    auto drawn = batched->fetchedObjects();
    ASSERT_EQ(drawn.size(), 5u);
    // Precondition: row 1 must still be a fault, so reading its title has to go to the store.
    ASSERT_TRUE(drawn[1]->isFault());

    // This context's save is only captured in `saved`. Nothing is merged until the explicit
    // `mergeChanges` call below.
    auto sync = Context::create(store, ConcurrencyType::confined);
    ObjectChanges saved;
    auto token = sync->addDidSaveObserver([&](const ObjectChanges& c) { saved = c; });
    sync->deleteObject(sync->objectWithID(drawn[1]->objectID()));
    ASSERT_TRUE(sync->save());

    // Drawing the second row fills the first batch and finds it gone.
    EXPECT_TRUE(drawn[1]->value("title").isNull());
    EXPECT_TRUE(drawn[1]->isDeleted());
    loop->runPending();
    // The later merge of the same deletion adds no second round; the recorder holds one will/did
    // pair.
    context->mergeChanges(saved);
    loop->runPending();
    std::vector<std::string> left;
    for (const auto& note : batched->fetchedObjects())
        left.push_back(note->value("title").asString());
    EXPECT_EQ(left, (std::vector<std::string>{"a", "c", "d", "e"}));
    // The title is empty because the deleted row was never filled.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"will", "remove  1->-", "did"}));
}

// A long list drawn a batch at a time: following a change must not fill the batches of
// the rows it passes while it looks for the changed object's place (a binary search that
// read each probed row's keys filled a batch per step).
TEST_F(FetchedResultsControllerTest, FollowingAChangeFillsNoBatchOfTheRowsItPasses) {
    // Counts are even (2 to 800), which leaves odd values free for rows placed between the stored
    // ones below.
    for (int n = 1; n <= 400; ++n)
        insertNote(*context, "n" + std::to_string(n), 2 * n);
    ASSERT_TRUE(context->save());
    // Dropping the context's objects makes every row of the new fetch a fault, which the first
    // `filled()` check confirms.
    context->reset();
    auto batched = FetchedResultsController::create(
        context, FetchRequest::forEntity("Note").sortedBy("count").batchSize(10).propertiesToFetch(
                     {"title"}));
    ASSERT_TRUE(batched->performFetch());
    batched->setDelegate(&recorder);
    auto filled = [&] {
        // Counts the rows whose batch has been read, that is, the non-fault rows.
        return std::count_if(batched->fetchedObjects().begin(), batched->fetchedObjects().end(),
                             [](const auto& note) { return !note->isFault(); });
    };
    ASSERT_EQ(filled(), 0);

    // Another key of one row changes: its batch is filled to change it, and no other.
    batched->fetchedObjects()[200]->setValue("score", 1.5);
    // Exactly the batch of rows 200 to 209.
    EXPECT_EQ(filled(), 10);
    context->processPendingChanges();
    EXPECT_EQ(filled(), 10);
    // Row 200 keeps its place, and only its batch has been read.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"will", "update n201 200->200", "did"}));

    // New rows between stored ones, and one whose order key changed, find their places
    // by the stored rows' keys alone.
    recorder.lines.clear();
    insertNote(*context, "between", 101);
    insertNote(*context, "first", 0);
    // Row 300 is n301 (count 602). Its new count of 3 places it after first (0) and n1 (2), at
    // index 2.
    batched->fetchedObjects()[300]->setValue("count", 3);
    context->processPendingChanges();
    // 10 from row 200's batch, 10 from rows 300 to 309, plus the two new rows.
    EXPECT_EQ(filled(), 22); // the batch of the moved row, and the two new rows
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "insert first -->0", "move n301 300->2",
                                        "insert between -->52", "did"}));
    std::vector<std::int64_t> counts;
    for (const auto& note : batched->fetchedObjects())
        counts.push_back(note->value("count").asInteger());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.size(), 402u);
}

// A limited controller keeps its window: objects pushed out are removed, and the next
// ones come in when a member leaves.
TEST_F(FetchedResultsControllerTest, ALimitKeepsAWindowOfTheOrder) {
    // a is kept so that its count can later be raised into the window.
    auto a = insertNote(*context, "a", 1);
    insertNote(*context, "b", 2);
    insertNote(*context, "c", 3);
    ASSERT_TRUE(context->save());
    // Descending order with a limit of 2 lists only the two highest counts that are above zero.
    controller = FetchedResultsController::create(context, FetchRequest::forEntity("Note")
                                                               .where(key("count") > 0)
                                                               .sortedBy("count", Order::descending)
                                                               .limit(2));
    ASSERT_TRUE(controller->performFetch());
    controller->setDelegate(&recorder);
    EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b"}));

    // d's count of 4 ranks above c's 3, which pushes b out of the two-row window.
    auto d = insertNote(*context, "d", 4);
    insertNote(*context, "e", 0); // outside the predicate
    context->processPendingChanges();
    // The window becomes d, c. b leaves as a removal and d enters as an insert.
    EXPECT_EQ(titles(), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "remove b 1->-", "insert d -->0", "did"}));

    // d was never saved: its deletion is reported all the same (dead, it has no title).
    recorder.lines.clear();
    // Removing d opens a slot, so b, the next row in order, is reported as an insert at 1.
    context->deleteObject(d);
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b"}));
    ASSERT_TRUE(context->save());
    // A count of 9 puts a at the top, which pushes b out again. a was never listed, so it arrives
    // as an insert.
    a->setValue("count", 9);
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "remove  0->-", "insert b -->1", "did", "will",
                                        "remove b 1->-", "insert a -->0", "did"}));
}

// A change to a row that is outside the predicate, or to another entity, yields no round at all,
// not even will/did.
TEST_F(FetchedResultsControllerTest, ChangesOutsideTheFetchStayQuiet) {
    auto zero = insertNote(*context, "zero", 0);
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(controller->performFetch());
    controller->setDelegate(&recorder);
    zero->setValue("title", "still zero");
    context->insertObject("Folder");
    context->processPendingChanges();
    EXPECT_TRUE(recorder.lines.empty());
    EXPECT_TRUE(controller->fetchedObjects().empty());
}

// A second performFetch() takes whatever the store holds by then, and what follows
// starts from that list.
TEST_F(FetchedResultsControllerTest, ASecondFetchIsFollowedFromItsOwnList) {
    insertNote(*context, "a", 1);
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(controller->performFetch());
    insertNote(*context, "b", 2);
    // No delegate is set yet, so b's insert is processed unreported.
    context->processPendingChanges();

    auto other = Context::create(store, ConcurrencyType::mainQueue);
    auto c = insertNote(*other, "c", 3);
    ASSERT_TRUE(other->save()); // not merged: only the fetch sees it
    // The second fetch lists a, b and c: unsaved b from the context and c from the store.
    ASSERT_TRUE(controller->performFetch());
    controller->setDelegate(&recorder);
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c"}));

    context->deleteObject(context->objectWithID(c->objectID()));
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
    // The removal index comes from the second fetch's list.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"will", "remove c 2->-", "did"}));
}

// Following changes in place must give what a full sort gives. Each shape is an order (and
// a predicate) over notes; random rounds of inserts, deletions, sort-key and other changes,
// saves, bursts that touch most notes and merges from another context run against it.
// After every round the controller's list must be a fresh fetch, its reports applied to
// the list before must give that fetch, and the reports must be exactly those the rules
// of FetchedResultsController.h name.
struct Shape {
    // Used as the test-name suffix.
    const char* name;
    // Builds a new request each time it is called, for the controller and for each fresh fetch
    // alike.
    FetchRequest (*request)();
    // A change to any of these keys makes `expectedLines` treat the change as a sort-key change.
    std::set<std::string> sortKeys;
};

// Orders by count modulo 3, then by count. For counts 0 to 5 this gives 0, 3, 1, 4, 2, 5. The
// result is -1, 0 or 1.
int byRemainder(const Value& a, const Value& b) {
    auto key = [](const Value& value) {
        return std::pair(value.asInteger() % 3, value.asInteger());
    };
    return key(a) < key(b) ? -1 : key(b) < key(a) ? 1 : 0;
}

const Shape shapes[] = {
    {"CountAboveZero",
     [] { return FetchRequest::forEntity("Note").where(key("count") > 0).sortedBy("count"); },
     {"count"}},
    {"CountDownThenTitle",
     [] {
         return FetchRequest::forEntity("Note")
             .sortedBy("count", Order::descending)
             .sortedBy("title");
     },
     {"count", "title"}},
    {"ScoreWithNils", [] { return FetchRequest::forEntity("Note").sortedBy("score"); }, {"score"}},
    {"CountDownThenTitleInBatches",
     [] {
         return FetchRequest::forEntity("Note")
             .sortedBy("count", Order::descending)
             .sortedBy("title")
             .batchSize(4)
             .propertiesToFetch({"title"});
     },
     {"count", "title"}},
    {"ScoreInBatchesOfOne",
     [] {
         return FetchRequest::forEntity("Note")
             .where(key("count") < 4)
             .sortedBy("score")
             .batchSize(1);
     },
     {"score"}},
    {"TitleLengthInMemory",
     [] {
         // The order is derived from title, so a title change counts as a sort-key change.
         return FetchRequest::forEntity("Note")
             .where(key("count") != 3)
             .sortedBy("title.length", Order::descending);
     },
     {"title"}},
    {"CountByComparator",
     [] {
         return FetchRequest::forEntity("Note").sortedBy("count", Order::ascending, byRemainder);
     },
     {"count"}},
};

class FollowingChangesTest : public StoreTest, public testing::WithParamInterface<Shape> {
protected:
    using Line =
        std::tuple<ManagedObject*, int, std::optional<std::size_t>, std::optional<std::size_t>>;

    // Every report, and the will/did rounds around them.
    class Reports : public FetchedResultsController::Delegate {
    public:
        // Each entry holds the object, `int(type)`, the old index and the new index.
        std::vector<Line> lines;
        // Completed will/did pairs since the last check. `open` is true between the two calls, so
        // overlapping or unmatched calls fail.
        int rounds = 0;
        bool open = false;

        void controllerWillChangeContent(FetchedResultsController&) override {
            EXPECT_FALSE(open);
            open = true;
        }
        void controllerDidChangeObject(FetchedResultsController&,
                                       const std::shared_ptr<ManagedObject>& object,
                                       std::optional<std::size_t> index,
                                       FetchedResultsController::ChangeType type,
                                       std::optional<std::size_t> newIndex) override {
            EXPECT_TRUE(open);
            lines.emplace_back(object.get(), int(type), index, newIndex);
        }
        void controllerDidChangeContent(FetchedResultsController&) override {
            EXPECT_TRUE(open);
            open = false;
            ++rounds;
        }
    };

    // Runs the shape's request directly on the context, giving the list the controller must match.
    // Any fetch error fails the check.
    std::vector<ManagedObject*> fresh() {
        ErrorInfo error;
        std::vector<ManagedObject*> objects;
        for (const auto& object : context->fetch(GetParam().request(), &error))
            objects.push_back(object.get());
        EXPECT_TRUE(error.description.empty()) << error.logText();
        return objects;
    }

    // What the rules say the round that led from `before` to `after` reports.
    std::vector<Line> expectedLines(const std::vector<ManagedObject*>& before,
                                    const std::vector<ManagedObject*>& after) const {
        // Inserted objects map to false. Updated objects map to whether one of their changed keys
        // is a sort key; `updated` and `changedKeys` are parallel vectors.
        std::map<ManagedObject*, bool> changed; // with whether a sort key changed
        for (const auto& object : round.inserted)
            changed[object.get()] = false;
        for (std::size_t index = 0; index < round.updated.size(); ++index) {
            bool sortKey = false;
            for (const auto& key : round.changedKeys[index])
                sortKey = sortKey || GetParam().sortKeys.count(key);
            changed[round.updated[index].get()] = sortKey;
        }
        auto place = [](const std::vector<ManagedObject*>& list, ManagedObject* object) {
            auto found = std::find(list.begin(), list.end(), object);
            return found == list.end() ? std::nullopt
                                       : std::optional<std::size_t>(found - list.begin());
        };
        using Type = FetchedResultsController::ChangeType;
        std::vector<Line> lines;
        // Every object absent from `after` is removed, in its `before` order.
        for (std::size_t index = 0; index < before.size(); ++index)
            if (!place(after, before[index]))
                lines.emplace_back(before[index], int(Type::remove), index, std::nullopt);
        // A changed object moves when a sort key of it changed and its index with it, or
        // when its order with another object that stays otherwise turned.
        auto sortKeyMoved = [&](ManagedObject* object) {
            auto change = changed.find(object);
            return change != changed.end() && change->second &&
                   place(before, object) != place(after, object);
        };
        // Objects that remain listed and did not move through their own sort key. A row whose
        // order turns against one of these has moved.
        std::vector<ManagedObject*> staying;
        for (ManagedObject* object : before)
            if (place(after, object) && !sortKeyMoved(object)) staying.push_back(object);
        auto turned = [&](ManagedObject* object) {
            for (ManagedObject* other : staying)
                if (other != object && (place(before, other) < place(before, object)) !=
                                           (place(after, other) < place(after, object)))
                    return true;
            return false;
        };
        // Inserts and changes are listed in new-index order. A listed object that did not change
        // reports nothing, even when its index shifts.
        for (std::size_t newIndex = 0; newIndex < after.size(); ++newIndex) {
            ManagedObject* object = after[newIndex];
            const auto index = place(before, object);
            if (!index)
                lines.emplace_back(object, int(Type::insert), std::nullopt, newIndex);
            else if (changed.count(object))
                lines.emplace_back(
                    object, int(sortKeyMoved(object) || turned(object) ? Type::move : Type::update),
                    index, newIndex);
        }
        return lines;
    }

    // The reports applied to `before` as a list view applies them.
    static std::vector<ManagedObject*> applied(const std::vector<ManagedObject*>& before,
                                               const std::vector<Line>& lines) {
        using Type = FetchedResultsController::ChangeType;
        // Example from the first test: [a,b,c] with "update a 0->0", "insert d -->2" and "move b
        // 1->3" leaves [a,c], then inserts d at 2 and b at 3, giving [a,c,d,b].
        std::set<std::size_t> leaving;
        std::vector<std::pair<std::size_t, ManagedObject*>> entering;
        for (const auto& [object, type, index, newIndex] : lines) {
            if (type != int(Type::insert)) {
                // Every line except an insert must name the object that actually sits at its old
                // index.
                EXPECT_TRUE(index && *index < before.size() && before[*index] == object);
                // Skips a bad index after the failure is recorded, so that the code below never
                // indexes past `before`.
                if (!index || *index >= before.size()) continue;
            }
            // All removals happen before any insert, because old indexes refer to `before`.
            if (type == int(Type::remove) || type == int(Type::move)) leaving.insert(*index);
            if (type == int(Type::insert) || type == int(Type::move))
                entering.emplace_back(*newIndex, object);
        }
        std::vector<ManagedObject*> after;
        for (std::size_t index = 0; index < before.size(); ++index)
            if (!leaving.count(index)) after.push_back(before[index]);
        // Entries go in ascending new-index order, so each one lands on its final place.
        std::sort(entering.begin(), entering.end());
        for (const auto& [newIndex, object] : entering) {
            EXPECT_LE(newIndex, after.size());
            // The clamp keeps a bad index as a recorded failure instead of an out-of-range insert.
            after.insert(after.begin() + std::ptrdiff_t(std::min(newIndex, after.size())), object);
        }
        for (const auto& [object, type, index, newIndex] : lines)
            if (type == int(Type::update)) {
                // Updates name their position in the resulting list.
                EXPECT_TRUE(newIndex && *newIndex < after.size() && after[*newIndex] == object);
            }
        return after;
    }

    // Checks the round just reported (if any) and starts the next one.
    void check(const std::string& step) {
        SCOPED_TRACE(step);
        // A step may produce no round or one round, never more than one.
        EXPECT_LE(reports.rounds, 1);
        EXPECT_FALSE(reports.open);
        const std::vector<ManagedObject*> now = fresh();
        std::vector<ManagedObject*> listed;
        for (const auto& object : controller->fetchedObjects())
            listed.push_back(object.get());
        EXPECT_EQ(listed, now);
        EXPECT_EQ(applied(shown, reports.lines), now);
        EXPECT_EQ(reports.lines, expectedLines(shown, now));
        // The next round is measured from this list, and the counts, reports and accumulated
        // changes start empty.
        shown = now;
        reports.lines.clear();
        reports.rounds = 0;
        round = {};
    }

    // `below` must be above zero; callers only pick from `live` when it is not empty.
    std::uint32_t next(std::uint32_t below) { return std::uint32_t(random() % below); }
    // One to four copies of a, b or c, so titles and title lengths often tie.
    std::string anyTitle() { return std::string(1 + next(4), char('a' + next(3))); }
    // One time in four the score is null, which exercises ordering with missing values.
    Value anyScore() { return next(4) ? Value(double(next(5))) : Value(); }

    std::shared_ptr<Store> store = Store::openInMemory(model);
    std::shared_ptr<Context> context = Context::create(store, ConcurrencyType::confined);
    std::shared_ptr<Context> other = Context::create(store, ConcurrencyType::confined);
    std::shared_ptr<FetchedResultsController> controller;
    Reports reports;
    ObjectChanges round;
    std::vector<ManagedObject*> shown;
    std::mt19937 random;
};

TEST_P(FollowingChangesTest, EveryRoundGivesWhatAFreshFetchGives) {
    // A step can deliver several change notifications, for example one from a save and one from
    // `processPendingChanges`. They are collected together for `expectedLines`.
    auto roundToken = context->addObjectsDidChangeObserver([&](const ObjectChanges& changes) {
        round.inserted.insert(round.inserted.end(), changes.inserted.begin(),
                              changes.inserted.end());
        round.updated.insert(round.updated.end(), changes.updated.begin(), changes.updated.end());
        round.changedKeys.insert(round.changedKeys.end(), changes.changedKeys.begin(),
                                 changes.changedKeys.end());
    });
    // Saves of the other context are merged during `other->save()`.
    auto mergeToken = other->addDidSaveObserver(
        [&](const ObjectChanges& saved) { context->mergeChanges(saved); });

    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        random.seed(seed);
        // Each seed starts from 30 new notes; the deletions are saved together with them.
        for (const auto& object : context->fetch(FetchRequest::forEntity("Note")))
            context->deleteObject(object);
        for (int n = 0; n < 30; ++n)
            insertNote(*context, anyTitle(), next(6))->setValue("score", anyScore());
        ASSERT_TRUE(context->save());
        controller = FetchedResultsController::create(context, GetParam().request());
        ASSERT_TRUE(controller->performFetch());
        controller->setDelegate(&reports);
        // Clears the changes collected while the notes were set up, before this controller
        // existed.
        round = {};
        shown = fresh();

        for (int step = 0; step < 80; ++step) {
            const std::string where =
                "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            auto live = context->fetch(FetchRequest::forEntity("Note"));
            auto any = [&] { return live[next(std::uint32_t(live.size()))]; };
            const std::uint32_t kind = next(100);
            // Six steps in 100 change most counts at once.
            if (kind < 6) { // a burst: past what is followed in place
                for (const auto& object : live)
                    if (next(4)) object->setValue("count", std::int64_t(next(6)));
            } else if (kind < 12) { // another context's save, merged
                // The save and its round are checked on their own, so the merged save forms a
                // separate round.
                ASSERT_TRUE(context->save());
                check(where + ", before the merge");
                insertNote(*other, anyTitle(), next(6));
                if (!live.empty())
                    other->objectWithID(any()->objectID())
                        ->setValue("count", std::int64_t(next(6)));
                // The count change and the deletion each pick a note at random, so both may hit
                // the same note.
                if (!live.empty()) other->deleteObject(other->objectWithID(any()->objectID()));
                ASSERT_TRUE(other->save());
            } else {
                // One to three changes: 30% inserts, 15% deletions, 30% count changes, 10% title
                // changes and 15% score changes.
                for (std::uint32_t change = 0, count = 1 + next(3); change < count; ++change) {
                    const std::uint32_t what = next(100);
                    if (what < 30 || live.empty()) {
                        auto note = insertNote(*context, anyTitle(), next(6));
                        note->setValue("score", anyScore());
                        live.push_back(note);
                    } else if (what < 45) {
                        context->deleteObject(any());
                    } else if (what < 75) {
                        any()->setValue("count", std::int64_t(next(6)));
                    } else if (what < 85) {
                        any()->setValue("title", anyTitle());
                    } else {
                        any()->setValue("score", anyScore());
                    }
                }
                // About one step in eight also saves, so saved and unsaved rows mix.
                if (next(8) == 0) {
                    ASSERT_TRUE(context->save());
                }
            }
            // Delivers this step's changes, so the controller reports before `check`.
            context->processPendingChanges();
            check(where);
        }
        // Detached so that the next seed's cleanup is not reported into `reports`.
        controller->setDelegate(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FollowingChangesTest, testing::ValuesIn(shapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace platform::store::test
