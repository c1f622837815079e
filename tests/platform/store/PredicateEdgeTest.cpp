// Values that SQLite and the in-memory evaluator used to see differently: text holding NUL
// or invalid UTF-8 under contains(), and NaN, which SQLite stores as NULL.
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/FetchRequest.h"

#include <cmath>
#include <sqlite3.h>

namespace platform::store::test {
namespace {

class PredicateEdgeTest : public StoreTest {};

TEST_F(PredicateEdgeTest, ContainsSeesEveryByteInSQLAndInMemory) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    const std::string titles[] = {std::string("a\0b", 3), "ab", "\xc3\xa9t\xc3\xa9",
                                  "\xff"
                                  "a"};
    std::vector<std::shared_ptr<ManagedObject>> notes;
    for (const auto& title : titles)
        notes.push_back(insertNote(*context, title, std::int64_t(notes.size())));
    ErrorInfo error;
    ASSERT_TRUE(context->save(&error)) << error.logText();

    struct Needle {
        std::string text;
        std::vector<std::int64_t> matches; // counts of the notes
    };
    const Needle needles[] = {{std::string("\0", 1), {0}},
                              {std::string("a\0b", 3), {0}},
                              {"b", {0, 1}},
                              {"\xc3\xa9", {2}},
                              {"\xff", {3}},
                              {"%", {}},
                              {"_", {}}};
    for (const auto& needle : needles)
        for (auto options : {StringOptions::none, StringOptions::caseInsensitive}) {
            Predicate predicate = key("title").contains(needle.text, options);
            SCOPED_TRACE(predicate.description());
            std::vector<std::int64_t> fetched, evaluated;
            for (auto& note : context->fetch(FetchRequest::forEntity("Note").where(predicate)))
                fetched.push_back(note->integer("count"));
            for (auto& note : notes)
                if (context->evaluate(predicate, *note))
                    evaluated.push_back(note->integer("count"));
            std::sort(fetched.begin(), fetched.end());
            EXPECT_EQ(fetched, evaluated);
            if (options == StringOptions::none) {
                EXPECT_EQ(fetched, needle.matches);
            }
        }
}

TEST_F(PredicateEdgeTest, NaNIsNeitherStoredNorCompared) {
    auto store = Store::openInMemory(model);
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*context, "n", 1);
    ASSERT_TRUE(note->setValue("score", 2.5));
    EXPECT_FALSE(note->setValue("score", std::nan("")));
    EXPECT_FALSE(note->setValue("created", Date::fromSecondsSince1970(std::nan(""))));
    EXPECT_EQ(note->value("score"), Value(2.5));
    ErrorInfo error;
    ASSERT_TRUE(context->save(&error)) << error.logText();

    for (const Predicate& predicate : {key("score") == std::nan(""), key("score") != std::nan(""),
                                       key("created") < Date::fromSecondsSince1970(std::nan(""))}) {
        SCOPED_TRACE(predicate.description());
        error = {};
        EXPECT_TRUE(
            context->fetch(FetchRequest::forEntity("Note").where(predicate), &error).empty());
        EXPECT_EQ(error.domain, "Store");
        EXPECT_FALSE(context->evaluate(predicate, *note));
    }
}

// What SQLite plans for the fetch's SQL over the store file: one line a step.
std::string queryPlanOf(const std::string& path, const Model& model, const FetchRequest& request) {
    ErrorInfo error;
    auto plan = FetchPlan::forRequest(model, request, true, &error);
    EXPECT_TRUE(plan) << error.logText();
    if (!plan) return {};
    sqlite3* db = nullptr;
    std::string steps;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const std::string sql = "EXPLAIN QUERY PLAN SELECT t0.Z_PK FROM \"" +
                                plan->entity().name() + "\" t0" + plan->joins() +
                                (plan->hasPredicate() ? " WHERE " + plan->where() : "") +
                                " ORDER BY " + plan->orderBy() + " LIMIT 1";
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            steps += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))) +
                     "\n";
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return steps;
}

// A range of one attribute among the objects with one value of another, in the order of the
// first: a store opened with an index on both (an older file gains it) reads the range from
// it, with no sort; under a NOT, a comparison keeps nil as false and the index helps less.
TEST_F(PredicateEdgeTest, ARangeAmongTheObjectsOfAValueIsReadFromTheirIndex) {
    removeStoreFiles("ranged");
    {
        auto context = Context::create(openFile("ranged"), ConcurrencyType::mainQueue);
        for (int count = 0; count < 50; ++count)
            insertNote(*context, count % 2 ? "odd" : "even", count);
        ErrorInfo error;
        ASSERT_TRUE(context->save(&error)) << error.logText();
    }
    auto indexed = makeModel(1, false, [](Entity& note) { note.index({"title", "count"}); });
    auto context = Context::create(openFile("ranged", indexed), ConcurrencyType::mainQueue);

    const auto request =
        FetchRequest::forEntity("Note")
            .where(key("title") == "odd" && key("count") >= 10 && key("count") <= 20)
            .sortedBy("count", Order::ascending);
    const std::string plan = queryPlanOf(storePath("ranged"), *indexed, request);
    EXPECT_NE(plan.find("INDEX Z_Note_title_and_count (title=? AND count>? AND count<?)"),
              std::string::npos)
        << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    std::vector<std::int64_t> counts;
    for (auto& note : context->fetch(request))
        counts.push_back(note->integer("count"));
    EXPECT_EQ(counts, (std::vector<std::int64_t>{11, 13, 15, 17, 19}));

    const auto negated =
        FetchRequest::forEntity("Note").where(key("title") == "odd" && !(key("count") < 45));
    EXPECT_NE(queryPlanOf(storePath("ranged"), *indexed, negated).find("(title=?)"),
              std::string::npos);
    EXPECT_EQ(context->fetch(negated).size(), 3u);
}

// A fetch of every object sorted by one column falling and another rising (as a list shown
// newest first): a store opened with an index of those orders (an older file gains it) reads
// the objects in order from it, with no sort, and in the same order as without it.
TEST_F(PredicateEdgeTest, AnOrderFallingThenRisingIsReadFromAnIndexInThoseOrders) {
    removeStoreFiles("ordered");
    std::vector<std::string> unindexedOrder;
    const auto request = FetchRequest::forEntity("Note")
                             .sortedBy("count", Order::descending)
                             .sortedBy("title", Order::ascending);
    {
        auto context = Context::create(openFile("ordered"), ConcurrencyType::mainQueue);
        for (int index = 0; index < 30; ++index)
            insertNote(*context, std::string(1, char('a' + (index * 7) % 26)), index % 4);
        ErrorInfo error;
        ASSERT_TRUE(context->save(&error)) << error.logText();
        for (auto& note : context->fetch(request))
            unindexedOrder.push_back(note->value("title").asString() +
                                     std::to_string(note->integer("count")));
    }
    auto indexed = makeModel(1, false, [](Entity& note) {
        note.index({{"count", Order::descending}, "title"});
    });
    auto context = Context::create(openFile("ordered", indexed), ConcurrencyType::mainQueue);

    const std::string plan = queryPlanOf(storePath("ordered"), *indexed, request);
    EXPECT_NE(plan.find("INDEX Z_Note_count_descending_and_title"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    std::vector<std::string> order;
    for (auto& note : context->fetch(request))
        order.push_back(note->value("title").asString() + std::to_string(note->integer("count")));
    EXPECT_EQ(order, unindexedOrder);
    ASSERT_EQ(order.size(), 30u);
    EXPECT_EQ(order.front().back(), '3');
    EXPECT_EQ(order.back().back(), '0');
}

} // namespace
} // namespace platform::store::test
