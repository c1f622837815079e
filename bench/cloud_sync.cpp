// Syncing 10,000 clippings from one machine to an empty one through each record-zone
// backend: machine A uploads them (one measurement), then the round of machine B (the
// other) downloads the zone in the client's batches, integrates every change into its store
// and change log, and commits each batch at its client. Reported: the round's time and
// changes per second.
//
// Files live in /dev/shm where it exists, as in bench_sync_engine. The PostgreSQL runs need
// the test server (eval "$(scripts/test-postgres start)"); without it they say so and skip.

#include "bench/CloudBackend.h"
#include "bench/PerfControl.h"
#include "cloudsync/SyncServerClient.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/Date.h"
#include "platform/base/UserDefaults.h"
#include "platform/cloud/Configuration.h"
#include "platform/store/Context.h"
#include "sync/InMemoryRemoteSite.h"
#include "tests/sync/SyncSite.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int count = 10000;

std::string scratchFolder() {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tovrelle-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A machine: a SyncSite whose engine syncs through a record-zone client.
class Machine {
public:
    Machine(const std::string& name, const std::string& folder,
            const platform::cloud::Configuration& configuration)
        : site_(name, unused_, folder), client_("Sync Server", folder, configuration, "Sync") {
        site_.engine().removeRemoteSite(site_.client());
        site_.engine().addRemoteSite(client_);
    }
    ~Machine() { site_.engine().removeRemoteSite(client_); }
    SyncSite& site() { return site_; }

private:
    OV::Sync::InMemoryRemoteSite unused_;
    SyncSite site_;
    OV::Sync::SyncServerClient client_;
};

void checked(std::unique_ptr<OV::Error> error, benchmark::State& state) {
    if (error) state.SkipWithError(error->message().c_str());
}

// With `timeUpload`, A's round (10,000 changes read and uploaded in batches of up to 399)
// is timed instead of B's. On PostgreSQL the zone is emptied before each run.
void syncToAnEmptyMachine(benchmark::State& state, bool timeUpload, bool postgres) {
    // Each save marks itself in the settings: the program keeps that mark in its state file,
    // written in batches, never at the save; the bench's settings stay in memory (and the
    // settings file of whoever runs it is left alone).
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    std::unique_ptr<bench::Backend> server;
    if (postgres) {
        server = std::make_unique<bench::Backend>(true);
        if (!server->why.empty()) return state.SkipWithError(server->why.c_str());
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = scratchFolder();
        platform::cloud::Configuration configuration;
        if (server) {
            server->freshZone();
            configuration = server->configuration;
        } else {
            configuration.backend = platform::cloud::Configuration::Backend::embedded;
            configuration.databasePath = folder + "/Cloud.db";
        }
        {
            Machine a("A", folder + "/A", configuration);
            a.site().edit([&](platform::store::Context& context) {
                for (int i = 0; i < count; ++i) {
                    auto clipping =
                        context.insert<PasteboardContents>(PasteboardContents::entityName);
                    auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
                        PasteboardContentsItemsWrapper::entityName);
                    wrapper->setCrc64(0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1));
                    wrapper->setString("text of clipping " + std::to_string(i));
                    clipping->setItemsWrapper(wrapper);
                    clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.6e9 + i));
                    clipping->setName("clipping " + std::to_string(i));
                }
            });
            if (timeUpload) state.ResumeTiming(), bench::profile(true);
            checked(a.site().syncRound(), state);
            if (timeUpload) bench::profile(false), state.PauseTiming();
            Machine b("B", folder + "/B", configuration);
            if (!timeUpload) state.ResumeTiming(), bench::profile(true);
            checked(b.site().syncRound(), state);
            if (!timeUpload) bench::profile(false), state.PauseTiming();
            if (b.site().contents().size() != static_cast<std::size_t>(count))
                state.SkipWithError("B did not get every clipping");
        }
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["changes/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
void BM_UploadFromOneMachine(benchmark::State& state) {
    syncToAnEmptyMachine(state, true, false);
}
void BM_DownloadToAnEmptyMachine(benchmark::State& state) {
    syncToAnEmptyMachine(state, false, false);
}
void BM_UploadFromOneMachinePostgres(benchmark::State& state) {
    syncToAnEmptyMachine(state, true, true);
}
void BM_DownloadToAnEmptyMachinePostgres(benchmark::State& state) {
    syncToAnEmptyMachine(state, false, true);
}
BENCHMARK(BM_UploadFromOneMachine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadToAnEmptyMachine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadFromOneMachinePostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DownloadToAnEmptyMachinePostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
