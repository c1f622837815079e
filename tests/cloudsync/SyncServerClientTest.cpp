// The record-zone client on each backend (TestServer.h): downloads in batches with tokens,
// the zone going away, uploads as atomic conditional saves, old tombstones, and the user's
// deletion of the server data.

#include "cloudsync/SyncServerDownloadLog.h"
#include "cloudsync/SyncServerUploadBatch.h"
#include "platform/base/URL.h"
#include "platform/base/UUID.h"
#include "sync/SyncErrors.h"
#include "tests/cloudsync/ClientFixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

namespace OV::Sync::testing {
namespace {

std::vector<Change> numberedChanges(int count, const std::string& prefix = "CLIP_") {
    std::vector<Change> changes;
    for (int i = 0; i < count; ++i)
        changes.push_back(dataChange(prefix + std::to_string(i), "text " + std::to_string(i), "B",
                                     static_cast<std::uint64_t>(i + 1)));
    return changes;
}

std::string messageOf(const std::unique_ptr<Error>& error) {
    return error ? error->message() : "<null>";
}

using SyncServerClientTest = ClientTest;

TEST_F(SyncServerClientTest, DownloadsInBatchesAndResumesAfterTheLastCommittedOne) {
    plant(numberedChanges(25));
    auto client = makeClient();
    client->setFetchResultsLimit(10);

    auto first = download(*client, false);
    ASSERT_EQ(first.error, nullptr) << messageOf(first.error);
    ASSERT_EQ(first.batches.size(), 3u);
    EXPECT_EQ(first.batches[0]->count(), 10u);
    EXPECT_EQ(first.batches[2]->count(), 5u);
    for (auto& batch : first.batches)
        EXPECT_TRUE(batch->serverChangeToken());
    auto change = first.batches[0]->releaseNextChange();
    EXPECT_EQ(change->globalDataID(), "CLIP_0");
    EXPECT_EQ(textOf(*change), "text 0");
    // The cached clock follows what arrived, committed or not.
    EXPECT_EQ(client->cachedVectorClock()->count("B"), 25u);

    // Only two batches were committed: the third comes again.
    client->finishIntegration(*first.batches[0]);
    client->finishIntegration(*first.batches[1]);
    auto second = download(*client);
    ASSERT_EQ(second.error, nullptr) << messageOf(second.error);
    ASSERT_EQ(second.batches.size(), 1u);
    EXPECT_EQ(second.globalIDs().front(), "CLIP_20");

    auto third = download(*client);
    EXPECT_EQ(third.error, nullptr);
    EXPECT_TRUE(third.batches.empty());
}

// The files a download brought go once their batch is committed, or, never committed, when
// the next download starts; those of a change the engine kept pending stay (it reads them
// again when it applies the change). The server's version that comes with a conflict leaves
// no files either.
TEST_F(SyncServerClientTest, DownloadedFilesGoOnceTheirBatchIsCommittedUnlessTheChangeIsPending) {
    const std::string uuid = platform::newUUIDString();
    auto withFile = [&](const std::string& name, const std::string& text) {
        const std::string file = folder.writeFile(name + ".png", "picture of " + name);
        Change change = dataChange(name, text);
        change.dataLocations() = {
            {platform::URL::fileURL(file).absoluteString(), "local:///" + uuid + "/" + name}};
        return change;
    };
    // CLIP_done's data is large enough to travel as a file too.
    const std::string big(1'000'000, 'x');
    plant({withFile("CLIP_done", big), withFile("CLIP_kept", "kept")});
    auto client = makeClient();
    client->setIsPendingRemoteChange([](const std::string& name) { return name == "CLIP_kept"; });
    const std::string assets = configuration().assetFolder.empty()
                                   ? client->clientFolder() + "/Assets"
                                   : configuration().assetFolder;
    // The contents of the files in the asset folder.
    auto files = [&] {
        std::multiset<std::string> contents;
        for (const auto& entry : std::filesystem::directory_iterator(assets))
            contents.insert(ScratchFolder::readFile(entry.path()));
        return contents;
    };
    const std::string picture = "picture of CLIP_kept";

    ASSERT_EQ(download(*client, false).error, nullptr);
    EXPECT_EQ(files(), (std::multiset<std::string>{big, "picture of CLIP_done", picture}));

    // Downloaded again (the first batch was never committed) and committed: the files of
    // both downloads go, except the pending change's.
    auto committed = download(*client);
    ASSERT_EQ(committed.error, nullptr) << messageOf(committed.error);
    EXPECT_EQ(files(), (std::multiset<std::string>{picture, picture}));

    // Another machine changed CLIP_done since: the conflict brings the server's version,
    // files and all, and none stays.
    plant({withFile("CLIP_done", big)});
    auto conflict = upload(*client, {dataChange("CLIP_done", "mine", "A", 9)});
    EXPECT_NE(messageOf(conflict).find("CLIP_done"), std::string::npos) << messageOf(conflict);
    EXPECT_EQ(files(), (std::multiset<std::string>{picture, picture}));
}

TEST_F(SyncServerClientTest, MalformedRecordsAreDroppedAndCountedAndTheRoundGoesOn) {
    auto changes = numberedChanges(3);
    plant(changes);
    Record bad{"Changes", "CLIP_bad", "", {{"type", std::int64_t{0}}, {"vc", std::string("B x")}}};
    Record badClock{"VectorClock", "iCloudVectorClock", "", {{"vc", std::string("B -3")}}};
    plantRecords({bad, badClock});
    auto client = makeClient();

    auto first = download(*client);
    ASSERT_EQ(first.error, nullptr) << messageOf(first.error);
    EXPECT_EQ(first.changeCount(), 3u) << ::testing::PrintToString(first.globalIDs());
    EXPECT_EQ(client->droppedRecordCount(), 2u);

    // Later rounds neither fail on them nor fetch them again.
    plant({dataChange("CLIP_new", "new", "B", 10)});
    auto second = download(*client);
    ASSERT_EQ(second.error, nullptr) << messageOf(second.error);
    EXPECT_EQ(second.changeCount(), 1u);
    EXPECT_EQ(client->droppedRecordCount(), 2u);
    // And this client's own clock record is saved over the damaged one.
    EXPECT_EQ(upload(*client, {dataChange("CLIP_mine", "mine", "A", 1)}), nullptr);
}

TEST_F(SyncServerClientTest, AnExpiredTokenFetchesTheZoneAgainInTheSameDownload) {
    plant(numberedChanges(3));
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);

