/*
 * Tests for fetches that set a batch size and a list of properties to fetch: such a fetch hands
 * back faults that hold only the fetched values, and a later read fills a whole batch of
 * neighbours from the store as it stands at that moment. The fixture seeds one in-memory store
 * with two folders and twelve notes. The first tests compare batched results with unbatched
 * fetches in separate contexts. Later tests cover saves, merges, refreshes, deletions, invalid
 * property lists, saving a fault that has unsaved changes, and the prefetch read-ahead, which
 * fills objects and whatever their key paths reach.
 */
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::store::test {
namespace {

// Every note key the tests compare: attributes plus the to-one folder, so a single mismatch names
// the note and the key.
const std::vector<std::string> noteKeys = {"title",   "count", "crc",   "flag",  "score",
                                           "created", "bytes", "words", "folder"};

class FetchBatchTest : public StoreTest {
protected:
    // Builds the shared data through a separate context and saves it, so every context made later
    // reads these twelve notes only from the store.
    void SetUp() override {
        StoreTest::SetUp();
        auto seed = Context::create(store, ConcurrencyType::confined);
        auto inbox = seed->insertObject("Folder"), archive = seed->insertObject("Folder");
        inbox->setValue("name", "inbox");
        archive->setValue("name", "archive");
        for (int n = 0; n < 12; ++n) {
            // Title is 1 + n % 4 copies of the letter 'a' + n % 5, and count is (n * 7) % 5; for n
            // = 5 that gives title "aa" and count 0, with crc 5000, score 2.5, bytes "bytes 5" and
            // folder inbox.
            auto note = insertNote(*seed, std::string(std::size_t(1 + n % 4), char('a' + n % 5)),
                                   (n * 7) % 5);
            note->setValue("crc", std::int64_t(n * 1000));
            note->setValue("flag", n % 3 == 0);
            if (n % 2) note->setValue("score", n / 2.0);
            if (n % 4) note->setValue("bytes", Data::fromString("bytes " + std::to_string(n)));
            // Notes with n % 3 == 0 stay without a folder; the others go to inbox when n is odd
            // and to archive when n is even, which puts 4 notes in each folder.
            if (n % 3) note->setObject("folder", n % 2 ? inbox : archive);
        }
        ASSERT_TRUE(seed->save());
    }

    // Takes the request by value and returns the configured copy; an empty key list is also passed
    // on to propertiesToFetch.
    static FetchRequest batched(FetchRequest request, std::size_t size,
                                std::vector<std::string> keys = {}) {
        return request.batchSize(size).propertiesToFetch(std::move(keys));
    }

    // Records a failed expectation without stopping the test when the fetch reports an error, and
    // still returns whatever the fetch produced.
    std::vector<std::shared_ptr<ManagedObject>> fetchNotes(Context& in,
                                                           const FetchRequest& request) {
        ErrorInfo error;
        auto notes = in.fetch(request, &error);
        EXPECT_TRUE(error.description.empty()) << error.logText();
        return notes;
    }

    // Turns each object's fault state into a bool, in fetch order, so one comparison can check a
    // whole batch layout.
    static std::vector<bool> faults(const std::vector<std::shared_ptr<ManagedObject>>& notes) {
        std::vector<bool> result;
        for (const auto& note : notes)
            result.push_back(note->isFault());
        return result;
    }

    // Member initializers run before SetUp, so SetUp seeds this same store, and both contexts
    // below exist before that seed is saved.
    std::shared_ptr<Store> store = Store::openInMemory(model);
    std::shared_ptr<Context> context = Context::create(store, ConcurrencyType::confined);
    std::shared_ptr<Context> other = Context::create(store, ConcurrencyType::confined);
};

TEST_F(FetchBatchTest, GivesTheObjectsOrderAndValuesOfTheSameFetchWithoutBatches) {
    struct Case {
        const char* name;
        FetchRequest request;
        bool inMemory; // an order only memory knows: every value is read at once
    };
    const Case cases[] = {
        {"count", FetchRequest::forEntity("Note").sortedBy("count"), false},
        {"window",
         FetchRequest::forEntity("Note")
             .where(key("count") > 0)
             .sortedBy("title", Order::descending)
             .offset(2)
             .limit(5),
         false},
        {"through a to-one",
         FetchRequest::forEntity("Note").sortedBy("folder.name").sortedBy("crc"), false},
        {"title length", FetchRequest::forEntity("Note").sortedBy("title.length"), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Two fresh contexts per case, so neither fetch can reuse objects that the other context
        // registered or filled.
        auto plain = Context::create(store, ConcurrencyType::confined);
        auto inBatches = Context::create(store, ConcurrencyType::confined);
        const auto expected = fetchNotes(*plain, test.request);
        // Batches of three with title and folder fetched; the other keys in noteKeys are read only
        // by filling the faults in the comparison loop.
        const auto notes = fetchNotes(*inBatches, batched(test.request, 3, {"title", "folder"}));
        ASSERT_EQ(notes.size(), expected.size());
        ASSERT_FALSE(notes.empty());
        // Sorting by title.length can only happen in memory, which reads every value at once, so
        // that case yields no faults; every other case must return only faults.
        EXPECT_EQ(faults(notes), std::vector<bool>(notes.size(), !test.inMemory));
        for (std::size_t index = 0; index < notes.size(); ++index) {
            EXPECT_EQ(notes[index]->objectID(), expected[index]->objectID());
            for (const std::string& key : noteKeys)
                EXPECT_EQ(notes[index]->value(key), expected[index]->value(key))
                    << "note " << index << ", " << key;
        }
    }
}

TEST_F(FetchBatchTest, FaultsAnswerTheFetchedPropertiesAndFillByBatch) {
    const auto notes =
        fetchNotes(*context, batched(FetchRequest::forEntity("Note").sortedBy("count").sortedBy(
                                         "title", Order::descending),
                                     4, {"count", "folder"}));
    const auto expected = fetchNotes(
        *other,
        FetchRequest::forEntity("Note").sortedBy("count").sortedBy("title", Order::descending));
    ASSERT_EQ(notes.size(), 12u);
    for (std::size_t index = 0; index < notes.size(); ++index) {
        // Only fetched keys are read here, and the fault check below shows that answering them
        // does not fill a note.
        EXPECT_EQ(notes[index]->value("count"), expected[index]->value("count"));
        EXPECT_EQ(notes[index]->value("folder"), expected[index]->value("folder"));
    }
    EXPECT_EQ(faults(notes), std::vector<bool>(12, true));

    // The sixth note is in the second batch of four.
    EXPECT_EQ(notes[5]->value("title"), expected[5]->value("title"));
    // Batches of four cover indices 0–3, 4–7 and 8–11, so reading notes[5] fills exactly indices 4
    // to 7.
    std::vector<bool> filled(12, true);
    for (std::size_t index = 4; index < 8; ++index)
        filled[index] = false;
    EXPECT_EQ(faults(notes), filled);

    // Turned back into a fault, it keeps none of the fetched values.
    context->refresh(*notes[9], false);
    // After the refresh the fetched count is gone, so this read has to fill notes[9]; notes[8], in
    // the same batch, stays a fault, so this fill covers notes[9] alone.
    EXPECT_EQ(notes[9]->value("count"), expected[9]->value("count"));
    EXPECT_FALSE(notes[9]->isFault());
    EXPECT_TRUE(notes[8]->isFault());
}

TEST_F(FetchBatchTest, FaultsFilledLaterSeeWhatWasSavedMeanwhile) {
    // Sorting by crc (n * 1000) makes notes[i] the note seeded with n = i.
    const auto request = batched(FetchRequest::forEntity("Note").sortedBy("crc"), 4, {"count"});
    const auto notes = fetchNotes(*context, request);
    ASSERT_EQ(notes.size(), 12u);

    other->objectWithID(notes[1]->objectID())->setValue("title", "renamed");
    other->objectWithID(notes[3]->objectID())->setValue("count", 40);
    other->deleteObject(other->objectWithID(notes[2]->objectID()));
    auto late = insertNote(*other, "late", 1);
    // crc 1500 puts the new note between notes[1] (1000) and the deleted notes[2] (2000), which is
    // the position the refetch below checks.
    late->setValue("crc", 1500);
    ObjectChanges saved;
    // Each save overwrites saved, so at the merge below it holds only the changes of the last
    // save.
    auto token = other->addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
    ASSERT_TRUE(other->save());

    // Read from the file as it now stands; the gone note's neighbours fill without it.
    EXPECT_EQ(notes[1]->value("title"), Value("renamed"));
    // notes[3] is filled because reading notes[1] filled the whole first batch (indices 0 to 3),
    // and that fill read the count of 40 saved by the other context.
    EXPECT_FALSE(notes[3]->isFault());
    EXPECT_EQ(notes[3]->value("count"), Value(40));
    // A fill skips a row deleted from the store: that note stays a fault, answers null, and
    // reports itself deleted.
    EXPECT_TRUE(notes[2]->isFault());
    EXPECT_TRUE(notes[2]->value("title").isNull());
    EXPECT_TRUE(notes[2]->isDeleted());

    // A fetched value is as of the fetch, until the save that changed it is merged.
    other->objectWithID(notes[5]->objectID())->setValue("count", 50);
    ASSERT_TRUE(other->save());
    // Expects the count fetched for n = 5, (5 * 7) % 5 = 0; the saved 50 shows up only after the
    // merge.
    EXPECT_EQ(notes[5]->value("count"), Value(std::int64_t((5 * 7) % 5)));
    EXPECT_TRUE(notes[5]->isFault());
    context->mergeChanges(saved);
    EXPECT_EQ(notes[5]->value("count"), Value(50));

    // A new fetch has the saved note in its place.
    const auto again = fetchNotes(*context, request);
    // One note deleted and one inserted, so the count stays at twelve, and crc order puts the late
    // note at index 2.
    ASSERT_EQ(again.size(), 12u);
    EXPECT_EQ(again[1]->objectID(), notes[1]->objectID());
    EXPECT_EQ(again[2]->objectID(), late->objectID());
    EXPECT_EQ(again[2]->value("title"), Value("late"));
}

// A context's first fetch registers its objects all at once (by row, where the rows lie close
// together): one object per row stays the rule for the fetched rows, for rows between them
// that it didn't fetch, and for rows that saves and merges add afterwards.
TEST_F(FetchBatchTest, AFirstFetchKeepsOneObjectPerRowWhereverTheRowsLie) {
    struct Case {
        const char* name;
        std::vector<std::size_t> deleted; // of the twelve notes, in the order of their rows
        std::optional<Predicate> predicate;
    };
    const Case cases[] = {
        {"every row", {}, std::nullopt},
        {"a few rows gone", {3, 4, 8}, std::nullopt},
        {"rows far apart", {1, 2, 3, 4, 6, 7, 8, 9, 10}, std::nullopt},
        {"rows the predicate passes over", {}, key("count") > 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto caseStore = Store::openInMemory(model);
        auto seed = Context::create(caseStore, ConcurrencyType::confined);
        std::vector<std::shared_ptr<ManagedObject>> all;
        for (int n = 0; n < 12; ++n)
            all.push_back(insertNote(*seed, "note " + std::to_string((n * 5) % 12), (n * 7) % 5));
        ASSERT_TRUE(seed->save());
        for (std::size_t index : test.deleted)
            seed->deleteObject(all[index]);
        ASSERT_TRUE(seed->save());

        auto fresh = Context::create(caseStore, ConcurrencyType::confined);
        auto request = batched(FetchRequest::forEntity("Note").sortedBy("title"), 4, {"title"});
        if (test.predicate) request.where(*test.predicate);
        const auto notes = fetchNotes(*fresh, request);
        // The sparsest case deletes nine notes and leaves three (indices 0, 5 and 11); the
        // predicate case passes counts above 1, which is seven notes.
        ASSERT_GE(notes.size(), 3u);
        for (const auto& note : notes)
            EXPECT_EQ(fresh->objectWithID(note->objectID()), note);
        EXPECT_EQ(fetchNotes(*fresh, request), notes);

        // The rows it left out get one object each, asked for twice.
        for (const auto& stored : all) {
            const bool fetched = std::any_of(notes.begin(), notes.end(), [&](const auto& note) {
                return note->objectID() == stored->objectID();
            });
            // Only rows this fetch skipped are checked: rows deleted before it, or rows the
            // predicate rejected.
            if (fetched) continue;
            auto first = fresh->objectWithID(stored->objectID());
            EXPECT_EQ(fresh->objectWithID(stored->objectID()), first);
            // Deleted notes have no stored title to compare against, so only the object identity
            // check applies to them.
            if (!stored->isDeleted()) {
                EXPECT_EQ(first->value("title"), stored->value("title"));
            }
        }

        // Another context's save merged, and one of its own: new rows, a row gone.
        auto writer = Context::create(caseStore, ConcurrencyType::confined);
        ObjectChanges saved;
        auto token =
            writer->addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
        auto merged = insertNote(*writer, "merged", 5);
        writer->deleteObject(writer->objectWithID(notes.front()->objectID()));
        ASSERT_TRUE(writer->save());
        fresh->mergeChanges(saved);
        auto own = insertNote(*fresh, "own", 6);
        ASSERT_TRUE(fresh->save());
        const auto after = fetchNotes(*fresh, request);
        // One fetched note deleted and two added (merged, own); both pass the predicate because
        // counts 5 and 6 are above 1.
        ASSERT_EQ(after.size(), notes.size() + 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), notes.front()), 0);
        EXPECT_EQ(std::count(after.begin(), after.end(), own), 1);
        EXPECT_EQ(fresh->objectWithID(merged->objectID())->value("title"), Value("merged"));
        EXPECT_EQ(fresh->objectWithID(own->objectID()), own);
        for (const auto& note : after)
            EXPECT_EQ(fresh->objectWithID(note->objectID()), note);
        // Index 0 is skipped because notes.front() is the deleted one; every other earlier object
        // must come back exactly once, not duplicated by the registrations after the merge and
        // save.
        for (std::size_t index = 1; index < notes.size(); ++index)
            EXPECT_EQ(std::count(after.begin(), after.end(), notes[index]), 1) << index;
    }
}

// The faults a batched fetch makes keep only the fetched values until something needs more;
// whatever comes first (a read, a refresh, another fetch, a read ahead, a merge), every note
// then answers what the store holds, long text included.
TEST_F(FetchBatchTest, FaultsOfABatchedFetchAnswerAsStoredWhateverComesFirst) {
    // This context only edits and saves; each case checks its results against a fresh reader, not
    // against these objects.
    auto stored = fetchNotes(*other, FetchRequest::forEntity("Note").sortedBy("crc"));
    ASSERT_EQ(stored.size(), 12u);
    stored[2]->setValue("title", std::string(200, 'x')); // text kept outside the values
    ASSERT_TRUE(other->save());
    struct Case {
        const char* name;
        std::function<void(Context&, const std::vector<std::shared_ptr<ManagedObject>>&)> act;
    };
    // Runs a change in the other context, saves it, and merges the captured changes into the given
    // context; ASSERT_TRUE here ends only the lambda, not the test.
    auto mergeFromOther = [&](Context& here, const std::function<void()>& change) {
        ObjectChanges saved;
        auto token =
            other->addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
        change();
        ASSERT_TRUE(other->save());
        here.mergeChanges(saved);
    };
    const Case cases[] = {
        {"a read of a key not fetched",
         [](Context&, const auto& notes) { EXPECT_FALSE(notes[2]->value("count").isNull()); }},
        {"a refresh", [](Context& here, const auto& notes) { here.refresh(*notes[2], false); }},
        {"a fetch of other keys",
         [&](Context& here, const auto&) {
             fetchNotes(here, batched(FetchRequest::forEntity("Note").sortedBy("title"), 3,
                                      {"count", "score"}));
         }},
        {"a fetch in full",
         [&](Context& here, const auto&) { fetchNotes(here, FetchRequest::forEntity("Note")); }},
        {"a read ahead along a to-one",
         [](Context& here, const auto& notes) {
             std::vector<std::shared_ptr<ManagedObject>> along;
             here.prefetch({notes[1]->objectID(), notes[2]->objectID()}, {"folder"}, along);
         }},
        {"an inverse to-one set",
         [](Context& here, const auto& notes) {
             auto attachment = here.insertObject("Attachment");
             attachment->setObject("note", notes[2]);
             ASSERT_TRUE(here.save());
         }},
        {"a merged deletion",
         [&](Context& here, const auto&) {
             // Each case writes to the shared store, so later runs see the earlier changes; that
             // is why expected values come from a new reader after each act.
             mergeFromOther(here, [&] { other->deleteObject(stored[3]); });
         }},
        {"a merged change",
         [&](Context& here, const auto&) {
             mergeFromOther(here, [&] { stored[2]->setValue("title", std::string(90, 'y')); });
         }},
    };
    // With fetched values (text among them), and with none (the faults then hold no values).
    const std::vector<std::string> fetchedKeys[] = {{"title", "crc", "folder"}, {}};
    for (const auto& keys : fetchedKeys) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (keys.empty() ? ", nothing fetched" : ""));
            // Batches of five over at most twelve notes make three batches, so cases that touch
            // notes[2] only do so inside the first batch.
            const auto request = batched(FetchRequest::forEntity("Note").sortedBy("crc"), 5, keys);
            auto here = Context::create(store, ConcurrencyType::confined);
            const auto notes = fetchNotes(*here, request);
            // The merged deletion removes one note for every later run, so eleven notes remain
            // from then on.
            ASSERT_GE(notes.size(), 10u);
            EXPECT_EQ(faults(notes), std::vector<bool>(notes.size(), true));
            test.act(*here, notes);
            // A new reader per case, made after the act, sees the store including any save the
            // case made.
            auto reader = Context::create(store, ConcurrencyType::confined);
            for (std::size_t index = 0; index < notes.size(); ++index) {
                auto expected = reader->existingObject(notes[index]->objectID());
                // A note missing from the store must report itself deleted here rather than answer
                // stale values.
                if (!expected) {
                    EXPECT_TRUE(notes[index]->isDeleted()) << index;
                    continue;
                }
                for (const std::string& key : noteKeys)
                    EXPECT_EQ(notes[index]->value(key), expected->value(key))
                        << "note " << index << ", " << key;
            }
        }
    }
}

