/*
 * Checks that key-value observers on managed objects are called for direct sets, for relationship
 * changes made from either side, for the nullifying of a relationship when its target is deleted,
 * for touches, for changes merged from another context, and for a refresh that drops unsaved
 * values. The fixture's observe() registers an observer whose callback reads a key path from the
 * object and appends one "key: value" line to heard. Each test then compares the whole sequence of
 * lines. An observer is called only while its token lives; resetting a token silences it.
 */
#include "StoreTestModel.h"
#include "platform/store/FetchRequest.h"

namespace platform::store::test {
namespace {

// Observers of single objects: each line is "key: value" as the observer read it, with
// "before " for the prior call.
class ObjectObservingTest : public StoreTest {
protected:
    // The returned token keeps the observer registered. shown lets the line report a different key
    // path from the one observed, so a relationship observer can print the related object's name.
    // A value that is neither a string nor an integer, such as a nil relationship target, prints
    // as "nil".
    ObserverToken observe(ManagedObject& object, const std::string& key,
                          const std::string& shown = {},
                          KeyValueObservingOptions options = KeyValueObservingOptions::none) {
        return object.addObserverForKeyPath(
            key, options, [this, &object, key, shown](const KeyValueChange& change) {
                // An empty shown falls back to the observed key itself.
                Value value = object.valueForKeyPath(shown.empty() ? key : shown);
                heard.push_back((change.isPrior ? "before " : "") + key + ": " +
                                (value.isString()    ? value.asString()
                                 : value.isInteger() ? std::to_string(value.asInteger())
                                                     : std::string("nil")));
            });
    }

    std::shared_ptr<Store> store = Store::openInMemory(model);
    std::shared_ptr<Context> context = Context::create(store, ConcurrencyType::mainQueue);
    std::vector<std::string> heard;
};

TEST_F(ObjectObservingTest, ObserversHearTheirKeyChangedHereFromEitherSide) {
    auto note = insertNote(*context, "a", 1);
    auto folder = context->insertObject("Folder");
    folder->setValue("name", "inbox");
    ASSERT_TRUE(context->save());

    // The prior option adds a call before the change with isPrior set, which reads the old value
    // and gives "before title: a".
    auto title = observe(*note, "title", {}, KeyValueObservingOptions::prior);
    auto count = observe(*note, "count");
    auto inFolder = observe(*note, "folder", "folder.name");
    auto members = observe(*folder, "notes", "name");
    note->setValue("title", "b");
    note->setValue("title", "b"); // no change, nothing heard
    folder->insertObject("notes", note);
    EXPECT_EQ(heard, (std::vector<std::string>{"before title: a", "title: b", "folder: inbox",
                                               "notes: inbox"}));

    heard.clear();
    count.reset();
    note->setValue("count", 2);
    // This changes the folder's name through the note, but neither remaining observer watches
    // "name", so nothing is heard.
    note->setValueForKeyPath("folder.name", "outbox");
    EXPECT_EQ(folder->value("name"), Value("outbox"));
    // Deleting the folder sets the note's folder to nil; folder.name then reads as nil, giving
    // "folder: nil".
    context->deleteObject(folder); // the nullified side tells its observers too
    EXPECT_EQ(heard, (std::vector<std::string>{"folder: nil"}));

    // Observing a key the entity lacks yields a token that is not active.
    EXPECT_FALSE(note->addObserverForKeyPath("nothing", KeyValueObservingOptions::none,
                                             [](const KeyValueChange&) {})
                     .isActive());
}

// Touching signals a change without a value: observers, objects-did-change, the save and
// the merging context all take it as a change of that key.
TEST_F(ObjectObservingTest, ATouchTravelsLikeAChange) {
    auto note = insertNote(*context, "a", 1);
    ASSERT_TRUE(context->save());
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    auto mirror = other->objectWithID(note->objectID());
    // The mirror is the same row in the second context, and it is observed there.
    auto mirrored = observe(*mirror, "title");
    // Each save of the first context is merged into the second, so the touch reaches the mirror.
    auto merge = context->addDidSaveObserver(
        [&](const ObjectChanges& saved) { other->mergeChanges(saved); });
    std::vector<ObjectChanges> reports;
    auto changes =
        context->addObjectsDidChangeObserver([&](const ObjectChanges& c) { reports.push_back(c); });
    auto local = observe(*note, "title");

    EXPECT_TRUE(note->touch("title"));
    EXPECT_FALSE(note->touch("nothing"));
    EXPECT_TRUE(note->isUpdated());
    EXPECT_EQ(note->changedKeys(), std::vector<std::string>{"title"});
    context->processPendingChanges();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].updated, std::vector<std::shared_ptr<ManagedObject>>{note});
    ASSERT_TRUE(context->save());
    // One line comes from the local observer at the touch and one from the mirror at the merge.
    // Both read "a" because a touch changes no value.
    EXPECT_EQ(heard, (std::vector<std::string>{"title: a", "title: a"}));
}

TEST_F(ObjectObservingTest, MergedAndDroppedChangesAreHeard) {
    auto note = insertNote(*context, "a", 1);
    ASSERT_TRUE(context->save());
    auto title = observe(*note, "title", {}, KeyValueObservingOptions::prior);
    auto count = observe(*note, "count");

    auto other = Context::create(store, ConcurrencyType::mainQueue);
    ObjectChanges saved;
    auto token = other->addDidSaveObserver([&](const ObjectChanges& c) { saved = c; });
    other->objectWithID(note->objectID())->setValue("title", "from elsewhere");
    ASSERT_TRUE(other->save());
    context->mergeChanges(saved);
    // Only the title observer is called, with its prior line, because the merge leaves count
    // unchanged.
    EXPECT_EQ(heard, (std::vector<std::string>{"before title: a", "title: from elsewhere"}));

    heard.clear();
    note->setValue("count", 5);
    // The refresh discards the unsaved count of 5, so the observer hears it go back to the saved
    // 1.
    context->refresh(*note, false);
    EXPECT_EQ(heard, (std::vector<std::string>{"count: 5", "count: 1"}));
}

} // namespace
} // namespace platform::store::test
