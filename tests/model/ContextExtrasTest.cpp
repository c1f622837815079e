/*
 * Tests the context extras on a ModelTest store: one-time did-save actions, how failed saves are
 * logged and alerted, lookup by local ID, and the fetch and count helpers by entity name. Each
 * test opens a store with openStore, inserts clippings and saves through saveOrError, which
 * returns an error or nothing. The full-disk test uses DiskFullVFS to make writes fail. The alert
 * appears only once loop->runPending drains the main queue.
 */
#include "DiskFullVFS.h"
#include "ModelTestSupport.h"
#include "foundation/runtime/Error.h"
#include "model/MOCEventer.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "tests/support/LogCapture.h"

#include <algorithm>

using platform::store::key;

namespace {

class ContextExtrasTest : public ModelTest {};

// A one-time action waits for a save of this context that writes changes. It does not run on an
// empty save or on another context's save. It runs once, and a reset drops it.
TEST_F(ContextExtrasTest, OneTimeActionsRunOnceAfterTheNextSaveOnly) {
    auto opened = openStore();
    auto& context = *opened.context;
    std::vector<std::string> ran;
    eventer(context)->addOneTimeDidSaveAction([&] { ran.push_back("first"); });
    eventer(context)->addOneTimeDidSaveAction([&] {
        ran.push_back("second");
        // Added while the actions are running, this action belongs to the following save, not to
        // the one now running.
        eventer(context)->addOneTimeDidSaveAction([&] { ran.push_back("added while running"); });
    });
    EXPECT_TRUE(context.save()) << "a save without changes";
    EXPECT_TRUE(ran.empty()) << "nothing was saved, so nothing ran";

    // Another context's save is not this one's.
    auto other = createPrivate(opened.store);
    other->performAndWait([&] {
        insertClipping(*other);
        ASSERT_FALSE(saveOrError(*other, "other"));
    });
    EXPECT_TRUE(ran.empty());

    insertClipping(context);
    ASSERT_FALSE(saveOrError(context, "first save"));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    insertClipping(context);
    ASSERT_FALSE(saveOrError(context, "second save"));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "added while running"}));
    insertClipping(context);
    ASSERT_FALSE(saveOrError(context, "third save"));
    // The third save runs nothing, because every action has already run once.
    EXPECT_EQ(ran.size(), 3u);

    eventer(context)->addOneTimeDidSaveAction([&] { ran.push_back("dropped"); });
    // The reset drops the pending "dropped" action, so the save after it leaves the count at
    // three.
    resetAll(context);
    insertClipping(context);
    ASSERT_FALSE(saveOrError(context, "after reset"));
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(ContextExtrasTest, FailedSavesAreLoggedWithTheirMessageAndKeepTheirChanges) {
    LogCapture log;
    auto opened = openStore();
    // No creation date is set, so this insert breaks the model's required-field rule and the save
    // must fail.
    auto clipping = opened.context->insert<PasteboardContents>(PasteboardContents::entityName);
    auto error = saveOrError(*opened.context, "Can't save new contents");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "Store");
    EXPECT_TRUE(clipping->isInserted()) << "the changes stay in the context";
    auto lines = log.lines();
    // The log line joins a fixed prefix, the caller's message and the store's own reason, in that
    // order.
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("Can't save to the clipping store: Can't save new contents: ") &&
               line.find("creationDate is required") != std::string::npos;
    })) << testing::PrintToString(lines);
    // The in-progress flag is cleared even when the save fails.
    EXPECT_FALSE(platform::UserDefaults::standard().object("isSaveToMOCInProgress"));
    EXPECT_TRUE(alerts->shown().empty()) << "only a full disk tells the user";

    // Once the missing field is set, the same changes, which were kept after the failure, save
    // without error.
    clipping->setCreationDate(platform::Date::now());
    EXPECT_FALSE(saveOrError(*opened.context, "Can't save new contents"));
}

TEST_F(ContextExtrasTest, AFullDiskShowsOneAlertAtATime) {
    DiskFullVFS vfs;
    LogCapture log;
    auto opened = openStore();
    bool inProgressDuringSave = false;
    // The observer samples the in-progress flag during the save, which shows that the flag is set
    // while the save runs.
    auto token = opened.context->addWillSaveObserver([&](platform::store::Context&) {
        inProgressDuringSave =
            platform::UserDefaults::standard().boolForKey("isSaveToMOCInProgress");
    });
    vfs.full = true;
    insertClipping(*opened.context);
    auto first = saveOrError(*opened.context, "Can't save POs");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->domain, "SQLite");
    // Masking the low byte keeps the primary SQLite result code and drops the extended bits.
    EXPECT_EQ(first->code & 0xFF, 13);
    EXPECT_TRUE(inProgressDuringSave);
    // The second failure comes before the queue runs, so it adds no second alert: one runPending
    // shows a single alert for both.
    EXPECT_TRUE(saveOrError(*opened.context, "Can't save POs"));
    EXPECT_TRUE(alerts->shown().empty()) << "the alert shows on the main queue";
    loop->runPending();
    ASSERT_EQ(alerts->shown().size(), 1u) << "two failures, one alert";
    EXPECT_EQ(alerts->shown()[0].alert.message, "Unable to save new data - your disk is full!");
    EXPECT_EQ(alerts->shown()[0].alert.informativeText, "");

    // After the first alert has been shown, a new failure shows the alert again.
    EXPECT_TRUE(saveOrError(*opened.context, "Can't save POs"));
    loop->runPending();
    EXPECT_EQ(alerts->shown().size(), 2u) << "closed alerts show again";

    // With space available again, the save succeeds and no new alert is queued.
    vfs.full = false;
    EXPECT_FALSE(saveOrError(*opened.context, "Can't save POs"));
    loop->runPending();
    EXPECT_EQ(alerts->shown().size(), 2u);
}