    // Another machine starts the zone over: every token of the old life expires.
    ASSERT_FALSE(peer().deleteZone(zone));
    ASSERT_FALSE(peer().saveZone(zone));
    plant({dataChange("CLIP_0", "again", "C", 1), dataChange("CLIP_9", "nine", "C", 2)});
    auto after = download(*client);
    ASSERT_EQ(after.error, nullptr) << messageOf(after.error);
    EXPECT_EQ(after.globalIDs(), (std::vector<std::string>{"CLIP_0", "CLIP_9"}));
    EXPECT_EQ(download(*client).changeCount(), 0u);
}

TEST_F(SyncServerClientTest, AZoneTakenAwayComesBackOnlyWhenTheUserWantsIt) {
    struct Case {
        const char* what;
        bool purge;
        std::optional<bool> answer;
    };
    const std::vector<Case> cases = {
        {"deleted, no one to ask", false, std::nullopt},
        {"deleted, the user says no", false, false},
        {"deleted, the user says yes", false, true},
        {"purged, no one to ask", true, std::nullopt},
        {"purged, the user says no", true, false},
        {"purged, the user says yes", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(peer().deleteZone(zone));
        auto client = makeClient(c.what);
        // A zone that was never there is made on the first download.
        auto created = download(*client);
        EXPECT_EQ(created.error, nullptr) << messageOf(created.error);
        EXPECT_EQ(zoneCode(), std::nullopt);
        plant(numberedChanges(2));
        ASSERT_EQ(download(*client).error, nullptr);

        ASSERT_FALSE(c.purge ? peer().purgeZone(zone) : peer().deleteZone(zone));
        int asked = 0;
        if (c.answer) {
            client->setShouldRecreatePurgedZone([&] {
                ++asked;
                return *c.answer;
            });
        }
        for (int round = 0; round < 2; ++round) {
            auto gone = download(*client);
            if (c.answer == true && round == 1) {
                EXPECT_EQ(gone.error, nullptr) << messageOf(gone.error);
                continue;
            }
            ASSERT_NE(gone.error, nullptr);
            EXPECT_EQ(gone.changeCount(), 0u);
        }
        EXPECT_EQ(asked, c.answer ? (*c.answer ? 1 : 2) : 0);
        if (c.answer == true) {
            EXPECT_EQ(zoneCode(), std::nullopt);
            // Started over: nothing cached.
            EXPECT_TRUE(client->cachedVectorClock()->isEmpty());
        } else {
            EXPECT_EQ(zoneCode(),
                      c.purge ? CloudErrorCode::userDeletedZone : CloudErrorCode::zoneNotFound);
        }
    }
}

TEST_F(SyncServerClientTest, DeletingTheServerDataStopsSyncUntilItIsTurnedOnAgain) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    ASSERT_EQ(upload(*client, numberedChanges(3)), nullptr);

    ASSERT_EQ(wait([&](auto done) { client->deleteAllRemoteData(done); }), nullptr);
    EXPECT_TRUE(client->isZoneDeletedOnPurpose());
    EXPECT_EQ(zoneCode(), CloudErrorCode::zoneNotFound);
    // Nothing re-creates or refills the zone, also not a client made anew.
    client = makeClient();
    client->setShouldRecreatePurgedZone([] { return true; });
    EXPECT_TRUE(client->isZoneDeletedOnPurpose());
    EXPECT_NE(download(*client).error, nullptr);
    EXPECT_NE(upload(*client, numberedChanges(1)), nullptr);
    EXPECT_EQ(wait([&](auto done) {
                  client->deleteSomeOldestRemoteTombstonesCreatedBefore(2'000'000'000, done);
              }),
              nullptr);
    EXPECT_EQ(zoneCode(), CloudErrorCode::zoneNotFound);

    client->allowZoneRecreation();
    EXPECT_FALSE(client->isZoneDeletedOnPurpose());
    download(*client);
    EXPECT_EQ(zoneCode(), std::nullopt);
    EXPECT_EQ(download(*client).error, nullptr);
    EXPECT_TRUE(client->cachedVectorClock()->isEmpty());
    EXPECT_EQ(upload(*client, numberedChanges(1)), nullptr);
}

TEST_F(SyncServerClientTest, UploadsCarryTheChangeTagsTheServerGave) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    ASSERT_EQ(upload(*client, {dataChange("CLIP_1", "one", "A", 1)}), nullptr);
    auto stored = peer().fetchRecord(zone, "CLIP_1");
    ASSERT_TRUE(stored.ok());
    EXPECT_FALSE(stored.value.changeTag.empty());
    // A second version of the record goes up as an update of the first.
    EXPECT_EQ(upload(*client, {dataChange("CLIP_1", "two", "A", 2)}), nullptr);
    auto updated = peer().fetchRecord(zone, "CLIP_1");
    EXPECT_EQ(std::get<platform::Data>(updated.value.fields.at("serializedData")).view(), "two");
    // The clock record went with each upload.
    EXPECT_TRUE(peer().fetchRecord(zone, "iCloudVectorClock").ok());
    // What this client uploaded comes back as nothing new.
    EXPECT_EQ(download(*client).changeCount(), 0u);
}

TEST_F(SyncServerClientTest, UploadFailuresLeaveNothingAndSayWhy) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    ASSERT_EQ(upload(*client, {dataChange("CLIP_1", "one", "A", 1)}), nullptr);
    client->mergeCachedVectorClock(VectorClock{{"A", 1}});

