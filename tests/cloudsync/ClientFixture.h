/*
 * Gives each test a scratch folder, a TestServer, the zone "Sync" and a converter. makeClient
 * builds clients that keep their state in per-machine subfolders. The peer writes records made by
 * the same converter, so downloads see exactly the format clients upload. download and upload turn
 * callback APIs into blocking calls through promises, and download commits batches only after the
 * completion has run. zoneCode and fetchCode read the zone through the peer, giving no code when
 * the read succeeds.
 */
#pragma once

// Clients of one record-zone database (TestServer.h: the embedded file, or a user of the
// PostgreSQL test server), a "peer" connection that plays another machine writing the zone
// directly, and helpers that run a download or an upload to its end (waiting on a future,
// never sleeping).

#include "cloudsync/ChangeRecordConverter.h"
#include "cloudsync/SyncServerClient.h"
#include "cloudsync/SyncServerDownloadBatch.h"
#include "foundation/data/ByteBuffer.h"
#include "platform/cloud/CloudDatabase.h"
#include "tests/cloudsync/TestServer.h"
#include "tests/support/ScratchFolder.h"

#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace OV::Sync::testing {

using platform::cloud::CloudDatabase;
using platform::cloud::CloudErrorCode;
using platform::cloud::Configuration;
using platform::cloud::ModifyRequest;
using platform::cloud::Record;
using platform::cloud::SavePolicy;

// Empty text makes a tombstone with no data; the clock holds only the creator's own entry, and
// there is no local ID.
inline Change dataChange(const std::string& globalID, const std::string& text,
                         const std::string& creator = "A", std::uint64_t count = 1,
                         std::int64_t time = 1'700'000'000) {
    std::shared_ptr<Bytes> data;
    if (!text.empty()) data = std::make_shared<ByteBuffer>(text.data(), text.size());
    return Change(DataChange, creator, count, VectorClock{{creator, count}}, time, "", globalID,
                  text.empty(), false, data);
}

// Gives "" for no data, so a tombstone and empty text read alike.
inline std::string textOf(const Change& change) {
    const auto& data = change.serializedData();
    if (!data) return "";
    return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

// The completion's error, null on success, and the batches in the order they arrived.
struct Download {
    std::unique_ptr<Error> error;
    std::vector<std::unique_ptr<SyncServerDownloadBatch>> batches;

    std::size_t changeCount() const {
        std::size_t count = 0;
        for (const auto& batch : batches)
            count += batch->count();
        return count;
    }
    // The global IDs of every change, in download order.
    std::vector<std::string> globalIDs() {
        std::vector<std::string> ids;
        for (auto& batch : batches)
            for (auto& record : batch->records())
                ids.push_back(record.name);
        return ids;
    }
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the test with the reason TestServer gives when its server cannot be used.
        if (auto why = TestServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    Configuration configuration() const { return server->configuration(); }

    std::unique_ptr<SyncServerClient> makeClient(const std::string& machine = "A") {
        // Each machine name gets its own client folder, while all machines share the zone and the
        // server configuration.
        return std::make_unique<SyncServerClient>("Sync Server", folder / machine, configuration(),
                                                  zone);
    }

    CloudDatabase& peer() {
        if (!peer_) {
            // Opened once, on first use, with the same configuration the clients use.
            auto opened = CloudDatabase::open(configuration());
            EXPECT_TRUE(opened.ok());
            peer_ = std::move(opened.value);
        }
        return *peer_;
    }

    // Another machine's records of the changes, written straight into the zone.
    void plant(const std::vector<Change>& changes) {
        ModifyRequest request;
        request.policy = SavePolicy::allKeys;
        for (const Change& change : changes) {
            std::uint64_t ignored = 0;
            // Converted by the same converter clients use, with any upload files written to
            // "PeerUpload".
            request.saves.push_back(
                converter.recordFromChange(change, folder / "PeerUpload", ignored).first);
        }
        plantRecords(std::move(request.saves));
    }
    void plantRecords(std::vector<Record> records) {
        // Creates the zone if needed, so planting works before any client has run.
        ASSERT_FALSE(peer().saveZone(zone));
        ModifyRequest request;
        request.policy = SavePolicy::allKeys;
        request.saves = std::move(records);
        auto result = peer().modifyRecords(zone, request);
        ASSERT_TRUE(result.ok()) << result.error->description;
    }

    // A download to its end; with `commit` every batch is committed in order afterwards.
    // `onBatch` runs on the client's queue as each batch arrives.
    Download download(SyncServerClient& client, bool commit = true,
                      std::function<void(SyncServerDownloadBatch&)> onBatch = {}) {
        Download result;
        // Guards the batch list while batches are appended from the client's queue.
        std::mutex mutex;
        std::promise<std::unique_ptr<Error>> done;
        client.downloadChanges(
            nullptr,
            [&](std::unique_ptr<RemoteSiteDownloadBatch> batch, bool queueIt) {
                EXPECT_TRUE(queueIt);
                // The client hands over SyncServerDownloadBatch objects; ownership moves into the
                // result.
                auto* ours = dynamic_cast<SyncServerDownloadBatch*>(batch.release());
                if (onBatch) onBatch(*ours);
                std::lock_guard lock(mutex);
                result.batches.emplace_back(ours);
            },
            [&](std::unique_ptr<Error> error) { done.set_value(std::move(error)); });
        // Blocks until the download completes; batches delivered before that are all in the list.
        result.error = done.get_future().get();
        if (commit) {
            // Commits in arrival order; with `commit` false the test decides when, or whether, to
            // commit.
            for (auto& batch : result.batches)
                client.finishIntegration(*batch);
        }
        return result;
    }

    std::unique_ptr<Error> upload(SyncServerClient& client, const std::vector<Change>& changes) {
        auto batch = client.newUploadBatch();
        VectorClock siteClock;
        for (const Change& change : changes) {
            // Each change is added with a clock merged over all changes so far. For example, A 1
            // then B 1 adds the second change with {A 1, B 1}.
            merge(siteClock, change.vectorClock());
            EXPECT_TRUE(batch->addChange(change, siteClock));
        }
        std::promise<std::unique_ptr<Error>> done;
        client.uploadBatch(std::move(batch),
                           [&](std::unique_ptr<Error> error) { done.set_value(std::move(error)); });
        return done.get_future().get();
    }

    template <class Operation> std::unique_ptr<Error> wait(Operation operation) {
        std::promise<std::unique_ptr<Error>> done;
        operation([&](std::unique_ptr<Error> error) { done.set_value(std::move(error)); });
        return done.get_future().get();
    }

    std::optional<CloudErrorCode> zoneCode() {
        auto error = peer().fetchZone(zone);
        // No error means the zone exists.
        if (!error) return std::nullopt;
        return error->code;
    }

    std::optional<CloudErrorCode> fetchCode(const std::string& name) {
        auto fetched = peer().fetchRecord(zone, name);
        // A successful fetch gives no code; otherwise the fetch's error code, such as the one for
        // a missing record.
        if (fetched.ok()) return std::nullopt;
        return fetched.error->code;
    }

    ScratchFolder folder;
    // Made anew for each test, and that server supplies every configuration used here.
    const std::unique_ptr<TestServer> server = TestServer::make();
    const std::string zone = "Sync";
    ChangeRecordConverter converter;

private:
    // Null until peer() is first called.
    std::unique_ptr<CloudDatabase> peer_;
};

} // namespace OV::Sync::testing
