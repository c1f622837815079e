// What watching the clipboard costs:
// - one poll that finds no change, paid three times a second for as long as the program runs;
// - reading 1 MB and 20 MB contents of another application over X11 (a private Xvfb, xclip
//   as the owner), beside `xclip -o` reading the same in the same run;
// - ten idle seconds of a watched X11 clipboard, in CPU time of the whole process.

#include "bench/ProcessStats.h"
#include "capture/clipboard/PasteboardMonitor.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/ThreadedRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <future>
#include <thread>

namespace {

void BM_PollWithNoChange(benchmark::State& state) {
    platform::RunLoop::setMain(std::make_shared<platform::ManualRunLoop>());
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    PasteboardMonitor monitor;
    monitor.monitorPasteboard(
        std::make_shared<platform::InMemoryPasteboard>(), 0.33,
        [](platform::Pasteboard&, bool changed) { benchmark::DoNotOptimize(changed); });
    platform::Timer& timer = *monitor.pollTimer()->timer();
    for (auto _ : state)
        monitor.pollPasteboard(timer);
    monitor.setOn(false);
    platform::UserDefaults::setStandard(nullptr);
    platform::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_PollWithNoChange);

// One display with xclip owning contents of the size under test.
struct X11World {
    XvfbDisplay display;
    Xclip xclip{display.name()};
    std::shared_ptr<platform::X11Pasteboard> pasteboard;

    explicit X11World(std::size_t size) {
        if (!display.isRunning() || !Xclip::isInstalled()) return;
        pasteboard = platform::X11Pasteboard::open(display.name());
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 2654435761u >> 24);
        xclip.write("image/png", platform::Data::fromString(bytes));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pasteboard->changeCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

void BM_ReadOverX11(benchmark::State& state) {
    X11World world(std::size_t(state.range(0)));
    if (!world.pasteboard) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    for (auto _ : state) {
        const auto items = world.pasteboard->pasteboardItems();
        if (items.size() != 1 ||
            items[0].dataForType("public.png")->size() != std::size_t(state.range(0)))
            state.SkipWithError("incomplete read");
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadOverX11)
    ->Arg(1 << 20)
    ->Arg(20 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same read by xclip, a process of its own: its start-up is part of its cost.
void BM_ReadByXclip(benchmark::State& state) {
    X11World world(std::size_t(state.range(0)));
    if (!world.pasteboard) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    for (auto _ : state) {
        const auto data = world.xclip.read("image/png");
        if (!data || data->size() != std::size_t(state.range(0)))
            state.SkipWithError("incomplete read");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadByXclip)
    ->Arg(1 << 20)
    ->Arg(20 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Ten seconds of polling a clipboard that doesn't change; the counter is the CPU time the
// whole process used meanwhile (its X11 event thread included).
void BM_IdleTenSeconds(benchmark::State& state) {
    XvfbDisplay display;
    auto pasteboard = display.isRunning() ? platform::X11Pasteboard::open(display.name()) : nullptr;
    if (!pasteboard) {
        state.SkipWithError("no Xvfb");
        return;
    }
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    auto loop = std::make_shared<platform::ThreadedRunLoop>();
    platform::RunLoop::setMain(loop);
    for (auto _ : state) {
        std::unique_ptr<PasteboardMonitor> monitor;
        loop->post([&] {
            monitor = std::make_unique<PasteboardMonitor>();
            monitor->monitorPasteboard(pasteboard, PasteboardMonitor::defaultPollInterval,
                                       [](platform::Pasteboard&, bool) {});
        });
        const double before = bench::processCPUSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["cpu_ms"] = (bench::processCPUSeconds() - before) * 1000;
        std::promise<void> stopped;
        loop->post([&] {
            monitor.reset();
            stopped.set_value();
        });
        stopped.get_future().wait();
    }
    platform::RunLoop::setMain(nullptr);
    platform::UserDefaults::setStandard(nullptr);
}
BENCHMARK(BM_IdleTenSeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
