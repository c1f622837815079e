/*
 * Checks opening the clipping database from a store file, with and without clean-up. It covers the
 * one-time jobs and repairs, the recovery of damaged stores and logs with the notice the user
 * reads, a background damage check after a start that writes nothing, and file permissions. It
 * also covers moving the old Cache folder, deleting recent clippings at launch, and the store
 * stack's in-memory store and autosave. Most tests open through the fixture's open, which waits
 * for clean-up, and close by resetting the pointer, so the next opening reads the file anew.
 * Damage is made on the closed file, either by cutting it or by overwriting pages that SQLite
 * itself names.
 */
#include "model/PasteboardDB.h"

#include "ModelTestSupport.h"
#include "model/Kinds.h"
#include "model/PasteboardDBCleanup.h"
#include "model/PresentationType.h"
#include "model/StoreStack.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using platform::Data;
using platform::Date;
using platform::URL;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

class PasteboardDBTest : public ModelTest {
protected:
    // Stores live in a Tovrelle folder inside the scratch folder; the database creates that folder
    // along with the store and its Asset folder.
    URL storeURL(const std::string& relative = "Tovrelle/Pasteboard.storedata") {
        return URL::fileURL(folder / relative);
    }

    // Opens with or without clean-up and blocks until the clean-up is done, so the checks see its
    // results. A failure is an error here only when the caller passed no error to fill.
    std::shared_ptr<PasteboardDB> open(bool cleanUp, platform::ErrorInfo* error = nullptr) {
        platform::ErrorInfo failure;
        auto db = PasteboardDB::loadFromURL(storeURL(), cleanUp, &failure);
        if (error) *error = failure;
        EXPECT_TRUE(db || error) << failure.logText();
        if (db) db->waitUntilCleanedUp();
        return db;
    }

    // Each one-time job is recorded as wrappers whose CRC-64 is that job's marker, so counting
    // them tells whether the job ran. A failed count reads 99, which can never match an expected 0
    // or 1.
    std::size_t markers(PasteboardDB& db, std::uint64_t marker) {
        return PasteboardContentsItemsWrapper::countHavingCRC64(marker, *db.mainMOC(), nullptr)
            .value_or(99);
    }

    std::size_t count(PasteboardDB& db, const char* entity) {
        return countAllOfEntity(*db.mainMOC(), entity).value_or(99);
    }

    static void save(PasteboardDB& db) { ASSERT_FALSE(saveOrError(*db.mainMOC(), "test")); }
};

TEST_F(PasteboardDBTest, ANewStoreIsMadeWithItsFoldersAndMarksItsJobsDone) {
    auto db = open(true);
    ASSERT_TRUE(db);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Tovrelle/Pasteboard.storedata"));
    for (auto marker :
         {PasteboardDB::unlinkedItemsRemovedMarker, PasteboardDB::quasiImageKindsReadMarker,
          PasteboardDB::linkStringsRefreshedMarker})
        EXPECT_EQ(markers(*db, marker), 1u) << marker;
    EXPECT_EQ(diskCache(db->mainMOC()->store())->rootFolderURL().path(), folder / "Tovrelle/Asset");

    // A clipping the one-time jobs would change, made after they ran.
    auto clipping =
        PasteboardContents::createWithTypesAndData({textEntry("plain")}, *db->mainMOC());
    clipping->itemsWrapper()->setKinds(Kinds::text | Kinds::quasiImage | Kinds::link);
    // One with a stale icon bit, which every opening with clean-up reads again.
    auto icon = PasteboardContents::createWithTypesAndData({textEntry("icon")}, *db->mainMOC());
    icon->itemsWrapper()->setKinds(Kinds::icon);
    save(*db);
    db.reset();

    auto again = open(true);
    ASSERT_TRUE(again);
    for (auto marker :
         {PasteboardDB::unlinkedItemsRemovedMarker, PasteboardDB::quasiImageKindsReadMarker,
          PasteboardDB::linkStringsRefreshedMarker})
        EXPECT_EQ(markers(*again, marker), 1u) << marker;
    auto kindsOf = [&](const std::string& string) {
        for (const auto& object : allOfEntity(*again->mainMOC(), PasteboardContents::entityName)) {
            auto wrapper = static_cast<PasteboardContents&>(*object).itemsWrapper();
            if (wrapper->string() == string) return wrapper->kinds();
        }
        return std::uint64_t(99);
    };
    EXPECT_EQ(kindsOf("plain"), Kinds::text | Kinds::quasiImage | Kinds::link) << "ran once only";
    // The icon bit is read again at every opening with clean-up, so this text clipping's kinds
    // come back as text alone.
    EXPECT_EQ(kindsOf("icon"), Kinds::text);
}

TEST_F(PasteboardDBTest, RepairsFillMissingDatesAndRanks) {
    auto db = open(false);
    auto clipping = PasteboardContents::createWithTypesAndData({textEntry("a")}, *db->mainMOC());
    // With a creation date of 1,700,000,000.9 seconds, the missing last-use date becomes the
    // creation date. The missing rank becomes the negated whole seconds, −1,700,000,000.
    clipping->setCreationDate(Date::fromSecondsSince1970(1'700'000'000.9));
    clipping->setLastUseDate(std::nullopt);
    clipping->setRankInList(std::nullopt);
    save(*db);
    db.reset();

    // Opened without clean-up: nothing is repaired and no job marker is written.
    auto untouched = open(false);
    auto stored = untouched->mainMOC()->fetch<PasteboardContents>(
        platform::store::FetchRequest::forEntity(PasteboardContents::entityName));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0]->lastUseDate()) << "no repairs without clean-up";
    EXPECT_EQ(markers(*untouched, PasteboardDB::quasiImageKindsReadMarker), 0u);
    untouched.reset();
    // The fetched objects are let go together with the database before it is opened again.
    stored.clear();

    auto repaired = open(true);
    stored = repaired->mainMOC()->fetch<PasteboardContents>(
        platform::store::FetchRequest::forEntity(PasteboardContents::entityName));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->lastUseDate(), stored[0]->creationDate());
    EXPECT_EQ(stored[0]->rankInList(), -1'700'000'000);
    EXPECT_FALSE(repaired->mainMOC()->hasChanges()) << "saved";
}

