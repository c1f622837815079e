/*
 * Exercises the store's contexts end to end: fetches that sort and window saved rows together with
 * unsaved inserts, updates and deletions; object identity by temporary and permanent ids; faults,
 * refreshes and the sweep of objects nobody holds; saves, their observers and their failures;
 * relationships and delete rules on both sides; and merging another context's did-save. It also
 * covers the store file itself across reopening, version checks, removal, a killed process and the
 * delayed log checkpoint. Each test builds its own store, mostly in memory, with one or more
 * contexts over it, and a second context on the same store acts as the other writer. The fixture's
 * loop is advanced or run by hand, so behaviour that depends on time is driven step by step.
 */
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::store::test {
namespace {

// A note class that counts its hooks.
class HookedNote : public ManagedObject {
public:
    // Times the deletion hook ran. The merge tests check that it runs once per object, also for a
    // deletion saved in another context.
    int deletions = 0;
    // Times the object was turned back into a fault. A non-merging refresh does this and a merging
    // one does not.
    int faults = 0;
    // Run from inside the deletion hook after the count goes up, so a test can read values or
    // delete other objects at that moment.
    std::function<void(HookedNote&)> onDeletion;

protected:
    void prepareForDeletion() override {
        ++deletions;
        if (onDeletion) onDeletion(*this);
    }
    void didTurnIntoFault() override { ++faults; }
};

// Titles in result order, with a null title written as "nil", so an ordering that places untitled
// notes can be compared as a plain string list.
std::vector<std::string> titles(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> result;
    for (auto& object : objects)
        result.push_back(object->value("title").isNull() ? "nil"
                                                         : object->value("title").asString());
    return result;
}

class ContextTest : public StoreTest {};

// Saved rows: b and a at count 2, c at 1, and an untitled note at 3.
TEST_F(ContextTest, SortsLimitsAndOffsetsWithAndWithoutUnsavedObjects) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    insertNote(*context, "b", 2);
    insertNote(*context, "a", 2);
    insertNote(*context, "c", 1);
    auto untitled = insertNote(*context, "x", 3);
    untitled->setValue("title", Value());
    ASSERT_TRUE(context->save());

    // Count descending, then title: 3 gives nil, 2 gives a then b, 1 gives c. Sorted by title
    // alone, the null title still comes first.
    auto byCountThenTitle =
        FetchRequest::forEntity("Note").sortedBy("count", Order::descending).sortedBy("title");
    EXPECT_EQ(titles(context->fetch(byCountThenTitle)),
              (std::vector<std::string>{"nil", "a", "b", "c"}));
    EXPECT_EQ(titles(context->fetch(FetchRequest::forEntity("Note").sortedBy("title"))),
              (std::vector<std::string>{"nil", "a", "b", "c"}));
    EXPECT_EQ(titles(context->fetch(FetchRequest(byCountThenTitle).offset(1).limit(2))),
              (std::vector<std::string>{"a", "b"}));
    // Four rows in all: offset 1 with limit 2 leaves 2, offset 3 leaves only 1 of the limit's 2,
    // and offset 9 is past the end, so 0.
    EXPECT_EQ(context->count(FetchRequest(byCountThenTitle).offset(1).limit(2)), 2u);
    EXPECT_EQ(context->count(FetchRequest(byCountThenTitle).offset(3).limit(2)), 1u);
    EXPECT_EQ(context->count(FetchRequest(byCountThenTitle).offset(9)), 0u);

    // Unsaved: one inserted, one moved by an update, one deleted.
    insertNote(*context, "ab", 2);
    // Exactly one note is titled c, so [0] is that note. Raising its count to 5 moves it from last
    // to first.
    auto c = context->fetch(FetchRequest::forEntity("Note").where(key("title") == "c"))[0];
    c->setValue("count", 5);
    context->deleteObject(
        context->fetch(FetchRequest::forEntity("Note").where(key("title") == "b"))[0]);
    // Now c(5), nil(3), then a and the new ab tied at 2, with a before ab by title. b is left out
    // although its row is still stored.
    EXPECT_EQ(titles(context->fetch(byCountThenTitle)),
              (std::vector<std::string>{"c", "nil", "a", "ab"}));
    EXPECT_EQ(titles(context->fetch(FetchRequest(byCountThenTitle).offset(1).limit(2))),
              (std::vector<std::string>{"nil", "a"}));
    // A limit caps the count the same way over unsaved changes: 3 of the 4 live notes.
    EXPECT_EQ(context->count(FetchRequest(byCountThenTitle).limit(3)), 3u);
    EXPECT_EQ(context->count(FetchRequest::forEntity("Note")), 4u);
    // Equal keys keep stored rows first, then unsaved objects in insertion order.
    insertNote(*context, "a", 2);
    // Two notes now match title a and tie on every sort key: the saved one comes first and the new
    // one second.
    auto same = context->fetch(
        FetchRequest::forEntity("Note").where(key("title") == "a").sortedBy("title"));
    ASSERT_EQ(same.size(), 2u);
    EXPECT_FALSE(same[0]->isInserted());
    EXPECT_TRUE(same[1]->isInserted());
}

// With unsaved changes a window is still read as a window: every window of the order must
// be the same slice of the whole result, whichever unsaved changes move rows in and out.
TEST_F(ContextTest, WindowsOverUnsavedChangesAreSlicesOfTheWholeResult) {
    // Counts (i*7)%30 for i from 0 to 29 hit each value from 0 to 29 once, since 7 and 30 share no
    // factor, so 27 notes have a count of 3 or more.
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    for (int i = 0; i < 30; ++i)
        insertNote(*context, "n" + std::to_string(i), (i * 7) % 30);
    ASSERT_TRUE(context->save());
    auto byCount = FetchRequest::forEntity("Note")
                       .where(key("count") >= 3)
                       .sortedBy("count", Order::descending);
    // stored[0] has count 29 and the rest follow downwards. The edits below take stored[0] and
    // stored[9] out of the filter, delete stored[1] and stored[2], and lift stored[5] above every
    // saved row.
    auto stored = context->fetch(byCount);
    stored[0]->setValue("count", 1);  // leaves the result
    stored[5]->setValue("count", 40); // moves to the top
    stored[9]->setValue("count", 2);
    context->deleteObject(stored[1]);
    context->deleteObject(stored[2]);
    // Both new notes pass the filter, so 27 - 4 + 2 = 25 remain, as asserted below.
    insertNote(*context, "new top", 50);
    insertNote(*context, "new middle", 15);
    stored.clear();

    auto whole = titles(context->fetch(byCount));
    ASSERT_EQ(whole.size(), 25u);
    // Offsets 0, 3, ..., 24 with limits 1, 2, 5 and 30. The end is clipped to 25, so offset 24
    // with limit 5 expects one title and a count of 1.
    for (std::size_t offset = 0; offset <= whole.size(); offset += 3)
        for (std::size_t limit : {1, 2, 5, 30}) {
            std::size_t end = std::min(whole.size(), offset + limit);
            EXPECT_EQ(titles(context->fetch(FetchRequest(byCount).offset(offset).limit(limit))),
                      std::vector<std::string>(whole.begin() + std::ptrdiff_t(offset),
                                               whole.begin() + std::ptrdiff_t(end)))
                << offset << "+" << limit;
            EXPECT_EQ(context->count(FetchRequest(byCount).offset(offset).limit(limit)),
                      end - offset);
        }
}

// Orders that only memory knows: a comparator, the objects themselves, a string's length
// (in UTF-16 units: the emoji counts 2). The window applies after that order.
TEST_F(ContextTest, SortsByComparatorsObjectsAndLengths) {
    // Counts 1 to 5 in insertion order. The UTF-16 lengths are 3, 1, 2, 2 and 0.
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    insertNote(*context, "ccc", 1);
    insertNote(*context, "a", 2);
    insertNote(*context, "\xF0\x9F\x98\x80", 3); // U+1F600
    insertNote(*context, "bb", 4);
    insertNote(*context, "", 5);
    ASSERT_TRUE(context->save());
    // Orders by count modulo 3: ccc 1, a 2, the emoji 0, bb 1, the empty title 2. With the title
    // as tiebreak this gives emoji, bb, ccc, empty, a.
    auto byTitleCount = [](ManagedObject& a, ManagedObject& b) {
        return int(a.value("count").asInteger() % 3) - int(b.value("count").asInteger() % 3);
    };
    // Swaps its arguments, so ascending with it means descending by bytes. The emoji's first byte
    // 0xF0 is above any ASCII byte, which gives emoji, ccc, bb, a, empty.
    auto reversed = [](const Value& a, const Value& b) {
        return b.asString().compare(a.asString());
    };
    // Non-empty before empty, as a presence comparator would have it.
    auto presence = [](const Value& a, const Value& b) {
        return int(a.asInteger() == 0) - int(b.asInteger() == 0);
    };
    struct Case {
        const char* name;
        FetchRequest request;
        std::vector<std::string> titles;
    };
    auto notes = [] { return FetchRequest::forEntity("Note"); };
    // The emoji and bb tie at length 2 and come out emoji first in both directions. Offsets and
    // limits cut each list only after the sort in memory.
    const std::vector<Case> cases = {
        {"length", notes().sortedBy("title.length"), {"", "a", "\xF0\x9F\x98\x80", "bb", "ccc"}},
        {"length descending, limited",
         notes().sortedBy("title.length", Order::descending).limit(2),
         {"ccc", "\xF0\x9F\x98\x80"}},
        {"comparator",
         notes().sortedBy("title", Order::ascending, reversed).offset(1).limit(3),
         {"ccc", "bb", "a"}},
        {"comparator descending",
         notes().sortedBy("title", Order::descending, reversed).limit(2),
         {"", "a"}},
        {"presence, then count",
         notes()
             .sortedBy("title.length", Order::ascending, presence)
             .sortedBy("count", Order::descending),
         {"bb", "\xF0\x9F\x98\x80", "a", "ccc", ""}},
        {"self",
         notes().sortedBy(SortDescriptor::bySelf(byTitleCount)).sortedBy("title"),
         {"\xF0\x9F\x98\x80", "bb", "ccc", "", "a"}},
    };
    // SCOPED_TRACE names the failing case, and the error text is printed if a fetch fails.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ErrorInfo error;
        EXPECT_EQ(titles(context->fetch(each.request, &error)), each.titles) << error.logText();
    }

    // Sorting by a key path of self, by the length of an integer, by the length of a length, or by
    // the length of a relationship each gives an empty result and error code 2.
    for (const FetchRequest& bad :
         {notes().sortedBy("self"), notes().sortedBy("count.length"),
          notes().sortedBy("title.length.size"), notes().sortedBy("folder.length")}) {
        ErrorInfo error;
        EXPECT_TRUE(context->fetch(bad, &error).empty());
        EXPECT_EQ(error.code, 2) << bad.sortDescriptors()[0].keyPath;
    }
}

