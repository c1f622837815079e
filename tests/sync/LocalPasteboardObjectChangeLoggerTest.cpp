/*
 * Tests the logger that turns saves of clippings, lists and applications into change-log entries,
 * and the registration of objects saved before logging began. A PasteboardObjectsWorld holds the
 * store, the contexts, the engine and the logger. Tests edit through world_.save and compare the
 * log before and after with difference. Later tests race a user's save against a merge of what
 * another machine sent, through integrator hooks and an injected clock. They check that the newer
 * action wins on both machines and that entries carry the time of the save.
 */
#include "sync/LocalPasteboardObjectChangeLogger.h"

#include "model/PasteboardObjectGlobalID.h"
#include "tests/sync/PasteboardObjectsWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::store::Context;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The global IDs the fixture's clipping, applications and list are expected to log under. A
// clipping's ID comes from the number passed to insertClipping and its creation second, as the
// 0xab and 0xcd cases show.
const std::string clipID = "CLIP_ab_2023-11-14 22:13:20 +0000";
const std::string appID = "APP_com.example.editor";
const std::string otherAppID = "APP_com.example.viewer";
const std::string listID = "LIST_Work_2023-11-14 22:13:20 +0000";

// What a save changed in the log: "+id" a new entry, "~id" an entry logged again, "-id" an
// entry that became a tombstone.
std::vector<std::string> difference(const std::map<std::string, PasteboardObjectsWorld::Entry>& a,
                                    const std::map<std::string, PasteboardObjectsWorld::Entry>& b) {
    // Entries found only in a are not reported, and the output follows b's key order, so an APP_
    // change is listed before a CLIP_ one. An entry that was already a tombstone and changed again
    // falls through to "~".
    std::vector<std::string> changed;
    for (const auto& [id, entry] : b) {
        const auto before = a.find(id);
        if (before == a.end()) {
            changed.push_back("+" + id);
        } else if (entry.tombstone && !before->second.tombstone) {
            changed.push_back("-" + id);
        } else if (!(entry == before->second)) {
            changed.push_back("~" + id);
        }
    }
    return changed;
}

// Returns the application with the viewer's bundle ID, which SetUp has already inserted, for edits
// that move the clipping to it.
std::shared_ptr<PasteboardContentsApp> otherApp(Context& context) {
    return PasteboardContentsApp::applicationWithBundleID("com.example.viewer", context);
}

// A logged clipping in a list, from an application, beside a second application.
class ChangeLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_.save([&](Context& context) {
            auto clipping = PasteboardObjectsWorld::insertClipping(context, 0xab, created, "one");
            clipping->setApplication(
                PasteboardObjectsWorld::insertApp(context, "com.example.editor"));
            clipping->setList(PasteboardObjectsWorld::insertList(context, "Work", created));
            PasteboardObjectsWorld::insertApp(context, "com.example.viewer");
        });
        // Keeps the fixture clipping from the main context so that tests can edit it there; it is
        // the only clipping at this point.
        world_.main_->performAndWait([&] {
            clipping_ = std::dynamic_pointer_cast<PasteboardContents>(
                allOfEntity(*world_.main_, PasteboardContents::entityName).front());
        });
        // One entry each for the clipping, the two applications and the list.
        ASSERT_EQ(world_.log().size(), 4u);
        // Counting restarts so that each test sees only the didLog calls of its own saves.
        world_.didLogCount_ = 0;
    }

    // Returns what this one save changed in the log, in the format of difference.
    std::vector<std::string> changesOfSave(const std::function<void(Context&)>& edit) {
        const auto before = world_.log();
        world_.save(edit);
        return difference(before, world_.log());
    }

    PasteboardObjectsWorld world_;
    std::shared_ptr<PasteboardContents> clipping_;
};

TEST_F(ChangeLoggerTest, aNewClippingWithItsWrapperAndItemsIsOneEntry) {
    const auto changes = changesOfSave([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xcd, created, "two");
    });
    EXPECT_THAT(changes, ElementsAre("+CLIP_cd_2023-11-14 22:13:20 +0000"));
    // The save logs one entry and makes one didLog call.
    EXPECT_EQ(world_.didLogCount_, 1);
    EXPECT_THAT(world_.errors(), IsEmpty());
}