// A store an older version wrote may need every clipping repaired: the repairs are saved a
// bounded batch at a time and let go as they are saved, however many there are, and a
// repair that leaves its objects matching (the strings of links) still reaches them all.
TEST_F(PasteboardDBTest, RepairsOfAManyClippingStoreAreSavedInBoundedBatches) {
    // 2 × batch + 17 clippings all lack a last-use date. The odd-numbered half, batch + 8 of them,
    // also lack a rank and carry the link kind with a stale string.
    const std::size_t batch = PasteboardDB::repairBatchSize;
    const std::size_t clippings = 2 * batch + 17;
    {
        auto db = open(false);
        auto& context = *db->mainMOC();
        for (std::size_t i = 0; i < clippings; ++i) {
            auto clipping = PasteboardContents::createWithTypesAndData(
                {textEntry("clipping " + std::to_string(i))}, context);
            clipping->setLastUseDate(std::nullopt);
            if (i % 2 == 0) continue;
            clipping->setRankInList(std::nullopt);
            clipping->itemsWrapper()->setKinds(Kinds::text | Kinds::link);
            clipping->itemsWrapper()->setString(std::string("stale"));
        }
        save(*db);
    }
    auto db = open(false);
    auto& context = *db->mainMOC();
    std::vector<std::size_t> saves;
    // Observes the store itself, so every save the repair makes is seen. Each entry is the number
    // of objects one save touched.
    auto token =
        context.store().addDidSaveObserver([&](const platform::store::ObjectChanges& changes) {
            saves.push_back(changes.inserted.size() + changes.updated.size() +
                            changes.deleted.size());
        });
    platform::ErrorInfo error;
    // Called directly on a store opened without clean-up, so the repairs run here, where the
    // observer sees them.
    ASSERT_TRUE(PasteboardDB::repair(context, &error)) << error.logText();

    // Dates for 2 × batch + 17 clippings need 3 saves. Ranks and strings, for batch + 8 each, need
    // 2 saves each.
    EXPECT_GE(saves.size(), 3u + 2u + 2u) << "dates, ranks and strings, each in batches";
    for (std::size_t size : saves)
        EXPECT_LE(size, batch);
    // The objects of saved batches are released, so at most one batch stays registered at the end.
    EXPECT_LE(context.registeredObjects().size(), batch) << "the saved batches were let go";
    using platform::store::FetchRequest;
    using platform::store::key;
    auto matching = [&](const char* entity, const platform::store::Predicate& predicate) {
        return context.count(FetchRequest::forEntity(entity).where(predicate)).value_or(99);
    };
    EXPECT_EQ(matching(PasteboardContents::entityName, key("lastUseDate").isNil()), 0u);
    EXPECT_EQ(matching(PasteboardContents::entityName, key("rankInList").isNil()), 0u);
    EXPECT_EQ(
        matching(PasteboardContentsItemsWrapper::entityName, key("string") == std::string("stale")),
        0u);
    // The link bit stays on the odd-numbered half only; the repair changes their strings, not
    // their kinds.
    EXPECT_EQ(
        matching(PasteboardContentsItemsWrapper::entityName, key("kinds").bitAnd(Kinds::link) != 0),
        clippings / 2);
    EXPECT_EQ(markers(*db, PasteboardDB::linkStringsRefreshedMarker), 1u);
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(PasteboardDBTest, UnlinkedItemsAreRemovedOnce) {
    auto db = open(false);
    auto& context = *db->mainMOC();
    // The loose item and the item inside the lone wrapper belong to no clipping, so after clean-up
    // only the clipping's own item remains.
    PasteboardContents::createWithTypesAndData({textEntry("kept")}, context);
    PasteboardContentsItem::createWithTypesAndData({textEntry("loose")}, context);
    PasteboardContentsItemsWrapper::createWithTypesAndData({textEntry("w")}, context);
    save(*db);
    EXPECT_EQ(count(*db, PasteboardContentsItem::entityName), 3u);
    db.reset();

    auto cleaned = open(true);
    EXPECT_EQ(count(*cleaned, PasteboardContentsItem::entityName), 1u);
    EXPECT_EQ(markers(*cleaned, PasteboardDB::unlinkedItemsRemovedMarker), 1u);
}

// The store is gone through a batch of clippings and items at a time: in a store of several
// batches, the loose items of every batch go and every clipping keeps its items.
TEST_F(PasteboardDBTest, UnlinkedItemsAreFoundThroughAStoreOfManyBatches) {
    // 2600 clippings with a loose item at every 500th index: 0, 500, …, 2500, which makes six
    // loose items.
    constexpr int clippings = 2600;
    {
        auto db = open(false);
        auto& context = *db->mainMOC();
        for (int i = 0; i < clippings; ++i) {
            PasteboardContents::createWithTypesAndData({textEntry("kept " + std::to_string(i))},
                                                       context);
            if (i % 500 == 0)
                PasteboardContentsItem::createWithTypesAndData(
                    {textEntry("loose " + std::to_string(i))}, context);
        }
        save(*db);
        EXPECT_EQ(count(*db, PasteboardContentsItem::entityName), clippings + 6u);
    }
    auto cleaned = open(true);
    EXPECT_EQ(count(*cleaned, PasteboardContentsItem::entityName), std::size_t(clippings));
    std::size_t whole = 0;
    // Every clipping must still hold exactly one item, so no linked item was taken for a loose one
    // at a batch edge.
    for (const auto& object : allOfEntity(*cleaned->mainMOC(), PasteboardContents::entityName))
        whole += static_cast<PasteboardContents&>(*object).itemsWrapper()->items().size() == 1;
    EXPECT_EQ(whole, std::size_t(clippings));
    EXPECT_EQ(markers(*cleaned, PasteboardDB::unlinkedItemsRemovedMarker), 1u);
}

TEST_F(PasteboardDBTest, AParentPathThatIsAFileIsNoFolder) {
    // A file where the Tovrelle folder should be makes the opening fail, with the StoreStack error
    // naming that path.
    folder.writeFile("Tovrelle", "a file");
    platform::ErrorInfo error;
    EXPECT_FALSE(open(true, &error));
    EXPECT_EQ(error.domain, "StoreStack");
    EXPECT_EQ(error.description, "'" + folder / "Tovrelle" + "' is not a valid directory.");
}

TEST_F(PasteboardDBTest, AStoreOfANewerModelIsRefusedUntouched) {
    std::filesystem::create_directories(folder / "Tovrelle");
    {
        // A store written by a model one version newer, with an extra entity, must be refused and
        // left byte for byte as it was.
        auto newer = platform::store::Model::create(pasteboardModel()->version() + 1);
        newer->addEntity("Future").attribute("x", platform::store::AttributeType::integer);
        ASSERT_TRUE(newer->finalize(nullptr));
        ASSERT_TRUE(platform::store::Store::openSQLite(
            newer, folder / "Tovrelle/Pasteboard.storedata", nullptr));
    }
    std::string before = ScratchFolder::readFile(folder / "Tovrelle/Pasteboard.storedata");
    platform::ErrorInfo error;
    EXPECT_FALSE(open(true, &error));
    EXPECT_EQ(error.description.rfind("Can't create or access database file '" +
                                          folder / "Tovrelle/Pasteboard.storedata" + "'. ",
                                      0),
              0u)
        << error.description;
    EXPECT_EQ(ScratchFolder::readFile(folder / "Tovrelle/Pasteboard.storedata"), before);

    // loadAtURL reports the same failure to the user through an alert, whose informative text is
    // the error's description.
    EXPECT_FALSE(PasteboardDB::loadAtURL(storeURL(), true));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].alert.message, "Unable to load your clippings database!");
    EXPECT_EQ(alerts->shown()[0].alert.informativeText, error.description);
}