// Unsaved objects are found by their temporary ids until they are deleted or saved, also
// when another context takes ids between them, and a failed save leaves them as they were.
TEST_F(ContextTest, UnsavedObjectsAreFoundByTheirTemporaryIDsUntilDeletedOrSaved) {
    // Forty notes go in here, and the other context inserts one note at each i divisible by 3, so
    // 14 of its inserts fall between these.
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    std::vector<std::shared_ptr<ManagedObject>> notes;
    for (int i = 0; i < 40; ++i) {
        notes.push_back(insertNote(*context, "note " + std::to_string(i), i));
        if (i % 3 == 0) insertNote(*other, "elsewhere");
    }
    // The attachment links to notes[5], which stays live, so both sides of the link are checked
    // after each step.
    auto attachment = context->insertObject("Attachment");
    ASSERT_TRUE(notes[5]->setObject("attachment", attachment));
    std::vector<ObjectID> temporary;
    for (const auto& note : notes)
        temporary.push_back(note->objectID());
    context->deleteObject(notes[39]); // the last one made
    context->deleteObject(notes[7]);
    for (std::size_t i = 10; i < 30; ++i) // more than half of what is left: the holes go
        context->deleteObject(notes[i]);
    // Live after the deletions: 40 - 2 - 20 = 18 notes. With the attachment they are the 19
    // registered objects. Deleted unsaved inserts are neither found nor registered.
    auto live = [](std::size_t i) { return i != 7 && i != 39 && (i < 10 || i >= 30); };
    auto expectFound = [&] {
        for (std::size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ(context->objectWithID(temporary[i]), live(i) ? notes[i] : nullptr) << i;
        EXPECT_EQ(notes[5]->object("attachment"), attachment);
        EXPECT_EQ(attachment->object("note"), notes[5]);
        EXPECT_EQ(context->registeredObjects().size(), 18u + 1u); // and the attachment
    };
    expectFound();

    // A required value missing: nothing is written, every object keeps its id.
    notes[2]->setValue("created", Value());
    // Note.created is required. With it null the save fails before writing anything, and the
    // temporary ids still resolve.
    ErrorInfo error;
    EXPECT_FALSE(context->save(&error));
    expectFound();

    // With created set, the save writes 18 notes and the attachment, and the observer hears 19
    // inserted.
    notes[2]->setValue("created", Date::fromSecondsSince1970(5));
    std::size_t reported = 0;
    auto token = context->addDidSaveObserver(
        [&](const ObjectChanges& saved) { reported = saved.inserted.size(); });
    ASSERT_TRUE(context->save(&error)) << error.logText();
    EXPECT_EQ(reported, 19u);
    // After the save the temporary ids resolve to nothing, and each live note has a permanent id
    // that finds it.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(context->objectWithID(temporary[i]), nullptr) << i;
        if (live(i)) {
            EXPECT_FALSE(notes[i]->objectID().isTemporary());
            EXPECT_EQ(context->objectWithID(notes[i]->objectID()), notes[i]) << i;
        }
    }
    // The saved link reads back as the attachment's row number.
    EXPECT_EQ(notes[5]->value("attachment"), Value(attachment->objectID().row()));
    EXPECT_EQ(context->count(FetchRequest::forEntity("Note")), 18u);

    // What is inserted after a save is found again, and a reset forgets it.
    auto late = insertNote(*context, "late");
    EXPECT_EQ(context->objectWithID(late->objectID()), late);
    const ObjectID lateID = late->objectID();
    // Context::reset drops the registered objects. The late note loses its context, and its id no
    // longer resolves.
    context->reset();
    EXPECT_EQ(context->objectWithID(lateID), nullptr);
    EXPECT_EQ(late->context(), nullptr);
    EXPECT_FALSE(context->hasChanges());
}

// The objects a save inserted are registered together by their new rows: each is found by
// its id through later edits, further saves (of this context and of another), and the
// sweep of objects nobody holds, which thins or empties what the saves registered.
TEST_F(ContextTest, ObjectsASaveInsertedAreFoundByTheirRowsThroughEditsSavesAndSweeps) {
    // Each round inserts and saves 800 notes, then the other context saves one, so the store ends
    // with 1,600 + 2 = 1,602 notes.
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    std::vector<std::shared_ptr<ManagedObject>> held;
    std::vector<ObjectID> ids;
    std::vector<std::string> expectedTitles;
    // Two saves here with one of the other context between them; held: one note in five.
    for (int save = 0; save < 2; ++save) {
        std::vector<std::shared_ptr<ManagedObject>> notes;
        for (int i = 0; i < 800; ++i)
            notes.push_back(
                insertNote(*context, "s" + std::to_string(save) + " " + std::to_string(i), i));
        ASSERT_TRUE(context->save());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            ids.push_back(notes[i]->objectID());
            expectedTitles.push_back(notes[i]->value("title").asString());
            // One note in five is held: indices 0, 5, 10, ... of each round, 160 per round and 320
            // in all. The rest are held only by the round's notes vector, which ends with the
            // round.
            held.push_back(i % 5 == 0 ? notes[i] : nullptr);
        }
        insertNote(*other, "elsewhere");
        ASSERT_TRUE(other->save());
    }
    // A held note edited after its save keeps the edit through the next save.
    held[5]->setValue("title", "edited");
    // held[5] is the first round's note 5, which is held because 5 % 5 is 0.
    expectedTitles[5] = "edited";
    ASSERT_TRUE(context->save());
    // For each id, an object must be found, it must be the held object when one is held, and its
    // title must match what was saved.
    auto check = [&](const char* when) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto found = context->objectWithID(ids[i]);
            ASSERT_TRUE(found) << when << " " << i;
            if (held[i]) {
                ASSERT_EQ(found, held[i]) << when << " " << i;
            }
            ASSERT_EQ(found->value("title"), Value(expectedTitles[i])) << when << " " << i;
        }
    };
    ASSERT_NO_FATAL_FAILURE(check("after the saves"));
    // Reading every row above made and dropped as many objects again: the sweep ran.
    ASSERT_NO_FATAL_FAILURE(check("after a sweep"));
    // Only the 320 held notes stay registered once the sweep has dropped the others.
    EXPECT_EQ(context->registeredObjects().size(), 320u);
    auto fresh = Context::create(store, ConcurrencyType::mainQueue);
    EXPECT_EQ(fresh->count(FetchRequest::forEntity("Note")), 1602u);
    EXPECT_EQ(fresh->count(FetchRequest::forEntity("Note").where(key("title") == "edited")), 1u);
    std::fill(held.begin(), held.end(), nullptr);
    // With nothing held, the ids still resolve by reading their rows again, and afterwards nothing
    // is left registered.
    ASSERT_NO_FATAL_FAILURE(check("nothing held"));
    EXPECT_TRUE(context->registeredObjects().empty());
}