// Copied twice within one second, two clippings derive one global ID; neither may take the
// other's entry.
TEST_F(ChangeLoggerTest, aClippingWhoseIDIsLoggedForAnotherGetsAnIDOfItsOwn) {
    // Created half a second after the fixture's clipping, within the same second, the new clipping
    // derives clipID too. It gets clipID followed by "_" and its own localID.
    auto changes = changesOfSave([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xab, created + 0.5, "again");
    });
    std::string again;
    world_.main_->performAndWait([&] {
        for (const auto& object : allOfEntity(*world_.main_, PasteboardContents::entityName))
            if (object != clipping_) again = object->localID();
    });
    EXPECT_THAT(changes, ElementsAre("+" + clipID + "_" + again));
    // The fixture clipping still resolves to the plain ID.
    EXPECT_EQ(world_.globalIDOf(clipping_->localID()), clipID);

    // Two such clippings in one save: one gets the plain ID and the other the suffixed one. The
    // suffixed one sorts after because it only adds characters, and its suffix is a localID, which
    // begins with the store's scheme.
    changes = changesOfSave([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xcd, created, "twice");
        PasteboardObjectsWorld::insertClipping(context, 0xcd, created, "twice");
    });
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], "+CLIP_cd_2023-11-14 22:13:20 +0000");
    EXPECT_TRUE(changes[1].starts_with("+CLIP_cd_2023-11-14 22:13:20 +0000_tovrelle-store://"))
        << changes[1];
}

TEST_F(ChangeLoggerTest, aChangeTheLogCannotTakeReachesTheErrorFunctionWithItsPrefix) {
    // A second connection to the change-log database takes the write lock with begin immediate, so
    // the logger's write for the following save fails.
    auto other = OV::SQLite::open(world_.engine_->changeLogPath(), false);
    other->execute("begin immediate"); // another writer holds the log
    world_.save([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xcd, created, "two");
    });
    // The lock is released only after the save, so that save's logging meets it.
    other->execute("rollback");
    const auto errors = world_.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The error function gets the logger's prefix followed by the database's message.
    EXPECT_TRUE(errors[0].starts_with("Failed to log local data write: ")) << errors[0];
}

// One edit of the fixture clipping and the difference its save should make; name becomes the
// generated test's name.
struct SaveCase {
    const char* name;
    std::function<void(PasteboardContents& clipping, Context& context)> edit;
    std::vector<std::string> logged;
};

class SavesOfLoggedObjects : public ChangeLoggerTest,
                             public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavesOfLoggedObjects, logWhatMattersToSyncUnderTheLoggedIDs) {
    const auto changes =
        changesOfSave([&](Context& context) { GetParam().edit(*clipping_, context); });
    EXPECT_EQ(changes, GetParam().logged);
    // didLog is called once per save however many entries it logs, and not at all when nothing is
    // logged, as in rowHeightAlone.
    EXPECT_EQ(world_.didLogCount_, GetParam().logged.empty() ? 0 : 1);
    EXPECT_THAT(world_.errors(), IsEmpty());
}