TEST_F(ContextExtrasTest, LocalIDsFindLiveObjectsOfTheirOwnStoreOnly) {
    auto opened = openStore();
    auto& context = *opened.context;
    auto clipping = insertClipping(context);
    auto other = insertClipping(context);
    // Before the first save the object has a temporary ID, which the save replaces with a
    // permanent one.
    std::string temporary = clipping->localID();
    ASSERT_FALSE(saveOrError(context, "test"));
    EXPECT_NE(clipping->localID(), temporary);
    EXPECT_NE(clipping->localID(), other->localID());

    auto second = createPrivate(opened.store);
    std::string seen;
    // Another context on the same store resolves the ID to its own separate instance, and that
    // instance reports the same ID.
    second->performAndWait([&] {
        auto found = objectWithLocalID(*second, clipping->localID());
        ASSERT_TRUE(found);
        EXPECT_NE(found.get(), clipping.get());
        seen = found->localID();
    });
    EXPECT_EQ(seen, clipping->localID());
    EXPECT_EQ(objectWithLocalID(context, clipping->localID()), clipping);

    auto elsewhere = openStore("Elsewhere");
    // An absent ID, text that is no ID, an ID naming another store, and the stale temporary ID all
    // find nothing.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>("not an id"),
          std::optional<std::string>("tovrelle-store://x/PasteboardContents/p1"),
          std::optional<std::string>(temporary)})
        EXPECT_FALSE(objectWithLocalID(context, text)) << text.value_or("nullopt");
    EXPECT_FALSE(objectWithLocalID(*elsewhere.context, clipping->localID()));

    context.deleteObject(clipping);
    // A deletion hides the object from lookup at once, before the save.
    EXPECT_FALSE(objectWithLocalID(context, clipping->localID())) << "deleted, not yet saved";
    ASSERT_FALSE(saveOrError(context, "test"));
    EXPECT_FALSE(objectWithLocalID(context, clipping->localID()));
}

TEST_F(ContextExtrasTest, FetchesByEntityNameThrowOrDropTheirErrors) {
    auto opened = openStore();
    auto& context = *opened.context;
    insertClipping(context)->setShortcut("a");
    insertClipping(context);
    // One clipping has shortcut "a" and the other has none, so each filtered count below is one.
    EXPECT_EQ(allOfEntity(context, PasteboardContents::entityName).size(), 2u);
    EXPECT_EQ(countAllOfEntity(context, PasteboardContents::entityName), 2u);
    EXPECT_EQ(countEntity(context, PasteboardContents::entityName, key("shortcut") == "a"), 1u);
    EXPECT_EQ(objectsWithEntityName(context, PasteboardContents::entityName,
                                    key("shortcut").isNil(), 0, 1)
                  .size(),
              1u);
    EXPECT_EQ(countObjectsWithEntityName(context, PasteboardContents::entityName,
                                         key("shortcut").isNil()),
              1u);

    // For an unknown entity, allOfEntity and countEntity drop the error and return an empty list
    // or a false value, while the two helpers below throw.
    EXPECT_TRUE(allOfEntity(context, "Nothing").empty());
    EXPECT_FALSE(countEntity(context, "Nothing", {}));
    try {
        objectsWithEntityName(context, "Nothing", {});
        ADD_FAILURE() << "no error";
    } catch (const OV::Error& error) {
        EXPECT_TRUE(error.message().starts_with("Couldn't fetch objects from entity 'Nothing': "))
            << error.message();
        // The thrown error has code 0.
        EXPECT_EQ(error.code(), 0);
    }
    try {
        // A predicate on a key the entity lacks also makes the count throw.
        countObjectsWithEntityName(context, PasteboardContents::entityName, key("nothing") == 1);
        ADD_FAILURE() << "no error";
    } catch (const OV::Error& error) {
        EXPECT_TRUE(error.message().starts_with(
            "Couldn't count objects from entity 'PasteboardContents': "))
            << error.message();
    }
    // The first store's URL is the file in the test folder.
    EXPECT_EQ(firstStoreURL(context)->path(), folder / "Pasteboard.storedata");
    // An in-memory store has no URL, so firstStoreURL returns nothing.
    auto memory =
        platform::store::Context::create(platform::store::Store::openInMemory(pasteboardModel()),
                                         platform::store::ConcurrencyType::mainQueue);
    EXPECT_FALSE(firstStoreURL(*memory));
}

} // namespace