// Changed flags past the first 64 properties, and the parts of an object that few objects
// use (decoded transformables, observers, member lists) made late or never.
TEST_F(ContextTest, WideEntitiesAndLateMadePartsKeepEveryChange) {
    // Seventy integer attributes, so the changed flags run past the first 64.
    auto wide = Model::create(1);
    Entity& entity = wide->addEntity("Wide");
    for (int i = 0; i < 70; ++i)
        entity.attribute("a" + std::to_string(i), AttributeType::integer);
    ASSERT_TRUE(wide->finalize(nullptr));
    auto wideStore = Store::openInMemory(wide);
    auto writer = Context::create(wideStore, ConcurrencyType::mainQueue);
    auto reader = Context::create(wideStore, ConcurrencyType::mainQueue);
    auto row = writer->insertObject("Wide");
    // Indices 0, 63, 64 and 69 sit on both sides of the 64 boundary. Each gets i + 1, so no stored
    // value is 0.
    for (int i : {0, 63, 64, 69})
        ASSERT_TRUE(row->setValue("a" + std::to_string(i), i + 1));
    ASSERT_TRUE(writer->save());
    auto read = reader->objectWithID(row->objectID());
    // Attributes never set read as null here, not as 0.
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(read->value("a" + std::to_string(i)),
                  i == 0 || i == 63 || i == 64 || i == 69 ? Value(i + 1) : Value())
            << i;
    row->setValue("a66", 66);
    row->setValue("a2", 2);
    // The keys come back in attribute order, a2 before a66, not in the order they were set.
    EXPECT_EQ(row->changedKeys(), (std::vector<std::string>{"a2", "a66"}));
    // A local change past 64 survives a merging refresh over another save of that key's
    // neighbours.
    read->setValue("a68", 68);
    // a68 is changed only in the reader. The writer's save carries a2 and a66, so the merging
    // refresh takes those and keeps a68.
    ASSERT_TRUE(writer->save());
    reader->refresh(*read, true);
    EXPECT_EQ(read->value("a66"), Value(66));
    EXPECT_EQ(read->value("a68"), Value(68));
    EXPECT_EQ(read->changedKeys(), std::vector<std::string>{"a68"});
    ASSERT_TRUE(reader->save());
    auto third = Context::create(wideStore, ConcurrencyType::mainQueue);
    auto stored = third->objectWithID(row->objectID());
    // All seven values from both contexts' saves: the four set first, a2 and a66 from the writer,
    // and a68 from the reader.
    const std::map<int, int> saved{{0, 1},   {2, 2},   {63, 64}, {64, 65},
                                   {66, 66}, {68, 68}, {69, 70}};
    for (auto [i, value] : saved)
        EXPECT_EQ(stored->value("a" + std::to_string(i)), Value(value)) << i;

    // A note whose transformable is decoded only after its save and a refresh, and that
    // gains an observer only after it changed.
    auto store = Store::openInMemory(model);
    // A separate store over the note model for the transformable, observer and member-list checks.
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*context, "words");
    // The words are set as a shared object and read back as that very pointer before any save.
    auto words = std::make_shared<Words>(Words{{"one", "two"}});
    ASSERT_TRUE(note->setTransformable("words", words));
    EXPECT_EQ(note->transformable<Words>("words"), words);
    ASSERT_TRUE(context->save());
    note->setValue("count", 3);
    int heard = 0;
    auto token = note->addObserverForKeyPath("count", KeyValueObservingOptions::none,
                                             [&](const KeyValueChange&) { ++heard; });
    context->refresh(*note, false); // drops the unsaved count: heard once
    EXPECT_EQ(heard, 1);
    // The refresh drops the unsaved 3, and count reads its default of 0 from the saved row.
    EXPECT_EQ(note->value("count"), Value(0));
    // The transformable is decoded again after the refresh and holds the same two words.
    ASSERT_TRUE(note->transformable<Words>("words"));
    EXPECT_EQ(note->transformable<Words>("words")->words, (std::vector<std::string>{"one", "two"}));
    // A folder made here has empty member lists at once; one read from the store reads them
    // on first use.
    auto folder = context->insertObject("Folder");
    // A folder inserted in this context lists no notes without any read from the store.
    EXPECT_EQ(folder->objectCount("notes"), 0u);
    ASSERT_TRUE(note->setObject("folder", folder));
    ASSERT_TRUE(context->save());
    auto elsewhere = Context::create(store, ConcurrencyType::mainQueue);
    // Read in a new context, the folder loads its member list on first use. Deleting its one note
    // there takes the note out of that list at once.
    auto storedFolder = elsewhere->objectWithID(folder->objectID());
    ASSERT_EQ(storedFolder->objectCount("notes"), 1u);
    elsewhere->deleteObject(storedFolder->objects("notes")[0]);
    EXPECT_EQ(storedFolder->objectCount("notes"), 0u);
}

// The writer saves one note of the HookedNote class, and its id is read back for a second context.
TEST_F(ContextTest, FaultsFireOnFirstReadAndRefreshTurnsObjectsBack) {
    auto hooked = makeModel(1, false, [](Entity& note) { note.objectClass<HookedNote>(); });
    auto store = Store::openInMemory(hooked);
    auto writer = Context::create(store, ConcurrencyType::mainQueue);
    insertNote(*writer, "first", 1);
    ASSERT_TRUE(writer->save());
    ObjectID id = writer->fetch(FetchRequest::forEntity("Note"))[0]->objectID();

    auto reader = Context::create(store, ConcurrencyType::mainQueue);
    // A new context hands out the row as an unfired fault of the note's object class.
    auto note = std::dynamic_pointer_cast<HookedNote>(reader->objectWithID(id));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isFault());
    EXPECT_EQ(note->value("title"), Value("first"));
    EXPECT_FALSE(note->isFault());
    EXPECT_EQ(reader->objectWithID(id), note); // one object per row

    auto written = writer->objectWithID(id);
    written->setValue("title", "second");
    written->setValue("count", 2);
    ASSERT_TRUE(writer->save());
    EXPECT_EQ(note->value("title"), Value("first")); // not refreshed yet

    // A local change survives a merging refresh; the other keys take the stored values.
    note->setValue("count", 10);
    // The merging refresh keeps the local count of 10 and takes the writer's title.
    reader->refresh(*note, true);
    EXPECT_EQ(note->value("title"), Value("second"));
    EXPECT_EQ(note->value("count"), Value(10));
    EXPECT_EQ(note->changedKeys(), std::vector<std::string>{"count"});

    // Without merging, the change goes and the object is a fault again.
    reader->refresh(*note, false);
    EXPECT_TRUE(note->isFault());
    // faults is 1: only the non-merging refresh turned the note back into a fault, not the merging
    // one.
    EXPECT_EQ(note->faults, 1);
    EXPECT_FALSE(reader->hasChanges());
    // The fault fires again on this read and brings the writer's saved count of 2.
    EXPECT_EQ(note->value("count"), Value(2));
}