// A row height change alone logs nothing, but together with a rename the clipping is logged once.
// Changes to items or the wrapper are logged under the clipping's ID. Results with two entries
// follow map order, APP_ before CLIP_ before LIST_.
INSTANTIATE_TEST_SUITE_P(
    ChangeLogger, SavesOfLoggedObjects,
    ::testing::Values(
        SaveCase{"clippingRenamed", [](auto& c, auto&) { c.setName("renamed"); }, {"~" + clipID}},
        SaveCase{"rowHeightAlone", [](auto& c, auto&) { c.setRowHeight(44); }, {}},
        SaveCase{"rowHeightAndName",
                 [](auto& c, auto&) {
                     c.setRowHeight(44);
                     c.setName("renamed");
                 },
                 {"~" + clipID}},
        // The contents change, the clipping keeps the ID it is known by everywhere.
        SaveCase{"itemChanged",
                 [](auto& c, auto&) {
                     c.itemsWrapper()->items().front()->setBookmarkForFileURL(
                         platform::Data::fromString("bookmark"));
                 },
                 {"~" + clipID}},
        SaveCase{"wrapperChecksumChanged",
                 [](auto& c, auto&) { c.itemsWrapper()->setCrc64(0xef); },
                 {"~" + clipID}},
        // An application's or a list's entries alone don't matter to them.
        SaveCase{"clippingMovedToAnotherApp",
                 [](auto& c, auto& context) { c.setApplication(otherApp(context)); },
                 {"~" + clipID}},
        SaveCase{"clippingTakenOutOfItsList",
                 [](auto& c, auto&) { c.setList(nullptr); },
                 {"~" + clipID}},
        SaveCase{"appBlacklisted",
                 [](auto& c, auto&) { c.application()->setBlacklisted(true); },
                 {"~" + appID}},
        SaveCase{"listRenamed", [](auto& c, auto&) { c.list()->setName("Home"); }, {"~" + listID}},
        // The clipping was its application's last: the application goes with it.
        SaveCase{"clippingDeleted",
                 [](auto& c, auto& context) { context.deleteObject(c.shared_from_this()); },
                 {"-" + appID, "-" + clipID}},
        SaveCase{"listDeleted",
                 [](auto& c, auto& context) { context.deleteObject(c.list()); },
                 {"~" + clipID, "-" + listID}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeLoggerTest, anIgnoredObjectIsLeftOutOfTheNextSaveOnly) {
    // Marks the clipping for the next save only, on the main context's queue like the other uses
    // of the main context.
    world_.main_->performAndWait([&] { world_.logger_->ignoreObjectInNextSave(clipping_); });
    // In this save the clipping's rename is left out while the list change in the same save is
    // still logged.
    EXPECT_THAT(changesOfSave([&](Context&) {
                    clipping_->setName("ignored");
                    clipping_->list()->setKeyEquivalent("w");
                }),
                ElementsAre("~" + listID));
    // That save used up the mark, so the next rename is logged again.
    EXPECT_THAT(changesOfSave([&](Context&) { clipping_->setName("logged"); }),
                ElementsAre("~" + clipID));
}

TEST_F(ChangeLoggerTest, aNewObjectTakesTheGlobalIDGivenForIt) {
    auto given = std::make_shared<OV::Sync::GlobalIDsByObject>();
    // The shared map is filled inside the edit below, before the save is logged. The logger takes
    // the ID given there for the new object instead of deriving one.
    world_.logger_->setGidsForNewObjects(given);
    EXPECT_THAT(changesOfSave([&](Context& context) {
                    auto copy =
                        PasteboardObjectsWorld::insertClipping(context, 0x77, created, "copy");
                    (*given)[copy] = "CLIP_1_2020-01-01 00:00:00 +0000";
                }),
                ElementsAre("+CLIP_1_2020-01-01 00:00:00 +0000"));
}

// The clearing of the queue deletes on a context of its own, marked as saving the user's
// changes: its deletions are logged as the main context's are; another context's are not.
TEST_F(ChangeLoggerTest, deletionsSavedByAContextOfTheUsersChangesAreLogged) {
    // The first, unmarked pass also deletes the fixture clipping without logging it. So in the
    // marked pass only the clipping inserted in that pass is left to delete.
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        world_.save([](Context& context) {
            PasteboardObjectsWorld::insertClipping(context, 0xcd, created, "two");
        });
        const auto before = world_.log();
        // A private context of the same store, like the one the clearing of the queue uses.
        auto clearing = createPrivate(world_.store_);
        // Only a context marked this way has its deletions logged.
        if (marked) setSavesUserChanges(*clearing);
        clearing->performAndWait([&] {
            for (const auto& object : allOfEntity(*clearing, PasteboardContents::entityName))
                clearing->deleteObject(object);
            // saveOrError returns a false value on success.
            EXPECT_FALSE(saveOrError(*clearing, "test clearing"));
        });
        const auto changes = difference(before, world_.log());
        if (marked) {
            EXPECT_THAT(changes, UnorderedElementsAre("-CLIP_cd_2023-11-14 22:13:20 +0000"));
        } else {
            EXPECT_THAT(changes, IsEmpty());
        }
    }
    EXPECT_THAT(world_.errors(), IsEmpty());
}

// Registration of objects saved before logging began --------------------------------------

class RegistrationTest : public ::testing::Test {
protected:
    std::map<std::string, PasteboardObjectsWorld::Entry> registerAll() {
        // Asks the logger to register the objects the log does not know, and settle lets that
        // finish before the log is read. saveUnlogged writes objects without logging them, so
        // registration has something to do.
        world_.logger_->logNotYetLogged();
        world_.settle();
        return world_.log();
    }
    std::vector<std::string> localIDsOf(const char* entity) {
        std::vector<std::string> ids;
        world_.main_->performAndWait([&] {
            for (const auto& object : allOfEntity(*world_.main_, entity))
                ids.push_back(object->localID());
        });
        return ids;
    }

    PasteboardObjectsWorld world_;
};

TEST_F(RegistrationTest, everyObjectIsRegisteredOnce) {
    world_.saveUnlogged([](Context& context) {
        auto clipping = PasteboardObjectsWorld::insertClipping(context, 0xab, created, "one");
        clipping->setApplication(PasteboardObjectsWorld::insertApp(context, "com.example.editor"));
        clipping->setList(PasteboardObjectsWorld::insertList(context, "Work", created));
    });
    const auto first = registerAll();
    std::vector<std::string> ids;
    for (const auto& [id, entry] : first)
        ids.push_back(id);
    // Sorted by global ID: application, clipping, list.
    EXPECT_THAT(ids, ElementsAre(appID, clipID, listID));
    // A second registration leaves every entry equal to what the first one made.
    EXPECT_EQ(registerAll(), first);
    EXPECT_THAT(world_.errors(), IsEmpty());
}

TEST_F(RegistrationTest, twoClippingsOfOneComputedIDGetAnIDEach) {
    world_.saveUnlogged([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xab, created, "one");
        // Same number and same second, so both clippings compute clipID.
        PasteboardObjectsWorld::insertClipping(context, 0xab, created + 0.5, "same second");
    });
    const auto log = registerAll();
    const auto clippings = localIDsOf(PasteboardContents::entityName);
    ASSERT_EQ(clippings.size(), 2u);
    const std::string first = world_.globalIDOf(clippings[0]);
    const std::string second = world_.globalIDOf(clippings[1]);
    EXPECT_EQ(first, clipID);
    // The second clipping gets the suffix of its own localID, and the log has just these two
    // entries.
    EXPECT_EQ(second, clipID + "_" + clippings[1]);
    EXPECT_EQ(log.size(), 2u);
}