TEST_F(FetchBatchTest, AMergeLeavesNoOutdatedValueInAFaultWithUnsavedChanges) {
    const auto folders = fetchNotes(
        *context, batched(FetchRequest::forEntity("Folder").sortedBy("name"), 2, {"name"}));
    ASSERT_EQ(folders.size(), 2u);
    // A new note changes the folder's notes without filling it.
    insertNote(*context, "new")->setObject("folder", folders[0]);
    // Setting the note's folder changes archive's inverse to-many while archive itself stays a
    // fault.
    ASSERT_TRUE(folders[0]->isFault());
    ASSERT_TRUE(folders[0]->hasChanges());

    ObjectChanges saved;
    auto token = other->addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
    other->objectWithID(folders[0]->objectID())->setValue("name", "renamed");
    ASSERT_TRUE(other->save());
    context->mergeChanges(saved);
    EXPECT_EQ(folders[0]->value("name"), Value("renamed"));
    // Archive holds the seeded even n with n % 3 != 0 (2, 4, 8, 10) plus the new note, five in
    // all, so the merge dropped neither the unsaved member nor the saved rename.
    EXPECT_EQ(folders[0]->objectCount("notes"), 5u);
}

TEST_F(FetchBatchTest, UnsavedChangesOfTheEntityMakeTheFetchReadEverything) {
    auto note = insertNote(*context, "unsaved", 2);
    const auto notes = fetchNotes(
        *context,
        batched(FetchRequest::forEntity("Note").where(key("count") == 2).sortedBy("title"), 2));
    // Seeded count-2 notes are n = 1, 6, 11 with titles "bb", "bbb" and "bbbb"; with the unsaved
    // note that is four, and "unsaved" sorts last.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(faults(notes), std::vector<bool>(4, false));
    EXPECT_EQ(notes[3], note);
}