// Three notes are saved, then one is updated, one deleted and one inserted. The context lists each
// kind on its own before the save.
TEST_F(ContextTest, SaveReportsWhatItWroteAndWillSaveMayStillChangeThings) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto kept = insertNote(*context, "kept");
    auto changed = insertNote(*context, "changed");
    auto gone = insertNote(*context, "gone");
    ASSERT_TRUE(context->save());

    changed->setValue("count", 4);
    context->deleteObject(gone);
    auto added = insertNote(*context, "added");
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(context->insertedObjects(), std::vector<std::shared_ptr<ManagedObject>>{added});
    EXPECT_EQ(context->updatedObjects(), std::vector<std::shared_ptr<ManagedObject>>{changed});
    EXPECT_EQ(context->deletedObjects(), std::vector<std::shared_ptr<ManagedObject>>{gone});

    // The will-save observer changes an inserted object during the save. The change is written,
    // and added still counts as inserted, not updated.
    auto willSave = context->addWillSaveObserver([&](Context&) { added->setValue("score", 1.0); });
    ObjectChanges saved;
    // Observed on the store, the did-save names the saving context and gives the changed keys of
    // each updated object in the same order as updated. The context has no changes left
    // afterwards.
    auto didSave =
        store->addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
    ASSERT_TRUE(context->save());
    EXPECT_EQ(saved.context, context.get());
    EXPECT_EQ(saved.inserted, std::vector<std::shared_ptr<ManagedObject>>{added});
    EXPECT_EQ(saved.updated, std::vector<std::shared_ptr<ManagedObject>>{changed});
    EXPECT_EQ(saved.changedKeys, std::vector<std::vector<std::string>>{{"count"}});
    EXPECT_EQ(saved.deleted, std::vector<std::shared_ptr<ManagedObject>>{gone});
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(added->objectID().isTemporary());

    auto fresh = Context::create(store, ConcurrencyType::mainQueue);
    auto stored = fresh->fetch(FetchRequest::forEntity("Note").where(key("title") == "added"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->value("score"), Value(1.0));
    // Three notes: kept, changed and added. gone was deleted.
    EXPECT_EQ(fresh->count(FetchRequest::forEntity("Note")), 3u);
}

// doomed is edited here after another context deletes its row and saves. fine is edited only here.
TEST_F(ContextTest, AnUpdateOfARowDeletedElsewhereIsReportedNotLost) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto doomed = insertNote(*context, "doomed");
    auto fine = insertNote(*context, "fine");
    ASSERT_TRUE(context->save());
    doomed->setValue("title", "edited");
    doomed->setValue("count", 3);
    fine->setValue("title", "edited too");
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    other->deleteObject(other->objectWithID(doomed->objectID()));
    ASSERT_TRUE(other->save());

    LogCapture log;
    ObjectChanges saved, reported;
    auto didSave = context->addDidSaveObserver([&](const ObjectChanges& c) { saved = c; });
    auto didChange =
        context->addObjectsDidChangeObserver([&](const ObjectChanges& c) { reported = c; });
    // The save still succeeds. doomed's edits are dropped with a log line naming its id and keys,
    // and only fine is written as updated.
    EXPECT_TRUE(context->save());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Store: " + doomed->localID() +
                                                    " was deleted by another save; its changes "
                                                    "(title, count) were not saved"});
    EXPECT_EQ(saved.updated, std::vector<std::shared_ptr<ManagedObject>>{fine});
    // doomed is now marked deleted here, and the next round of change reports lists it as deleted.
    EXPECT_TRUE(doomed->isDeleted());
    context->processPendingChanges();
    EXPECT_EQ(reported.deleted, std::vector<std::shared_ptr<ManagedObject>>{doomed});
    // The other context sees only the remaining note, with fine's edit.
    EXPECT_EQ(titles(other->fetch(FetchRequest::forEntity("Note"))),
              std::vector<std::string>{"edited too"});
}

// insertObject leaves created empty, unlike insertNote. One broken object fails the save, so fine
// is not written either and both stay unsaved.
TEST_F(ContextTest, ARequiredValueMissingFailsTheWholeSave) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    insertNote(*context, "fine");
    auto broken = context->insertObject("Note");
    ErrorInfo error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.description, "Note.created is required but has no value.");
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(
        Context::create(store, ConcurrencyType::mainQueue)->count(FetchRequest::forEntity("Note")),
        0u);
    // Once created has a value, the same unsaved objects save.
    broken->setValue("created", Date::fromSecondsSince1970(5));
    EXPECT_TRUE(context->save(&error));
}

TEST_F(ContextTest, ValuesKeepTheirKindsAndRefuseOthers) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*context, "kinds");
    // An unsigned 64-bit value is stored and read back unchanged.
    EXPECT_TRUE(note->setUnsignedInteger("crc", 0xE9C6D914C4B8D9CA));
    EXPECT_TRUE(note->setValue("score", 3)); // an integer is a fine real
    // A string into an integer attribute, an integer into a string attribute, and any value for an
    // unknown key are all refused.
    EXPECT_FALSE(note->setValue("count", "3"));
    EXPECT_FALSE(note->setValue("title", 3));
    EXPECT_FALSE(note->setValue("nothing", 3));
    auto words = std::make_shared<Words>(Words{{"one", "two"}});
    EXPECT_TRUE(note->setTransformable("words", words));
    ASSERT_TRUE(context->save());

    auto fresh = Context::create(store, ConcurrencyType::mainQueue);
    auto stored = fresh->objectWithID(note->objectID());
    EXPECT_EQ(stored->unsignedInteger("crc"), 0xE9C6D914C4B8D9CAu);
    // The integer stored in the real attribute reads back as 3.0.
    EXPECT_EQ(stored->value("score"), Value(3.0));
    EXPECT_EQ(stored->value("count"), Value(0)); // the default
    // flag was never set and reads false.
    EXPECT_EQ(stored->value("flag"), Value(false));
    ASSERT_TRUE(stored->transformable<Words>("words"));
    EXPECT_EQ(stored->transformable<Words>("words")->words,
              (std::vector<std::string>{"one", "two"}));
}

