#include "foundation/runtime/Error.h"
#include "sync/SyncErrors.h"
#include "tests/sync/EngineWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using Operation = OV::Sync::InMemoryRemoteSite::Operation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SyncEngineTest : public ::testing::Test {
protected:
    OV::Sync::InMemoryRemoteSite server_;
    EngineWorld here_{server_, "L"};
    EngineWorld there_{server_, "T"};
};

// Local changes -----------------------------------------------------------------------------

TEST_F(SyncEngineTest, writingALoggedGlobalIDUnderAnotherLocalIDMovesItThere) {
    here_.onQueue([&] {
        auto& engine = here_.engine_;
        engine.logDataWrite("local:1", "G", 0);
        engine.logDataWrite("local:2", "G", 0);
        EXPECT_EQ(engine.dataIDMap().localIDFromGlobalID("G"), "local:2");
        EXPECT_EQ(engine.dataIDMap().globalIDFromLocalID("local:1"), "");
    });
}

TEST_F(SyncEngineTest, deletionKeepsTheGlobalIDAndNeedsNoEarlierEntry) {
    here_.onQueue([&] {
        auto& engine = here_.engine_;
        engine.logDataDeletion("local:unknown", 0);
        bool pending = true;
        EXPECT_FALSE(engine.hasLoggedGlobalDataID("G", pending));
        EXPECT_FALSE(pending);

        engine.logDataWrite("local:1", "G", 0);
        engine.logDataDeletion("local:1", 0);
        EXPECT_TRUE(engine.hasLoggedGlobalDataID("G", pending));
        EXPECT_EQ(engine.dataIDMap().localIDFromGlobalID("G"), "");
        EXPECT_EQ(engine.dataIDMap().globalIDFromLocalID("local:1"), "");
    });
}

TEST_F(SyncEngineTest, modifyingSomethingNeverLoggedFails) {
    here_.onQueue([&] {
        try {
            here_.engine_.logDataModification("local:9", 0);
            ADD_FAILURE() << "no error";
        } catch (const OV::Error& error) {
            EXPECT_EQ(error.message(),
                      "Failed to log data modification: No record matches local data ID 'local:9'");
        }
    });
}