// A clipping the log knows keeps its entry when another of the same computed ID registers.
TEST_F(RegistrationTest, aCollisionWithALoggedLiveObjectTakesNothingOver) {
    world_.save([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xab, created, "logged");
    });
    const std::string logged = localIDsOf(PasteboardContents::entityName).front();
    const auto before = world_.log();
    world_.saveUnlogged([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xab, created, "missed");
    });
    const auto after = registerAll();

    // The logged entry is equal before and after, so registration neither moved it nor logged it
    // again.
    EXPECT_EQ(after.at(clipID), before.at(clipID));
    EXPECT_EQ(after.at(clipID).localID, logged);
    std::string missed;
    for (const auto& id : localIDsOf(PasteboardContents::entityName))
        if (id != logged) missed = id;
    // The unlogged clipping takes the suffixed ID instead.
    EXPECT_EQ(world_.globalIDOf(missed), clipID + "_" + missed);
    EXPECT_EQ(after.size(), 2u);
}

// The same data under a new localID (the store was rebuilt): the entry moves to it.
TEST_F(RegistrationTest, anEntryOfAnObjectThatIsGoneIsTakenOver) {
    world_.onQueue([&] {
        // An entry whose localID names no object in the store, as after a rebuild, logged with
        // time 0.
        world_.engine_->logDataWrite("tovrelle-store://gone/PasteboardContents/p99", clipID, 0);
    });
    const auto before = world_.log();
    world_.saveUnlogged([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xab, created, "again");
    });
    const auto after = registerAll();
    const std::string localID = localIDsOf(PasteboardContents::entityName).front();
    // The entry now points at the new object and keeps its count unchanged.
    EXPECT_EQ(after.at(clipID).localID, localID);
    EXPECT_EQ(after.at(clipID).count, before.at(clipID).count);
    EXPECT_EQ(after.size(), 1u);
}