// setObjects keeps the given order c, a, b and sets each note's folder.
TEST_F(ContextTest, RelationshipsStayConsistentOnBothSides) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto inbox = context->insertObject("Folder");
    auto archive = context->insertObject("Folder");
    auto a = insertNote(*context, "a"), b = insertNote(*context, "b"),
         c = insertNote(*context, "c");
    ASSERT_TRUE(inbox->setObjects("notes", {c, a, b}));
    EXPECT_EQ(titles(inbox->objects("notes")), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(a->object("folder"), inbox);
    ASSERT_TRUE(context->save());

    // Moving a note to another folder takes it out of the first.
    EXPECT_TRUE(b->setObject("folder", archive));
    EXPECT_EQ(titles(inbox->objects("notes")), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(titles(archive->objects("notes")), (std::vector<std::string>{"b"}));
    // Inserting b at index 0 of inbox takes it back out of archive.
    EXPECT_TRUE(inbox->insertObject("notes", b, 0));
    EXPECT_EQ(titles(inbox->objects("notes")), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(archive->objectCount("notes"), 0u);

    // One to one: taking another note's attachment leaves that note without one.
    auto attachment = context->insertObject("Attachment");
    // c takes a's attachment, so a is left with none and the attachment points at c.
    a->setObject("attachment", attachment);
    c->setObject("attachment", attachment);
    EXPECT_EQ(a->object("attachment"), nullptr);
    EXPECT_EQ(attachment->object("note"), c);
    ASSERT_TRUE(context->save());

    // Another context reads the stored order and links.
    auto fresh = Context::create(store, ConcurrencyType::mainQueue);
    auto storedInbox = fresh->objectWithID(inbox->objectID());
    EXPECT_EQ(titles(storedInbox->objects("notes")), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(fresh->objectWithID(c->objectID())->object("attachment")->objectID(),
              attachment->objectID());
    // A member added where the owner's list was never read still shows when it is read.
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    auto late = insertNote(*other, "late");
    late->setObject("folder", other->objectWithID(inbox->objectID()));
    // The other context never read the inbox's list before late joined it. Reading the list now
    // shows the three stored notes with late appended.
    EXPECT_EQ(titles(other->objectWithID(inbox->objectID())->objects("notes")),
              (std::vector<std::string>{"b", "c", "a", "late"}));
}

// The note's attachment cascades, and the folder's notes are nullified.
TEST_F(ContextTest, DeletingRunsTheHookAndFollowsTheDeleteRules) {
    auto hooked = makeModel(1, false, [](Entity& note) { note.objectClass<HookedNote>(); });
    auto store = Store::openInMemory(hooked);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto folder = context->insertObject("Folder");
    auto note = context->insert<HookedNote>("Note");
    note->setValue("created", Date::fromSecondsSince1970(1));
    auto attachment = context->insertObject("Attachment");
    note->setObject("attachment", attachment);
    note->setObject("folder", folder);
    auto other = insertNote(*context, "other");
    other->setObject("folder", folder);
    ASSERT_TRUE(context->save());

    context->deleteObject(note);
    EXPECT_EQ(note->deletions, 1);
    EXPECT_TRUE(attachment->isDeleted());                                           // cascade
    EXPECT_EQ(titles(folder->objects("notes")), std::vector<std::string>{"other"}); // nullify
    // Deleting the folder nullifies other's folder at once, before any save.
    context->deleteObject(folder);
    EXPECT_EQ(other->object("folder"), nullptr);
    ASSERT_TRUE(context->save());
    auto fresh = Context::create(store, ConcurrencyType::mainQueue);
    // After the save there are no attachments, no note in a folder, and only other is left of the
    // two notes.
    EXPECT_EQ(fresh->count(FetchRequest::forEntity("Attachment")), 0u);
    EXPECT_EQ(fresh->count(FetchRequest::forEntity("Note").where(key("folder").isNotNil())), 0u);
    EXPECT_EQ(fresh->count(FetchRequest::forEntity("Note")), 1u);
}

// Every way an object can die leaves it safe to use: reads give nil, writes change
// nothing, and nothing reaches the store.
TEST_F(ContextTest, DeadObjectsFailCleanly) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto folder = context->insertObject("Folder");
    // Four notes, each to die a different way. unsavedThenDeleted is deleted before the first
    // save, so it never reaches the store.
    auto deletedBeforeSave = insertNote(*context, "a");
    auto deletedAndSaved = insertNote(*context, "b");
    auto goneElsewhere = insertNote(*context, "c");
    auto unsavedThenDeleted = insertNote(*context, "d");
    context->deleteObject(unsavedThenDeleted);
    ASSERT_TRUE(context->save());

    context->deleteObject(deletedBeforeSave);
    context->deleteObject(deletedAndSaved);
    ASSERT_TRUE(context->save());
    context->deleteObject(deletedBeforeSave); // twice: nothing happens

    // Deleted by another context; this one finds out when the fault fires.
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    other->deleteObject(other->objectWithID(goneElsewhere->objectID()));
    ASSERT_TRUE(other->save());
    // goneElsewhere becomes a fault. Asking for its id again gives an object whose read finds the
    // row gone and reads null.
    context->refresh(*goneElsewhere, false);
    auto anotherFault = context->objectWithID(goneElsewhere->objectID());
    EXPECT_EQ(anotherFault->value("title"), Value());

    // Each dead object reads null, refuses writes and links in both directions, lists no members,
    // ignores another delete or refresh, and is not found by its id.
    for (auto& dead : {deletedBeforeSave, deletedAndSaved, goneElsewhere, unsavedThenDeleted}) {
        SCOPED_TRACE(dead->localID());
        EXPECT_TRUE(dead->isDeleted());
        EXPECT_EQ(dead->context(), nullptr);
        EXPECT_EQ(dead->value("title"), Value());
        EXPECT_FALSE(dead->setValue("title", "x"));
        EXPECT_FALSE(dead->setObject("folder", folder));
        EXPECT_FALSE(folder->insertObject("notes", dead));
        EXPECT_TRUE(dead->objects("notes").empty());
        context->deleteObject(dead);
        context->refresh(*dead, false);
        EXPECT_EQ(context->existingObject(dead->objectID()), nullptr);
    }
    // None of this left changes to save, and the store has no notes: a and b were deleted here, c
    // in the other context, and d was never saved.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->count(FetchRequest::forEntity("Note")), 0u);

    // An object whose context has gone keeps what it held and changes nothing.
    auto survivor = insertNote(*context, "e");
    // This drops the test's pointer to the context, not Context::reset.
    context.reset();
    EXPECT_EQ(survivor->value("title"), Value("e"));
    EXPECT_FALSE(survivor->setValue("title", "f"));
    EXPECT_EQ(survivor->object("folder"), nullptr);
}

// A saved id prints as a URI holding the store's uuid, the entity name, and p followed by the row.
// The temporary text differs from it.
TEST_F(ContextTest, ObjectIDsHaveTheirTextFormAndAreNeverReused) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto first = insertNote(*context, "first");
    std::string temporary = first->localID();
    ASSERT_TRUE(context->save());
    EXPECT_EQ(first->localID(), "tovrelle-store://" + store->uuid() + "/Note/p1");
    EXPECT_NE(temporary, first->localID());
    EXPECT_EQ(store->objectIDForURIRepresentation(first->localID()), first->objectID());
    EXPECT_EQ(context->existingObject(store->objectIDForURIRepresentation(first->localID())),
              first);

    // Row 1 is deleted, and the next saved note gets row 2: rows are not handed out again.
    context->deleteObject(first);
    ASSERT_TRUE(context->save());
    auto second = insertNote(*context, "second");
    ASSERT_TRUE(context->save());
    EXPECT_EQ(second->localID(), "tovrelle-store://" + store->uuid() + "/Note/p2");

    auto prefix = "tovrelle-store://" + store->uuid() + "/";
    // Each of these parses to a null id: a temporary id; an empty, zero-padded, trailing-junk,
    // negative or overflowing row; an unknown entity; another store's uuid; and the empty string.
    for (const std::string& bad :
         {prefix + "Note/t1", prefix + "Note/p", prefix + "Note/p01", prefix + "Note/p1x",
          prefix + "Nope/p1", prefix + "Note/p-1", prefix + "Note/p99999999999999999999",
          std::string("tovrelle-store://other/Note/p1"), std::string()})
        EXPECT_TRUE(store->objectIDForURIRepresentation(bad).isNull()) << bad;
}

// Two files opened with one model get different uuids, and neither sees the other's rows or ids.
TEST_F(ContextTest, SeveralStoresOfOneModelStayApart) {
    auto one = openFile("one"), two = openFile("two");
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->uuid(), two->uuid());
    auto first = Context::create(one, ConcurrencyType::mainQueue);
    auto second = Context::create(two, ConcurrencyType::mainQueue);
    auto note = insertNote(*first, "only in one");
    ASSERT_TRUE(first->save());
    EXPECT_EQ(second->count(FetchRequest::forEntity("Note")), 0u);
    EXPECT_EQ(second->objectWithID(note->objectID()), nullptr);
    EXPECT_NE(insertNote(*second, "x")->objectID(), note->objectID());
}

// The block ends the first store's and context's lifetimes before the file is opened again.
TEST_F(ContextTest, AStoreReopenedAfterASaveHasEverything) {
    std::string uuid, id;
    {
        auto store = openFile("reopen");
        auto context = Context::create(store, ConcurrencyType::mainQueue);
        auto folder = context->insertObject("Folder");
        folder->setValue("name", "kept");
        auto a = insertNote(*context, "a", 1), b = insertNote(*context, "b", 2);
        folder->setObjects("notes", {b, a});
        // All bits set in a uint64, matched by equality in the query below.
        b->setUnsignedInteger("crc", ~std::uint64_t(0));
        ASSERT_TRUE(context->save());
        uuid = store->uuid();
        id = folder->localID();
    }
    auto store = openFile("reopen");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->uuid(), uuid);
    EXPECT_EQ(store->fileVersion(), 1);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto folder = context->existingObject(store->objectIDForURIRepresentation(id));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->value("name"), Value("kept"));
    // The folder is found by its saved URI and keeps its members in the order b, a.
    EXPECT_EQ(titles(folder->objects("notes")), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(
        context->count(FetchRequest::forEntity("Note").where(key("crc") == ~std::uint64_t(0))), 1u);
}

