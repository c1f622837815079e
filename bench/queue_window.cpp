// The queue window over 20,000 text clippings, drawn offscreen: scrolling the whole table
// once from top to bottom, a page a frame (a frame: the page's paint and the cache loads
// that came back meanwhile), with the frames over 16 ms counted, the display caches the
// rows hold at the end (the rows let go of those long out of view) and the resident memory
// it added; and finding the row of one clipping, which the table does for each cache load.

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/queue_window/QueueTable.h"
#include "app/queue_window/QueueWindow.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using platform::store::Context;
// Every benchmark shares one World, built on first use outside the timed loops. Setup order
// matters: an offscreen QApplication, the main loop and in-memory standard defaults, then a SQLite
// store filled with clippings and saved, then the queue synced to it, and only then the window,
// which is shown and drawn once. After that, frame() is the single step that moves work forward:
// it delivers Qt events, runs the loop's pending tasks, then paints. The scroll benchmark changes
// only the scroll bar and calls frame(). The row benchmark asks the table's data source directly,
// without drawing.
constexpr int clippingCount = 20000;

// A fixed folder, emptied before the store is made and removed once the queue has read it.
std::filesystem::path storeFile() {
    return std::filesystem::temp_directory_path() / "tovrelle-bench-queue-window" /
           "Pasteboard.storedata";
}

// Reads the kB figure after "VmRSS:" and turns it into MB; for example, "VmRSS:   204800 kB" gives
// 200. It returns 0 when the line is absent.
double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Empty actions, so nothing the window does changes the queue while it is measured.
struct NoActions : QueueWindowActions {
    void pasteContentsAtIndexSet(const platform::IndexSet&, std::function<void()>) override {}
    void deleteContentsAtIndexSet(const platform::IndexSet&) override {}
    void clearQueue() override {}
    void setDisablesQueueChange(bool) override {}
};

struct World {
    std::unique_ptr<QApplication> application;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<Context> context;
    std::shared_ptr<PasteboardContentsQueue> queue = PasteboardContentsQueue::create();
    std::unique_ptr<QueueWindow> window;

    World() {
        // This has to be set before the QApplication is constructed. argc and argv are static
        // because QApplication keeps referring to them.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_queue_window";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        platform::RunLoop::setMain(loop);
        platform::UserDefaults::setStandard(defaults);
        std::filesystem::remove_all(storeFile().parent_path());
        std::filesystem::create_directories(storeFile().parent_path());
        platform::ErrorInfo error;
        store = platform::store::Store::openSQLite(pasteboardModel(), storeFile().string(), &error);
        if (!store) throw std::runtime_error(error.logText());
        context = Context::create(store, platform::store::ConcurrencyType::mainQueue);
        for (int i = 0; i < clippingCount; ++i) {
            auto clipping = context->insert<PasteboardContents>(PasteboardContents::entityName);
            // Creation dates are a minute apart, starting 1.6e9 seconds after 1970.
            clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.6e9 + i * 60));
            auto wrapper = context->insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setString("clipping " + std::to_string(i));
            clipping->setItemsWrapper(wrapper);
        }
        if (!context->save(&error)) throw std::runtime_error(error.logText());
        queue->syncWithMOC(context);
        // The folder goes at once; the store file stays open until the process ends.
        std::filesystem::remove_all(storeFile().parent_path());
        window = std::make_unique<QueueWindow>(queue, std::make_shared<NoActions>(),
                                               PasteboardContentsCacheLoader::create(), *defaults);
        window->resize(400, 600);
        window->show();
        // The first layout and paint happen here, during setup, so no measured frame pays for
        // them.
        frame();
    }

    // One frame: the events, the loads that came back, and a paint.
    void frame() {
        QCoreApplication::processEvents();
        loop->runPending();
        window->grab();
    }
};

World& world() {
    static World instance;
    return instance;
}

// Counts the clippings for which displayCacheOf gives a true result.
std::size_t rowsWithCaches(const PasteboardContents::Clippings& clippings) {
    return std::size_t(std::count_if(clippings.begin(), clippings.end(),
                                     [](const auto& each) { return displayCacheOf(*each); }));
}

void BM_ScrollTheWholeQueueOnce(benchmark::State& state) {
    World& w = world();
    QueueTable& table = w.window->queueView();
    QScrollBar& bar = *table.verticalScrollBar();
    // These totals accumulate over all iterations and are divided by the iteration count at the
    // end; longestMs is the maximum over all iterations.
    int frames = 0, slowFrames = 0;
    double longestMs = 0;
    const double before = residentMB();
    for (auto _ : state) {
        // The jump back to the top and its frame are not counted as frames.
        bar.setValue(0);
        w.frame();
        // setValue clamps to the maximum, so the last step lands exactly on it. For example, with
        // a maximum of 1000 and a 600-pixel viewport, the steps are 0→600→1000: two frames.
        while (bar.value() < bar.maximum()) {
            const auto start = Clock::now();
            bar.setValue(bar.value() + table.viewport()->height());
            w.frame();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ++frames;
            slowFrames += ms > 16;
            longestMs = std::max(longestMs, ms);
        }
    }
    state.counters["frames"] = frames / double(state.iterations());
    state.counters["frames_over_16ms"] = slowFrames / double(state.iterations());
    state.counters["longest_frame_ms"] = longestMs;
    // Taken after the last pass, so it shows what the rows still hold at the bottom of the table.
    state.counters["caches_held"] = double(rowsWithCaches(w.queue->arrangedObjectsArray()));
    state.counters["rss_added_MB"] = residentMB() - before;
}
// Two passes: the second starts with whatever caches the first pass left behind.
BENCHMARK(BM_ScrollTheWholeQueueOnce)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RowOfOneClipping(benchmark::State& state) {
    World& w = world();
    const auto& clippings = w.queue->arrangedObjectsArray();
    QueueTableDataSource& source = w.window->queueView().dataSource();
    std::size_t at = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 20,000, so the index visits every row before it repeats:
        // 7919, 15838, then 3757.
        at = (at + 7919) % clippings.size();
        benchmark::DoNotOptimize(source.currentRowsOf({clippings[at]}));
    }
}
BENCHMARK(BM_RowOfOneClipping);

} // namespace