TEST_F(SyncEngineTest, aSiteIsListedOnce) {
    auto& engine = here_.engine_;
    engine.addRemoteSite(here_.client_);
    engine.removeRemoteSite(there_.client_);
    EXPECT_TRUE(engine.hasRemoteSite(here_.client_));
    engine.removeRemoteSite(here_.client_);
    EXPECT_FALSE(engine.hasRemoteSite(here_.client_));
    std::promise<void> done;
    engine.sync({}, {}, [&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// Rounds ----------------------------------------------------------------------------------

TEST_F(SyncEngineTest, aRoundCarriesWritesAndDeletionsToTheOtherSite) {
    here_.write("G", "hello");
    EXPECT_FALSE(here_.round());
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("G"), "hello");

    here_.onQueue([&] { here_.engine_.logDataDeletion("local:G", 0); });
    EXPECT_FALSE(here_.round());
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("G"), "");
    EXPECT_TRUE(there_.data_.objects.empty());
}

// A site that deletes or rewrites what it got from another site made its change after that
// write, and it stands on every site whatever the physical times say: in the same second,
// or with its clock behind the writer's. Between equal times the larger creator site ID
// ("T") would otherwise win.
TEST_F(SyncEngineTest, aChangeMadeOnAnIntegratedWriteWinsOverIt) {
    struct Case {
        const char* name;
        bool writerWinsTies;
        bool deletes;
        std::int64_t time; // of the change; the write was made at 1'700'000'010
    };
    const Case cases[] = {
        {"deletion in the second of the write", true, true, 1'700'000'010},
        {"deletion in the second of the write, by the site that wins ties", false, true,
         1'700'000'010},
        {"deletion with the clock behind", false, true, 1'700'000'004},
        {"rewrite in the second of the write", true, false, 1'700'000'010},
        {"rewrite with the clock behind", false, false, 1'700'000'004},
    };
    for (const Case& test : cases) {
        for (const bool writerFirst : {true, false}) {
            SCOPED_TRACE(std::string(test.name) + (writerFirst ? ", writer" : ", editor") +
                         " syncs first");
            OV::Sync::InMemoryRemoteSite server;
            EngineWorld low(server, "L");
            EngineWorld high(server, "T");
            EngineWorld& writer = test.writerWinsTies ? high : low;
            EngineWorld& editor = test.writerWinsTies ? low : high;
            writer.write("G", "first", 1'700'000'010);
            ASSERT_FALSE(writer.round());
            ASSERT_FALSE(editor.round());
            ASSERT_EQ(editor.text("G"), "first");

            editor.onQueue([&] {
                auto& engine = editor.engine_;
                const std::string localID = engine.dataIDMap().localIDFromGlobalID("G");
                if (test.deletes) {
                    editor.data_.objects.erase(localID);
                    engine.logDataDeletion(localID, test.time);
                } else {
                    editor.data_.objects[localID] = "second";
                    engine.logDataWrite(localID, "G", test.time);
                }
            });
            EngineWorld& first = writerFirst ? writer : editor;
            EngineWorld& second = writerFirst ? editor : writer;
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_FALSE(first.round());
                EXPECT_FALSE(second.round());
            }
            const std::string expected = test.deletes ? "" : "second";
            EXPECT_EQ(writer.text("G"), expected);
            EXPECT_EQ(editor.text("G"), expected);
        }
    }
}

TEST_F(SyncEngineTest, retriesEachDistinctErrorOnceUpToTheMaximum) {
    struct Case {
        const char* name;
        std::vector<std::string> failures;
        bool succeeds;
    };
    const Case cases[] = {
        {"one error, retried", {"Busy"}, true},
        {"the same error twice", {"Busy", "Busy"}, false},
        {"two distinct errors", {"Busy", "Slow"}, true},
        {"three distinct errors", {"Busy", "Slow", "Gone"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OV::Sync::InMemoryRemoteSite server;
        EngineWorld world(server, "L");
        for (const auto& message : test.failures)
            server.failNext(Operation::download, message);
        auto error = world.round();
        EXPECT_EQ(error == nullptr, test.succeeds);
        if (error) {
            EXPECT_THAT(error->message(), HasSubstr("Couldn't download changes from Server: "));
        }
    }
}

TEST_F(SyncEngineTest, errorsOfTheSpecialKindsAreNeverRetried) {
    server_.failNext(Operation::upload, OV::Sync::NotLoggedInSyncError("Signed out"));
    here_.write("G", "hello");
    auto error = here_.round();
    ASSERT_TRUE(error);
    EXPECT_TRUE(dynamic_cast<OV::Sync::NotLoggedInSyncError*>(error.get()));
    EXPECT_EQ(error->message(), "Couldn't upload changes to Server: Signed out");
    EXPECT_FALSE(here_.round());
}

TEST_F(SyncEngineTest, anExpiredTokenStartsTheDownloadOverWithoutDuplicates) {
    here_.write("G", "one");
    EXPECT_FALSE(here_.round());
    EXPECT_FALSE(there_.round());
    server_.expireTokens();
    here_.write("H", "two");
    EXPECT_FALSE(here_.round());

    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("G"), "one");
    EXPECT_EQ(there_.text("H"), "two");
    EXPECT_EQ(there_.data_.objects.size(), 2u);
}

TEST_F(SyncEngineTest, aFailedIntegrationStopsTheDownloadAndTheNextRoundResumes) {
    here_.write("G", "one");
    here_.write("H", "two");
    EXPECT_FALSE(here_.round());
    // Of a kind never retried, so the round ends with it however the download and the
    // integration's failure meet.
    server_.failNext(Operation::finishIntegration,
                     OV::Sync::ExceededLocalStorageSyncError("Disk full"));
    auto error = there_.round();
    ASSERT_TRUE(error);
    EXPECT_TRUE(dynamic_cast<OV::Sync::ExceededLocalStorageSyncError*>(error.get()));
    EXPECT_THAT(error->message(), HasSubstr("Disk full"));
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("H"), "two");
    EXPECT_EQ(there_.data_.objects.size(), 2u);
}

TEST_F(SyncEngineTest, uploadOnlySitesSkipTheDownloadAndDownloadOnlySitesTheUpload) {
    std::vector<std::pair<OV::Sync::SyncStatus, std::uint64_t>> statuses;
    here_.engine_.setSyncStatusCallback(
        [&](auto&, OV::Sync::SyncStatus status, std::uint64_t count) {
            statuses.emplace_back(status, count);
        });
    here_.write("G", "hello");
    here_.client_.setDownloadOnly(true);
    EXPECT_FALSE(here_.round());
    EXPECT_TRUE(server_.visibleChanges().empty());

    statuses.clear();
    here_.client_.setDownloadOnly(false);
    here_.client_.setUploadOnly(true);
    EXPECT_FALSE(here_.round());
    EXPECT_THAT(statuses, ElementsAre(std::pair(OV::Sync::uploadingSyncStatus, 0u),
                                      std::pair(OV::Sync::uploadingSyncStatus, 1u)));
    EXPECT_EQ(server_.visibleChanges().size(), 1u);
}

// Data that can't be read now must not travel as an empty change that the site's clock
// then covers for good: it waits, and goes once it can be read.
TEST_F(SyncEngineTest, aChangeWhoseDataCantBeReadWaitsForALaterRound) {
    here_.onQueue([&] {
        here_.data_.unsaved.insert("local:G");
        here_.engine_.logDataWrite("local:G", "G", 0);
    });
    EXPECT_FALSE(here_.round());
    EXPECT_TRUE(server_.visibleChanges().empty());

    here_.onQueue([&] {
        here_.data_.unsaved.erase("local:G");
        here_.data_.objects["local:G"] = "late";
    });
    EXPECT_FALSE(here_.round());
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("G"), "late");
}

// A clipping logged but not uploaded, then deleted while nothing logged deletions: its
// deletion is logged and uploaded, and the changes after it go too.
TEST_F(SyncEngineTest, aChangeWhoseDataIsGoneUploadsItsDeletion) {
    here_.write("G", "first");
    EXPECT_FALSE(here_.round());
    EXPECT_FALSE(there_.round());
    ASSERT_EQ(there_.text("G"), "first");

    here_.write("G", "edited offline");
    here_.onQueue([&] { here_.data_.objects.erase("local:G"); });
    here_.write("H", "after");
    EXPECT_FALSE(here_.round());
    here_.onQueue([&] { EXPECT_TRUE(here_.engine_.isGlobalDataIDTombstone("G")); });
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("G"), "");
    EXPECT_EQ(there_.text("H"), "after");
}

// An upload reads the data of many changes at once: every read is of a piece announced
// ahead, no deletion is announced, and each window is let go before the round ends.
TEST_F(SyncEngineTest, anUploadReadsTheDataOfItsChangesAheadInWindows) {
    constexpr int count = 250;
    for (int i = 0; i < count; ++i)
        here_.write("G" + std::to_string(i), "text " + std::to_string(i));
    here_.onQueue([&] { here_.engine_.logDataDeletion("local:G7", 0); });
    EXPECT_FALSE(here_.round());
    here_.onQueue([&] {
        const FakeLocalData& data = here_.data_;
        // A window's changes beyond a full batch are read again for the next one.
        EXPECT_GE(data.reads, count - 1);
        EXPECT_LT(data.reads, count + 20);
        EXPECT_EQ(data.readsAhead, data.reads);
        EXPECT_LE(data.windows.size(), 5u);
        EXPECT_EQ(data.windowsDone, static_cast<int>(data.windows.size()));
        EXPECT_FALSE(data.readingAhead);
        for (const auto& window : data.windows)
            EXPECT_FALSE(window.contains("local:G7"));
    });
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("G0"), "text 0");
    EXPECT_EQ(there_.text("G7"), "");
    EXPECT_EQ(there_.text("G249"), "text 249");
}

// A client whose `failing`-th upload (counted from 1) fails without storing anything.
class FailingUploadClient : public OV::Sync::InMemoryRemoteSiteClient {
public:
    FailingUploadClient(OV::Sync::InMemoryRemoteSite& server, int failing)
        : InMemoryRemoteSiteClient(server, "Server"), failing_(failing) {}
    void uploadBatch(std::unique_ptr<OV::Sync::RemoteSiteUploadBatch> batch, Done done) override {
        if (++uploads == failing_)
            return done(std::make_unique<OV::Sync::NotLoggedInSyncError>("Signed out"));
        InMemoryRemoteSiteClient::uploadBatch(std::move(batch), std::move(done));
    }
    std::atomic<int> uploads = 0;

private:
    const int failing_;
};

// Batches after a failed upload (whether or not they were filled while it ran) are not
// sent in that round; the next round sends what was not stored, each change once.
TEST_F(SyncEngineTest, aFailedUploadSendsNoLaterBatchAndTheNextRoundSendsTheRestOnce) {
    constexpr int count = 35;
    for (int i = 0; i < count; ++i)
        here_.write("G" + std::to_string(i), "text " + std::to_string(i));
    for (const int failing : {1, 2, 4}) {
        SCOPED_TRACE(failing);
        OV::Sync::InMemoryRemoteSite server;
        FailingUploadClient client(server, failing);
        client.setUploadBatchSize(10);
        here_.engine_.removeRemoteSite(here_.client_);
        here_.engine_.addRemoteSite(client);
        auto error = here_.round();
        ASSERT_TRUE(error);
        EXPECT_THAT(error->message(), HasSubstr("Signed out"));
        EXPECT_EQ(client.uploads, failing);
        std::size_t stored = 0;
        for (const auto& change : server.visibleChanges())
            stored += change.type() == OV::Sync::DataChange;
        EXPECT_LE(stored, static_cast<std::size_t>((failing - 1) * 10));
        if (failing == 1) {
            EXPECT_EQ(stored, 0u);
        }

        EXPECT_FALSE(here_.round());
        std::map<std::string, int> sent;
        for (const auto& change : server.visibleChanges())
            if (change.type() == OV::Sync::DataChange) ++sent[change.globalDataID()];
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(count));
        for (const auto& [id, times] : sent)
            EXPECT_EQ(times, 1) << id;
        here_.engine_.removeRemoteSite(client);
        here_.engine_.addRemoteSite(here_.client_);
    }
}

// Data that stays unreadable is a failure of the round, not a success that uploads nothing.
TEST_F(SyncEngineTest, aChangeUnreadableForSeveralRoundsFailsTheRound) {
    here_.onQueue([&] {
        here_.data_.unsaved.insert("local:U");
        here_.engine_.logDataWrite("local:U", "U", 0);
    });
    std::unique_ptr<OV::Error> error;
    int rounds = 0;
    while (!error && rounds < 20) {
        error = here_.round();
        ++rounds;
    }
    ASSERT_TRUE(error);
    EXPECT_GT(rounds, 1) << "one postponed round is no failure yet";
    EXPECT_NE(error->message().find("'U'"), std::string::npos) << error->message();
    EXPECT_TRUE(here_.round()) << "and every round after it fails while it lasts";

    here_.onQueue([&] {
        here_.data_.unsaved.erase("local:U");
        here_.data_.objects["local:U"] = "readable";
    });
    EXPECT_FALSE(here_.round());
    EXPECT_FALSE(there_.round());
    EXPECT_EQ(there_.text("U"), "readable");
}

TEST_F(SyncEngineTest, cancellingARunningSyncEndsItWithACancelledError) {
    std::unique_ptr<OV::Error> error;
    std::promise<void> finished;
    here_.engine_.sync(
        [&](auto& site) { here_.engine_.cancelSync(site); },
        [&](std::unique_ptr<OV::Error> siteError, auto&) { error = std::move(siteError); },
        [&] { finished.set_value(); });
    finished.get_future().wait();
    ASSERT_TRUE(error);
    EXPECT_TRUE(dynamic_cast<OV::Sync::CancelledSyncError*>(error.get()));
    EXPECT_FALSE(here_.engine_.isSyncing());
    EXPECT_FALSE(here_.round());
}

// A round posts each site's start in turn, so the caller of sync() may post the second
// site's start only after the first site's whole sync has ended (a busy machine). A cancel
// of all syncs from the second site's start then ends every site still syncing with a
// cancelled error, and the one that ended before it keeps its end. The engine's queue holds
// the post that decides the order: the client's end of the first site's download until the
// cancel is made, or the caller's post of the second start until the first site has ended.
TEST_F(SyncEngineTest, cancellingAllSyncsEndsEverySiteStillSyncingWithACancelledError) {
    struct Case {
        const char* what;
        bool firstEndsFirst;
        bool firstCancelled;
    };
    const Case cases[] = {
        {"the first site still downloading", false, true},
        {"the first site ended before the second started", true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        OV::Sync::InMemoryRemoteSiteClient second(server_, "Second");
        auto& engine = here_.engine_;
        engine.addRemoteSite(second);
        int started = 0;
        std::map<std::string, bool> cancelled; // by site name
        std::promise<void> firstEnded;
        std::promise<void> cancelMade;
        std::promise<void> finished;
        const auto waitFor = [](const std::shared_future<void>& event, const char* what) {
            EXPECT_EQ(event.wait_for(std::chrono::seconds(30)), std::future_status::ready) << what;
        };
        const std::shared_future<void> firstEnd = firstEnded.get_future().share();
        const std::shared_future<void> cancel = cancelMade.get_future().share();
        const auto caller = std::this_thread::get_id();
        int callerPosts = 0;
        here_.queue_->setBeforeAsync([&] {
            if (here_.queue_->isCurrent()) return;
            if (std::this_thread::get_id() == caller) {
                if (++callerPosts == 2 && test.firstEndsFirst)
                    waitFor(firstEnd, "the first site never ended");
            } else if (!test.firstEndsFirst) {
                waitFor(cancel, "the cancel never came");
            }
        });
        engine.sync(
            [&](auto&) {
                if (++started < 2) return;
                engine.cancelAllSyncs();
                cancelMade.set_value();
            },
            [&](std::unique_ptr<OV::Error> error, auto& site) {
                cancelled[site.name()] = dynamic_cast<OV::Sync::CancelledSyncError*>(error.get());
                if (site.name() == "Server") firstEnded.set_value();
            },
            [&] { finished.set_value(); });
        finished.get_future().wait();
        here_.queue_->setBeforeAsync({});
        EXPECT_THAT(cancelled,
                    ElementsAre(std::pair<const std::string, bool>("Second", true),
                                std::pair<const std::string, bool>("Server", test.firstCancelled)));
        EXPECT_FALSE(engine.isSyncing());

        engine.removeRemoteSite(second);
        EXPECT_FALSE(here_.round()); // a cancel holds for the round it stopped only
    }
}

// Maintenance -----------------------------------------------------------------------------

TEST_F(SyncEngineTest, oldTombstonesGoLocallyAndAtTheSite) {
    const std::int64_t now = std::time(nullptr);
    here_.write("OLD", "x");
    here_.write("NEW", "y");
    here_.onQueue([&] {
        here_.engine_.logDataDeletion("local:OLD", now - 3600);
        here_.engine_.logDataDeletion("local:NEW", now - 60);
    });
    EXPECT_FALSE(here_.round());
    ASSERT_EQ(server_.visibleChanges().size(), 2u);

    std::vector<std::string> errors;
    here_.engine_.deleteSomeTombstonesOlderThan(
        600, [&](std::unique_ptr<OV::Error> error) { errors.push_back(error->message()); });
    // The site's deletion runs on its queue, ahead of the next round's download.
    EXPECT_FALSE(here_.round());
    here_.onQueue([&] {
        bool pending = false;
        EXPECT_FALSE(here_.engine_.hasLoggedGlobalDataID("OLD", pending));
        EXPECT_TRUE(here_.engine_.hasLoggedGlobalDataID("NEW", pending));
    });
    ASSERT_EQ(server_.visibleChanges().size(), 1u);
    EXPECT_EQ(server_.visibleChanges()[0].globalDataID(), "NEW");
    EXPECT_TRUE(errors.empty());
}

TEST_F(SyncEngineTest, applyingPendingChangesWithNoneSucceeds) {
    std::promise<std::unique_ptr<OV::Error>> result;
    here_.engine_.applyPendingRemoteChanges(
        [&](std::unique_ptr<OV::Error> error) { result.set_value(std::move(error)); });
    EXPECT_EQ(result.get_future().get(), nullptr);
}

} // namespace