// The program may be killed at any moment (kill -9, a crash): what a save wrote is there
// when the store is opened again, even though the save doesn't wait for the disk.
TEST_F(ContextTest, ASaveOutlivesTheProgramKilledRightAfterIt) {
    // Run with 1 save and then with 3, each on a fresh file.
    for (const int saves : {1, 3}) {
        const std::string name = "killed-" + std::to_string(saves);
        removeStoreFiles(name);
        // The pipe tells the parent that the child's last save returned. The child writes its one
        // byte only then.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves on a confined context, writes the byte after its last save, then pauses
        // in a loop that does not end until it is killed.
        if (child == 0) {
            ::close(ready[0]);
            auto store = Store::openSQLite(model, storePath(name));
            auto context = store ? Context::create(store, ConcurrencyType::confined) : nullptr;
            for (int save = 0; context && save < saves; ++save) {
                insertNote(*context, "note " + std::to_string(save), save);
                if (!context->save()) break;
                if (save == saves - 1 && ::write(ready[1], "s", 1) != 1) break;
            }
            // Killed here, with the store still open.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char saved = 0;
        // Blocks until the child's byte arrives. The parent's own write end is already closed.
        const bool told = ::read(ready[0], &saved, 1) == 1;
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(told) << "the child could not save";
        // WIFSIGNALED confirms the child ended by the signal, not by exiting.
        ASSERT_TRUE(WIFSIGNALED(status));

        auto store = openFile(name);
        ASSERT_TRUE(store);
        auto context = Context::create(store, ConcurrencyType::confined);
        // The reopened file holds one note for each save made before the kill.
        EXPECT_EQ(context->count(FetchRequest::forEntity("Note")), std::size_t(saves)) << saves;
    }
}

// The saves of a burst are made durable by one checkpoint on the worker, a second after
// the first of them; nothing is asked while nothing is saved.
TEST_F(ContextTest, SavesAreSyncedToTheDiskOnceASecondOffTheSavingThread) {
    // The loop is advanced by hand. logSyncCounts records how many checkpoints were asked for, how
    // they ended, and which thread ran the last one.
    removeStoreFiles("logsync");
    auto store = openFile("logsync");
    ASSERT_TRUE(store);
    auto context = Context::create(store, ConcurrencyType::confined);
    // Five units pass with no save, and nothing is asked.
    loop->advance(5);
    EXPECT_EQ(store->logSyncCounts().requested, 0u) << "asked for with nothing saved";

    // Five saves 0.125 apart. The advance after the last leaves the clock 0.625 past the first
    // save.
    for (int save = 0; save < 5; ++save) {
        insertNote(*context, "burst note " + std::to_string(save), save);
        ASSERT_TRUE(context->save());
        loop->advance(0.125);
    }
    // Until a second after the first save, the saves are in the log only.
    loop->advance(Store::logSyncDelay - 0.75);
    store->waitForLogSync();
    EXPECT_EQ(store->logSyncCounts().requested, 0u);
    // Nothing of the burst has reached the main file yet.
    EXPECT_EQ(fileBytes(storePath("logsync")).find("burst note"), std::string::npos);

    // The last 0.125 reaches exactly logSyncDelay after the first save, and one checkpoint is
    // asked for the whole burst.
    loop->advance(0.125);
    store->waitForLogSync();
    Store::LogSyncCounts counts = store->logSyncCounts();
    EXPECT_EQ(counts.requested, 1u);
    EXPECT_EQ(counts.completed, 1u);
    EXPECT_EQ(counts.incomplete + counts.failed, 0u);
    // The checkpoint ran on a real thread other than the test's.
    EXPECT_NE(counts.lastThread, std::this_thread::get_id());
    EXPECT_NE(counts.lastThread, std::thread::id());
    EXPECT_GT(counts.logFrames, 0u);
    // It folded every frame of the log.
    EXPECT_EQ(counts.foldedFrames, counts.logFrames);
    // The checkpoint ran: the last save is in the file itself, and nothing is left to fold.
    EXPECT_NE(fileBytes(storePath("logsync")).find("burst note 4"), std::string::npos);
    {
        // A separate plain SQLite connection's passive checkpoint reports as many folded frames as
        // log frames.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath("logsync").c_str(), &db), SQLITE_OK);
        int logFrames = -1, folded = -1;
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &folded),
            SQLITE_OK);
        EXPECT_EQ(folded, logFrames);
        sqlite3_close(db);
    }

    // Thirty more units with no save ask for nothing.
    loop->advance(30);
    EXPECT_EQ(store->logSyncCounts().requested, 1u) << "asked for again with nothing saved";

    insertNote(*context, "later note", 9);
    ASSERT_TRUE(context->save());
    // One save, then logSyncDelay later a second checkpoint is asked for and completes.
    loop->advance(Store::logSyncDelay);
    store->waitForLogSync();
    EXPECT_EQ(store->logSyncCounts().requested, 2u);
    EXPECT_EQ(store->logSyncCounts().completed, 2u);

    // A store in memory has no log to sync.
    auto memory = Store::openInMemory(model);
    ASSERT_TRUE(memory);
    auto inMemory = Context::create(memory, ConcurrencyType::confined);
    insertNote(*inMemory, "memory note");
    ASSERT_TRUE(inMemory->save());
    // In memory, even twice the delay after a save asks for nothing.
    loop->advance(Store::logSyncDelay * 2);
    EXPECT_EQ(memory->logSyncCounts().requested, 0u);
}

// A reader holding an old view keeps part of the log out of the checkpoint: it is not an
// error, and the next save asks again.
TEST_F(ContextTest, ALogSyncHeldBackByAReaderIsTriedAgainAfterTheNextSave) {
    removeStoreFiles("logsync-reader");
    auto store = openFile("logsync-reader");
    ASSERT_TRUE(store);
    auto context = Context::create(store, ConcurrencyType::confined);
    insertNote(*context, "first", 1);
    ASSERT_TRUE(context->save());

    sqlite3* reader = nullptr;
    // A plain SQLite connection opens a read transaction and reads Note, which fixes its view at
    // the first save.
    ASSERT_EQ(sqlite3_open(storePath("logsync-reader").c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Note", nullptr, nullptr, nullptr),
              SQLITE_OK);
    insertNote(*context, "second", 2);
    ASSERT_TRUE(context->save());
    // The checkpoint cannot fold the second save's frames past that view. It ends incomplete, not
    // failed.
    loop->advance(Store::logSyncDelay);
    store->waitForLogSync();
    Store::LogSyncCounts counts = store->logSyncCounts();
    EXPECT_EQ(counts.requested, 1u);
    EXPECT_EQ(counts.completed, 0u);
    EXPECT_EQ(counts.incomplete, 1u);
    EXPECT_EQ(counts.failed, 0u);
    EXPECT_LT(counts.foldedFrames, counts.logFrames);

    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);
    // Closing the reader and waiting 30 units asks for nothing again: the retry waits for the next
    // save.
    loop->advance(30);
    EXPECT_EQ(store->logSyncCounts().requested, 1u);

    // The third save's checkpoint folds the whole log, with 2 asked for and 1 completed in all.
    insertNote(*context, "third", 3);
    ASSERT_TRUE(context->save());
    loop->advance(Store::logSyncDelay);
    store->waitForLogSync();
    counts = store->logSyncCounts();
    EXPECT_EQ(counts.requested, 2u);
    EXPECT_EQ(counts.completed, 1u);
    EXPECT_EQ(counts.foldedFrames, counts.logFrames);
    // The context is dropped and then the store removed. Afterwards there is no log file, or only
    // an empty one.
    context.reset();
    ASSERT_TRUE(store->remove());
    EXPECT_FALSE(std::filesystem::exists(storePath("logsync-reader") + "-wal") &&
                 std::filesystem::file_size(storePath("logsync-reader") + "-wal") > 0);
}

