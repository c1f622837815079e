// The same predicates run as SQL over stored rows and in memory over objects, with and
// without unsaved changes in the context: the answers must agree, and match what is
// expected of them.
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>

namespace platform::store::test {
namespace {

// One predicate to run against one entity; expected is sorted ascending so it compares directly
// with labels().
struct Case {
    const char* entity;
    Predicate predicate;
    std::vector<std::string> expected; // labels, sorted
};

// Notes are labelled n1..n6 by their creation second, folders by name.
std::string label(ManagedObject& object) {
    // Folders are labelled by name. A note's label is its created second minus 1000, so a note
    // created at 1003 is "n3".
    if (object.entity().name() == "Folder") return object.value("name").asString();
    return "n" +
           std::to_string(std::int64_t(object.value("created").asDate().secondsSince1970()) - 1000);
}

std::vector<std::string> labels(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> result;
    for (auto& object : objects)
        result.push_back(label(*object));
    // Sorting makes the comparison independent of the order in which a fetch returns objects.
    std::sort(result.begin(), result.end());
    return result;
}

class PredicateTest : public StoreTest {
protected:
    // Builds a fresh in-memory store with five notes and three folders: root, inbox under root,
    // and archive. It is rerun between cases by FetchesIncludeUnsavedInsertsUpdatesAndDeletes to
    // restore these rows.
    void SetUp() override {
        StoreTest::SetUp();
        store = Store::openInMemory(model);
        auto context = Context::create(store, ConcurrencyType::mainQueue);
        auto root = folder(*context, "root", nullptr);
        inbox = folder(*context, "inbox", root);
        auto archive = folder(*context, "archive", nullptr);
        auto a = note(*context, 1, "alpha", 1, 0x8000000000000001, true, 1.5, inbox);
        a->setValue("bytes", Data::fromString("ab"));
        attach(*context, a, 20);
        // n2 has a nil title and a crc with every bit set, which is beyond the signed 64-bit
        // range.
        auto d = note(*context, 2, Value(), 4, 0xFFFFFFFFFFFFFFFF, false, 4.0, inbox);
        attach(*context, d, 5);
        note(*context, 3, "Phone 50%", 3, 5, false, 0.5, archive);
        note(*context, 4, "Crème brûlée", 2, 2, true, 2.0, archive);
        auto c = note(*context, 5, "snake_case\\path", Value(), 0, true, Value(), nullptr);
        // note() stored 0; this leaves n5's crc nil. crc & 0x8000000000000001 != 0 still matches
        // n5 because != counts nil as unequal, as title != "alpha" does for n2.
        c->setValue("crc", Value());
        ErrorInfo error;
        ASSERT_TRUE(context->save(&error)) << error.logText();
        // Read after the save, because the cases compare the folder relationship against this ID
        // from other contexts.
        inboxID = inbox->objectID();
    }

    std::shared_ptr<ManagedObject> folder(Context& context, const char* name,
                                          const std::shared_ptr<ManagedObject>& parent) {
        auto folder = context.insertObject("Folder");
        folder->setValue("name", name);
        folder->setObject("parent", parent);
        return folder;
    }

    // Passing Value() leaves an attribute nil. created is 1000 plus number, which label() turns
    // back into "n" followed by the number.
    std::shared_ptr<ManagedObject> note(Context& context, int number, Value title, Value count,
                                        std::uint64_t crc, bool flag, Value score,
                                        const std::shared_ptr<ManagedObject>& folder) {
        auto note = context.insertObject("Note");
        note->setValue("created", Date::fromSecondsSince1970(1000 + number));
        note->setValue("title", title);
        note->setValue("count", count);
        // The crc is stored unsigned so that values such as 0xFFFFFFFFFFFFFFFF survive.
        note->setUnsignedInteger("crc", crc);
        note->setValue("flag", flag);
        note->setValue("score", score);
        note->setObject("folder", folder);
        return note;
    }

    void attach(Context& context, const std::shared_ptr<ManagedObject>& note, int size) {
        auto attachment = context.insertObject("Attachment");
        attachment->setValue("size", size);
        note->setObject("attachment", attachment);
    }