// Clippings whose contents lay on a lost page go; the others come back, and the user is told
// once where the old file is.
TEST_F(PasteboardDBTest, ADamagedStoreIsRecoveredAndTheUserToldWhereTheOldFileIs) {
    const std::string path = folder / "Tovrelle/Pasteboard.storedata";
    {
        auto db = open(false);
        // 400 clippings with 300-dot texts spread over many pages, so cutting the file loses some
        // rows but not all.
        for (int index = 0; index < 400; ++index)
            PasteboardContents::createWithTypesAndData(
                {textEntry("clipping " + std::to_string(index) + std::string(300, '.'))},
                *db->mainMOC());
        save(*db);
    }
    ASSERT_FALSE(std::filesystem::exists(path + "-wal")) << "the log is folded in at close";
    // Keeps two thirds of the file; rows that lay in the last third cannot be read.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 2 / 3);
    const std::string damaged = ScratchFolder::readFile(path);

    // The opening moves the damaged file aside unchanged and starts a new store with what it could
    // read. The notice quotes the aside path and counts the clippings.
    auto db = open(true);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->recoveryNotice());
    const auto& recovery = db->storeStack()->recovery();
    ASSERT_TRUE(recovery);
    EXPECT_EQ(ScratchFolder::readFile(recovery->damagedPath), damaged);
    EXPECT_NE(db->recoveryNotice()->find("\"" + recovery->damagedPath + "\""), std::string::npos)
        << *db->recoveryNotice();
    const auto clippings = db->mainMOC()->fetch<PasteboardContents>(
        platform::store::FetchRequest::forEntity(PasteboardContents::entityName));
    // Between 50 and 400 came back; the range allows for however the rows fell on the pages that
    // were cut off.
    EXPECT_GT(clippings.size(), 50u);
    EXPECT_LE(clippings.size(), 400u);
    EXPECT_NE(db->recoveryNotice()->find(std::to_string(clippings.size()) + " clippings"),
              std::string::npos)
        << *db->recoveryNotice();
    for (const auto& clipping : clippings) {
        ASSERT_TRUE(clipping->itemsWrapper());
        // Each surviving clipping keeps a wrapper whose text is one of the texts written.
        EXPECT_EQ(clipping->itemsWrapper()->string().value_or("").rfind("clipping ", 0), 0u);
    }
    db.reset();

    // The second opening finds a sound store and gives no notice.
    auto again = open(true);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->recoveryNotice()) << "told once";
}

// The pages that `query` (with `table` bound) names in the closed store file at `path`,
// overwritten with garbage.
void garblePages(const std::string& path, const std::string& table, const char* query) {
    // Asks SQLite which pages hold the table, then closes the file and overwrites those pages in
    // its raw bytes.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* pages = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, query, -1, &pages, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_bind_text(pages, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    // Pages count from 1, so page p covers bytes (p − 1) × size up to p × size. With 4096-byte
    // pages, page 3 is bytes 8192 to 12287.
    const std::int64_t pageSize = [db] {
        sqlite3_stmt* size = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &size, nullptr);
        sqlite3_step(size);
        const std::int64_t bytes = sqlite3_column_int64(size, 0);
        sqlite3_finalize(size);
        return bytes;
    }();
    std::vector<std::int64_t> numbers;
    // All page numbers are collected before SQLite closes the file, since the bytes are rewritten
    // only afterwards.
    while (sqlite3_step(pages) == SQLITE_ROW)
        numbers.push_back(sqlite3_column_int64(pages, 0));
    sqlite3_finalize(pages);
    sqlite3_close(db);
    ASSERT_FALSE(numbers.empty()) << query;
    std::string bytes = ScratchFolder::readFile(path);
    for (const std::int64_t page : numbers)
        for (std::int64_t at = (page - 1) * pageSize; at < page * pageSize; ++at)
            bytes[std::size_t(at)] = char(0xC3 ^ (at * 5));
    // The whole file is written back over the old one.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The root page of `table` garbled: every row of the table is lost, the other tables stay
