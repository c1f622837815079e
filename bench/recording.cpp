// What recording one clipboard change costs, from the change seen to the clipping saved:
// the first read, the filters, the save, and the re-read 0.3 s later that finds the contents
// complete and saves again. On the in-memory pasteboard, with a store in a temporary folder
// (large data goes to its disk cache), for a 1 KB text, a 1 MB image and a 20 MB PNG.
//
// Counters: CPU time of the whole process per content (the column "CPU" is the main
// thread's), the wall time of that work, the peak resident memory growth while recording
// (MB) beside the data's size, and how many allocations of at least half the data's size
// (and 64 KB) were made: each is one more copy of the data in memory. There is one per read
// of a large content: its data goes to a disk-cache file when the clipping is made, and the
// checksum of the contents reads that file back into memory; the pasteboard's own buffer is
// shared, not copied. Two reads, one after the other, so at most one copy is held at a time.

#include "bench/ProcessStats.h"
#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/ContextExtras.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>

namespace {

std::atomic<std::size_t> largeAllocationSize = SIZE_MAX;
std::atomic<int> largeAllocations = 0;

} // namespace

// Counts the allocations big enough to hold a copy of the data under test.
void* operator new(std::size_t size) {
    if (size >= largeAllocationSize.load(std::memory_order_relaxed)) ++largeAllocations;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

platform::Data randomPNG(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return platform::Data(bytes.constData(), std::size_t(bytes.size()));
}

struct World {
    std::string folder;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::InMemoryPasteboard> pasteboard =
        std::make_shared<platform::InMemoryPasteboard>();
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
    std::unique_ptr<OV::DesktopClipboard> clipboard;
    std::shared_ptr<PasteboardRecorder> recorder;

    World() {
        platform::RunLoop::setMain(loop);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrelle-bench-XXXXXX");
        folder = mkdtemp(pattern.data());
        store =
            platform::store::Store::openSQLite(pasteboardModel(), folder + "/Pasteboard.storedata");
        std::filesystem::create_directories(folder + "/Asset");
        setDiskCache(*store,
                     PODiskCache::create(platform::URL::fileURL(folder + "/Asset", true), "local"));
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
        clipboard = std::make_unique<OV::DesktopClipboard>(pasteboard, 0.33);
        // The benchmark reports each change itself.
        clipboard->monitor().setOn(false);
        recorder = PasteboardRecorder::create(*clipboard, context);
    }
    ~World() {
        recorder.reset();
        clipboard.reset();
        context.reset();
        store.reset();
        std::filesystem::remove_all(folder);
        platform::UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
    }
};

void record(benchmark::State& state, const std::string& type, const platform::Data& data) {
    World world;
    platform::PasteboardItem item;
    item.setDataForType(data, type);
    double cpu = 0, wall = 0, peakGrowth = 0;
    int copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.pasteboard->writeAsAnotherApplication(std::vector{item});
        bench::resetPeakResident();
        const std::size_t before = bench::statusBytes("VmRSS");
        largeAllocations = 0;
        largeAllocationSize = std::max<std::size_t>(data.size() / 2, 64 * 1024);
        const double cpu0 = bench::processCPUSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        state.ResumeTiming();

        world.recorder->reactToChangedPasteboard();
        world.loop->advance(0.3); // the re-read that finds the contents complete

        state.PauseTiming();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu += bench::processCPUSeconds() - cpu0;
        largeAllocationSize = SIZE_MAX;
        copies = std::max(copies, largeAllocations.load());
        peakGrowth = std::max(peakGrowth, double(bench::statusBytes("VmHWM")) - double(before));
        const auto recorded = world.recorder->lastRecorded();
        if (!recorded || recorded->isInserted())
            state.SkipWithError("nothing was saved");
        else
            world.context->deleteObject(recorded);
        world.context->save();
        world.loop->advance(1.0);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["process_cpu_ms"] = cpu / n * 1e3;
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["data_bytes"] = double(data.size());
    state.counters["peak_rss_growth_MB"] = peakGrowth / 1e6;
    state.counters["large_allocations"] = copies;
}

void BM_RecordText1KB(benchmark::State& state) {
    record(state, "public.utf8-plain-text", platform::Data::fromString(std::string(1024, 't')));
}
BENCHMARK(BM_RecordText1KB)->Unit(benchmark::kMillisecond);

void BM_RecordImage1MB(benchmark::State& state) {
    static const platform::Data png = randomPNG(512);
    record(state, "public.png", png);
}
BENCHMARK(BM_RecordImage1MB)->Unit(benchmark::kMillisecond);

void BM_RecordPNG20MB(benchmark::State& state) {
    static const platform::Data png = randomPNG(2290);
    record(state, "public.png", png);
}
BENCHMARK(BM_RecordPNG20MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