    // Another machine changed CLIP_1 since: the whole batch is refused.
    plant({dataChange("CLIP_1", "theirs", "B", 1)});
    std::vector<platform::cloud::CloudErrorCode> handled;
    client->setUploadErrorHandler([&](const auto& error) { handled.push_back(error.code); });
    auto changed = upload(
        *client, {dataChange("CLIP_2", "two", "A", 2), dataChange("CLIP_1", "mine", "A", 3)});
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed->message().find(", involving record ID 'CLIP_1' in zone 'Sync'"),
              std::string::npos)
        << changed->message();
    EXPECT_EQ(fetchCode("CLIP_2"), CloudErrorCode::unknownItem);
    EXPECT_EQ(handled, std::vector{CloudErrorCode::partialFailure});

    // The server lost a record the cache knows: the cache starts over.
    ASSERT_TRUE(download(*client).error == nullptr);
    ModifyRequest remove;
    remove.deletes = {{"CLIP_1", {}}};
    ASSERT_TRUE(peer().modifyRecords(zone, remove).ok());
    EXPECT_NE(upload(*client, {dataChange("CLIP_1", "mine", "A", 3)}), nullptr);
    EXPECT_TRUE(client->cachedVectorClock()->isEmpty());
    // The next round downloads everything again, then uploads.
    ASSERT_EQ(download(*client).error, nullptr);
    EXPECT_EQ(upload(*client, {dataChange("CLIP_1", "mine", "A", 3)}), nullptr);

    // A full account is the engine's storage error.
    ASSERT_FALSE(server->setQuota(10));
    auto full = upload(*client, {dataChange("CLIP_3", std::string(1000, 'x'), "A", 4)});
    EXPECT_TRUE(dynamic_cast<ExceededRemoteStorageSyncError*>(full.get())) << messageOf(full);
}

