/*
 * Tests how clipping saves travel between two processes that share one clipping store. Sites A and
 * B each open the same SQLite store file in a scratch folder, with their own private-queue context
 * and a syncer over the shared log file and a shared in-memory defaults object. A site's saves
 * reach the other's context, whose observer counts each pull and fulfils a promise a test armed
 * beforehand. Before each test, SetUp inserts a clipping at A and waits for B to pull it. The
 * tests then check the updated and cleared keys in the shared defaults, skipping of bad log
 * records, contexts left off the update list, and key naming.
 */
#include "sync/RemoteMOCSyncer.h"

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/PasteboardObjectsWorld.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

using OV::Sync::RemoteMOCSyncer;
using platform::URL;
using platform::Value;
using platform::store::ConcurrencyType;
using platform::store::Context;
using platform::store::Store;

// One process's view of the shared clipping store: its own store object on the file, a
// private-queue context, and its syncer over the shared log.
struct Site {
    // Each site opens its own store object on the same file and gives the syncer its one context,
    // so merges from the log land only in that context.
    Site(const ScratchFolder& folder, const std::string& siteID,
         const std::shared_ptr<platform::UserDefaults>& shared) {
        store = Store::openSQLite(pasteboardModel(), folder / "Pasteboard.storedata");
        context = Context::create(store, ConcurrencyType::privateQueue, siteID);
        syncer = std::make_unique<RemoteMOCSyncer>(std::vector<std::shared_ptr<Context>>{context},
                                                   siteID, URL::fileURL(folder / "Shared Log.db"),
                                                   shared, false);
        // The observer may run off the test thread, so it takes the mutex; it fulfils and clears
        // the promise armed by nextPull, so each promise is set at most once and later pulls only
        // raise the count.
        syncer->setLocalMOCsUpdatedObserver([this] {
            std::lock_guard lock(mutex);
            ++pulls;
            if (waiting) {
                waiting->set_value();
                waiting.reset();
            }
        });
    }
    // The syncer goes first so no observer call can reach a Site being torn down; the held object
    // is then released on its context's own queue.
    ~Site() {
        syncer.reset();
        context->performAndWait([&] { held.reset(); });
    }

    // Runs `edit` on the context and saves.
    void save(const std::function<void(Context&)>& edit) {
        // performAndWait blocks until the edit and save have run on the private queue, so the save
        // is done when this returns.
        context->performAndWait([&] {
            edit(*context);
            EXPECT_TRUE(context->save());
        });
    }
    // Must be called before the action whose pull it awaits; a pull that comes first finds no
    // promise and only raises the count.
    std::future<void> nextPull() {
        std::lock_guard lock(mutex);
        waiting.emplace();
        return waiting->get_future();
    }
    int pullCount() {
        std::lock_guard lock(mutex);
        return pulls;
    }
    // Keeps the clipping in the context, with the values it read, until a merge brings
    // others.
    void hold(const std::string& localID) {
        context->performAndWait([&] {
            held =
                std::dynamic_pointer_cast<PasteboardContents>(objectWithLocalID(*context, localID));
            ASSERT_TRUE(held);
            // Reading the name loads the values that a later merge has to replace for heldName to
            // change.
            held->name();
        });
    }
    std::string heldName() {
        std::string name;
        context->performAndWait(
            [&] { name = held->isDeleted() ? "<deleted>" : held->name().value_or("<none>"); });
        return name;
    }

    std::shared_ptr<Store> store;
    std::shared_ptr<Context> context;
    std::shared_ptr<PasteboardContents> held;
    std::unique_ptr<RemoteMOCSyncer> syncer;
    // Guards pulls and waiting, shared by the observer's thread and the test thread.
    std::mutex mutex;
    int pulls = 0;
    std::optional<std::promise<void>> waiting;
};

