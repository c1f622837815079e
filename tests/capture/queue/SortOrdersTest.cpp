/*
 * Checks each queue sort tag, 0 to 8, against its menu name, its sort descriptors, the key paths
 * it needs, and the order it gives four fixture clippings both ascending and descending. It then
 * checks the tag predicates, the abort on an invalid tag, and the three comparators the
 * descriptors rely on. A fake keyboard layout is made the shared one for every test, because
 * shortcut texts are compared as the current layout reads them. One test opens the store's SQLite
 * file directly to show that the manual order is served from an index without a sort.
 */
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "model/PasteboardContentsList.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "platform/store/Context.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Store.h"
#include "tests/capture/QueueTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using platform::Value;
using platform::store::FetchRequest;
using platform::store::Order;

namespace {

class SortOrdersTest : public QueueStoreTest {
protected:
    void SetUp() override {
        QueueStoreTest::SetUp();
        // The layout must be shared before any shortcut is compared. switchTo then gives key codes
        // 0, 11 and 9 their US texts.
        platform::KeyboardLayout::setShared(layout);
        layout->switchTo("US", usKeys);
    }
    void TearDown() override {
        // The shared layout is cleared before the base tear-down, so no later test compares
        // shortcuts with this fake.
        platform::KeyboardLayout::setShared(nullptr);
        QueueStoreTest::TearDown();
    }

    // The keys the stored shortcuts below use: 0, 11 and 9 type "a", "b" and "v".
    const std::vector<platform::FakeKeyboardLayout::Key> usKeys{
        {0, 0, "a"}, {11, 0, "b"}, {9, 0, "v"}};
    std::shared_ptr<platform::FakeKeyboardLayout> layout =
        std::make_shared<platform::FakeKeyboardLayout>();

    // Four clippings that every order puts differently.
    void makeFixture() {
        auto date = [](double seconds) { return platform::Date::fromSecondsSince1970(seconds); };
        auto listA = PasteboardContentsList::createWithName("a", {}, context());
        auto listB = PasteboardContentsList::createWithName("b", {}, context());

        // The expected orders show what the second and third values set. The second orders
        // creation (ABCD under tag 1), and the third is the rank, with 500, -100, -200, -400
        // giving CABD under tag 5. The name "A" is replaced at once by "banana".
        auto a = make({"A", 100, -100, "banana"});
        a->setName("banana");
        a->setLastUseDate(date(300));
        a->setUseCount(2);
        a->setList(listB);
        // The trash dates 50, 10 and 30, with none for D, give DBCA under tag 8: no date first,
        // then the oldest.
        a->setTrashDate(date(50));

        auto b = make({std::nullopt, 200, -200, "Apple"});
        b->setLastUseDate(date(100));
        b->setUseCount(5);
        // Key 9 with modifier 256 reads "Ctrl+V" in the US layout, which sorts before C's "a".
        b->setShortcut("KCM:(9,256)");
        b->setTrashDate(date(10));

        auto c = make({"cherry", 300, 500, std::nullopt});
        c->setLastUseDate(date(200));
        c->setUseCount(1);
        c->setShortcut("KCM:(0,0)");
        c->setList(listA);
        c->setTrashDate(date(30));

        auto d = make({std::nullopt, 400, -400, std::nullopt});
        d->setLastUseDate(date(400));
        d->setUseCount(3);
        // This is not a stored-shortcut text, so it is the unparsable one that tag 2 puts first.
        d->setShortcut("x");
        save();
        // The map is keyed by object address, so orderOf finds a fetched clipping only if the
        // context returns these same objects. Otherwise names_.at throws std::out_of_range.
        names_ = {{a.get(), "A"}, {b.get(), "B"}, {c.get(), "C"}, {d.get(), "D"}};
        kept_ = {a, b, c, d};
    }

    // Fetches every clipping under the tag's descriptors and spells their order as letters, such
    // as "CABD" for the manual order ascending. Descriptors are added in the order the tag returns
    // them, so later ones only break ties.
    std::string orderOf(int tag, bool ascending) {
        auto request = FetchRequest::forEntity(PasteboardContents::entityName);
        for (const auto& descriptor : pasteboardContentsSortDescriptors(tag, ascending))
            request.sortedBy(descriptor);
        std::string order;
        for (const auto& clipping : context().fetch<PasteboardContents>(request))
            order += names_.at(clipping.get());
        return order;
    }