TEST_F(SyncServerClientTest, NoAccountIsNotLoggedIn) {
    SyncServerClient client("Sync Server", folder / "A", Configuration{}, zone);
    auto downloaded = download(client);
    EXPECT_TRUE(dynamic_cast<NotLoggedInSyncError*>(downloaded.error.get()))
        << messageOf(downloaded.error);
    auto uploaded = upload(client, numberedChanges(1));
    EXPECT_TRUE(dynamic_cast<NotLoggedInSyncError*>(uploaded.get())) << messageOf(uploaded);
}

// A failure of the database is a full local disk when the sync folder's volume (where
// downloads and the logs go) is short of room; the room on other volumes doesn't count.
TEST_F(SyncServerClientTest, AFailureOnAFullSyncVolumeIsTheEnginesLocalStorageError) {
    if (!server->isEmbedded()) GTEST_SKIP() << "only the embedded backend fails on a bad path";
    // A database that can't be opened: the backend fails with internalError.
    Configuration broken = configuration();
    broken.databasePath = folder.path();
    constexpr std::uint64_t minFree = 1'000'000;
    struct Case {
        const char* what;
        std::uint64_t freeOnSyncVolume, freeElsewhere;
        bool full;
    };
    const Case cases[] = {
        {"plenty of room", 10 * minFree, 10 * minFree, false},
        {"no room anywhere", 0, 0, true},
        {"room on another volume only", minFree - 1, 10 * minFree, true},
        {"room on the sync volume only", minFree, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncServerClient client("Sync Server", folder.path(), broken, zone);
        client.setMinFreeBytes(minFree);
        std::vector<std::string> asked;
        client.setFreeSpaceSource([&](const std::string& path) {
            asked.push_back(path);
            return path == client.clientFolder() ? c.freeOnSyncVolume : c.freeElsewhere;
        });
        auto downloaded = download(client);
        ASSERT_NE(downloaded.error, nullptr);
        EXPECT_EQ(dynamic_cast<ExceededLocalStorageSyncError*>(downloaded.error.get()) != nullptr,
                  c.full)
            << downloaded.error->message();
        EXPECT_FALSE(asked.empty()) << "the free space was never read";
    }
}

TEST_F(SyncServerClientTest, OldTombstonesAreRemovedOnlyWhileTheyAreStillTombstones) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    ASSERT_EQ(upload(*client, {dataChange("CLIP_old", "", "A", 1, 100),
                               dataChange("CLIP_revived", "", "A", 2, 100),
                               dataChange("CLIP_young", "", "A", 3, 5000)}),
              nullptr);
    // Another machine brings CLIP_revived back to life over the tombstone it saw.
    auto tombstone = peer().fetchRecord(zone, "CLIP_revived");
    ASSERT_TRUE(tombstone.ok());
    Record live = tombstone.value;
    live.fields["serializedData"] = platform::Data::fromString("alive");
    ModifyRequest revive;
    revive.saves = {live};
    ASSERT_TRUE(peer().modifyRecords(zone, revive).ok());

    EXPECT_EQ(
        wait([&](auto done) { client->deleteSomeOldestRemoteTombstonesCreatedBefore(1000, done); }),
        nullptr);
    EXPECT_EQ(fetchCode("CLIP_old"), CloudErrorCode::unknownItem);
    EXPECT_EQ(fetchCode("CLIP_revived"), std::nullopt);
    EXPECT_EQ(fetchCode("CLIP_young"), std::nullopt);
}