// readable.
void loseTable(const std::string& path, const std::string& table) {
    // sqlite_master gives each table's root page.
    garblePages(path, table,
                "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?");
}

// The pages of `table` that hold the ends of long values garbled: the rows with such values
// are lost, and only a read of one of them (or a check of the whole file) meets the damage.
void loseRowsWithLongValues(const std::string& path, const std::string& table) {
    // dbstat, SQLite's virtual table of page usage, lists the overflow pages where long values
    // continue.
    garblePages(path, table, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'overflow'");
}

// A clipping whose own row was lost comes back around its surviving contents, and one whose
// wrapper was lost keeps its surviving items; the notice counts them.
TEST_F(PasteboardDBTest, ClippingsAreRebuiltAroundTheirSurvivingContents) {
    struct Case {
        const char* lostTable;
        std::size_t rebuilt;
    };
    // Losing the clippings' table brings all 60 back, rebuilt around their wrappers. Losing the
    // wrappers' table keeps the 60 clippings, with wrappers remade from their items, and the
    // notice does not speak of rebuilding.
    const Case cases[] = {{PasteboardContents::entityName, 60},
                          {PasteboardContentsItemsWrapper::entityName, 0}};
    const std::string path = folder / "Tovrelle/Pasteboard.storedata";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lostTable);
        // Each case starts from an empty Tovrelle folder.
        std::filesystem::remove_all(folder / "Tovrelle");
        {
            auto db = open(true);
            for (int index = 0; index < 60; ++index)
                PasteboardContents::createWithTypesAndData(
                    {textEntry("clipping " + std::to_string(index) + std::string(300, '.'))},
                    *db->mainMOC());
            save(*db);
        }
        loseTable(path, c.lostTable);

        auto db = open(true);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->recoveryNotice());
        std::set<std::string> texts;
        for (const auto& object : allOfEntity(*db->mainMOC(), PasteboardContents::entityName)) {
            auto wrapper = static_cast<PasteboardContents&>(*object).itemsWrapper();
            ASSERT_TRUE(wrapper);
            EXPECT_EQ(wrapper->kinds(), Kinds::text);
            EXPECT_NE(wrapper->crc64(), 0u);
            texts.insert(wrapper->string().value_or(""));
        }
        // Sixty distinct texts show that every clipping came back with its own text.
        EXPECT_EQ(texts.size(), 60u);
        EXPECT_EQ(texts.count("clipping 7" + std::string(300, '.')), 1u);
        const std::string counted = "with the 60 clippings it could still read";
        EXPECT_NE(db->recoveryNotice()->find(counted), std::string::npos) << *db->recoveryNotice();
        EXPECT_EQ(db->recoveryNotice()->find("rebuilt") != std::string::npos, c.rebuilt > 0)
            << *db->recoveryNotice();
        db.reset();
        // The recovered clippings were saved, so a plain reopening still finds 60.
        auto again = open(true);
        EXPECT_EQ(count(*again, PasteboardContents::entityName), 60u) << "kept";
    }
}

// The program's opening: checked for damage later when opening writes nothing.
class PasteboardDBCheckLaterTest : public PasteboardDBTest {
protected:
    // A closed store of `clippings` text clippings, opened before with clean-up, so that
    // the next opening has nothing to repair.
    void makeStore(int clippings) {
        // Opened with clean-up, so the jobs are marked done and saved, and the next opening has
        // nothing to write.
        auto db = open(true);
        for (int index = 0; index < clippings; ++index)
            PasteboardContents::createWithTypesAndData(
                {textEntry("clipping " + std::to_string(index) + std::string(300, '.'))},
                *db->mainMOC());
        save(*db);
    }

    std::shared_ptr<PasteboardDB> openUnchecked() {
        platform::ErrorInfo error;
        // StoreCheck::beforeWriting puts off the damage check until something is written, so an
        // opening that writes nothing leaves the store unchecked.
        auto db = PasteboardDB::loadFromURL(storeURL(), true, &error,
                                            platform::store::StoreCheck::beforeWriting);
        EXPECT_TRUE(db) << error.logText();
        if (db) db->waitUntilCleanedUp();
        return db;
    }

    static platform::store::Store& storeOf(PasteboardDB& db) {
        // The coordinator of the store stack is the store that the check runs on.
        return *db.storeStack()->persistentStoreCoordinator();
    }

    // Notices of damage found in use, as the main loop hands them on.
    std::vector<std::string> notices;
    // Collects the text of every store-recovered notification posted while the fixture lives. The
    // text is under storeRecoveredNoticeKey.
    platform::ObserverToken noticeToken = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardDB::storeRecoveredNotification, nullptr,
        [this](const platform::Notification& notification) {
            notices.push_back(std::any_cast<std::string>(
                notification.userInfo.at(PasteboardDB::storeRecoveredNoticeKey)));
        });
    const std::string path = folder / "Tovrelle/Pasteboard.storedata";
};

// The usual start (a sound store of this version) writes nothing before the check, which
// runs on a thread of its own once asked.
TEST_F(PasteboardDBCheckLaterTest, TheUsualStartWritesNothingAndChecksInTheBackground) {
    makeStore(400);
    // The file's bytes before opening, to show that the opening wrote nothing to the file or to a
    // log.
    const std::string before = ScratchFolder::readFile(path);
    auto db = openUnchecked();
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, PasteboardContents::entityName), 400u);
    EXPECT_FALSE(storeOf(*db).isChecked());
    EXPECT_EQ(ScratchFolder::readFile(path), before);
    EXPECT_FALSE(exists(path + "-wal") && !ScratchFolder::readFile(path + "-wal").empty());

    db->checkStoreInBackground();
    // Runs main-loop work until the check is done, then the pending work that would post a notice.
    EXPECT_TRUE(loop->runUntil([&] { return storeOf(*db).isChecked(); }));
    loop->runPending();
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(db->recoveryNotice());
}