TEST_F(FetchBatchTest, FetchedPropertiesMustBeAttributesOrToOnes) {
    // A key that does not exist, and a to-many relationship; both must make the fetch fail with
    // invalidFetch and return no objects.
    const std::pair<const char*, const char*> wrong[] = {{"Note", "nothing"}, {"Folder", "notes"}};
    for (const auto& [entity, property] : wrong) {
        SCOPED_TRACE(property);
        ErrorInfo error;
        EXPECT_TRUE(context->fetch(batched(FetchRequest::forEntity(entity), 5, {property}), &error)
                        .empty());
        EXPECT_EQ(error.domain, storeErrorDomain);
        EXPECT_EQ(error.code, std::int64_t(StoreError::invalidFetch));
    }
}

// A batched fault holds only the fetched values, in the fetch's order: a save of its unsaved
// member change must neither read past them nor map one of them as a temporary id.
TEST_F(FetchBatchTest, SavingAFaultWithAMemberChangeKeepsItsFetchedValues) {
    auto shelves = Model::create(1);
    shelves->addEntity("Shelf")
        .attribute("name", AttributeType::string)
        .attribute("rank", AttributeType::integer)
        .toOne("owner", "Shelf", "owned")
        .toMany("owned", "Shelf", "owner", RelationshipOptions().ordered());
    ASSERT_TRUE(shelves->finalize(nullptr));
    // Three lists: every property including the to-one, one attribute alone, and the other
    // attribute alone.
    const std::vector<std::string> fetched[] = {{"name", "owner", "rank"}, {"name"}, {"rank"}};
    for (const auto& keys : fetched) {
        SCOPED_TRACE(keys.size());
        auto shelfStore = Store::openInMemory(shelves);
        auto seed = Context::create(shelfStore, ConcurrencyType::confined);
        auto top = seed->insertObject("Shelf");
        top->setValue("name", "top");
        top->setValue("rank", -5);
        ASSERT_TRUE(seed->save());

        auto work = Context::create(shelfStore, ConcurrencyType::confined);
        auto found =
            work->fetch(FetchRequest::forEntity("Shelf").batchSize(4).propertiesToFetch(keys));
        ASSERT_EQ(found.size(), 1u);
        auto shelf = found[0];
        auto child = work->insertObject("Shelf");
        child->setValue("rank", 1);
        // The child's owner sets the inverse owned list on the fetched shelf, so that shelf has an
        // unsaved change while it is still a fault.
        child->setObject("owner", shelf);
        ASSERT_TRUE(shelf->isFault());
        ASSERT_TRUE(shelf->hasChanges());
        ASSERT_TRUE(work->save());

        // After the save the fault still answers the stored values and a null owner, whichever
        // keys were fetched.
        EXPECT_EQ(shelf->value("rank"), Value(-5));
        EXPECT_EQ(shelf->value("name"), Value("top"));
        EXPECT_TRUE(shelf->value("owner").isNull());
        auto fresh = Context::create(shelfStore, ConcurrencyType::confined);
        auto again = fresh->existingObject(shelf->objectID());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->value("rank"), Value(-5));
        // A fresh context confirms that the save stored the child in owned and left rank
        // unchanged.
        EXPECT_EQ(again->objectCount("owned"), 1u);
    }
}