// Live records stay whatever their age: clippings, an application registered with time 1,
// a record sent as a file, and a base-history change. Only a tombstone on the server goes.
TEST_F(SyncServerClientTest, LiveRecordsSurviveTheTombstoneRemoverPastItsAgeLimit) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    std::vector<Change> live = {dataChange("CLIP_new", "new text", "A", 1),
                                dataChange("CLIP_ancient", "old text", "A", 2, 100),
                                dataChange("APP_registered", "an application", "A", 3, 1),
                                dataChange("CLIP_large", std::string(1'100'000, 'x'), "A", 4, 50)};
    live.emplace_back(BaseHistoryChange, "A", 5, VectorClock{{"A", 5}}, 10, "", "", false, false,
                      nullptr);
    ASSERT_EQ(upload(*client, live), nullptr);
    ASSERT_EQ(upload(*client, {dataChange("CLIP_gone", "", "A", 6, 100)}), nullptr);
    // The download after the upload sees the records again: still not tombstones.
    ASSERT_EQ(download(*client).error, nullptr);

    EXPECT_EQ(wait([&](auto done) {
                  client->deleteSomeOldestRemoteTombstonesCreatedBefore(INT64_MAX, done);
              }),
              nullptr);
    for (const char* name : {"CLIP_new", "CLIP_ancient", "APP_registered", "CLIP_large"})
        EXPECT_EQ(fetchCode(name), std::nullopt) << name;
    EXPECT_EQ(fetchCode(description(VectorClock{{"A", 5}})), std::nullopt);
    EXPECT_EQ(fetchCode("CLIP_gone"), CloudErrorCode::unknownItem);
}

TEST_F(SyncServerClientTest, TombstoneRemovalTakesTheOldest400AtATime) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    std::vector<Change> tombstones;
    for (int i = 0; i < 1000; ++i)
        tombstones.push_back(dataChange("CLIP_" + std::to_string(i), "", "A",
                                        static_cast<std::uint64_t>(i + 1), 1000 + (i * 7) % 1000));
    for (std::size_t from = 0; from < tombstones.size(); from += 300)
        ASSERT_EQ(upload(*client, {tombstones.begin() + static_cast<long>(from),
                                   tombstones.begin() +
                                       static_cast<long>(std::min<std::size_t>(from + 300, 1000))}),
                  nullptr);
    ASSERT_EQ(
        wait([&](auto done) { client->deleteSomeOldestRemoteTombstonesCreatedBefore(5000, done); }),
        nullptr);
    int gone = 0;
    for (int i = 0; i < 1000; ++i) {
        const bool deleted = fetchCode("CLIP_" + std::to_string(i)).has_value();
        gone += deleted;
        EXPECT_EQ(deleted, (i * 7) % 1000 < 400) << i;
    }
    EXPECT_EQ(gone, 400);
}