    std::map<const PasteboardContents*, std::string> names_;
    PasteboardContents::Clippings kept_; // one object per row while they live
};

TEST_F(SortOrdersTest, EachTagHasItsNameDescriptorsKeysAndOrder) {
    struct Case {
        int tag;
        std::string name;
        std::vector<std::pair<std::string, Order>> descriptors; // with ascending YES
        SortedKeyPaths keyPaths;
        std::string order;         // ascending YES
        std::string reversedOrder; // ascending NO
    };
    const auto up = Order::ascending, down = Order::descending;
    // Under tag 3 the use dates 300, 100, 200, 400 give BCAD. Under tag 4 the use counts 2, 5, 1,
    // 3 give CADB. Under tag 6, B and D have no list and keep the store's order, then C's list "a"
    // comes before A's list "b".
    const Case cases[] = {
        {0, "Undefined Sort Order", {}, {}, "ABCD", "ABCD"},
        {1, "New Items on Top", {{"creationDate", up}}, {{"creationDate"}, {}}, "ABCD", "DCBA"},
        // Every unparsable shortcut comes before the parsed ones, which run down by their
        // display texts ("Ctrl+V" before "a"); no shortcut comes last.
        {2,
         "My Shortcuts on Top",
         {{"shortcut.length", up}, {"shortcut", down}},
         {{"shortcut"}, {}},
         "DCBA",
         "ABCD"},
        {3, "Most Recently Used", {{"lastUseDate", up}}, {{"lastUseDate"}, {}}, "BCAD", "DACB"},
        {4, "Most Often Used", {{"useCount", up}}, {{"useCount"}, {}}, "CADB", "BDAC"},
        {5,
         "Manual",
         {{"rankInList", down}, {"creationDate", up}},
         {{"rankInList", "creationDate"}, {}},
         "CABD",
         "DBAC"},
        // Without a list (nil) first; ties keep the store's order.
        {6,
         "Starred Items on Top",
         {{"list.name", up}},
         {{}, {{"list", {"name"}}}},
         "BDCA",
         "ACBD"},
        // The text comparator runs backwards with ascending YES; no text sorts last in it.
        {7,
         "Alphabetical",
         {{"self", down}},
         {{"name"}, {{"itemsWrapper", {"string"}}}},
         "DCAB",
         "BACD"},
        {8, "Most Recently Deleted", {{"trashDate", up}}, {{"trashDate"}, {}}, "DBCA", "ACBD"},
    };
    // One fixture serves every tag, so each expected order is read from the same four rows.
    makeFixture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(stringForPOSortOrder(c.tag), c.name);
        std::vector<std::pair<std::string, Order>> descriptors;
        // Only the ascending descriptors are compared; the descending side is checked through
        // orderOf(tag, false).
        for (const auto& descriptor : pasteboardContentsSortDescriptors(c.tag, true))
            descriptors.emplace_back(descriptor.keyPath, descriptor.order);
        EXPECT_EQ(descriptors, c.descriptors);
        SortedKeyPaths keyPaths;
        // The key paths start empty, so keyPaths holds exactly what this tag adds.
        addSortedPasteboardContentsKeyPaths(c.tag, keyPaths);
        EXPECT_EQ(keyPaths, c.keyPaths);
        EXPECT_EQ(orderOf(c.tag, true), c.order);
        EXPECT_EQ(orderOf(c.tag, false), c.reversedOrder);
    }
}

// The queue, fetched in the manual order at each launch, is read from an index of the store in
// that order: no sort of every clipping.
TEST_F(SortOrdersTest, TheManualOrderIsReadFromAnIndexWithoutASort) {
    makeFixture();
    save();
    auto request = FetchRequest::forEntity(PasteboardContents::entityName);
    for (const auto& descriptor : pasteboardContentsSortDescriptors(POSortTag::manual, true))
        request.sortedBy(descriptor);
    platform::ErrorInfo error;
    const auto plan =
        platform::store::FetchPlan::forRequest(context().store().model(), request, true, &error);
    // A failed plan reports through error, whose log text is shown when the assertion fails.
    ASSERT_TRUE(plan) << error.logText();
    // Without a predicate the query needs no WHERE clause, so the SQL below is just the plan's
    // joins and its ORDER BY.
    ASSERT_FALSE(plan->hasPredicate());
    // EXPLAIN QUERY PLAN makes SQLite describe how it would run the statement instead of running
    // it. Selecting only the primary key keeps the plan about the ordering.
    const std::string sql = "EXPLAIN QUERY PLAN SELECT t0.Z_PK FROM \"" +
                            std::string(PasteboardContents::entityName) + "\" t0" + plan->joins() +
                            " ORDER BY " + plan->orderBy();
    sqlite3* db = nullptr;
    // The plan is read through a separate read-only connection to the store file in the test
    // folder.
    ASSERT_EQ(sqlite3_open_v2((folder / "Pasteboard.storedata").c_str(), &db, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    std::string steps;
    // Column 3 of each EXPLAIN QUERY PLAN row is its detail text. The null check ends the loop at
    // once when preparing failed.
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        steps +=
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))) + "\n";
    // sqlite3_finalize accepts a null statement, so this line runs whether or not preparing
    // succeeded.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_NE(steps.find("INDEX Z_PasteboardContents_rankInList_descending_and_creationDate"),
              std::string::npos)
        << steps;
    // SQLite reports a TEMP B-TREE step when it must sort the rows itself, so its absence means
    // the index supplies the order.
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
}