// Reading ahead: the objects of the ids and what the paths reach come out filled, with the
// values and member lists a read of each one gives; what is gone or deleted here answers null.
TEST_F(FetchBatchTest, PrefetchFillsTheObjectsAndWhatTheirPathsReachAsStored) {
    auto stored = fetchNotes(*other, FetchRequest::forEntity("Note").sortedBy("crc"));
    ASSERT_EQ(stored.size(), 12u);
    // Gone from the store since the ids were taken, and deleted here without a save.
    const ObjectID gone = stored[4]->objectID();
    other->deleteObject(stored[4]);
    ASSERT_TRUE(other->save());
    const ObjectID deletedHere = stored[6]->objectID();
    context->deleteObject(context->objectWithID(deletedHere));

    std::vector<ObjectID> ids;
    for (const auto& note : stored)
        ids.push_back(note->objectID());
    ids.push_back(ids[1]); // asked twice
    std::vector<std::shared_ptr<ManagedObject>> along;
    // The paths include a to-many through a to-one and a key the entity lacks; the result has one
    // entry per id, in the order of ids.
    auto notes = context->prefetch(ids, {"folder.notes", "attachment", "no such key"}, along);
    ASSERT_EQ(notes.size(), ids.size());

    auto fresh = Context::create(store, ConcurrencyType::confined);
    std::set<ManagedObject*> folders;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        SCOPED_TRACE(index);
        // The note deleted in the store and the one deleted here without a save both come back as
        // null entries.
        if (ids[index] == gone || ids[index] == deletedHere) {
            EXPECT_FALSE(notes[index]);
            continue;
        }
        ASSERT_TRUE(notes[index]);
        EXPECT_EQ(notes[index]->objectID(), ids[index]);
        EXPECT_FALSE(notes[index]->isFault());
        auto expected = fresh->existingObject(ids[index]);
        for (const auto& key : noteKeys) {
            if (key == "words") continue;
            EXPECT_EQ(notes[index]->value(key), expected->value(key)) << key;
        }
    }
    // An id asked for twice yields the same object both times.
    EXPECT_EQ(notes[12], notes[1]);
    // Every object reached by a path comes back filled; each folder's notes list must match a
    // fresh read in order, with each member filled.
    for (const auto& object : along) {
        EXPECT_FALSE(object->isFault());
        if (object->entity().name() != "Folder") continue;
        folders.insert(object.get());
        // The members as a read of the folder alone lists them, in the to-many's order.
        auto members = object->objects("notes");
        auto expected = fresh->existingObject(object->objectID())->objects("notes");
        ASSERT_EQ(members.size(), expected.size());
        for (std::size_t index = 0; index < members.size(); ++index) {
            EXPECT_EQ(members[index]->objectID(), expected[index]->objectID());
            EXPECT_FALSE(members[index]->isFault());
        }
    }
    // Each folder holds at least one seeded note, so the folder.notes path reaches both folders.
    EXPECT_EQ(folders.size(), 2u);
}