// One object to register and the physical time its entry should get.
struct TimeCase {
    const char* name;
    std::function<void(Context&)> make;
    std::int64_t physicalTime;
};

class RegistrationTimes : public RegistrationTest,
                          public ::testing::WithParamInterface<TimeCase> {};

TEST_P(RegistrationTimes, areTheTimesTheObjectCarries) {
    world_.saveUnlogged(GetParam().make);
    const auto log = registerAll();
    ASSERT_EQ(log.size(), 1u);
    // The expected time is the latest date the object carries (creation, last use or trash date)
    // in whole seconds. So created + 0.75 expects the same value as a list created at created.
    EXPECT_EQ(log.begin()->second.physicalTime, GetParam().physicalTime);
}

INSTANTIATE_TEST_SUITE_P(
    ChangeLogger, RegistrationTimes,
    ::testing::Values(
        TimeCase{"clippingCreated",
                 [](auto& context) {
                     PasteboardObjectsWorld::insertClipping(context, 1, created + 0.75, "a");
                 },
                 1'700'000'000},
        TimeCase{"clippingUsedLater",
                 [](auto& context) {
                     PasteboardObjectsWorld::insertClipping(context, 1, created, "a")
                         ->setLastUseDate(platform::Date::fromSecondsSince1970(created + 100));
                 },
                 1'700'000'100},
        TimeCase{"clippingTrashedLater",
                 [](auto& context) {
                     auto clipping =
                         PasteboardObjectsWorld::insertClipping(context, 1, created, "a");
                     clipping->setLastUseDate(platform::Date::fromSecondsSince1970(created + 100));
                     clipping->setTrashDate(platform::Date::fromSecondsSince1970(created + 200));
                 },
                 1'700'000'200},
        TimeCase{
            "listCreated",
            [](auto& context) { PasteboardObjectsWorld::insertList(context, "Work", created); },
            1'700'000'000},
        TimeCase{"appTrashed",
                 [](auto& context) {
                     PasteboardObjectsWorld::insertApp(context, "a")
                         ->setTrashDate(platform::Date::fromSecondsSince1970(created));
                 },
                 1'700'000'000},
        // Nothing says when: any edit made anywhere wins over it.
        TimeCase{"appWithoutDates",
                 [](auto& context) { PasteboardObjectsWorld::insertApp(context, "a"); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// After a restore from a backup the log is erased and everything registers again: an old
// clipping must not undo an edit another machine made since.
TEST(RestoredFromBackup, aReRegisteredClippingLosesToANewerEditElsewhere) {
    // Swaps the standard user defaults for an in-memory one for this test and puts the saved one
    // back at the end.
    auto defaults = platform::UserDefaults::standardShared();
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    OV::Sync::InMemoryRemoteSite server;
    // Both sites share one in-memory server.
    PasteboardObjectsWorld here("H", &server);
    // The smallest site ID: were the restored clipping logged now, it would tie on time
    // with the rename within the same second, and the tie would go to it.
    PasteboardObjectsWorld there("0", &server);
    // Made and logged long ago.
    here.saveUnlogged([](Context& context) {
        // Saved without logging, then logged by hand at created + 10, so its logged time is fixed
        // and old.
        PasteboardObjectsWorld::insertClipping(context, 0xab, created, "original");
    });
    here.onQueue([&] {
        here.main_->performAndWait([&] {
            const auto clipping = allOfEntity(*here.main_, PasteboardContents::entityName).front();
            here.engine_->logDataWrite(clipping->localID(), clipID, created + 10);
        });
    });
    // Here uploads the clipping and there downloads it.
    ASSERT_FALSE(here.syncRound());
    ASSERT_FALSE(there.syncRound());
    // Renamed on the other machine, now.
    there.save([](Context& context) {
        std::dynamic_pointer_cast<PasteboardContents>(
            allOfEntity(context, PasteboardContents::entityName).front())
            ->setName("renamed there");
    });
    // There uploads the rename.
    ASSERT_FALSE(there.syncRound());

    // Here the log is restored from before the clipping was ever logged.
    here.onQueue([&] {
        // The site counter is moved 10 ahead before the engine is asked, and the assertion expects
        // the engine then to report a restore from backup.
        here.siteInfo_.setSiteCounter(here.siteInfo_.siteCounter() + 10);
        ASSERT_TRUE(here.engine_->wasDataRestoredFromBackup());
        // With the log erased the clipping is unknown here, and the registration below logs it
        // afresh.
        here.engine_->eraseChangeLog();
    });
    here.logger_->logNotYetLogged();
    here.settle();
    // Here uploads what registration logged, then there downloads it; both must keep the rename.
    ASSERT_FALSE(here.syncRound());
    ASSERT_FALSE(there.syncRound());

    for (auto* site : {&here, &there}) {
        SCOPED_TRACE(site == &here ? "restored site" : "other site");
        site->main_->performAndWait([&] {
            auto clippings = allOfEntity(*site->main_, PasteboardContents::entityName);
            ASSERT_EQ(clippings.size(), 1u);
            // Drops the cached values so that the name is read from the store after the merges.
            site->main_->refresh(*clippings.front(), false);
            EXPECT_EQ(std::dynamic_pointer_cast<PasteboardContents>(clippings.front())->name(),
                      "renamed there");
        });
    }
    platform::UserDefaults::setStandard(defaults);
}

} // namespace

namespace {

// Collects the names of all clippings in the main context, "(none)" for a clipping without a name.
// The empty predicate matches every object.
std::vector<std::string> clippingNames(PasteboardObjectsWorld& world) {
    std::vector<std::string> names;
    world.main_->performAndWait([&] {
        for (const auto& object :
             objectsWithEntityName(*world.main_, PasteboardContents::entityName, {}))
            names.push_back(
                std::dynamic_pointer_cast<PasteboardContents>(object)->name().value_or("(none)"));
    });
    return names;
}

// The user deletes or edits a clipping while a download that changes it is being merged:
// the save's logging waits behind the merge, yet the merge meets the save as a local change,
// and the newer action (the user's here) is what both machines end with.
TEST(SaveDuringMerge, theUsersNewerActionWinsOnBothMachines) {
    struct Case {
        const char* name;
        bool deletes;
        std::vector<std::string> expected;
    };
    // A deletion should leave no clipping on either machine, and an edit the name "from here".
    const Case cases[] = {{"deletion", true, {}}, {"edit", false, {"from here"}}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OV::Sync::InMemoryRemoteSite server;
        // Equal times go to the larger site ID: here wins ties, so the test needs no clock.
        PasteboardObjectsWorld here("Z-HERE", &server), there("A-THERE", &server);
        std::shared_ptr<PasteboardContents> made;
        here.save([&](Context& context) {
            // Here makes and shares the clipping, and there renames and uploads it, so the next
            // round here downloads a change to that clipping.
            made = PasteboardObjectsWorld::insertClipping(context, 7, 1.7e9, "shared");
        });
        ASSERT_FALSE(here.syncRound());
        ASSERT_FALSE(there.syncRound());
        ASSERT_EQ(clippingNames(there), std::vector<std::string>{"shared"});
        there.save([&](Context& context) {
            auto found = objectsWithEntityName(context, PasteboardContents::entityName, {});
            ASSERT_EQ(found.size(), 1u);
            std::dynamic_pointer_cast<PasteboardContents>(found[0])->setName("from there");
        });
        ASSERT_FALSE(there.syncRound());

        bool raced = false;
        // The hook runs before each downloaded change is integrated, and std::exchange lets only
        // its first call save. That save runs synchronously on the main context while the merge is
        // under way.
        here.engine_->integrator().willIntegrateChange = [&](const OV::Sync::Change&) {
            if (std::exchange(raced, true)) return;
            here.main_->performAndWait([&] {
                auto clipping = objectWithLocalID(*here.main_, made->localID());
                ASSERT_TRUE(clipping);
                if (test.deletes)
                    here.main_->deleteObject(clipping);
                else
                    std::dynamic_pointer_cast<PasteboardContents>(clipping)->setName("from here");
                EXPECT_FALSE(saveOrError(*here.main_, "save during the merge"));
            });
        };
        EXPECT_FALSE(here.syncRound());
        EXPECT_TRUE(raced);
        // With the hook cleared, one more round on each machine carries the result across.
        here.engine_->integrator().willIntegrateChange = nullptr;
        EXPECT_FALSE(here.syncRound());
        EXPECT_FALSE(there.syncRound());
        EXPECT_EQ(clippingNames(here), test.expected);
        EXPECT_EQ(clippingNames(there), test.expected);
    }
}

} // namespace

namespace {

// The same with the save anywhere from the merge's decision to its commit: just after the
// decision, inside the write before the object is looked up, and after the write before
// the store is saved. A save there used to be undone on both machines (a deletion came back
// as a new object; an edit was overwritten and then sent as this machine's own).
TEST(SaveDuringMerge, theUsersNewerActionWinsWhereverTheSaveFallsBeforeTheCommit) {
    // Where in the merge the save is made: after the decision on a change, inside the local write,
    // or before the commit.
    enum class Point { decided, inWrite, beforeCommit };
    struct Case {
        const char* name;
        Point point;
        bool deletes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"deletion after the decision", Point::decided, true, {}},
        {"edit after the decision", Point::decided, false, {"from here"}},
        {"deletion in the write", Point::inWrite, true, {}},
        {"edit in the write", Point::inWrite, false, {"from here"}},
        {"deletion after the write", Point::beforeCommit, true, {}},
        {"edit after the write", Point::beforeCommit, false, {"from here"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OV::Sync::InMemoryRemoteSite server;
        // Equal times go to the larger site ID: here wins ties, so the test needs no clock.
        PasteboardObjectsWorld here("Z-HERE", &server), there("A-THERE", &server);
        std::shared_ptr<PasteboardContents> made;
        here.save([&](Context& context) {
            made = PasteboardObjectsWorld::insertClipping(context, 7, 1.7e9, "shared");
        });
        ASSERT_FALSE(here.syncRound());
        ASSERT_FALSE(there.syncRound());
        there.save([&](Context& context) {
            auto found = objectsWithEntityName(context, PasteboardContents::entityName, {});
            ASSERT_EQ(found.size(), 1u);
            std::dynamic_pointer_cast<PasteboardContents>(found[0])->setName("from there");
        });
        ASSERT_FALSE(there.syncRound());

        bool raced = false;
        // Shared by the three hooks; only its first call saves.
        const auto race = [&] {
            if (std::exchange(raced, true)) return;
            here.main_->performAndWait([&] {
                auto clipping = objectWithLocalID(*here.main_, made->localID());
                ASSERT_TRUE(clipping);
                if (test.deletes)
                    here.main_->deleteObject(clipping);
                else
                    std::dynamic_pointer_cast<PasteboardContents>(clipping)->setName("from here");
                EXPECT_FALSE(saveOrError(*here.main_, "save during the merge"));
            });
        };
        // Only the hook for this case is set, and all three are cleared after the round.
        auto& integrator = here.engine_->integrator();
        switch (test.point) {
        case Point::decided:
            integrator.didDecideChange = [&](const OV::Sync::Change&) { race(); };
            break;
        case Point::inWrite:
            here.data_->willWriteRemoteData = [&](const std::string&) { race(); };
            break;
        case Point::beforeCommit:
            integrator.willCommitIntegration = [&] { race(); };
            break;
        }
        EXPECT_FALSE(here.syncRound());
        EXPECT_TRUE(raced);
        integrator.didDecideChange = nullptr;
        here.data_->willWriteRemoteData = nullptr;
        integrator.willCommitIntegration = nullptr;
        EXPECT_FALSE(here.syncRound());
        EXPECT_FALSE(there.syncRound());
        EXPECT_EQ(clippingNames(here), test.expected);
        EXPECT_EQ(clippingNames(there), test.expected);
        // No errors may be reported on this machine either.
        EXPECT_TRUE(here.errors().empty());
    }
}

} // namespace

namespace {

// A save whose logging waits behind a merge on the run queue is logged at the time of the
// save, not at the time its logging runs: an edit made elsewhere in between stays newer.
TEST(SaveDuringMerge, aSaveIsLoggedAtTheTimeItWasMade) {
    PasteboardObjectsWorld world("Z-HERE");
    // Atomic because the clock is read from the logger's work as well as set here.
    std::atomic<std::int64_t> now = 1'700'000'100;
    // The logger's companion takes its time from this function.
    world.logger_->companion().setClock([&] { return now.load(); });
    std::string deletedID, editedID;
    world.save([&](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 7, 1.7e9, "deleted");
        PasteboardObjectsWorld::insertClipping(context, 8, 1.7e9, "edited");
    });
    world.main_->performAndWait([&] {
        deletedID = objectsWithEntityName(*world.main_, PasteboardContents::entityName,
                                          platform::store::key("name") == std::string("deleted"))
                        .front()
                        ->localID();
        editedID = objectsWithEntityName(*world.main_, PasteboardContents::entityName,
                                         platform::store::key("name") == std::string("edited"))
                       .front()
                       ->localID();
    });
    const std::string deletedGlobalID = world.globalIDOf(deletedID);
    const std::string editedGlobalID = world.globalIDOf(editedID);

    // The run queue is busy (as with a merge) while the user saves at 1'700'000'200.
    std::promise<void> release;
    // Blocks the run queue until release is set, as a merge would. share gives a future that the
    // block can capture by copy.
    world.queue_->async([merged = release.get_future().share()] { merged.wait(); });
    // The time of the user's save.
    now = 1'700'000'200;
    world.main_->performAndWait([&] {
        world.main_->deleteObject(objectWithLocalID(*world.main_, deletedID));
        std::dynamic_pointer_cast<PasteboardContents>(objectWithLocalID(*world.main_, editedID))
            ->setName("renamed");
        EXPECT_FALSE(saveOrError(*world.main_, "save during the merge"));
    });
    // The clock moves on before the queue is released, so logging that read the clock only when it
    // runs would record 900.
    now = 1'700'000'900;
    release.set_value();
    world.settle();
    auto log = world.log();
    EXPECT_TRUE(log[deletedGlobalID].tombstone);
    // Both the tombstone and the rename carry 200.
    EXPECT_EQ(log[deletedGlobalID].physicalTime, 1'700'000'200);
    EXPECT_EQ(log[editedGlobalID].physicalTime, 1'700'000'200);
}

} // namespace

namespace {

// A clipping deleted while a round merges, before its write was uploaded: the round's upload
// finds it gone before the deletion's logging comes and sends a deletion, which bears the
// time of the user's save, not of the upload.
TEST(SaveDuringMerge, aDeletionTheUploadFindsBearsTheTimeOfTheSave) {
    OV::Sync::InMemoryRemoteSite server;
    PasteboardObjectsWorld here("Z-HERE", &server), there("A-THERE", &server);
    std::atomic<std::int64_t> now = 1'700'000'100;
    here.logger_->companion().setClock([&] { return now.load(); });
    here.save([&](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 7, 1.7e9, "deleted");
    });
    std::string deletedID;
    here.main_->performAndWait([&] {
        deletedID = allOfEntity(*here.main_, PasteboardContents::entityName).front()->localID();
    });
    const std::string deletedGlobalID = here.globalIDOf(deletedID);
    there.save([&](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 8, 1.7e9, "from there");
    });
    ASSERT_FALSE(there.syncRound());

    bool deleted = false;
    // The deletion is saved just before the merge commits, at 200, and the clock has moved to 900
    // by the time the round goes on to upload.
    here.engine_->integrator().willCommitIntegration = [&] {
        if (std::exchange(deleted, true)) return;
        now = 1'700'000'200;
        here.main_->performAndWait([&] {
            here.main_->deleteObject(objectWithLocalID(*here.main_, deletedID));
            EXPECT_FALSE(saveOrError(*here.main_, "deletion during the merge"));
        });
        now = 1'700'000'900;
    };
    EXPECT_FALSE(here.syncRound());
    EXPECT_TRUE(deleted);
    here.engine_->integrator().willCommitIntegration = nullptr;
    auto log = here.log();
    EXPECT_TRUE(log[deletedGlobalID].tombstone);
    // The tombstone bears 200, whichever of the upload or the later logging made it.
    EXPECT_EQ(log[deletedGlobalID].physicalTime, 1'700'000'200);
}

} // namespace