    std::vector<Case> cases() {
        // Case-insensitive matching alone keeps accents, so "creme" does not match "Crème"; cd
        // adds diacritic-insensitivity to get n4.
        StringOptions c = StringOptions::caseInsensitive;
        StringOptions cd = c | StringOptions::diacriticInsensitive;
        // The expected labels are traced from SetUp. count > 2 gives n2 (4) and n3 (3); n5's nil
        // count is false, so the negation includes n5. In !(count > 2 || score >= 1.5), n1 and n4
        // pass the score test, leaving only n5, where both values are nil. "%", "_" and "\\" match
        // only themselves.
        return {
            {"Note", key("title") == "alpha", {"n1"}},
            {"Note", key("title") != "alpha", {"n2", "n3", "n4", "n5"}},
            {"Note", key("title").isNil(), {"n2"}},
            {"Note", key("title").isNotNil(), {"n1", "n3", "n4", "n5"}},
            {"Note", key("count") > 2, {"n2", "n3"}},
            {"Note", !(key("count") > 2), {"n1", "n4", "n5"}},
            {"Note", key("count") <= 2 && key("flag") == true, {"n1", "n4"}},
            {"Note", key("flag") == false, {"n2", "n3"}},
            {"Note", key("crc") == std::uint64_t(0x8000000000000001), {"n1"}},
            {"Note",
             key("crc").bitAnd(std::uint64_t(0x8000000000000001)) != 0,
             {"n1", "n2", "n3", "n5"}},
            {"Note", key("count").bitAnd(4) == 4, {"n2"}},
            {"Note", key("score") >= 1.5, {"n1", "n2", "n4"}},
            {"Note", key("score") < key("count"), {"n3"}},
            {"Note", key("created") < Date::fromSecondsSince1970(1003), {"n1", "n2"}},
            {"Note", key("bytes") == Data::fromString("ab"), {"n1"}},
            {"Note", key("folder.name") == "inbox", {"n1", "n2"}},
            {"Note", !(key("folder.name") == "inbox"), {"n3", "n4", "n5"}},
            {"Note", key("folder").isNil(), {"n5"}},
            {"Note", key("folder") == inboxID, {"n1", "n2"}},
            {"Note", key("folder.parent.name") == "root", {"n1", "n2"}},
            {"Note", key("attachment.size") > 10, {"n1"}},
            {"Note", key("title") == "alpha" || key("count") > 3, {"n1", "n2"}},
            // Orderings with nil (n5's count and score) under OR and NOT.
            {"Note", key("count") > 3 || key("score") < 1, {"n2", "n3"}},
            {"Note", !(key("count") > 2 || key("score") >= 1.5), {"n5"}},
            {"Note", !(key("count") > 2) && key("score") < 2, {"n1"}},
            {"Note", !!(key("count") > 2), {"n2", "n3"}},
            {"Note", key("title").contains("ph"), {"n1"}},
            {"Note", key("title").contains("PH", c), {"n1", "n3"}},
            {"Note", key("title").contains("%"), {"n3"}},
            {"Note", key("title").contains("_"), {"n5"}},
            {"Note", key("title").contains("\\"), {"n5"}},
            {"Note", key("title").contains("creme", cd), {"n4"}},
            {"Note", key("title").contains("creme", c), {}},
            {"Note", key("title").contains("CRÈME", c), {"n4"}},
            {"Note", !key("title").contains("a"), {"n2", "n3", "n4"}},
            {"Folder", key("notes").count() > 1, {"archive", "inbox"}},
            {"Folder", key("notes").count() == 0, {"root"}},
            {"Folder", key("parent.name") == "root", {"inbox"}},
        };
    }

    // What the predicate answers for each live object of the entity, in memory.
    std::vector<std::string> evaluatedInMemory(Context& context, const Case& test) {
        // All live objects of the entity are fetched without a predicate, so unsaved inserts and
        // deletes are counted here as they are in the filtered fetch.
        std::vector<std::shared_ptr<ManagedObject>> matching;
        for (auto& object : context.fetch(FetchRequest::forEntity(test.entity)))
            if (context.evaluate(test.predicate, *object)) matching.push_back(object);
        return labels(matching);
    }