// Damage where the start doesn't read is found by the check in the background and handled
// as damage found in use: the file is kept as it was found, what can be read goes on in a
// new one, and the user is told.
TEST_F(PasteboardDBCheckLaterTest, DamageTheCheckFindsIsHandledAsDamageFoundInUse) {
    makeStore(400);
    // The items' table is not read at the start, so only the check finds its damage.
    loseTable(path, PasteboardContentsItem::entityName);
    const std::string damaged = ScratchFolder::readFile(path);
    auto db = openUnchecked();
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->recoveryNotice()) << "not found at opening";
    // Told on the check's thread, after the store's own observer has posted the notice.
    std::mutex seen;
    std::vector<std::string> asides;
    std::thread::id checkedOn;
    // The recovery observer runs on the check's thread, so what it fills is guarded by the mutex.
    auto token = storeOf(*db).addRecoveryObserver([&](const platform::store::StoreRecovery& found) {
        std::lock_guard lock(seen);
        asides.push_back(found.damagedPath);
        checkedOn = std::this_thread::get_id();
    });

    db->checkStoreInBackground();
    ASSERT_TRUE(loop->runUntil([&] {
        std::lock_guard lock(seen);
        return !notices.empty() && !asides.empty();
    })) << "the user is told";
    // The observer is done: no more is written to what it fills.
    std::unique_lock lock(seen);
    const std::vector<std::string> aside = asides;
    const std::thread::id checkThread = checkedOn;
    lock.unlock();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(checkThread, std::this_thread::get_id()) << "off the main thread";
    EXPECT_EQ(ScratchFolder::readFile(aside[0]), damaged) << "kept as found";
    EXPECT_NE(notices[0].find("\"" + aside[0] + "\""), std::string::npos) << notices[0];
    // Damage found in use is reported by notification, with no alert.
    EXPECT_TRUE(alerts->shown().empty());
    // reset drops the objects read before the recovery, so the count reads the new store.
    db->mainMOC()->reset();
    EXPECT_EQ(count(*db, PasteboardContents::entityName), 400u) << "what was readable stays";
}

// Damage that the start's own reads meet replaces the file there and then; the start goes
// on with the new file instead of failing, and finishes the recovery as one found at
// opening: clippings whose own row was lost come back around their contents, and the user
// is told once.
TEST_F(PasteboardDBCheckLaterTest, DamageTheStartReadsIntoIsRecoveredAsAtOpening) {
    makeStore(60);
    // The clippings' table is read at the start, so the opening itself meets the damage.
    loseTable(path, PasteboardContents::entityName);
    const std::string damaged = ScratchFolder::readFile(path);
    auto db = openUnchecked();
    ASSERT_TRUE(db);
    EXPECT_TRUE(alerts->shown().empty());
    // After recovering at opening the store counts as checked, and no alert is shown.
    EXPECT_TRUE(storeOf(*db).isChecked());
    EXPECT_EQ(count(*db, PasteboardContents::entityName), 60u);
    ASSERT_TRUE(db->recoveryNotice());
    EXPECT_NE(db->recoveryNotice()->find("60 clippings"), std::string::npos)
        << *db->recoveryNotice();
    EXPECT_NE(db->recoveryNotice()->find("rebuilt"), std::string::npos) << *db->recoveryNotice();
    loop->runPending();
    // The user is told once, through recoveryNotice, and not again by notification.
    EXPECT_TRUE(notices.empty()) << "told once";
    std::vector<std::string> asides;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Tovrelle"))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos)
            asides.push_back(entry.path().string());
    ASSERT_FALSE(asides.empty());
    std::sort(asides.begin(), asides.end()); // the file before its -shm and -wal
    EXPECT_EQ(ScratchFolder::readFile(asides[0]), damaged) << "kept as found";
}

// Items whose wrapper's row was lost, found by the check after opening: the wrapper remade
// around them takes its kinds and text from them again (a long text lies whole in its cache
// file), as at opening, so the clipping shows its text rather than "? 150135 bytes".
TEST_F(PasteboardDBCheckLaterTest, AWrapperRemadeInUseShowsWhatItsItemsHold) {
    makeStore(60);
    // A 150,006-byte text kept in a cache file. The checks expect exactly one clipping, this one,
    // to lose its wrapper when the wrappers' overflow pages are garbled.
    const std::string text = "found " + std::string(150000, 'f');
    {
        auto db = open(false);
        auto inFile =
            saveLargeDataInTADsToFiles({textEntry(text)}, *diskCache(db->mainMOC()->store()));
        ASSERT_TRUE(inFile);
        PasteboardContents::createWithTypesAndData(*inFile, *db->mainMOC());
        save(*db);
    }
    loseRowsWithLongValues(path, PasteboardContentsItemsWrapper::entityName);
    auto db = openUnchecked();
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->recoveryNotice()) << "not found at opening";
    // The rows show what they read before the damage was found.
    const auto shown = allOfEntity(*db->mainMOC(), PasteboardContents::entityName);
    for (const auto& clipping : shown)
        static_cast<PasteboardContents&>(*clipping).setInfo(std::string("shown"));

    db->checkStoreInBackground();
    ASSERT_TRUE(loop->runUntil([&] { return !notices.empty(); })) << "the user is told";
    std::size_t shownAnew = 0;
    for (const auto& clipping : shown)
        shownAnew += !static_cast<PasteboardContents&>(*clipping).info().has_value();
    EXPECT_EQ(shownAnew, 1u) << "the clipping of the remade wrapper";
    db->mainMOC()->reset();
    std::size_t found = 0;
    for (const auto& object : allOfEntity(*db->mainMOC(), PasteboardContents::entityName)) {
        const auto wrapper = static_cast<PasteboardContents&>(*object).itemsWrapper();
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(presentationTypeOfKinds(wrapper->kinds()), PresentationType::text);
        EXPECT_NE(wrapper->crc64(), 0u);
        // The remade wrapper takes its short string and kinds from its item again, and wholeString
        // reads the full text back from the cache file.
        if (wrapper->string().value_or("").starts_with("found fff")) {
            ++found;
            EXPECT_EQ(wrapper->wholeString(), text);
        }
    }
    EXPECT_EQ(found, 1u);
    // 60 from makeStore plus the large one.
    EXPECT_EQ(count(*db, PasteboardContents::entityName), 61u);
    EXPECT_NE(notices[0].find("with the 61 clippings it could still read"), std::string::npos)
        << notices[0];
}