TEST_F(SortOrdersTest, KeyPathsAddToWhatIsThere) {
    SortedKeyPaths keyPaths;
    // The three tags' contributions merge into one set of keys and one map of related paths. The
    // manual order gives rankInList and creationDate, the starred order gives list.name, and the
    // alphabetical order gives name and itemsWrapper.string.
    addSortedPasteboardContentsKeyPaths(POSortTag::manual, keyPaths);
    addSortedPasteboardContentsKeyPaths(POSortTag::starredItemsOnTop, keyPaths);
    addSortedPasteboardContentsKeyPaths(POSortTag::alphabetical, keyPaths);
    EXPECT_EQ(keyPaths.keys, (std::set<std::string>{"creationDate", "name", "rankInList"}));
    EXPECT_EQ(keyPaths.related, (std::map<std::string, std::set<std::string>>{
                                    {"itemsWrapper", {"string"}}, {"list", {"name"}}}));
}

TEST_F(SortOrdersTest, TagPredicates) {
    //                               tag: 0  1  2  3  4  5  6  7  8
    const bool needsSecondary[] = {0, 0, 1, 0, 1, 0, 1, 1, 1};
    const bool servesAsSecondary[] = {1, 1, 0, 1, 1, 0, 0, 1, 1};
    for (int tag = 0; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(sortTagNeedsSecondaryOrder(tag), needsSecondary[tag]);
        EXPECT_EQ(sortTagServesAsSecondaryOrder(tag), servesAsSecondary[tag]);
        // Every valid tag can be reversed.
        EXPECT_TRUE(sortTagCanBeReversed(tag));
        EXPECT_TRUE(isValidSortTag(tag));
    }
    // The valid range is exactly 0 to 8.
    EXPECT_FALSE(isValidSortTag(-1));
    EXPECT_FALSE(isValidSortTag(9));
}

TEST_F(SortOrdersTest, AnInvalidTagStopsTheProgram) {
    // EXPECT_DEATH runs each call in a child process and expects it to end with output matching
    // "Invalid sort tag". Each of the three entry points checks its tag.
    EXPECT_DEATH(stringForPOSortOrder(9), "Invalid sort tag");
    EXPECT_DEATH(pasteboardContentsSortDescriptors(-1, true), "Invalid sort tag");
    SortedKeyPaths keyPaths;
    EXPECT_DEATH(addSortedPasteboardContentsKeyPaths(42, keyPaths), "Invalid sort tag");
}

TEST_F(SortOrdersTest, Comparators) {
    struct ValueCase {
        Value a, b;
        int expected;
    };
    // A nonzero count comes before zero, and two nonzero counts are equal. An empty value counts
    // as zero: against 2 it gives 1, and against 0 it gives 0.
    const ValueCase presence[] = {
        {Value(5), Value(0), -1}, {Value(0), Value(5), 1}, {Value(3), Value(4), 0},
        {Value(0), Value(0), 0},  {Value(), Value(2), 1},  {Value(), Value(0), 0},
    };
    for (const auto& c : presence)
        EXPECT_EQ(compareShortcutPresence(c.a, c.b), c.expected) << c.a.description();

    const ValueCase shortcuts[] = {
        // Display texts, byte by byte: "Ctrl+V" < "a" < "b".
        {Value("KCM:(0,0)"), Value("KCM:(11,0)"), -1},
        {Value("KCM:(9,256)"), Value("KCM:(0,0)"), -1},
        // A stored shortcut comes before any other text.
        {Value("KCM:(9,256)"), Value("a"), -1},
        {Value("a"), Value("KCM:(0,0)"), 1},
        {Value("b"), Value("a"), 1},
        {Value("same"), Value("same"), 0},
    };
    for (const auto& c : shortcuts)
        EXPECT_EQ(compareShortcuts(c.a, c.b), c.expected) << c.a.description();

    struct TextCase {
        std::optional<std::string> nameA, textA, nameB, textB;
        int expected;
    };
    const TextCase texts[] = {
        {"apple", {}, {}, "Banana", -1}, // case does not count
        {{}, "Cherry", "cherry", {}, 0}, // a name, else the text
        {"x", "a", {}, "b", 1},          // the name wins over the text
        {{}, {}, {}, "a", 1},            // with a text before without
        {{}, {}, {}, {}, 0},
    };
    for (const auto& c : texts) {
        // Each pair is made fresh with only a name and a text; the two other values are 0.
        auto a = make({c.nameA, 0, 0, c.textA});
        auto b = make({c.nameB, 0, 0, c.textB});
        EXPECT_EQ(compareClippingTexts(*a, *b), c.expected)
            << c.nameA.value_or("-") << "/" << c.textA.value_or("-");
    }
}

TEST_F(SortOrdersTest, ShortcutsCompareAsTheyReadInTheCurrentLayout) {
    EXPECT_EQ(compareShortcuts(Value("KCM:(0,0)"), Value("KCM:(11,0)")), -1) << "\"a\" < \"b\"";
    // The same key codes now read "q" and "b", so the comparison flips.
    layout->switchTo("Other", {{0, 0, "q"}, {11, 0, "b"}});
    EXPECT_EQ(compareShortcuts(Value("KCM:(0,0)"), Value("KCM:(11,0)")), 1) << "\"q\" > \"b\"";
    // A parsed shortcut still comes before plain text, whatever its display text.
    EXPECT_EQ(compareShortcuts(Value("KCM:(0,0)"), Value("a")), -1) << "still a shortcut first";
}

} // namespace
