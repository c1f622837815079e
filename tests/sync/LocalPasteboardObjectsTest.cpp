/*
 * Tests the local data source for clippings, lists and applications: which global IDs it owns,
 * reading records ahead for an upload, and how records merged from another machine fill in and
 * delete objects without being logged here. TwoSites runs two PasteboardObjectsWorld sites against
 * one in-memory server and syncs the sender before the receiver. The last test goes through the
 * SyncManager. It checks that the manager's set-up installs the logger, that start-up registers
 * objects saved earlier and that each logged save asks for a sync.
 */
#include "sync/LocalPasteboardObjects.h"

#include "sync/SyncManager.h"
#include "sync/SyncStatusReporter.h"
#include "tests/sync/PasteboardObjectsWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::store::Context;

TEST(LocalPasteboardObjects, ownsTheIDsOfClippingsListsAndApplicationsOnly) {
    PasteboardObjectsWorld world;
    auto& sources = *world.sources_;
    // Ownership goes by the prefix at the very start of the ID, case-sensitive and with its
    // underscore. So "APP_" alone is owned, while "LIST" and "xCLIP_ab" are not.
    for (const char* id : {"CLIP_ab_2023-11-14 22:13:20 +0000", "LIST_Work_x", "APP_", "APP_a"})
        EXPECT_EQ(sources.localAppDataFor(id), world.data_) << id;
    for (const char* id : {"", "SETTING_x", "xCLIP_ab", "clip_ab", "LIST"})
        EXPECT_EQ(sources.localAppDataFor(id), nullptr) << id;
    // The world holds a single logger, the same one it exposes as logger_.
    std::vector<std::unique_ptr<OV::Sync::LocalChangeLogger>>& loggers = world.loggers_;
    ASSERT_EQ(loggers.size(), 1u);
    EXPECT_EQ(loggers.front().get(), world.logger_);
}

// An upload reads its clippings ahead: the records are those each read alone gives, and the
// objects read go when the reading is done.
TEST(LocalPasteboardObjects, readingAheadGivesTheSameRecordsAndLetsGoOfTheObjects) {
    PasteboardObjectsWorld world;
    world.save([&](Context& context) {
        auto first = PasteboardObjectsWorld::insertClipping(context, 0xab, 1.7e9, "one");
        first->setApplication(PasteboardObjectsWorld::insertApp(context, "com.example.editor"));
        first->setList(PasteboardObjectsWorld::insertList(context, "Work", 1.7e9));
        PasteboardObjectsWorld::insertClipping(context, 0xcd, 1.7e9 + 1, "two");
        PasteboardObjectsWorld::insertClipping(context, 0xef, 1.7e9 + 2, "three");
    });
    std::vector<OV::Sync::LocalAppData::DataIDs> pieces;
    for (const auto& [globalID, entry] : world.log())
        pieces.push_back({entry.localID, globalID});
    // Three clippings, one application and one list, taken as localID and global ID pairs. The
    // piece added next appends "9" to a real localID, so it names no object.
    ASSERT_EQ(pieces.size(), 5u);
    // A piece whose object is gone reads as nothing, ahead or not.
    pieces.push_back({pieces.front().localDataID + "9", "CLIP_gone"});

    world.onQueue([&] {
        auto& data = *world.data_;
        // Each piece is first read on its own, with "(none)" where nothing comes back.
        std::vector<std::string> alone;
        for (const auto& piece : pieces) {
            OV::Sync::Change::DataLocations locations;
            auto bytes = data.readLocalData(piece.localDataID, piece.globalDataID, locations);
            alone.push_back(
                bytes ? std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length())
                      : "(none)");
        }
        // Reads all pieces at once, and the reads after it must give the same bytes as the reads
        // done alone.
        data.readAhead(pieces);
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            OV::Sync::Change::DataLocations locations;
            auto bytes = data.readLocalData(pieces[index].localDataID, pieces[index].globalDataID,
                                            locations);
            EXPECT_EQ(
                bytes ? std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length())
                      : "(none)",
                alone[index])
                << pieces[index].globalDataID;
        }
        // Read-ahead keeps the objects registered in the sync context until doneReadingAhead
        // empties it.
        EXPECT_FALSE(data.syncMOC().registeredObjects().empty());
        data.doneReadingAhead();
        EXPECT_TRUE(data.syncMOC().registeredObjects().empty());
    });
}

// Two machines: what one logs, the other takes through the records of its data source.
class TwoSites : public ::testing::Test {
protected:
    void SetUp() override {
        // Both sites keep their settings in an in-memory defaults during the test, and TearDown
        // puts the saved one back.
        defaults_ = platform::UserDefaults::standardShared();
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }
    void TearDown() override { platform::UserDefaults::setStandard(defaults_); }

    // Syncs the other site, then this one.
    void bringHere() {
        ASSERT_FALSE(there_.syncRound());
        ASSERT_FALSE(here_.syncRound());
    }