    std::shared_ptr<Store> store;
    std::shared_ptr<ManagedObject> inbox;
    ObjectID inboxID;
};

TEST_F(PredicateTest, SQLAndMemoryGiveTheExpectedObjects) {
    for (const Case& test : cases()) {
        SCOPED_TRACE(test.predicate.description());
        // A new context for each case, so no objects from an earlier case are registered in it.
        auto context = Context::create(store, ConcurrencyType::mainQueue);
        ErrorInfo error;
        auto fetched =
            context->fetch(FetchRequest::forEntity(test.entity).where(test.predicate), &error);
        // An empty description means the fetch reported no error.
        EXPECT_EQ(error.description, "");
        EXPECT_EQ(labels(fetched), test.expected);
        EXPECT_EQ(evaluatedInMemory(*context, test), test.expected);
        // The store's count must agree with the number of expected objects.
        EXPECT_EQ(context->count(FetchRequest::forEntity(test.entity).where(test.predicate)),
                  test.expected.size());
    }
}

TEST_F(PredicateTest, FetchesIncludeUnsavedInsertsUpdatesAndDeletes) {
    for (const Case& test : cases()) {
        SCOPED_TRACE(test.predicate.description());
        auto context = Context::create(store, ConcurrencyType::mainQueue);
        // Sorting by created makes all[0], all[1] and all[2] the notes n1, n2 and n3.
        auto all = context->fetch(FetchRequest::forEntity("Note").sortedBy("created"));
        ASSERT_EQ(all.size(), 5u);
        auto inbox = context->objectWithID(inboxID);
        // The inserted n6 sits in the inbox with count 9 and crc 4, so it falls into several cases
        // unsaved.
        note(*context, 6, "phantom", 9, 4, true, 3.0, inbox);
        all[2]->setValue("title", "alpha"); // n3
        all[2]->setValue("count", 1);
        all[0]->setObject("folder", nullptr); // n1 leaves the inbox
        context->deleteObject(all[1]);        // n2
        // The SQL fetch must merge in the context's unsaved insert, updates and delete to agree
        // with the in-memory evaluation.
        auto fetched = context->fetch(FetchRequest::forEntity(test.entity).where(test.predicate));
        EXPECT_EQ(labels(fetched), evaluatedInMemory(*context, test));
        EXPECT_EQ(context->count(FetchRequest::forEntity(test.entity).where(test.predicate)),
                  fetched.size());
        // And the same again from the file, once saved.
        ASSERT_TRUE(context->save());
        auto fresh = Context::create(store, ConcurrencyType::mainQueue);
        // After the save, a context with nothing cached must read the same objects from the stored
        // rows.
        EXPECT_EQ(labels(fresh->fetch(FetchRequest::forEntity(test.entity).where(test.predicate))),
                  labels(fetched));
        // The save changed the stored rows, so the store is rebuilt before the next case.
        SetUp(); // back to the original rows for the next case
    }
}

TEST_F(PredicateTest, UnsavedChangesShowInResults) {
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto alpha = context->fetch(FetchRequest::forEntity("Note").where(key("title") == "alpha"));
    ASSERT_EQ(alpha.size(), 1u);
    // Renaming the stored alpha unsaved must drop it from the result.
    alpha[0]->setValue("title", "beta");
    insertNote(*context, "alpha", 7);
    auto fetched = context->fetch(FetchRequest::forEntity("Note").where(key("title") == "alpha"));
    ASSERT_EQ(fetched.size(), 1u);
    // The one match is the unsaved insert with count 7, not the stored row.
    EXPECT_EQ(fetched[0]->value("count"), Value(7));
    EXPECT_TRUE(fetched[0]->isInserted());
}

TEST_F(PredicateTest, MismatchedPredicatesFailWithAnError) {
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    // Each predicate mismatches the model: a string compared with a number, an unknown key,
    // contains() on an integer, a to-many relationship inside a key path, an ordering on a
    // relationship, or bitAnd on a float.
    for (const Predicate& predicate :
         {key("title") == 5, key("count") == "5", key("nothing") == 1, key("count").contains("1"),
          key("notes.name") == "x", key("folder") < inboxID, key("score").bitAnd(1) == 1,
          key("folder.notes") == 1}) {
        SCOPED_TRACE(predicate.description());
        ErrorInfo error;
        EXPECT_TRUE(
            context->fetch(FetchRequest::forEntity("Note").where(predicate), &error).empty());
        EXPECT_EQ(error.domain, "Store");
        // A failing count yields zero.
        EXPECT_FALSE(context->count(FetchRequest::forEntity("Note").where(predicate)));
    }
}

} // namespace
} // namespace platform::store::test