// Written with the version-2 model, then opened with version 1.
TEST_F(ContextTest, ANewerStoreFileIsRefusedAndLeftAsItIs) {
    std::string path = storePath("newer");
    {
        auto store = openFile("newer", makeModel(2));
        auto context = Context::create(store, ConcurrencyType::mainQueue);
        insertNote(*context, "from the future");
        ASSERT_TRUE(context->save());
    }
    // The bytes are kept to show that the refused open changes nothing.
    std::string before = fileBytes(path);
    ErrorInfo error;
    EXPECT_EQ(Store::openSQLite(makeModel(1), path, &error), nullptr);
    EXPECT_EQ(error.code, Store::newerVersionErrorCode);
    EXPECT_EQ(error.description,
              "The store \"" + path +
                  "\" was written by a newer version of Tovrelle (store version 2; "
                  "this version reads up to 1) and was left as it is.");
    EXPECT_EQ(fileBytes(path), before);
    // No log file was made either.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    // The same file opens with version 2 and still holds its note.
    auto again = Store::openSQLite(makeModel(2), path, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(
        Context::create(again, ConcurrencyType::mainQueue)->count(FetchRequest::forEntity("Note")),
        1u);
}

// A removed store is out of use: reads and saves fail and say so, objects keep what they
// hold, and the file stands alone for whoever opens it next.
TEST_F(ContextTest, ARemovedStoreRefusesEverythingAndLeavesAWholeFile) {
    // fault comes from a second context and is never read before the removal.
    auto store = openFile("removed");
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto kept = insertNote(*context, "kept");
    ASSERT_TRUE(context->save());
    auto fault = Context::create(store, ConcurrencyType::mainQueue)->objectWithID(kept->objectID());
    kept->setValue("title", "unsaved");

    // remove succeeds once and leaves no log file. A second call fails with StoreError::removed.
    ASSERT_TRUE(store->remove());
    EXPECT_TRUE(store->isRemoved());
    EXPECT_FALSE(std::filesystem::exists(storePath("removed") + "-wal"));
    ErrorInfo error;
    EXPECT_FALSE(store->remove(&error));
    EXPECT_EQ(error.code, std::int64_t(StoreError::removed));
    // Save, fetch and count each fail with the store error domain and the removed code.
    for (auto attempt : std::vector<std::function<bool(ErrorInfo*)>>{
             [&](ErrorInfo* e) { return context->save(e); },
             [&](ErrorInfo* e) {
                 return !context->fetch(FetchRequest::forEntity("Note"), e).empty();
             },
             [&](ErrorInfo* e) {
                 return context->count(FetchRequest::forEntity("Note"), e).has_value();
             },
         }) {
        ErrorInfo failure;
        EXPECT_FALSE(attempt(&failure));
        EXPECT_EQ(failure.domain, storeErrorDomain);
        EXPECT_EQ(failure.code, std::int64_t(StoreError::removed));
    }
    // The failed save leaves kept's unsaved title in place.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(kept->value("title"), Value("unsaved"));
    EXPECT_EQ(fault->value("title"), Value()) << "a fault can no longer fire";
    EXPECT_FALSE(fault->isDeleted());

    // Reopening the file finds the saved title, not the unsaved one.
    auto reopened = openFile("removed");
    EXPECT_EQ(titles(Context::create(reopened, ConcurrencyType::mainQueue)
                         ->fetch(FetchRequest::forEntity("Note"))),
              std::vector<std::string>{"kept"});
}

// Saved with the version-1 model, then opened with makeModel(2, true).
TEST_F(ContextTest, AnOlderStoreFileGainsTheNewAttributes) {
    {
        auto store = openFile("older");
        auto context = Context::create(store, ConcurrencyType::mainQueue);
        insertNote(*context, "old");
        ASSERT_TRUE(context->save());
    }
    auto store = openFile("older", makeModel(2, true));
    ASSERT_TRUE(store);
    // While this store is open the file still reports version 1, yet the old note reads rank as 7
    // and keeps its title.
    EXPECT_EQ(store->fileVersion(), 1);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto notes = context->fetch(FetchRequest::forEntity("Note"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->value("rank"), Value(7));
    EXPECT_EQ(notes[0]->value("title"), Value("old"));
    // Every reference to the store and its objects is dropped before reopening, and the reopened
    // file then reports version 2.
    store.reset();
    context.reset();
    notes.clear();
    EXPECT_EQ(openFile("older", makeModel(2, true))->fileVersion(), 2);
}

// A private-queue context saves on its own thread; the main context merges the did-save on
// the main loop and sees inserts, updates and deletions, keeping its own unsaved changes.
TEST_F(ContextTest, ADidSaveMergesIntoAContextOnAnotherQueue) {
    // The main context saves three notes, then keeps one unsaved title change.
    auto store = openFile("merge");
    auto main = Context::create(store, ConcurrencyType::mainQueue);
    auto kept = insertNote(*main, "kept", 1);
    auto edited = insertNote(*main, "edited", 1);
    auto doomed = insertNote(*main, "doomed", 1);
    ASSERT_TRUE(main->save());
    kept->setValue("title", "mine"); // unsaved here: survives the merge

    std::atomic<int> merges = 0;
    ObjectChanges reported;
    auto changes = main->addObjectsDidChangeObserver([&](const ObjectChanges& c) { reported = c; });
    // The store observer holds main weakly, skips main's own saves, and hands each other save to
    // main's queue with perform, where the merge runs and is counted.
    auto token = store->addDidSaveObserver(
        [&, weakMain = std::weak_ptr<Context>(main)](const ObjectChanges& saved) {
            if (auto context = weakMain.lock(); context && saved.context != context.get())
                context->perform([context, saved, &merges] {
                    context->mergeChanges(saved);
                    ++merges;
                });
        });

    // A private-queue context. performAndWait runs the block on its queue and waits for it.
    auto background = Context::create(store, ConcurrencyType::privateQueue, "test.background");
    ObjectID keptID = kept->objectID(), editedID = edited->objectID(),
             doomedID = doomed->objectID();
    background->performAndWait([&] {
        EXPECT_TRUE(background->queue()->isCurrent());
        background->objectWithID(keptID)->setValue("count", 5);
        background->objectWithID(editedID)->setValue("title", "edited elsewhere");
        background->deleteObject(background->objectWithID(doomedID));
        insertNote(*background, "new", 9);
        EXPECT_TRUE(background->save());
    });
    // The loop runs until the one merge has happened on it.
    ASSERT_TRUE(loop->runUntil([&] { return merges == 1; }));

    // After the merge, kept keeps its unsaved title and takes count 5, edited takes the new title,
    // and doomed is deleted. The report lists one deletion, two updates and one insert.
    EXPECT_EQ(kept->value("title"), Value("mine"));
    EXPECT_EQ(kept->value("count"), Value(5));
    EXPECT_EQ(edited->value("title"), Value("edited elsewhere"));
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_EQ(reported.deleted, std::vector<std::shared_ptr<ManagedObject>>{doomed});
    EXPECT_EQ(reported.updated.size(), 2u);
    ASSERT_EQ(reported.inserted.size(), 1u);
    EXPECT_EQ(reported.inserted[0]->value("title"), Value("new"));
    // By count: edited elsewhere 1, mine 5, new 9.
    EXPECT_EQ(titles(main->fetch(FetchRequest::forEntity("Note").sortedBy("count"))),
              (std::vector<std::string>{"edited elsewhere", "mine", "new"}));
    // Saving main writes its title into the merged row, and the background context then sees title
    // mine with count 5.
    ASSERT_TRUE(main->save());
    background->performAndWait([&] {
        auto stored =
            background->fetch(FetchRequest::forEntity("Note").where(key("title") == "mine"));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]->value("count"), Value(5));
    });
}

// A deletion saved elsewhere runs the hook here too, before anything dies, and what the
// hook does here (a folder left empty goes) becomes this context's own unsaved change.
TEST_F(ContextTest, MergedDeletionsRunTheHookInTheMergingContext) {
    // Both notes are HookedNote objects in one folder. faulted is turned back into a fault before
    // the other context deletes it.
    auto hooked = makeModel(1, false, [](Entity& note) { note.objectClass<HookedNote>(); });
    auto store = Store::openInMemory(hooked);
    auto target = Context::create(store, ConcurrencyType::mainQueue);
    auto folder = target->insertObject("Folder");
    auto held = std::dynamic_pointer_cast<HookedNote>(insertNote(*target, "held"));
    auto faulted = std::dynamic_pointer_cast<HookedNote>(insertNote(*target, "faulted"));
    held->setObject("folder", folder);
    faulted->setObject("folder", folder);
    ASSERT_TRUE(target->save());
    target->refresh(*faulted, false);

    std::shared_ptr<ManagedObject> folderSeen;
    // held's hook reads its folder and deletes it in the target context.
    held->onDeletion = [&](HookedNote& note) {
        folderSeen = note.object("folder");
        if (folderSeen) target->deleteObject(folderSeen);
    };
    Value titleSeen = "unset";
    // faulted's hook reads its title, so the fault fires against a row that is gone.
    faulted->onDeletion = [&](HookedNote& note) { titleSeen = note.value("title"); };

    auto source = Context::create(store, ConcurrencyType::mainQueue);
    ObjectChanges saved;
    auto token = source->addDidSaveObserver([&](const ObjectChanges& c) { saved = c; });
    source->deleteObject(source->objectWithID(held->objectID()));
    source->deleteObject(source->objectWithID(faulted->objectID()));
    ASSERT_TRUE(source->save());

    std::vector<ObjectChanges> reports;
    auto changes =
        target->addObjectsDidChangeObserver([&](const ObjectChanges& c) { reports.push_back(c); });
    // The merge runs each hook once, marks both notes deleted and detaches them. The folder's
    // deletion stays as the target's own unsaved change.
    target->mergeChanges(saved);
    EXPECT_EQ(held->deletions, 1);
    EXPECT_EQ(faulted->deletions, 1);
    EXPECT_EQ(folderSeen, folder);
    EXPECT_EQ(titleSeen, Value()) << "a fault whose row is gone reads as empty";
    EXPECT_TRUE(held->isDeleted() && faulted->isDeleted());
    EXPECT_EQ(held->context(), nullptr);
    EXPECT_EQ(target->deletedObjects(), std::vector<std::shared_ptr<ManagedObject>>{folder});

    // Two rounds of reports: the merge's round with the two notes, then the round with the folder
    // the hook deleted.
    target->processPendingChanges();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].deleted.size(), 2u) << "the merge reports the notes once";
    EXPECT_EQ(reports[1].deleted, std::vector<std::shared_ptr<ManagedObject>>{folder});
    // Saving the target removes the folder from the store.
    ASSERT_TRUE(target->save());
    EXPECT_EQ(source->count(FetchRequest::forEntity("Folder")), 0u);
}