    template <class T> std::vector<std::shared_ptr<T>> all(PasteboardObjectsWorld& site) {
        std::vector<std::shared_ptr<T>> objects;
        site.main_->performAndWait([&] {
            for (auto& object : allOfEntity(*site.main_, T::entityName)) {
                // Refreshing without merging drops cached values, so the objects show what the
                // last sync wrote to the store.
                site.main_->refresh(*object, false);
                objects.push_back(std::dynamic_pointer_cast<T>(object));
            }
        });
        return objects;
    }

    // Local entries are made by their own site, never by the merge of what arrived.
    void expectNothingLoggedHere() {
        for (const auto& [id, entry] : here_.log())
            EXPECT_NE(entry.creator, "H") << id;
        EXPECT_EQ(here_.didLogCount_, 0);
    }

    std::shared_ptr<platform::UserDefaults> defaults_;
    OV::Sync::InMemoryRemoteSite server_;
    PasteboardObjectsWorld there_{"T", &server_};
    PasteboardObjectsWorld here_{"H", &server_};
};

TEST_F(TwoSites, aClippingBeforeItsAppAndListGetsPlaceholdersThatTheirOwnChangesFill) {
    there_.save([](Context& context) {
        auto clipping = PasteboardObjectsWorld::insertClipping(context, 0xab, created, "one");
        clipping->setApplication(PasteboardObjectsWorld::insertApp(context, "com.example.editor"));
        clipping->setList(PasteboardObjectsWorld::insertList(context, "Work", created));
    });
    here_.onQueue([&] {
        // The filter makes here ignore every record that is not a clipping, so the clipping
        // arrives without its application and list.
        here_.data_->setIgnoreFilter(
            [](const std::string& id) { return !id.starts_with("CLIP_"); });
    });
    bringHere();
    auto clippings = all<PasteboardContents>(here_);
    ASSERT_EQ(clippings.size(), 1u);
    std::string appLocalID, listLocalID;
    here_.main_->performAndWait([&] {
        ASSERT_TRUE(clippings[0]->application() && clippings[0]->list());
        EXPECT_EQ(clippings[0]->name(), "one");
        // Placeholders were made for the missing application and list.
        EXPECT_EQ(clippings[0]->application()->name(), "(App...)");
        EXPECT_EQ(clippings[0]->list()->name(), "(List...)");
        appLocalID = clippings[0]->application()->localID();
        listLocalID = clippings[0]->list()->localID();
    });

    // An empty filter ignores nothing again.
    here_.onQueue([&] { here_.data_->setIgnoreFilter({}); });
    // Editing the application and the list on there uploads them again, so here now receives their
    // records.
    there_.save([](Context& context) {
        for (auto& object : allOfEntity(context, PasteboardContentsApp::entityName))
            std::dynamic_pointer_cast<PasteboardContentsApp>(object)->setName("Editor");
        for (auto& object : allOfEntity(context, PasteboardContentsList::entityName))
            std::dynamic_pointer_cast<PasteboardContentsList>(object)->setKeyEquivalent("w");
    });
    bringHere();
    auto apps = all<PasteboardContentsApp>(here_);
    auto lists = all<PasteboardContentsList>(here_);
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(lists.size(), 1u);
    here_.main_->performAndWait([&] {
        // The placeholders are filled in place, keeping their localIDs and taking the name, bundle
        // ID and key equivalent from the records. The list's name arrives even though only its key
        // equivalent changed.
        EXPECT_EQ(apps[0]->localID(), appLocalID);
        EXPECT_EQ(apps[0]->name(), "Editor");
        EXPECT_EQ(apps[0]->bundleID(), "com.example.editor");
        EXPECT_EQ(lists[0]->localID(), listLocalID);
        EXPECT_EQ(lists[0]->name(), "Work");
        EXPECT_EQ(lists[0]->keyEquivalent(), "w");
    });
    expectNothingLoggedHere();
}

TEST_F(TwoSites, aDeletedAppLetsGoOfItsClippingsAndADeletedListTakesNone) {
    there_.save([](Context& context) {
        auto app = PasteboardObjectsWorld::insertApp(context, "com.example.editor");
        app->setBlacklisted(true); // kept when its clippings go
        auto list = PasteboardObjectsWorld::insertList(context, "Work", created);
        for (std::uint64_t crc : {1, 2}) {
            auto clipping = PasteboardObjectsWorld::insertClipping(context, crc, created, "c");
            clipping->setApplication(app);
            clipping->setList(list);
        }
    });
    bringHere();
    // Two clippings, because each has its own number.
    ASSERT_EQ(all<PasteboardContents>(here_).size(), 2u);

    there_.save([](Context& context) {
        for (const char* entity :
             {PasteboardContentsApp::entityName, PasteboardContentsList::entityName})
            for (auto& object : allOfEntity(context, entity))
                context.deleteObject(object);
    });
    bringHere();
    auto clippings = all<PasteboardContents>(here_);
    // Deleting the application and the list leaves both clippings, with those relations cleared.
    EXPECT_EQ(clippings.size(), 2u);
    EXPECT_TRUE(all<PasteboardContentsApp>(here_).empty());
    EXPECT_TRUE(all<PasteboardContentsList>(here_).empty());
    here_.main_->performAndWait([&] {
        for (auto& clipping : clippings) {
            EXPECT_FALSE(clipping->application());
            EXPECT_FALSE(clipping->list());
        }
    });
    expectNothingLoggedHere();
}

