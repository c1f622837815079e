// What logging local changes adds to a save of the clipping store.
//
// One save of the main context inserts 1,000 clippings, each with its items wrapper and one
// item. Alone it is the store's transaction; with the change logger of pasteboard objects
// watching the context, the time runs on until the run queue has finished the logging
// tasks the save posted (one change-log write per clipping). The goal: logging adds at
// most half the save's own time. BM_LoggingOverheadPaired gives the ratio, both saves
// timed in every iteration; the two others split the logged time into the save call (with
// the logger's collecting inside it) and the wait for the queue.
//
// Files live in /dev/shm where it exists, so that disk flushes don't hide the work.

#include "bench/PerfControl.h"
#include "bench/ProcessStats.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalPasteboardObjectChangeLogger.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncEngine.h"
#include "tests/sync/MemorySiteInfo.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr int count = 1000;

std::string scratchFolder() {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tovrelle-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A store with its main context, and with `logging` the engine and the logger on it.
struct World {
    explicit World(bool logging) {
        platform::ErrorInfo error;
        store = platform::store::Store::openSQLite(pasteboardModel(),
                                                   folder + "/Pasteboard.storedata", &error);
        if (!store) throw std::runtime_error(error.description);
        main = platform::store::Context::create(
            store, platform::store::ConcurrencyType::privateQueue, "main");
        if (!logging) return;
        engine = std::make_unique<OV::Sync::SyncEngine>(
            *sources, std::make_unique<MemorySiteInfo>("L"), folder, *queue);
        OV::Sync::addNewLocalPOAndLogger(*sources, loggers, *engine, main);
    }
    ~World() {
        queue->sync([] {});
        loggers.clear();
        sources.reset();
        engine.reset();
        main.reset();
        store.reset();
        std::filesystem::remove_all(folder);
    }

    void insertClippings(int round) {
        main->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                auto clipping = main->insert<PasteboardContents>(PasteboardContents::entityName);
                auto wrapper = main->insert<PasteboardContentsItemsWrapper>(
                    PasteboardContentsItemsWrapper::entityName);
                auto item =
                    main->insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
                wrapper->insertObject("items", item);
                wrapper->setCrc64(std::uint64_t{0x9E3779B97F4A7C15} *
                                  static_cast<std::uint64_t>(round * count + i + 1));
                wrapper->setString("text of clipping " + std::to_string(i));
                clipping->setItemsWrapper(wrapper);
                clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.6e9 + i));
                clipping->setName("clipping " + std::to_string(i));
            }
        });
    }

    void save() {
        main->performAndWait([&] {
            if (saveOrError(*main, "bench save")) throw std::runtime_error("save failed");
        });
    }

    std::string folder = scratchFolder();
    std::unique_ptr<OV::Async::RunQueue> queue = OV::Async::DispatchRunQueue::create("SyncQueue");
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> main;
    std::unique_ptr<OV::Sync::LocalAppDataSet> sources =
        std::make_unique<OV::Sync::LocalAppDataSet>();
    std::unique_ptr<OV::Sync::SyncEngine> engine;
    std::vector<std::unique_ptr<OV::Sync::LocalChangeLogger>> loggers;
};

void saveThousandClippings(benchmark::State& state, bool logging) {
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    int round = 0;
    double saving = 0, draining = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>(logging);
        world->insertClippings(++round);
        state.ResumeTiming();
        bench::profile(true);
        const auto start = std::chrono::steady_clock::now();
        world->save();
        const auto saved = std::chrono::steady_clock::now();
        world->queue->sync([] {});
        const auto drained = std::chrono::steady_clock::now();
        bench::profile(false);
        saving += std::chrono::duration<double, std::milli>(saved - start).count();
        draining += std::chrono::duration<double, std::milli>(drained - saved).count();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // The save call (with the logger's collecting inside it), and the wait for the queue.
    state.counters["save_ms"] = saving / static_cast<double>(state.iterations());
    state.counters["queue_ms"] = draining / static_cast<double>(state.iterations());
}

void BM_SaveThousandClippings(benchmark::State& state) {
    saveThousandClippings(state, false);
}
BENCHMARK(BM_SaveThousandClippings)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_SaveThousandClippingsLogged(benchmark::State& state) {
    saveThousandClippings(state, true);
}
BENCHMARK(BM_SaveThousandClippingsLogged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

// Both saves in every iteration, one after the other, so that a machine busy with other
// work weighs on both alike: the ratio is that of the sums. The processor time of the
// process (the saving thread and the queue's) gives a second ratio, which a machine short of
// cores disturbs less than the time on the clock. Beside the ratios of the sums, the least and
// the middle of the iterations' own ratios.
void BM_LoggingOverheadPaired(benchmark::State& state) {
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    int round = 0;
    double plain = 0, logged = 0, plainCPU = 0, loggedCPU = 0;
    std::vector<double> ratios, cpuRatios;
    for (auto _ : state) {
        auto alone = std::make_unique<World>(false);
        auto watched = std::make_unique<World>(true);
        alone->insertClippings(++round);
        watched->insertClippings(round);
        auto start = std::chrono::steady_clock::now();
        auto startCPU = bench::processorMilliseconds();
        alone->save();
        const double aloneCPU = bench::processorMilliseconds() - startCPU;
        const double aloneTime =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        start = std::chrono::steady_clock::now();
        startCPU = bench::processorMilliseconds();
        watched->save();
        watched->queue->sync([] {});
        const double watchedCPU = bench::processorMilliseconds() - startCPU;
        const double watchedTime =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        plain += aloneTime;
        logged += watchedTime;
        plainCPU += aloneCPU;
        loggedCPU += watchedCPU;
        ratios.push_back(watchedTime / aloneTime);
        cpuRatios.push_back(watchedCPU / aloneCPU);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["save_alone_ms"] = plain / iterations;
    state.counters["save_logged_ms"] = logged / iterations;
    state.counters["ratio"] = logged / plain;
    state.counters["cpu_ratio"] = loggedCPU / plainCPU;
    // Of the iterations' own ratios.
    bench::setMinAndMedian(state.counters, "ratio", ratios);
    bench::setMinAndMedian(state.counters, "cpu_ratio", cpuRatios);
}
BENCHMARK(BM_LoggingOverheadPaired)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace
