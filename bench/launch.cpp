// The program's launch over a store of 1,000 and of 100,000 clippings, on a private X
// server without a tray (so the queue window shows at once): the time from the start of
// `tovrelle` until its window shows the queue's rows (its title carries their count), its
// resident memory then, and the processor time it spends with the window shown and nothing
// happening. Goals: under 0.5 s, under 100 MB, under 10 ms in 10 s.
//
// The store is built once, under the temporary directory, by the store's own code; each
// build of the program launches over it once and quits (the work of a first launch over a new
// store is done then), and each measured launch is a fresh process over a copy of those
// files, held (SIGSTOP) and ended as soon as the rows show. Its processor time is the whole
// process's, from the exec on, as the kernel counts it for the reaped process (every thread,
// those that ended too): the figure bench/launch_cpu.py reads from outside. A cold launch
// first drops the store's files from the page cache (posix_fadvise), so that the store is
// read from the disk as after a reboot. Reported for processor and wall time: the least, the
// median (and the mean of the processor time).
// TOVRELLE_BENCH_PROGRAM runs another build instead of this one; TOVRELLE_BENCH_COMPARE
// launches another build in turns with this one (see the launch bench below).
//
// Then, in this process on Qt's offscreen platform: the queue window over the same store
// scrolled from the top to the bottom one page a frame, each frame the scroll, a paint of
// the table and the events that came meanwhile (display caches arriving from their loads
// in the background); reported are the frames over 16 ms, the longest frame and the
// resident memory at the end (a scroll still going after two minutes stops there, with how
// far it came).

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/queue_window/QueueTable.h"
#include "app/queue_window/QueueWindow.h"
#include "app/queue_window/QueueWindowActions.h"
#include "bench/ClippingStore.h"
#include "bench/ProcessStats.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/URL.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/qt/QtRunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// One folder per store size, named for the store's make (clippings with items and ranks), so
// that a build of the bench never reuses a store an older build made.
std::filesystem::path benchFolder(int clippingCount) {
    return std::filesystem::temp_directory_path() /
           ("tovrelle-bench-launch-items-" + std::to_string(clippingCount));
}

std::filesystem::path storeFile(int clippingCount) {
    return benchFolder(clippingCount) / "data" / "Tovrelle" / "Pasteboard.storedata";
}

void buildStore(int clippingCount) {
    const auto file = storeFile(clippingCount);
    if (!std::filesystem::exists(file)) bench::writeClippingStore(file, clippingCount);
}