// What the user reads after a recovery, from the counts the store gives: of a damaged log,
// how many of the clippings saved into it came back and, where the log shows it, how many
// were lost.
TEST(PasteboardDBRecoveryNotice, SaysWhatCameBackAndWhatWasLost) {
    const std::string moved = "Tovrelle moved it to \"/d\" and started a new one";
    const std::string damaged = "Your clipping store was damaged. " + moved;
    const std::string unread =
        "Your clipping store was damaged and nothing in it could be read. " + moved + ".";
    const std::string four = damaged + " with the 4 clippings it could still read.";
    // By the sentences they give, the six counts are: clippings read, clippings rebuilt, whether a
    // log was damaged, logged clippings recovered, logged clippings lost, and whether later ones
    // may be lost too.
    const std::pair<PasteboardDB::RecoveryCounts, std::string> cases[] = {
        {{0, 0, false, 0, 0, false}, unread},
        {{1, 0, false, 0, 0, false}, damaged + " with the 1 clipping it could still read."},
        {{12, 3, false, 0, 0, false},
         damaged + " with the 12 clippings it could still read (3 of them rebuilt from their "
                   "surviving contents)."},
        {{4, 0, true, 0, 0, false}, four},
        {{40, 0, true, 10, 0, false},
         damaged + " with the 40 clippings it could still read. All 10 clippings saved just "
                   "before the damage were recovered."},
        {{4, 0, true, 1, 0, false},
         four + " The clipping saved just before the damage was recovered."},
        {{4, 0, true, 3, 6, false},
         four + " Of the clippings saved just before the damage, 3 were recovered and 6 could "
                "not be."},
        {{4, 0, true, 1, 1, true},
         four + " Of the clippings saved just before the damage, 1 was recovered, 1 could not "
                "be, and any saved after those may be lost too."},
        {{4, 0, true, 0, 2, false},
         four + " Of the clippings saved just before the damage, none were recovered and 2 "
                "could not be."},
        {{4, 0, true, 3, 0, true},
         four + " Of the clippings saved just before the damage, 3 were recovered, and any "
                "saved after those may be lost too."},
        {{0, 0, true, 0, 0, true},
         unread + " Clippings saved just before the damage could not be read and may be lost."},
    };
    for (const auto& [counts, says] : cases)
        EXPECT_EQ(PasteboardDB::recoveryNoticeText("/d", counts), says);
}

// Clippings saved into the log just before it was damaged come back as far as the log can be
// read, and the notice counts them and, where the log shows it, those that were lost.
TEST_F(PasteboardDBTest, TheNoticeOfADamagedLogCountsTheClippingsSavedIntoIt) {
    // A log frame is a 24-byte header plus a 4096-byte page, and the log begins with a 32-byte
    // header; this assumes 4096-byte pages.
    constexpr std::size_t frameSize = 24 + 4096;
    // 20 clippings reach the main file through a full open and close. Then 10 large ones are saved
    // one at a time into the log while the store stays open.
    constexpr std::size_t filed = 20, logged = 10;
    struct Case {
        const char* name;
        std::function<void(std::string& log)> damage;
        bool allBack;
        bool mayHaveLostMore;
    };
    auto garble = [](std::string& bytes, std::size_t from, std::size_t length) {
        for (std::size_t at = from; at < from + length && at < bytes.size(); ++at)
            bytes[at] = char(0x3C ^ (at * 11));
    };
    // A garbled log header still lets all ten come back. Garbled frames in the middle third lose
    // some, and the loss is counted. A log cut in half loses some, and the notice says more may be
    // lost instead of giving a count.
    const Case cases[] = {
        {"its header garbled", [&](std::string& log) { garble(log, 0, 32); }, true, false},
        {"frames in the middle garbled",
         [&](std::string& log) {
             const std::size_t frames = (log.size() - 32) / frameSize;
             // Garbles 300 bytes, starting 200 bytes into the page, of each frame in the middle
             // third.
             for (std::size_t frame = frames / 3; frame < frames * 2 / 3; ++frame)
                 garble(log, 32 + frame * frameSize + 24 + 200, 300);
         },
         false, false},
        {"cut in the middle", [](std::string& log) { log.resize(log.size() / 2); }, false, true},
    };
    const std::string path = folder / "Tovrelle/Pasteboard.storedata";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder / "Tovrelle");
        {
            auto db = open(true);
            for (std::size_t index = 0; index < filed; ++index)
                PasteboardContents::createWithTypesAndData(
                    {textEntry("filed " + std::to_string(index))}, *db->mainMOC());
            save(*db);
        }
        std::string files[3];
        {
            // Opened without clean-up and copied while still open, so the log and its index are
            // taken before closing folds the log into the file.
            auto db = open(false);
            for (std::size_t index = 0; index < logged; ++index) {
                PasteboardContents::createWithTypesAndData(
                    {textEntry("logged " + std::to_string(index) + std::string(1200, '.'))},
                    *db->mainMOC());
                save(*db);
            }
            files[0] = ScratchFolder::readFile(path);
            files[1] = ScratchFolder::readFile(path + "-wal");
            files[2] = ScratchFolder::readFile(path + "-shm");
        }
        ASSERT_GT(files[1].size(), logged * frameSize);
        c.damage(files[1]);
        // Writes the three copies back, the damaged log among them, as if the program had stopped
        // with the log not yet folded in.
        for (const auto& [suffix, bytes] :
             {std::pair{"", &files[0]}, std::pair{"-wal", &files[1]}, std::pair{"-shm", &files[2]}})
            std::ofstream(path + suffix, std::ios::binary | std::ios::trunc) << *bytes;

        auto db = open(true);
        ASSERT_TRUE(db);
        const auto& recovery = db->storeStack()->recovery();
        ASSERT_TRUE(recovery && db->recoveryNotice());
        std::size_t back = 0, filedBack = 0;
        for (const auto& object : allOfEntity(*db->mainMOC(), PasteboardContents::entityName)) {
            const std::string text =
                static_cast<PasteboardContents&>(*object).itemsWrapper()->string().value_or("");
            back += text.starts_with("logged ");
            filedBack += text.starts_with("filed ");
        }
        // All 20 clippings from the main file come back in every case.
        EXPECT_EQ(filedBack, filed);
        if (c.allBack) {
            EXPECT_EQ(back, logged);
        } else {
            EXPECT_GE(back, 1u);
            EXPECT_LT(back, logged);
        }
        // When the log was cut short, the lost count is passed as 0 and the notice says more may
        // be lost instead.
        const std::size_t lost = c.mayHaveLostMore ? 0 : logged - back;
        EXPECT_EQ(*db->recoveryNotice(), PasteboardDB::recoveryNoticeText(
                                             recovery->damagedPath, {filed + back, 0, true, back,
                                                                     lost, c.mayHaveLostMore}));
    }
}