TEST_F(TwoSites, aRemoteDeletionIsMergedWithoutBeingLoggedAgain) {
    there_.save([](Context& context) {
        PasteboardObjectsWorld::insertClipping(context, 0xab, created, "one");
        PasteboardObjectsWorld::insertClipping(context, 0xcd, created, "two");
    });
    bringHere();
    there_.save([](Context& context) {
        context.deleteObject(allOfEntity(context, PasteboardContents::entityName).front());
    });
    bringHere();
    // One clipping remains after the remote deletion, and the deletion is not logged here.
    EXPECT_EQ(all<PasteboardContents>(here_).size(), 1u);
    expectNothingLoggedHere();
    // An edit here is logged as usual afterwards.
    here_.save([](Context& context) {
        std::dynamic_pointer_cast<PasteboardContents>(
            allOfEntity(context, PasteboardContents::entityName).front())
            ->setName("renamed here");
    });
    // The first local edit after the merges makes the only didLog call.
    EXPECT_EQ(here_.didLogCount_, 1);
}

// A status reporter whose methods all do nothing, so the manager can run without reporting
// anywhere.
class QuietReporter : public OV::Sync::SyncStatusReporter {
public:
    void excludeSite(OV::Sync::RemoteSiteClient&) override {}
    StatusCallback syncStatusCallback() override { return {}; }
    void setStatus(const std::string&, const std::string&) override {}
    void reportFailure(const std::string&) override {}
    void reportError(OV::Sync::RemoteSiteClient&, const OV::Error*) override {}
    void forgetAlerts(const std::string&) override {}
};

// The road the application takes: the manager's set-up adds the store and its logger, the
// start registers what was saved before, and every logged save asks for a sync.
TEST(LocalPasteboardObjects, theSyncManagerRegistersTheStoreAndSyncsAfterEachLoggedSave) {
    ScratchFolder folder;
    // A SQLite store in a scratch folder and a private-queue context on it, as the application's
    // own store would be.
    auto store =
        platform::store::Store::openSQLite(pasteboardModel(), folder / "Pasteboard.storedata");
    ASSERT_TRUE(store);
    auto main =
        platform::store::Context::create(store, platform::store::ConcurrencyType::privateQueue);
    std::string earlier;
    main->performAndWait([&] {
        earlier =
            PasteboardObjectsWorld::insertClipping(*main, 0xab, created, "earlier")->localID();
        ASSERT_FALSE(saveOrError(*main, "before sync"));
        // The localID is read again after the save, since the one the object had before saving
        // need not be the one the store keeps.
        earlier = allOfEntity(*main, PasteboardContents::entityName).front()->localID();
    });

    OV::Sync::LocalPasteboardObjectChangeLogger* logger = nullptr;
    OV::Sync::SyncManager manager(
        std::make_unique<MemorySiteInfo>("M"), folder.path(), std::make_unique<QuietReporter>(),
        [&](auto& sources, auto& loggers, auto& engine) {
            // Runs during the manager's set-up with its sources, loggers and engine. It adds the
            // data source and logger for this context and keeps a pointer to the logger.
            logger = OV::Sync::addNewLocalPOAndLogger(sources, loggers, engine, main).logger;
        });
    std::atomic<int> syncRequests = 0;
    manager.setSyncAll([&] { ++syncRequests; });
    // By the time the manager is constructed, it has given the logger its didLog and error
    // functions.
    ASSERT_TRUE(logger && logger->didLog && logger->logError);

    // Registers the clipping saved before the manager existed, then asks for a sync.
    manager.logAllUnregisteredDataAndSyncAll(true);
    for (int step = 0; step < 2; ++step) // the finish step is queued by the registrations
        manager.runQueue().sync([] {});
    EXPECT_TRUE(manager.loggedAllUnregisteredData());
    // One request, made after the registration.
    EXPECT_EQ(syncRequests, 1);
    std::string globalID;
    // The data ID map is read on the run queue.
    manager.runQueue().sync(
        [&] { globalID = manager.syncEngine().dataIDMap().globalIDFromLocalID(earlier); });
    EXPECT_EQ(globalID, "CLIP_ab_2023-11-14 22:13:20 +0000");

    main->performAndWait([&] {
        PasteboardObjectsWorld::insertClipping(*main, 0xcd, created, "later");
        ASSERT_FALSE(saveOrError(*main, "after sync"));
    });
    // The save's logging runs on the run queue, and syncing with the queue lets it finish. The
    // logged save asks for one more sync.
    manager.runQueue().sync([] {});
    EXPECT_EQ(syncRequests, 2);
}

} // namespace
