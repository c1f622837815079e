#include "platform/store/FetchedResultsController.h"

#include "StoreTestModel.h"

namespace platform::store::test {
namespace {

// Records every report as "type title index->newIndex".
class Recorder : public FetchedResultsController::Delegate {
public:
    std::vector<std::string> lines;

    void controllerWillChangeContent(FetchedResultsController&) override {
        lines.push_back("will");
    }
    void controllerDidChangeObject(FetchedResultsController&,
                                   const std::shared_ptr<ManagedObject>& object,
                                   std::optional<std::size_t> index,
                                   FetchedResultsController::ChangeType type,
                                   std::optional<std::size_t> newIndex) override {
        static const char* names[] = {"", "insert", "remove", "move", "update"};
        auto number = [](std::optional<std::size_t> n) { return n ? std::to_string(*n) : "-"; };
        lines.push_back(std::string(names[int(type)]) + " " + object->value("title").asString() +
                        " " + number(index) + "->" + number(newIndex));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { lines.push_back("did"); }
};

class FetchedResultsControllerTest : public StoreTest {
protected:
    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (auto& object : controller->fetchedObjects())
            result.push_back(object->value("title").asString());
        return result;
    }

    std::shared_ptr<Store> store = Store::openInMemory(model);
    std::shared_ptr<Context> context = Context::create(store, ConcurrencyType::mainQueue);
    std::shared_ptr<FetchedResultsController> controller = FetchedResultsController::create(
        context, FetchRequest::forEntity("Note").where(key("count") > 0).sortedBy("count"));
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
    loop->runPending();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a2", "c", "d", "b"}));
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"will", "update a2 0->0", "insert d -->2",
                                                        "move b 1->3", "did"}));

    recorder.lines.clear();
    context->deleteObject(c);
    a->setValue("count", 0);
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "remove a2 0->-", "remove c 1->-", "did"}));
    ASSERT_TRUE(context->save());

    // What another context saves arrives through the merge.
    recorder.lines.clear();
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    insertNote(*other, "e", 3);
    other->objectWithID(b->objectID())->setValue("title", "b2");
    auto token = other->addDidSaveObserver(
        [&](const ObjectChanges& saved) { context->mergeChanges(saved); });
    ASSERT_TRUE(other->save());
    EXPECT_EQ(titles(), (std::vector<std::string>{"e", "d", "b2"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "insert e -->0", "update b2 1->2", "did"}));
}

// A limited controller keeps its window: objects pushed out are removed, and the next
// ones come in when a member leaves.
TEST_F(FetchedResultsControllerTest, ALimitKeepsAWindowOfTheOrder) {
    auto a = insertNote(*context, "a", 1);
    insertNote(*context, "b", 2);
    insertNote(*context, "c", 3);
    ASSERT_TRUE(context->save());
    controller = FetchedResultsController::create(context, FetchRequest::forEntity("Note")
                                                               .where(key("count") > 0)
                                                               .sortedBy("count", Order::descending)
                                                               .limit(2));
    ASSERT_TRUE(controller->performFetch());
    controller->setDelegate(&recorder);
    EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b"}));

    auto d = insertNote(*context, "d", 4);
    insertNote(*context, "e", 0); // outside the predicate
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "remove b 1->-", "insert d -->0", "did"}));

    // d was never saved: its deletion is reported all the same (dead, it has no title).
    recorder.lines.clear();
    context->deleteObject(d);
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b"}));
    ASSERT_TRUE(context->save());
    a->setValue("count", 9);
    context->processPendingChanges();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"will", "remove  0->-", "insert b -->1", "did", "will",
                                        "remove b 1->-", "insert a -->0", "did"}));
}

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

} // namespace
} // namespace platform::store::test