// Another context deletes a folder and a note while this one puts notes in the folder and
// gives the note a new attachment: the merged deletion follows the delete rules here.
TEST_F(ContextTest, AMergedDeletionFollowsTheDeleteRulesOverUnsavedChanges) {
    // Saved: two folders and two notes. Unsaved after that: moved and fresh go into folder, stays
    // into kept, and a new attachment onto owner.
    auto store = Store::openInMemory(model);
    auto target = Context::create(store, ConcurrencyType::confined);
    auto folder = target->insertObject("Folder");
    auto kept = target->insertObject("Folder");
    auto moved = insertNote(*target, "moved");
    auto owner = insertNote(*target, "owner");
    ASSERT_TRUE(target->save());
    moved->setObject("folder", folder);
    auto fresh = insertNote(*target, "fresh");
    fresh->setObject("folder", folder);
    auto stays = insertNote(*target, "stays");
    stays->setObject("folder", kept);
    auto attachment = target->insertObject("Attachment");
    attachment->setObject("note", owner);

    auto source = Context::create(store, ConcurrencyType::confined);
    ObjectChanges saved;
    auto token = source->addDidSaveObserver([&](const ObjectChanges& c) { saved = c; });
    // The other context deletes folder and owner and saves.
    source->deleteObject(source->objectWithID(folder->objectID()));
    source->deleteObject(source->objectWithID(owner->objectID()));
    ASSERT_TRUE(source->save());

    // The merge nullifies the folder of moved and fresh, leaves stays in kept, and cascades
    // owner's deletion to the unsaved attachment.
    target->mergeChanges(saved);
    EXPECT_TRUE(moved->value("folder").isNull());
    EXPECT_TRUE(fresh->value("folder").isNull());
    EXPECT_EQ(stays->object("folder"), kept);
    EXPECT_TRUE(attachment->isDeleted()) << "the note's attachment goes with it";
    ErrorInfo error;
    ASSERT_TRUE(target->save(&error)) << error.logText();

    auto reader = Context::create(store, ConcurrencyType::confined);
    // Only stays has a folder, kept's row. The other notes have none.
    for (const auto& note : reader->fetch(FetchRequest::forEntity("Note").sortedBy("title")))
        EXPECT_EQ(note->value("folder"),
                  note->value("title") == Value("stays") ? Value(kept->objectID().row()) : Value())
            << note->value("title").asString();
    EXPECT_EQ(reader->count(FetchRequest::forEntity("Attachment")), 0u);
}

// A save that has not merged a deletion yet names the deleted row: a to-one whose inverse
// nullifies is saved empty, one whose inverse cascades refuses the save.
TEST_F(ContextTest, ASaveNeverNamesARowAnotherSaveDeleted) {
    // late reads folder and owner before seed deletes them, so it holds both as live objects.
    auto store = Store::openInMemory(model);
    auto seed = Context::create(store, ConcurrencyType::confined);
    auto folder = seed->insertObject("Folder");
    auto owner = insertNote(*seed, "owner");
    auto kept = insertNote(*seed, "kept");
    ASSERT_TRUE(seed->save());

    auto late = Context::create(store, ConcurrencyType::confined);
    auto lateFolder = late->objectWithID(folder->objectID());
    auto lateOwner = late->objectWithID(owner->objectID());
    // Read before the deletion, as a context holding them would have.
    lateFolder->value("name");
    lateOwner->value("title");
    seed->deleteObject(folder);
    seed->deleteObject(owner);
    ASSERT_TRUE(seed->save());

    // Both notes are put into the deleted folder. The save succeeds and writes the folder link as
    // null.
    auto fresh = insertNote(*late, "fresh");
    fresh->setObject("folder", lateFolder);
    late->objectWithID(kept->objectID())->setObject("folder", lateFolder);
    ErrorInfo error;
    ASSERT_TRUE(late->save(&error)) << error.logText();
    EXPECT_TRUE(fresh->value("folder").isNull());
    auto reader = Context::create(store, ConcurrencyType::confined);
    for (const auto& note : reader->fetch(FetchRequest::forEntity("Note")))
        EXPECT_TRUE(note->value("folder").isNull()) << note->value("title").asString();

    // An attachment linked to the deleted owner fails the save with deletedReference. It stays
    // inserted, and nothing is written.
    auto attachment = late->insertObject("Attachment");
    attachment->setObject("note", lateOwner);
    EXPECT_FALSE(late->save(&error));
    EXPECT_EQ(error.code, std::int64_t(StoreError::deletedReference));
    EXPECT_TRUE(attachment->isInserted());
    EXPECT_EQ(reader->count(FetchRequest::forEntity("Attachment")), 0u);
}

// After the reset, kept is fetched back, dropped exists only in the store, new is inserted, and
// deleted is inserted then deleted.
TEST_F(ContextTest, AContextListsTheObjectsItHolds) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto kept = insertNote(*context, "kept");
    insertNote(*context, "dropped");
    ASSERT_TRUE(context->save());
    context->reset();
    auto fetched = context->fetch(FetchRequest::forEntity("Note").where(key("title") == "kept"));
    // objectWithID returns the note already fetched.
    auto fault = context->objectWithID(fetched[0]->objectID());
    auto inserted = insertNote(*context, "new");
    auto deleted = insertNote(*context, "deleted");
    context->deleteObject(deleted);

    // Registered: the fetched note and the new one. The pointers are sorted so the two lists
    // compare as sets.
    auto registered = context->registeredObjects();
    std::sort(registered.begin(), registered.end());
    std::vector<std::shared_ptr<ManagedObject>> expected{fetched[0], inserted};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(fault, fetched[0]);
}

// A confined context has no queue: its owner's thread uses it directly, and it reports
// its changes when asked, never on a loop.
TEST_F(ContextTest, AConfinedContextWorksOnItsOwnersThread) {
    // On a confined context, perform runs its block before returning, and the did-change report
    // comes from the save itself.
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::confined);
    EXPECT_EQ(context->queue(), nullptr);
    int reports = 0;
    auto token = context->addObjectsDidChangeObserver([&](const ObjectChanges&) { ++reports; });
    auto worker = DispatchQueue::serial("test.owner");
    worker->sync([&] {
        bool ran = false;
        context->perform([&] { ran = true; });
        EXPECT_TRUE(ran);
        context->performAndWait([&] { insertNote(*context, "a"); });
        EXPECT_EQ(reports, 0);
        EXPECT_TRUE(context->save());
        EXPECT_EQ(reports, 1);
    });
    loop->runPending();
    EXPECT_EQ(reports, 1) << "nothing was left for the main loop";
    EXPECT_EQ(
        Context::create(store, ConcurrencyType::confined)->count(FetchRequest::forEntity("Note")),
        1u);
}

// A main-queue context leaves its did-change report to the loop.
TEST_F(ContextTest, ObjectsDidChangeReportsARoundOfChangesOnTheQueue) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    std::vector<ObjectChanges> reports;
    auto token =
        context->addObjectsDidChangeObserver([&](const ObjectChanges& c) { reports.push_back(c); });
    auto note = insertNote(*context, "a");
    note->setValue("count", 3);
    EXPECT_TRUE(reports.empty());
    // One report covers the insert and the later count change together, and it lists the note only
    // as inserted.
    loop->runPending();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].inserted, std::vector<std::shared_ptr<ManagedObject>>{note});
    ASSERT_TRUE(context->save());
    note->setValue("count", 4);
    // processPendingChanges delivers the round at once, with count as the changed key.
    context->processPendingChanges();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].changedKeys, std::vector<std::vector<std::string>>{{"count"}});
}

} // namespace
} // namespace platform::store::test
