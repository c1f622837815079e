// Recording one 1 KB text, two ways.
//
// BM_RecordText1KBInTheProgram: the program itself, as a user runs it. The bench starts a
// private Xvfb with openbox, fills a scratch data folder with a store of clippings (the
// argument: 20, 1,000 and 100,000, a long history whose copies should cost no more), and
// starts the built `tovrelle` there; its queue window shows (there is no tray) and records;
// the pointer rests in the screen's corner, away from it, as
// when a person copies in another window. Each round another X client, xclip, copies a new text;
// the round waits until the window's title counts it, and lasts 0.5 s from the copy, the pace of a
// person copying fast. What the program's process spent in the round (every thread, from
// /proc/<pid>/task/*/schedstat, read by this process from outside) is the round's cost. 5 copies
// first warm it up; then 40 rounds (TOVRELLE_BENCH_ROUNDS).
//
// Counters: cpu_ms_min and cpu_ms_median over the rounds; cpu_ms_per_copy, the whole run's
// utime + stime from /proc/<pid>/stat (clock ticks; also the time of threads that ended)
// divided by the rounds: the figure a black-box measure of the program sees; idle_ms_per_0_5s,
// what the program spends in 0.5 s with nothing copied (measured over 5 s first); threads, the
// program's threads after the rounds.
//
// BM_RecordText1KBWithTheWindowShown: the same copy through the program's own parts in this
// process, on virtual time: the queue manager as the program builds it (its store in a
// scratch data folder, its recorder, duplicate controller, sounds, queue), the settings and
// state files as the program opens them (the state written in its batch, which the round
// waits for), and the queue window over the queue, shown, its rows painted (Qt's offscreen
// platform) and its new row's display cache loaded. The clipboard is the in-memory one,
// changed by "another application"; the front application is a fake. It leaves out what
// the X server costs the program (the X11 reader, the window's real drawing, the wake-ups of
// a real loop), so it says less than the first; it is there to profile the parts on their
// own. Each round copies a new text, runs the main loop on virtual time through the change,
// the re-read 0.3 s later and the state batch, and the Qt events (the repaint) after each;
// the clipping then leaves the queue again, outside the measure, so every round sees a
// queue of the same length. Counters: the CPU time of the whole process (every thread) per
// copy, min and median (cpu_ms_min, cpu_ms_median), the main thread's part
// (main_cpu_ms_median), and what the same steps cost with no copy (idle_cpu_ms_median: the
// driver's own floor, not taken off).
//
// Qt's drawing threads are set as the program sets them (drawWithOneHelperThread).
//
// Anchors: the program measured from outside (another process reading /proc/<pid>/stat,
// bench/copy_cpu.py), one 1 KB text 0.5 s apart: 12.8 ms on a quiet machine, 21.7-22.5 ms on a
// busy one. Goal: at most 5 ms; the aim 1 ms.

#include "app/application/AppDelegate.h"
#include "app/application/SettingsFiles.h"
#include "app/application/TovrelleApplication.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/queue_window/QueueTable.h"
#include "app/queue_window/QueueWindow.h"
#include "bench/ClippingStore.h"
#include "bench/PerfControl.h"
#include "bench/ProcessStats.h"
#include "bench/ProgramOnDisplay.h"
#include "capture/queue/QueueMgr.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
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
    state.SetLabel(
        "the parts alone, offscreen; the program's figure is BM_RecordText1KBInTheProgram");
}
BENCHMARK(BM_RecordText1KBWithTheWindowShown)
    ->ArgName("clippings")
    ->Arg(20)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(iterations())
    ->Unit(benchmark::kMillisecond);

// MARK: The program on a display

using Clock = std::chrono::steady_clock;

// utime + stime of /proc/<pid>/stat in seconds: every thread, those that ended too.
double statCPUSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::stod(field);
        if (number == 15) stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int threadCount(pid_t pid) {
    int count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        ++count;
    return count;
}

void BM_RecordText1KBInTheProgram(benchmark::State& state) {
    if (!Xclip::isInstalled() || !e2e::isInstalled("xdotool") || !e2e::isInstalled("openbox"))
        return state.SkipWithError("xclip, xdotool or openbox missing");
    int count = int(state.range(0));
    bench::ProgramOnDisplay program("1280x800x24", R"json({"DidShowTutorial": true})json", count,
                                    [&](const std::filesystem::path& root) {
                                        bench::writeClippingStore(
                                            root / "data/Tovrelle/Pasteboard.storedata", count);
                                    });
    if (!program.problem().empty()) return state.SkipWithError(program.problem().c_str());
    // The pointer rests away from the window, as when a person copies in another one.
    program.x("xdotool mousemove 1270 790");
    const pid_t pid = program.process();
    Xclip xclip(program.displayName());
    constexpr auto gap = std::chrono::milliseconds(500);
    int copy = 0;
    // One copy and the rest of its 0.5 s; false when the queue didn't take it.
    const auto copyOnce = [&] {
        const auto start = Clock::now();
        if (!xclip.write("UTF8_STRING", platform::Data::fromString(textOfRound(++copy, 1024))))
            return false;
        if (!program.waitForCount(++count, 10)) return false;
        std::this_thread::sleep_until(start + gap);
        return true;
    };
    for (int i = 0; i < 5; ++i)
        if (!copyOnce()) return state.SkipWithError("a warm-up copy wasn't recorded");
    // What the program spends with nothing copied.
    const double idleBefore = bench::threadsCPUSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double idle = (bench::threadsCPUSeconds(pid) - idleBefore) / 10;

    std::vector<double> cpu;
    const double statBefore = statCPUSeconds(pid);
    bench::profile(true);
    for (auto _ : state) {
        const double before = bench::threadsCPUSeconds(pid);
        if (!copyOnce()) {
            state.SkipWithError("the copy wasn't recorded");
            break;
        }
        cpu.push_back(bench::threadsCPUSeconds(pid) - before);
    }
    bench::profile(false);
    if (cpu.empty()) return;
    const double statTotal = statCPUSeconds(pid) - statBefore;
    state.counters["cpu_ms_min"] = *std::min_element(cpu.begin(), cpu.end()) * 1e3;
    state.counters["cpu_ms_median"] = median(cpu) * 1e3;
    state.counters["cpu_ms_per_copy"] = statTotal / double(cpu.size()) * 1e3;
    state.counters["idle_ms_per_0_5s"] = idle * 1e3;
    state.counters["threads"] = threadCount(pid);
    state.SetLabel("outside: 12.8 ms quiet, 21.7-22.5 ms busy before; goal <= 5 ms, aim 1 ms");
}
BENCHMARK(BM_RecordText1KBInTheProgram)
    ->ArgName("clippings")
    ->Arg(20)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(iterations())
    ->Unit(benchmark::kMillisecond);

} // namespace
