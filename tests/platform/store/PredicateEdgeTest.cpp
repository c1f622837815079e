// Values that SQLite and the in-memory evaluator used to see differently: text holding NUL
// or invalid UTF-8 under contains(), and NaN, which SQLite stores as NULL.
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"

#include <cmath>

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

} // namespace
} // namespace platform::store::test