// Drops the store's files under `root` from the page cache (pages written and not yet on the
// disk stay).
void dropStoreFromPageCache(const std::filesystem::path& root) {
    const std::string file = (root / "data" / "Tovrelle" / "Pasteboard.storedata").string();
    for (const std::string& each : {file, file + "-wal", file + "-shm"}) {
        const int fd = open(each.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// The program this bench was built with, or another build named by TOVRELLE_BENCH_PROGRAM.
std::string benchedProgram() {
    const char* program = getenv("TOVRELLE_BENCH_PROGRAM");
    return program && *program ? program : TOVRELLE_EXECUTABLE;
}

// Starts the program with its home and XDG folders under `root`.
pid_t startTovrelle(const std::string& display, const std::filesystem::path& root,
                    const std::string& program = benchedProgram()) {
    const std::string folder = root.string();
    std::filesystem::create_directories(folder + "/runtime");
    std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
        freopen("/dev/null", "w", stderr);
        execl(program.c_str(), "tovrelle", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool windowShowsRows(const std::string& display, int clippingCount) {
    const std::string command = "DISPLAY=" + display +
                                " xdotool search --onlyvisible --name '^Tovrelle \\(" +
                                std::to_string(clippingCount) + "\\)$' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[64];
    const bool found = pipe && fgets(buffer, sizeof buffer, pipe);
    if (pipe) pclose(pipe);
    return found;
}

std::string procField(pid_t pid, const std::string& file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

// The pages the process touched first so far (its minor page faults): a measure of the work of
// loading and of memory that the load of the machine changes little, unlike the time.
double minorFaults(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The fields after the name (in parentheses, which may hold spaces) start with the 3rd,
    // the state; minflt is the 10th.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int index = 3; index <= 10; ++index)
        fields >> field;
    return field.empty() ? 0 : std::stod(field);
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Waits until the program shows its rows: false when they don't within 60 s.
bool waitForRows(const std::string& display, int clippingCount) {
    const auto start = Clock::now();
    while (!windowShowsRows(display, clippingCount))
        if (Clock::now() - start > std::chrono::seconds(60)) return false;
    return true;
}

// The program's files over the store as a person's are: the program was launched over them
// once, did the work of a first launch over a new store, and quit. One folder per build of
// the program (a build may change the store when it opens it), made once per run of the
// bench; each launch starts from a copy of it.
std::filesystem::path preparedPath(int clippingCount, const std::string& program) {
    return benchFolder(clippingCount) / ("prepared-" + std::to_string(getpid()) + "-" +
                                         std::to_string(std::hash<std::string>()(program)));
}

std::filesystem::path preparedFolder(const std::string& display, int clippingCount,
                                     const std::string& program) {
    const std::filesystem::path folder = preparedPath(clippingCount, program);
    if (std::filesystem::exists(folder)) return folder;
    std::filesystem::create_directories(folder / "data");
    std::filesystem::copy(benchFolder(clippingCount) / "data", folder / "data",
                          std::filesystem::copy_options::recursive);
    const pid_t pid = startTovrelle(display, folder, program);
    if (waitForRows(display, clippingCount)) {
        // Until it rests: less than 10 ms of processor time in half a second.
        const auto end = Clock::now() + std::chrono::minutes(2);
        double used = bench::threadsCPUSeconds(pid);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double before = std::exchange(used, bench::threadsCPUSeconds(pid));
            if (used - before < 0.01) break;
        }
    }
    stop(pid);
    return folder;
}

struct Launch {
    double wallMs = 0, cpuMs = 0, rssMB = 0, peakRssMB = 0, minorFaults = 0;
};

// One launch of `program` over a copy of its prepared folder until its window shows its
// rows; nullopt when they don't show within 60 s.
std::optional<Launch> launchOnce(const std::string& display, int clippingCount, bool cold,
                                 const std::string& program) {
    const std::filesystem::path prepared = preparedFolder(display, clippingCount, program);
    const std::filesystem::path root =
        benchFolder(clippingCount) / ("run-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::copy(prepared, root, std::filesystem::copy_options::recursive);
    if (cold) dropStoreFromPageCache(root);
    const auto start = Clock::now();
    const pid_t pid = startTovrelle(display, root, program);
    if (!waitForRows(display, clippingCount)) {
        stop(pid);
        return std::nullopt;
    }
    Launch launch;
    launch.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Held where it is, and ended there: its processor time is then that of the launch.
    kill(pid, SIGSTOP);
    launch.rssMB = std::stod(procField(pid, "status", "VmRSS:")) / 1024;
    launch.peakRssMB = std::stod(procField(pid, "status", "VmHWM:")) / 1024;
    launch.minorFaults = minorFaults(pid);
    kill(pid, SIGKILL);
    // The program's own processor time until then, from its exec on (the dynamic loader
    // included), every thread, also those that ended: what the launch costs on a machine that
    // others share, where the wall time also counts their work. (The threads alive at the end
    // alone, /proc/<pid>/task/<tid>/schedstat, miss a few ms.)
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    launch.cpuMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)) /
                   1000;
    std::filesystem::remove_all(root);
    return launch;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The least, the median and the mean of each measure, and the most memory resident when the
// rows showed and at any time until then, as counters named with `prefix`.
void reportLaunches(benchmark::State& state, const std::string& prefix,
                    const std::vector<Launch>& launches) {
    if (launches.empty()) return;
    std::vector<double> wall, cpu, faults;
    double rss = 0, peak = 0;
    for (const Launch& launch : launches) {
        wall.push_back(launch.wallMs);
        cpu.push_back(launch.cpuMs);
        faults.push_back(launch.minorFaults);
        rss = std::max(rss, launch.rssMB);
        peak = std::max(peak, launch.peakRssMB);
    }
    state.counters[prefix + "cpu_ms"] =
        std::accumulate(cpu.begin(), cpu.end(), 0.0) / double(cpu.size());
    state.counters[prefix + "cpu_ms_min"] = *std::min_element(cpu.begin(), cpu.end());
    state.counters[prefix + "cpu_ms_median"] = median(cpu);
    state.counters[prefix + "wall_ms_min"] = *std::min_element(wall.begin(), wall.end());
    state.counters[prefix + "wall_ms_median"] = median(wall);
    state.counters[prefix + "rss_MB"] = rss;
    state.counters[prefix + "peak_rss_MB"] = peak;
    state.counters[prefix + "minor_faults_median"] = median(faults);
}

// Arguments: the clippings, and 1 for a cold start (the store not in the page cache).
//
// With TOVRELLE_BENCH_COMPARE naming another build of the program (main's, say), each
// iteration launches both, taking turns at going first, so that both meet the same load of
// the machine; the other build's figures come as the counters named "other_...".
void BM_LaunchUntilTheWindowShowsItsRows(benchmark::State& state) {
    const int clippingCount = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    buildStore(clippingCount);
    XvfbDisplay display;
    if (!display.isRunning()) return state.SkipWithError(display.problem().c_str());
    const char* compared = getenv("TOVRELLE_BENCH_COMPARE");
    const std::string other = compared && *compared ? compared : "";
    std::vector<Launch> launches, otherLaunches;
    bool otherFirst = false;
    for (auto _ : state) {
        std::optional<Launch> launch, otherLaunch;
        if (!other.empty() && otherFirst)
            otherLaunch = launchOnce(display.name(), clippingCount, cold, other);
        launch = launchOnce(display.name(), clippingCount, cold, benchedProgram());
        if (!other.empty() && !otherFirst)
            otherLaunch = launchOnce(display.name(), clippingCount, cold, other);
        otherFirst = !otherFirst;
        if (!launch || (!other.empty() && !otherLaunch))
            return state.SkipWithError("the window didn't show its rows within 60 s");
        state.SetIterationTime(launch->wallMs / 1000);
        launches.push_back(*launch);
        if (otherLaunch) otherLaunches.push_back(*otherLaunch);
    }
    std::filesystem::remove_all(preparedPath(clippingCount, benchedProgram()));
    if (!other.empty()) std::filesystem::remove_all(preparedPath(clippingCount, other));
    reportLaunches(state, "", launches);
    reportLaunches(state, "other_", otherLaunches);
}
BENCHMARK(BM_LaunchUntilTheWindowShowsItsRows)
    ->ArgNames({"clippings", "cold"})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// Three windows of 10 s one after the other from the moment the rows show: the launch's
// tail (the first display work, the store's deferred work) falls in the first ones; the
// time reported is the last, the program at rest.
void BM_IdleProcessorTimeIn10sWithTheWindowShown(benchmark::State& state) {
    const int clippingCount = static_cast<int>(state.range(0));
    buildStore(clippingCount);
    XvfbDisplay display;
    if (!display.isRunning()) return state.SkipWithError(display.problem().c_str());
    for (auto _ : state) {
        const pid_t pid = startTovrelle(display.name(), benchFolder(clippingCount));
        while (!windowShowsRows(display.name(), clippingCount)) {
        }
        double used[3];
        for (double& seconds : used) {
            const double before = bench::threadsCPUSeconds(pid);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            seconds = bench::threadsCPUSeconds(pid) - before;
        }
        state.counters["first_10s_ms"] = used[0] * 1000;
        state.counters["second_10s_ms"] = used[1] * 1000;
        state.SetIterationTime(used[2]);
        stop(pid);
    }
}
BENCHMARK(BM_IdleProcessorTimeIn10sWithTheWindowShown)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The window asks nothing of the queue manager while it only scrolls.
class NoActions : public QueueWindowActions {
public:
    void pasteContentsAtIndexSet(const platform::IndexSet&, std::function<void()>) override {}
    void deleteContentsAtIndexSet(const platform::IndexSet&) override {}
    void clearQueue() override {}
    void setDisablesQueueChange(bool) override {}
};

// Runs the main loop for `seconds`.
void runEventsFor(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A scroll that takes longer stops there, reporting how far it came.
constexpr auto scrollBudget = std::chrono::minutes(2);

void BM_ScrollTheWholeTableOnce(benchmark::State& state) {
    const int clippingCount = static_cast<int>(state.range(0));
    buildStore(clippingCount);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "bench_launch";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    platform::RunLoop::setMain(QtRunLoop::create());
    {
        platform::ErrorInfo error;
        auto db = PasteboardDB::loadFromURL(
            platform::URL::fileURL(storeFile(clippingCount).string()), false, &error);
        if (!db) return state.SkipWithError(error.logText().c_str());
        auto queue = PasteboardContentsQueue::create();
        queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
        queue->syncWithMOC(db->mainMOC());
        auto defaults = platform::UserDefaults::inMemory();
        QueueWindow window(queue, std::make_shared<NoActions>(),
                           PasteboardContentsCacheLoader::create(), *defaults);
        window.resize(320, 480);
        window.show();
        runEventsFor(1.0); // the first rows' caches
        QScrollBar& bar = *window.queueView().verticalScrollBar();
        for (auto _ : state) {
            bar.setValue(0);
            runEventsFor(0.2);
            int frames = 0, slow = 0;
            double longest = 0;
            const auto start = Clock::now();
            while (true) {
                const auto frameStart = Clock::now();
                bar.setValue(bar.value() + bar.pageStep());
                window.queueView().viewport()->repaint();
                QCoreApplication::processEvents();
                const double frame =
                    std::chrono::duration<double>(Clock::now() - frameStart).count();
                ++frames;
                slow += frame > 0.016;
                longest = std::max(longest, frame);
                if (bar.value() >= bar.maximum() || Clock::now() - start > scrollBudget) break;
            }
            state.counters["scrolled_percent"] =
                bar.maximum() ? 100.0 * bar.value() / bar.maximum() : 100.0;
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
            state.counters["frames"] = frames;
            state.counters["frames_over_16ms"] = slow;
            state.counters["longest_frame_ms"] = longest * 1000;
        }
        state.counters["rss_MB"] = std::stod(procField(getpid(), "status", "VmRSS:")) / 1024;
        window.close();
    }
    platform::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_ScrollTheWholeTableOnce)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