// Unsaved changes of a to-many's members decide over the file, as when it is read alone.
TEST_F(FetchBatchTest, PrefetchLeavesMemberListsWithUnsavedChangesToBeReadAsBefore) {
    auto stored = fetchNotes(*other, FetchRequest::forEntity("Note").sortedBy("crc"));
    // stored[1] is n = 1, an odd n with 1 % 3 != 0, so this is inbox.
    auto folder = context->existingObject(stored[1]->object("folder")->objectID());
    ASSERT_TRUE(folder);
    const std::size_t before = other->existingObject(folder->objectID())->objectCount("notes");
    auto added = insertNote(*context, "added", 3);
    added->setObject("folder", folder);
    auto moved = context->existingObject(stored[1]->objectID());
    moved->setObject("folder", nullptr);

    std::vector<std::shared_ptr<ManagedObject>> along;
    context->prefetch({folder->objectID()}, {"notes"}, along);
    auto members = folder->objects("notes");
    // One note added and one moved out leaves the count unchanged, but the prefetch must keep the
    // unsaved membership: the added note is in the list and the moved one is not.
    EXPECT_EQ(members.size(), before);
    EXPECT_NE(std::find(members.begin(), members.end(), added), members.end());
    EXPECT_EQ(std::find(members.begin(), members.end(), moved), members.end());
}

} // namespace
} // namespace platform::store::test