// A store cut short may keep nothing readable, but its Asset folder still holds the whole
// texts of its large clippings: each comes back as a clipping, once (also when its own rows
// were read), and the notice counts them as rebuilt. A file written after the store's last
// save (a clipping on its way into it) is no lost clipping and is left alone.
TEST_F(PasteboardDBTest, AStoreCutShortGetsItsLargeTextsBackFromItsAssetFolder) {
    const std::string path = folder / "Tovrelle/Pasteboard.storedata";
    // Cut in half, nothing is read; cut near its end, the large clippings' rows are.
    const std::pair<double, const char*> cases[] = {
        {0.5, "with the 4 clippings it could still read (4 of them rebuilt from their "
              "surviving contents)."},
        {0.9, "clippings it could still read."}};
    // kept is the fraction of the file left. At 0.5 nothing is read and all four large texts are
    // rebuilt; at 0.9 their rows are read, and each must still appear only once.
    for (const auto& [kept, says] : cases) {
        SCOPED_TRACE(kept);
        std::filesystem::remove_all(folder / "Tovrelle");
        std::vector<std::string> large;
        std::filesystem::path onItsWay;
        {
            auto db = open(true);
            ASSERT_TRUE(db);
            DiskCache& cache = *diskCache(db->mainMOC()->store());
            for (int index = 0; index < 4; ++index) {
                large.push_back("large " + std::to_string(index) + " " +
                                std::string(150'000, char('a' + index)));
                auto inFile = saveLargeDataInTADsToFiles({textEntry(large.back())}, cache);
                ASSERT_TRUE(inFile);
                PasteboardContents::createWithTypesAndData(*inFile, *db->mainMOC());
            }
            for (int index = 0; index < 300; ++index)
                PasteboardContents::createWithTypesAndData(
                    {textEntry("small " + std::to_string(index) + std::string(400, '.'))},
                    *db->mainMOC());
            save(*db);
            // Written to the cache after the last save, like a clipping on its way into the store.
            auto written = saveLargeDataInTADsToFiles(
                {textEntry("later " + std::string(150'000, 'l'))}, cache);
            ASSERT_TRUE(written);
            const auto file = (*written)[0].resolvedDataInFileURL(&cache);
            ASSERT_TRUE(file);
            onItsWay = file->path();
        }
        // Dated one minute after the store file, so it is newer than the store's last save.
        std::filesystem::last_write_time(onItsWay, std::filesystem::last_write_time(path) +
                                                       std::chrono::minutes(1));
        std::filesystem::resize_file(
            path, static_cast<std::uintmax_t>(double(std::filesystem::file_size(path)) * kept));

        auto db = open(true);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->recoveryNotice());
        std::map<std::string, int> found;
        for (const auto& object : allOfEntity(*db->mainMOC(), PasteboardContents::entityName)) {
            const auto wrapper = static_cast<PasteboardContents&>(*object).itemsWrapper();
            ASSERT_TRUE(wrapper);
            const std::string text = wrapper->wholeString().value_or("");
            // Keyed by the first eight characters and the length, so each large text counts once,
            // and a duplicate or the "later" text would show as a mismatch.
            if (!text.starts_with("small "))
                ++found[text.substr(0, 8) + std::to_string(text.size())];
        }
        std::map<std::string, int> expected;
        for (const std::string& text : large)
            expected[text.substr(0, 8) + std::to_string(text.size())] = 1;
        EXPECT_EQ(found, expected);
        EXPECT_NE(db->recoveryNotice()->find(says), std::string::npos) << *db->recoveryNotice();
    }
}

// A store file left empty is no empty queue: the user hears of it as of any damage.
TEST_F(PasteboardDBTest, AnEmptyStoreFileIsReportedAsDamaged) {
    std::filesystem::create_directories(folder / "Tovrelle");
    // An empty file of zero bytes.
    std::ofstream(folder / "Tovrelle/Pasteboard.storedata");
    auto db = open(true);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->recoveryNotice());
    EXPECT_NE(db->recoveryNotice()->find("nothing in it could be read"), std::string::npos)
        << *db->recoveryNotice();
}

TEST_F(PasteboardDBTest, TheStoreItsLogAndItsAssetsAreTheUsersOnly) {
    // A umask of 022 would let group and others read, so finding owner-only modes shows the
    // database sets them itself.
    const mode_t previous = ::umask(022);
    {
        auto db = open(true);
        ASSERT_TRUE(db);
        PasteboardContents::createWithTypesAndData({textEntry("secret")}, *db->mainMOC());
        save(*db);
        ASSERT_TRUE(saveLargeDataInTADsToFiles({entryOf("public.png", std::string(300000, 'p'))},
                                               *diskCache(db->mainMOC()->store())));
        std::size_t seen = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(folder / "Tovrelle")) {
            const auto mode = entry.status().permissions() & std::filesystem::perms::all;
            const bool isFolder = entry.is_directory();
            using P = std::filesystem::perms;
            // Folders must be rwx for the owner only (0700), and files rw for the owner only
            // (0600).
            EXPECT_EQ(mode, isFolder ? P::owner_all : P::owner_read | P::owner_write)
                << entry.path();
            ++seen;
        }
        EXPECT_GE(seen, 4u) << "the store, its log, the asset folder and an asset";
    }
    ::umask(previous);
}

TEST_F(PasteboardDBTest, TheOldCacheFolderBecomesTheAssetFolder) {
    // An old Cache folder with no Asset folder is renamed to Asset with its contents. When both
    // exist, neither is moved.
    std::filesystem::create_directories(folder / "Tovrelle/Cache/F");
    folder.writeFile("Tovrelle/Cache/F/data", "bytes");
    ASSERT_TRUE(open(false));
    EXPECT_FALSE(exists(folder / "Tovrelle/Cache"));
    EXPECT_EQ(ScratchFolder::readFile(folder / "Tovrelle/Asset/F/data"), "bytes");

    std::filesystem::create_directories(folder / "Tovrelle/Cache");
    ASSERT_TRUE(open(false));
    EXPECT_TRUE(exists(folder / "Tovrelle/Cache")) << "both stay when both exist";
    EXPECT_TRUE(exists(folder / "Tovrelle/Asset/F/data"));
}

TEST_F(PasteboardDBTest, DeletionOfRecentClippingsAtLaunch) {
    // Asking for 3 or 1 deletes that many of the newest clippings, at most the two there are, and
    // removes the key. Asking for 0 or −1 deletes nothing and keeps the key.
    struct Case {
        platform::Value asked;
        std::size_t left;
        bool keyStays;
    } cases[] = {{platform::Value(std::int64_t(3)), 0, false},
                 {platform::Value(std::int64_t(1)), 1, false},
                 {platform::Value(std::int64_t(0)), 2, true},
                 {platform::Value(std::int64_t(-1)), 2, true}};
    int index = 0;
    for (const auto& c : cases) {
        auto defaults = platform::UserDefaults::inMemory();
        defaults->set("DeleteRecentlyCreatedAtLaunch", c.asked);
        // A store with its own name for each case, so each case starts empty.
        auto opened = openStore("launch" + std::to_string(index++));
        auto older = insertClipping(*opened.context), newer = insertClipping(*opened.context);
        // One second newer and in the trash: it still goes first.
        newer->setCreationDate(older->creationDate().adding(1));
        newer->setTrashDate(Date::now());
        ASSERT_FALSE(saveOrError(*opened.context, "test"));
        PasteboardDBCleanup::deleteMostRecentlyCreatedItemsInMOC(
            *opened.context, "DeleteRecentlyCreatedAtLaunch", *defaults);
        EXPECT_EQ(countAllOfEntity(*opened.context, PasteboardContents::entityName), c.left);
        EXPECT_EQ(defaults->object("DeleteRecentlyCreatedAtLaunch").has_value(), c.keyStays);
        EXPECT_EQ(newer->isDeleted(), c.left < 2) << "the newest goes first, trashed or not";
    }
}

TEST_F(PasteboardDBTest, StacksOfUnknownModelsAndInMemory) {
    platform::ErrorInfo error;
    // An unknown model name fails with the corrupted-application error.
    EXPECT_FALSE(StoreStack::initWithStoreURL(std::nullopt, StoreStack::StoreType::inMemory,
                                              "Other", &error));
    EXPECT_EQ(error.description, "This application has been corrupted.");
    EXPECT_EQ(error.recoverySuggestion, "Obtain and run an uncorrupted copy of the application.");

    auto memory = StoreStack::initWithStoreURL(std::nullopt, StoreStack::StoreType::inMemory,
                                               "Pasteboard", &error);
    ASSERT_TRUE(memory);
    // The in-memory stack opens SQLite's ":memory:" database and writes nothing into the folder.
    EXPECT_EQ(memory->persistentStoreCoordinator()->path(), ":memory:");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PasteboardDBTest, AutosaveSavesEveryIntervalUntilSetToZero) {
    auto stack = StoreStack::initWithStoreURL(storeURL(), StoreStack::StoreType::sqlite,
                                              "Pasteboard", nullptr);
    ASSERT_TRUE(stack);
    auto& context = *stack->managedObjectContext();
    // The context is saved every 5 seconds of the manual loop. Setting 0 stops this, so a change
    // is still unsaved 20 seconds later.
    stack->setAutosaveTimeInterval(5);
    insertClipping(context);
    loop->advance(5);
    EXPECT_FALSE(context.hasChanges());
    stack->setAutosaveTimeInterval(0);
    insertClipping(context);
    loop->advance(20);
    EXPECT_TRUE(context.hasChanges());

    // Once the main store is removed, a save fails, and a second removal fails because there is
    // nothing left to remove.
    EXPECT_TRUE(stack->removeMainStore(nullptr));
    EXPECT_FALSE(context.save());
    EXPECT_FALSE(stack->removeMainStore(nullptr));
}

} // namespace
