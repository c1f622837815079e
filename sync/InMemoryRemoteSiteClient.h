#pragma once

// The client of an InMemoryRemoteSite: the RemoteSiteClient the engine drives in tests,
// the convergence harness and the benchmarks. It keeps its committed server change token
// and its cached vector clock in memory (State), runs downloads and uploads on a serial
// queue of its own, and answers the waiting operations under a mutex.
//
//     OV::Sync::InMemoryRemoteSiteClient client(server, "Server");
//     client.setIntegratesSynchronously(true);   // batches are integrated before the next
//     engine.addRemoteSite(client);

#include "sync/InMemoryRemoteSite.h"
#include "sync/RemoteSiteClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace OV::Async {
class RunQueue;
}

namespace OV::Sync {

class InMemoryRemoteSiteClient : public RemoteSiteClient {
public:
    // What the client has made durable.
    struct State {
        std::uint64_t token = 0;
        VectorClock cachedClock;
    };

    // `server` is not owned and must outlive the client.
    InMemoryRemoteSiteClient(InMemoryRemoteSite& server, std::string name);
    ~InMemoryRemoteSiteClient() override;

    // Batches go to the engine with queueIt false: it integrates each before the next.
    void setIntegratesSynchronously(bool synchronously) { synchronously_ = synchronously; }
    // Changes per upload batch (at least 1).
    void setUploadBatchSize(std::size_t size) { uploadBatchSize_ = size; }
    // Called after each change of the durable state, with it.
    void setOnDurableChange(std::function<void(const State&)> observer);
    State state();
    void setState(const State& state);

    void downloadChanges(std::unique_ptr<VectorClock> after, OnBatch onBatch, Done done) override;
    void cancelDownloads(std::unique_ptr<Error> reason) override;
    void finishIntegration(RemoteSiteDownloadBatch& batch) override;
    std::unique_ptr<VectorClock> cachedVectorClock() override;
    void mergeCachedVectorClock(const VectorClock& clock) override;
    std::unique_ptr<RemoteSiteUploadBatch> newUploadBatch() override;
    void uploadBatch(std::unique_ptr<RemoteSiteUploadBatch> batch, Done done) override;
    void cancelUploads(std::unique_ptr<Error> reason) override;
    void deleteSomeOldestRemoteTombstonesCreatedBefore(std::int64_t time, Done done) override;
    void deleteAllRemoteData(Done done) override;

private:
    // Fetches the page after `token` and hands it over; then the next one, as a new task.
    void downloadFrom(std::uint64_t token, OnBatch onBatch, Done done);
    // A download or the uploads under way: how many run, and a cancellation of them.
    struct Transfer {
        int running = 0;
        bool cancelled = false;
        std::unique_ptr<Error> reason;
    };
    std::unique_ptr<Error> takeCancellation(Transfer& transfer);
    void endTransfer(Transfer& transfer);
    void cancel(Transfer& transfer, std::unique_ptr<Error> reason);
    // Mutex held.
    void durableChanged();

    InMemoryRemoteSite& server_;
    std::unique_ptr<Async::RunQueue> queue_;
    std::atomic<bool> synchronously_ = false;
    std::atomic<std::size_t> uploadBatchSize_ = 50;
    std::mutex mutex_;
    State state_;
    std::function<void(const State&)> onDurableChange_;
    Transfer download_;
    Transfer upload_;
};

} // namespace OV::Sync