TEST_F(SyncServerClientTest, ACancelledCommitStoresNeitherRecordsNorToken) {
    plant(numberedChanges(2));
    auto client = makeClient();
    auto first = download(*client, false);
    ASSERT_EQ(first.batches.size(), 1u);
    client->setCancelled(true);
    EXPECT_THROW(client->finishIntegration(*first.batches[0]), CancelledSyncError);
    client->setCancelled(false);
    EXPECT_EQ(download(*client).changeCount(), 2u);
}

// With no reason given, the download still ends as cancelled, never as complete.
TEST_F(SyncServerClientTest, CancellingADownloadEndsItWithTheReason) {
    plant(numberedChanges(5));
    for (const char* reason : {"Stop now", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(reason ? reason : "no reason");
        auto client = makeClient(reason ? "A" : "B");
        client->setFetchResultsLimit(1);
        auto cancelled = download(*client, false, [&](SyncServerDownloadBatch&) {
            client->cancelDownloads(reason ? std::make_unique<Error>(reason, 0) : nullptr);
        });
        if (reason)
            EXPECT_EQ(messageOf(cancelled.error), reason);
        else
            EXPECT_TRUE(dynamic_cast<CancelledSyncError*>(cancelled.error.get()))
                << messageOf(cancelled.error);
        EXPECT_EQ(cancelled.batches.size(), 1u);
        // The next download is not cancelled by the old request.
        EXPECT_EQ(download(*client).changeCount(), 5u);
    }
}

TEST_F(SyncServerClientTest, ACancelledUploadNeverEndsAsStored) {
    auto client = makeClient();
    ASSERT_EQ(download(*client).error, nullptr);
    // Another writer holds the lock, so the upload can't finish before it is cancelled.
    auto lock = server->holdWriteLock();
    ASSERT_TRUE(lock);
    auto batch = client->newUploadBatch();
    ASSERT_TRUE(batch->addChange(dataChange("CLIP_1", "one"), VectorClock{{"A", 1}}));
    std::promise<std::unique_ptr<Error>> done;
    client->uploadBatch(std::move(batch),
                        [&](std::unique_ptr<Error> error) { done.set_value(std::move(error)); });
    // No reason given: the upload still must not look stored.
    client->cancelUploads(nullptr);
    lock.reset();
    auto error = done.get_future().get();
    EXPECT_TRUE(dynamic_cast<CancelledSyncError*>(error.get())) << messageOf(error);
    EXPECT_EQ(fetchCode("CLIP_1"), CloudErrorCode::unknownItem);
}

// A cancel of a download or an upload that comes after its look for one, just as it is
// about to connect or to start its database call, still ends that step: the work never comes
// to wait for the write lock another writer holds (connecting waits for it too), ends at once
// with the cancel's reason, and brings or writes nothing. Later work runs.
TEST_F(SyncServerClientTest, ACancelJustBeforeAStepOfADownloadOrUploadEndsThatStep) {
    using Step = SyncServerClient::Step;
    struct Case {
        const char* what;
        bool upload; // else a download
        Step step;
    };
    const Case cases[] = {
        {"a download, before its fetch", false, Step::call},
        {"a download, before connecting", false, Step::connect},
        {"an upload, before its save", true, Step::call},
        {"an upload, before connecting", true, Step::connect},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        // A machine of its own per case; the changes it would download are another's.
        const std::string machine = "M" + std::to_string(round);
        const std::string creator = "P" + std::to_string(round);
        const std::string uploaded = "CLIP_" + machine;
        // Declared before the client: its hook and callbacks use them.
        std::promise<void> reached;
        std::promise<void> resume;
        auto atStep = reached.get_future();
        std::atomic<bool> armed{false};
        std::atomic<pid_t> queueThread{0};
        std::promise<std::unique_ptr<Error>> done;
        auto ended = done.get_future();
        std::atomic<int> batches{0};

        auto client = makeClient(machine);
        if (c.step == Step::call) {
            // Connected first, so that the work below goes straight to its call.
            ASSERT_EQ(download(*client).error, nullptr);
        }
        plant({dataChange("CLIP_" + creator + "_1", "one", creator, 1),
               dataChange("CLIP_" + creator + "_2", "two", creator, 2)});
        // The work below stops at the step until the test has cancelled it.
        client->setStepHook([&](Step step) {
            if (step != c.step || !armed.exchange(false)) return;
            queueThread = pid_t(syscall(SYS_gettid));
            reached.set_value();
            resume.get_future().wait();
        });
        auto lock = server->holdWriteLock();
        ASSERT_TRUE(lock);
        armed = true;
        const auto finished = [&](std::unique_ptr<Error> error) {
            done.set_value(std::move(error));
        };
        if (c.upload) {
            auto batch = client->newUploadBatch();
            ASSERT_TRUE(
                batch->addChange(dataChange(uploaded, "mine", "A", 1), VectorClock{{"A", 1}}));
            client->uploadBatch(std::move(batch), finished);
        } else {
            client->downloadChanges(
                nullptr, [&](auto, bool) { ++batches; }, finished);
        }
        EXPECT_EQ(atStep.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the work never reached the step";
        if (c.upload)
            client->cancelUploads(std::make_unique<Error>("Stop now", 0));
        else
            client->cancelDownloads(std::make_unique<Error>("Stop now", 0));
        resume.set_value();
        // The work ends at once, unless it has come to wait for the lock.
        const auto isEnded = [&] {
            return ended.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!isEnded() && !(queueThread != 0 && server->callWaits(queueThread)) &&
               std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_TRUE(isEnded()) << "the work waits for the write lock";
        lock.reset();
        EXPECT_EQ(messageOf(ended.get()), "Stop now");
        EXPECT_EQ(batches, 0);
        EXPECT_EQ(client->cachedVectorClock()->count(creator), 0u);
        EXPECT_EQ(fetchCode(uploaded), CloudErrorCode::unknownItem);
        // Later work runs.
        client->setStepHook({});
        EXPECT_EQ(download(*client).error, nullptr);
        EXPECT_EQ(client->cachedVectorClock()->count(creator), 2u);
        EXPECT_EQ(messageOf(upload(*client, {dataChange(uploaded, "mine", "A", 1)})), "<null>");
        EXPECT_EQ(fetchCode(uploaded), std::nullopt);
    }
}

TEST_F(SyncServerClientTest, DestroyingAClientEndsItsDownloadOnce) {
    plant(numberedChanges(30));
    auto client = makeClient();
    client->setFetchResultsLimit(1);
    std::atomic<int> batches = 0;
    std::atomic<int> calls = 0;
    client->downloadChanges(
        nullptr, [&](auto, bool) { ++batches; }, [&](std::unique_ptr<Error>) { ++calls; });
    client.reset();
    EXPECT_EQ(calls, 1);
    EXPECT_LE(batches, 30);
}

TEST_F(SyncServerClientTest, UploadBatchesKeepToTheRequestLimits) {
    auto client = makeClient();
    auto batch = client->newUploadBatch();
    VectorClock clock{{"A", 1}};
    // 398 changes and the clock leave room for one more.
    for (int i = 0; i < 399; ++i)
        ASSERT_TRUE(batch->addChange(dataChange("T" + std::to_string(i), ""), clock));
    EXPECT_EQ(batch->recordCount(), 400u);
    EXPECT_FALSE(batch->addChange(dataChange("T399", ""), clock));
    EXPECT_EQ(batch->changeCount(), 399u);

    auto bytes = client->newUploadBatch();
    const std::string big(900'000, 'x');
    EXPECT_TRUE(bytes->addChange(dataChange("B1", big), clock));
    EXPECT_TRUE(bytes->addChange(dataChange("B2", big), clock));
    EXPECT_FALSE(bytes->addChange(dataChange("B3", big), clock));

    // Files count too, up to the settable limit; a record larger alone goes alone.
    client->setMaxBatchBytes(8'000'000);
    const auto withFile = [&](const std::string& name, std::size_t size) {
        Change change = dataChange(name, "picture");
        change.dataLocations() = {
            {platform::URL::fileURL(folder.writeFile(name, std::string(size, 'p')))
                 .absoluteString(),
             "local:///" + platform::newUUIDString() + "/" + name}};
        return change;
    };
    auto files = client->newUploadBatch();
    EXPECT_TRUE(files->addChange(withFile("F1", 3'000'000), clock));
    EXPECT_TRUE(files->addChange(withFile("F2", 3'000'000), clock));
    EXPECT_FALSE(files->addChange(withFile("F3", 3'000'000), clock));
    EXPECT_TRUE(files->addChange(dataChange("F4", "no file"), clock));
    auto alone = client->newUploadBatch();
    EXPECT_TRUE(alone->addChange(withFile("F5", 9'000'000), clock));
    EXPECT_FALSE(alone->addChange(withFile("F6", 10), clock));

    client->setUploadOnly(true);
    auto uploadOnly = client->newUploadBatch();
    ASSERT_TRUE(uploadOnly->addChange(dataChange("U", "u"), clock));
    EXPECT_EQ(uploadOnly->recordCount(), uploadOnly->changeCount());
}

// Downloads keep to the same byte bound: a batch ends before the record that would pass it,
// and each file arrives whole.
TEST_F(SyncServerClientTest, DownloadBatchesKeepToTheByteBoundAndBringEachFileWhole) {
    const auto withFile = [&](const std::string& name, std::size_t size) {
        Change change = dataChange(name, "picture");
        change.dataLocations() = {
            {platform::URL::fileURL(folder.writeFile(name, std::string(size, name.back())))
                 .absoluteString(),
             "local:///" + platform::newUUIDString() + "/" + name}};
        return change;
    };
    plant({withFile("F1", 3'000'000), withFile("F2", 3'000'000), withFile("F3", 3'000'000),
           dataChange("T4", "no file"), withFile("F5", 9'000'000)});
    auto client = makeClient();
    client->setMaxBatchBytes(8'000'000);
    auto got = download(*client, false);
    ASSERT_EQ(got.error, nullptr) << messageOf(got.error);
    std::vector<std::vector<std::string>> batches;
    for (const auto& batch : got.batches) {
        batches.emplace_back();
        for (const auto& record : batch->records()) {
            batches.back().push_back(record.name);
            for (const auto& [field, value] : record.fields)
                if (const auto* asset = std::get_if<platform::cloud::Asset>(&value)) {
                    EXPECT_TRUE(ScratchFolder::readFile(asset->path) ==
                                std::string(record.name == "F5" ? 9'000'000 : 3'000'000,
                                            record.name.back()))
                        << record.name;
                }
        }
    }
    EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"F1", "F2"}, {"F3", "T4"}, {"F5"}}));
}

TEST_F(SyncServerClientTest, AnyGlobalIDTravels) {
    const std::string odd = "LIST_" + std::string(700, 'l') + "/..\n\xF0\x9F\x93\x8B_2024";
    auto a = makeClient("A");
    auto b = makeClient("B");
    ASSERT_EQ(download(*a).error, nullptr);
    ASSERT_EQ(upload(*a, {dataChange(odd, "list", "A", 1)}), nullptr);
    ASSERT_EQ(upload(*a, {dataChange(odd, "renamed", "A", 2)}), nullptr);
    auto got = download(*b);
    ASSERT_EQ(got.error, nullptr) << messageOf(got.error);
    ASSERT_EQ(got.batches.size(), 1u);
    auto change = got.batches[0]->releaseNextChange();
    EXPECT_EQ(change->globalDataID(), odd);
    EXPECT_EQ(textOf(*change), "renamed");
}

} // namespace
} // namespace OV::Sync::testing