// The 30-second bound makes a pull that never comes fail the test instead of hanging it.
bool arrives(std::future<void>& pull) {
    return pull.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

class RemoteMOCSyncerTest : public ::testing::Test {
protected:
    // A clipping both sites hold; B has pulled its insertion.
    void SetUp() override {
        // Armed before A's save so B's pull of the insertion can't be missed.
        auto pull = b_.nextPull();
        a_.save([&](Context& context) {
            PasteboardObjectsWorld::insertClipping(context, 0xa0, created, "first");
        });
        a_.context->performAndWait([&] {
            // Read on A's queue; at(0) takes the first clipping and throws if there is none.
            clipping_ = allOfEntity(*a_.context, PasteboardContents::entityName).at(0)->localID();
        });
        ASSERT_TRUE(arrives(pull));
        b_.hold(clipping_);
        EXPECT_EQ(b_.heldName(), "first");
    }

    void rename(const std::string& name) {
        a_.save([&](Context& context) {
            std::dynamic_pointer_cast<PasteboardContents>(objectWithLocalID(context, clipping_))
                ->setName(name);
        });
    }

    ScratchFolder folder_;
    std::shared_ptr<platform::UserDefaults> shared_ = platform::UserDefaults::inMemory();
    // Declared after folder_ and shared_, so both sites are built after them and destroyed before
    // them.
    Site a_{folder_, "A", shared_};
    Site b_{folder_, "B", shared_};
    std::string clipping_;
};

// A's saves reach B's context through the shared log; A never pulls its own.
TEST_F(RemoteMOCSyncerTest, SavesOfOneSiteReachTheOther) {
    auto pull = b_.nextPull();
    rename("second");
    ASSERT_TRUE(arrives(pull));
    EXPECT_EQ(b_.heldName(), "second");
    EXPECT_TRUE(b_.syncer->localMOCsUpdated());
    // After A's push the updated key holds A's site ID and the number of records it wrote.
    const auto updated = shared_->arrayForKey(a_.syncer->logUpdatedKey());
    ASSERT_TRUE(updated && updated->size() == 2);
    EXPECT_EQ(updated->at(0).asString(), "A");
    // One record per saved object: the clipping, its wrapper and item, then the clipping.
    EXPECT_EQ(updated->at(1).asInteger(), 4);

    pull = b_.nextPull();
    a_.save([&](Context& context) { context.deleteObject(objectWithLocalID(context, clipping_)); });
    ASSERT_TRUE(arrives(pull));
    EXPECT_EQ(b_.heldName(), "<deleted>");
    EXPECT_TRUE(a_.syncer->localMOCsUpdated()); // drains A's queue
    // A's observer never fired: a site doesn't pull back its own saves.
    EXPECT_EQ(a_.pullCount(), 0);
}

TEST_F(RemoteMOCSyncerTest, ALaterSyncerHasSeenWhatTheLogHeld) {
    rename("second");
    EXPECT_TRUE(a_.syncer->localMOCsUpdated());
    // C opens on a log that already holds A's records and reports itself up to date without a
    // pull.
    Site c(folder_, "C", shared_);
    EXPECT_TRUE(c.syncer->localMOCsUpdated());
}

// A record whose ID is no URL is skipped, yet counts as seen.
TEST_F(RemoteMOCSyncerTest, SkipsRecordsThatNameNoURL) {
    const std::string bad = "http://[not a url";
    ASSERT_FALSE(URL::parse(bad));
    {
        // Writes the record straight into the shared log as site Z, count 1; the log closes at the
        // end of the scope, before B is told.
        OV::Sync::ChangeLog log(folder_ / "Shared Log.db", false);
        log.insertChange(
            OV::Sync::Change(OV::Sync::DataChange, "Z", 1, {}, 0, bad, bad, false, false, nullptr));
    }
    auto pull = b_.nextPull();
    // Announcing Z's count 1 makes B pull; B skips the record yet counts it seen, so it reports
    // itself updated.
    shared_->set(b_.syncer->logUpdatedKey(), Value::Array{std::string("Z"), std::int64_t(1)});
    ASSERT_TRUE(arrives(pull));
    EXPECT_TRUE(b_.syncer->localMOCsUpdated());
}

// A context taken off the list hears nothing, and with none left the clock stays behind.
TEST_F(RemoteMOCSyncerTest, ContextsNotToUpdateReceiveNothing) {
    // Takes B's only context off the list.
    b_.syncer->setLocalMOCToUpdate(b_.context, false);
    const int pulls = b_.pullCount();
    rename("second");
    EXPECT_TRUE(a_.syncer->localMOCsUpdated()); // A's push, and so B's pull, is queued
    // With no context to update, B's clock stays behind A's push.
    EXPECT_FALSE(b_.syncer->localMOCsUpdated());
    EXPECT_EQ(b_.heldName(), "first");
    EXPECT_EQ(b_.pullCount(), pulls);
}

TEST_F(RemoteMOCSyncerTest, TellsWhetherAnotherSiteClearedTheLog) {
    std::promise<bool> cleared;
    a_.syncer->clearSharedLogAndDo([&](bool success) { cleared.set_value(success); });
    EXPECT_TRUE(cleared.get_future().get());
    EXPECT_TRUE(b_.syncer->wasSharedLogClearedByOtherSitesDuringSync());
    EXPECT_FALSE(a_.syncer->wasSharedLogClearedByOtherSitesDuringSync());

    // In seconds since 1970, the scale the cases' dates use. A clear counts only when its site
    // differs from B and its date is at or after this start: A at started+1 or started gives true,
    // A at started-1 or B at started+1 gives false.
    const double started = b_.syncer->hostStartedDate();
    struct Case {
        const char* name;
        Value value;
        bool cleared;
    };
    const auto at = [](double seconds) {
        return Value(platform::Date::fromSecondsSince1970(seconds));
    };
    const Case cases[] = {
        {"by another site since", Value::Array{std::string("A"), at(started + 1)}, true},
        {"by another site as it started", Value::Array{std::string("A"), at(started)}, true},
        {"by another site before", Value::Array{std::string("A"), at(started - 1)}, false},
        {"by this site", Value::Array{std::string("B"), at(started + 1)}, false},
        {"no date", Value::Array{std::string("A"), std::string("today")}, false},
        {"not an array", Value(std::string("A")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the cleared key directly.
        shared_->set(b_.syncer->logClearedKey(), c.value);
        EXPECT_EQ(b_.syncer->wasSharedLogClearedByOtherSitesDuringSync(), c.cleared);
    }
}

// The keys come from the log file name "Shared Log.db" with the space and dot turned into
// underscores, plus a suffix.
TEST_F(RemoteMOCSyncerTest, NamesTheSharedKeysAfterTheLogFile) {
    EXPECT_EQ(a_.syncer->logUpdatedKey(), "Shared_Log_db_UpdatedTime");
    EXPECT_EQ(a_.syncer->logClearedKey(), "Shared_Log_db_ClearedTime");
}

} // namespace
