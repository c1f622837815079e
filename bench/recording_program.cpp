// Recording one 1 KB text through the program's own parts, from the clipboard change to the
// saved clipping and the settled window: the queue manager as the program builds it (its
// store in a scratch data folder, its recorder, duplicate controller, sounds, queue), the
// settings and state files as the program opens them (the state written in its batch, which
// the round waits for), and the queue window over the queue, shown, its rows painted (Qt's
// offscreen platform) and its new row's display cache loaded. The clipboard is the in-memory
// one, changed by "another application"; the front application is a fake.
//
// Each round copies a new text, runs the main loop on virtual time through the change, the
// re-read 0.3 s later and the state batch, and the Qt events (the repaint) after each; the
// clipping then leaves the queue again, outside the measure, so every round sees a queue of
// the same length (the argument: 20 and 1,000 clippings).
//
// Qt's drawing threads are set as the program sets them (drawWithOneHelperThread).
//
// Counters: the CPU time of the whole process (every thread) per copy, min and median over
// the rounds (cpu_ms_min, cpu_ms_median), the main thread's part (main_cpu_ms_median), and
// what the same steps cost with no copy (idle_cpu_ms_median: the driver's own floor, not
// taken off).
//
// Anchors: the program measured the same way (the whole process, one 1 KB text) took 23-24 ms
// before this bench existed; another clipboard manager, measured the same way, 64-75 ms.
// Goal: at most 1 ms.

// The store's headers come before Qt's, whose "slots" macro they would trip over.
// clang-format off
#include "app/application/AppDelegate.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/queue_window/QueueTable.h"
#include "app/queue_window/QueueWindow.h"
#include "app/application/SettingsFiles.h"
#include "app/application/TovrelleApplication.h"
#include "capture/recording/PasteboardRecorder.h"
#include "capture/queue/QueueMgr.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
// clang-format on
#include "bench/ClippingStore.h"
#include "bench/PerfControl.h"
#include "bench/ProcessStats.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <time.h>
#include <vector>

namespace {

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A text of `size` bytes that no earlier round copied.
std::string textOfRound(int round, std::size_t size) {
    std::string text = "round " + std::to_string(round) + " ";
    while (text.size() < size)
        text += "the quick brown fox jumps over the lazy dog ";
    text.resize(size);
    return text;
}

struct Program {
    std::filesystem::path root;
    std::unique_ptr<QApplication> application;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::InMemoryPasteboard> pasteboard =
        std::make_shared<platform::InMemoryPasteboard>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<QueueMgr> manager;
    std::unique_ptr<QueueWindow> window;

    explicit Program(int clippingCount) {
        std::string pattern = std::filesystem::temp_directory_path() / "tovrelle-bench-XXXXXX";
        root = mkdtemp(pattern.data());
        // The program's folders, before anything reads a setting or opens the store.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A repaint asked for is made at the next pass of the event loop, not 5 ms later:
        // the rounds run on virtual time.
        setenv("QT_QPA_UPDATE_IDLE_TIME", "0", 1);
        fillStore(clippingCount);

        static int argc = 1;
        static char name[] = "bench_recording_program";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName("Tovrelle");
        drawWithOneHelperThread();
        platform::RunLoop::setMain(loop);
        platform::UserDefaults::setStandard(nullptr);
        openSettingsFiles(platform::UserDefaults::standard(), *loop);
        AppDelegate::registerDefaults(platform::UserDefaults::standard());
        platform::Pasteboard::setGeneral(pasteboard);
        workspace->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", {}, 0}});
        workspace->bringToFront(0);
        platform::Workspace::setShared(workspace);

        manager = QueueMgr::create();
        if (!manager) throw std::runtime_error("the store didn't open");
        window = QueueWindow::createForQueueMgr(
            manager, PasteboardContentsCacheLoader::createForQueueWindow(),
            platform::UserDefaults::standard());
        window->resize(400, 600);
        window->show();
        manager->recorder()->setRecordsNewPasteboardContents(true);
        settle();
    }

    ~Program() {
        window.reset();
        manager.reset();
        closeSettingsFiles(platform::UserDefaults::standard());
        platform::Workspace::setShared(nullptr);
        platform::Pasteboard::setGeneral(nullptr);
        platform::UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
        application.reset();
        std::filesystem::remove_all(root);
    }

    void fillStore(int clippingCount) {
        bench::writeClippingStore(root / "data" / "Tovrelle" / "Pasteboard.storedata",
                                  clippingCount);
    }

    // The Qt events due now (paints, layouts), then the main loop's work due now, twice:
    // each may post work for the other.
    void events() {
        for (int pass = 0; pass < 2; ++pass) {
            QCoreApplication::processEvents();
            loop->runPending();
        }
    }

    // The steps of one round: the change, the re-read 0.3 s later, the state batch.
    void runRound() {
        loop->advance(0);
        events();
        loop->advance(0.35);
        events();
        loop->advance(stateWriteInterval + 0.1);
        events();
    }

    // Until the display caches loading in the background have come and been painted.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            loop->advance(0.05);
            events();
        }
        loop->advance(stateWriteInterval + 0.5);
        events();
    }
};

// 40 rounds, or as many as TOVRELLE_BENCH_ROUNDS says (a profile wants more).
int iterations() {
    const char* rounds = std::getenv("TOVRELLE_BENCH_ROUNDS");
    return rounds ? std::max(1, std::atoi(rounds)) : 40;
}

void BM_RecordText1KBWithTheWindowShown(benchmark::State& state) {
    Program program(int(state.range(0)));
    std::vector<double> cpu, mainCPU, idle;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The same steps without a change: what driving the loops costs.
        {
            const double before = bench::processCPUSeconds();
            program.runRound();
            idle.push_back(bench::processCPUSeconds() - before);
        }
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(textOfRound(++round, 1024)),
                            "public.utf8-plain-text");
        const std::size_t rows = program.manager->queue()->arrangedObjectsArray().size();
        const double before = bench::processCPUSeconds();
        const double mainBefore = threadCPUSeconds();
        state.ResumeTiming();
        bench::profile(true);

        program.pasteboard->writeAsAnotherApplication(std::vector{item});
        program.runRound();
        // The new row's display cache comes from its loader's thread and is painted.
        const auto recorded = program.manager->recorder()->lastRecorded();
        program.loop->runUntil([&] { return recorded && displayCacheOf(*recorded); }, 5);
        program.events();

        bench::profile(false);
        state.PauseTiming();
        cpu.push_back(bench::processCPUSeconds() - before);
        mainCPU.push_back(threadCPUSeconds() - mainBefore);
        if (!recorded || recorded->isInserted() ||
            program.manager->queue()->arrangedObjectsArray().size() != rows + 1) {
            state.SkipWithError("the copy wasn't recorded");
            break;
        }
        program.manager->deleteContents(recorded);
        program.settle();
        state.ResumeTiming();
    }
    state.counters["cpu_ms_min"] = *std::min_element(cpu.begin(), cpu.end()) * 1e3;
    state.counters["cpu_ms_median"] = median(cpu) * 1e3;
    state.counters["main_cpu_ms_median"] = median(mainCPU) * 1e3;
    state.counters["idle_cpu_ms_median"] = median(idle) * 1e3;
    state.SetLabel("anchor: 23-24 ms before, another manager 64-75 ms; goal <= 1 ms");
}
BENCHMARK(BM_RecordText1KBWithTheWindowShown)
    ->ArgName("clippings")
    ->Arg(20)
    ->Arg(1000)
    ->Iterations(iterations())
    ->Unit(benchmark::kMillisecond);

} // namespace
