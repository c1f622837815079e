// A 20 MB PNG copied by another application, to the clipping in the queue: the whole road
// on a private Xvfb, xclip as the owner, the X11 pasteboard read on its own thread, the
// recorder, the store and its disk cache in a temporary folder. The main loop runs on a
// clock that keeps pace with the real one, as the program's does.
//
// Counters:
//   - joined_ms: from the change (xclip owns the new contents) to the saved clipping;
//   - x_read_ms: the program's X11 read of the same contents alone (the transfer);
//     after_read_ms = joined_ms - x_read_ms, what recording adds after the transfer;
//   - read_done_ms: to the end of the read, after the re-read 0.3 s later that finds the
//     contents complete; after_reread_ms is what that took past the 0.3 s wait and the
//     re-read's transfer;
//   - xclip_read_ms: `xclip -o` reading the same PNG in the same run (the anchor: a client
//     doing nothing but the transfer);
//   - asset_files: files the disk cache gained for the one image;
//   - rss_growth_MB beside data_MB: peak resident memory growth while recording;
//   - after_read_ms_min/_median (goal: 500 at most, listed within 0.5 s of the transfer's
//     end), peak_over_data_min/_median (goal: 1.2 at most) and longest_main_turn_ms, the
//     longest the main loop was held at once.
//
// BM_RecordQtImage1920x1080: a Qt program copies a 1920x1080 picture with
// QClipboard::setImage, which offers a score of encodings and makes each one when asked.
//   - stored_bytes: what the store folder (database, its write-ahead log, the disk cache)
//     gained for the clipping; asset_bytes: the disk cache's part of it;
//   - png_bytes: the image/png the program hands out (the anchor; goal: stored_bytes at most
//     twice that);
//   - asset_files: files the disk cache gained.

#include "bench/ProcessStats.h"
#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/ContextExtras.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes that don't compress, behind a PNG signature: the size is what matters here.
std::string pngLike(std::size_t size, unsigned seed) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    std::mt19937 random(seed);
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += char(random());
    return bytes;
}

std::size_t filesIn(const std::filesystem::path& folder) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files += entry.is_regular_file();
    return files;
}

void setMinAndMedian(benchmark::State& state, const std::string& name, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_median"] = values[values.size() / 2];
}

struct World {
    XvfbDisplay display;
    Xclip xclip{display.name()};
    std::filesystem::path folder;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::X11Pasteboard> pasteboard;
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
    std::unique_ptr<OV::DesktopClipboard> clipboard;
    std::shared_ptr<PasteboardRecorder> recorder;

    World() {
        if (!display.isRunning() || !Xclip::isInstalled()) return;
        platform::RunLoop::setMain(loop);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        std::string pattern = std::filesystem::temp_directory_path() / "tovrelle-bench-XXXXXX";
        folder = mkdtemp(pattern.data());
        store = platform::store::Store::openSQLite(pasteboardModel(),
                                                   (folder / "Pasteboard.storedata").string());
        std::filesystem::create_directories(folder / "Asset");
        setDiskCache(*store,
                     PODiskCache::create(platform::URL::fileURL((folder / "Asset").string(), true),
                                         "local"));
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
        pasteboard = platform::X11Pasteboard::open(display.name());
        clipboard = std::make_unique<OV::DesktopClipboard>(pasteboard, 0.33);
        recorder = PasteboardRecorder::create(*clipboard, context);
    }
    ~World() {
        recorder.reset();
        clipboard.reset();
        context.reset();
        store.reset();
        pasteboard.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
        platform::UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // The longest single turn of the main loop since it was last cleared: how long the main
    // thread was held at once.
    double longestTurnMs = 0;

    // Runs the main loop with its clock following the real one until `done` holds.
    bool runUntil(const std::function<bool()>& done, double seconds = 30) {
        const auto start = Clock::now();
        auto last = start;
        while (!done()) {
            const auto now = Clock::now();
            if (now - start > std::chrono::duration<double>(seconds)) return false;
            loop->advance(std::chrono::duration<double>(now - last).count());
            longestTurnMs = std::max(longestTurnMs, msSince(now));
            last = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
};

void BM_RecordPNG20MBFromAnotherApplication(benchmark::State& state) {
    World world;
    if (!world.recorder) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    const std::size_t size = 20 << 20;
    double joined = 0, done = 0, xclipRead = 0, ownRead = 0, rssGrowth = 0;
    std::vector<double> afterRead, peakOverData, longestTurn;
    std::size_t assetFiles = 0;
    unsigned seed = 0;
    world.runUntil([] { return false; }, 0.5);
    for (auto _ : state) {
        const auto png = platform::Data::fromString(pngLike(size, ++seed));
        const std::int64_t before = world.pasteboard->changeCount();
        bench::resetPeakResident();
        const std::size_t rss = bench::statusBytes("VmRSS");
        // The folders of earlier rounds' clippings go in the background.
        const std::size_t filesBefore = filesIn(world.folder / "Asset");
        world.xclip.write("image/png", png);
        while (world.pasteboard->changeCount() == before)
            std::this_thread::yield();
        const auto change = Clock::now();
        world.longestTurnMs = 0;
        const auto joinedNow = [&] {
            const auto all = allOfEntity(*world.context, PasteboardContents::entityName);
            return std::any_of(all.begin(), all.end(),
                               [](const auto& object) { return !object->isInserted(); });
        };
        if (!world.runUntil(joinedNow)) state.SkipWithError("not recorded");
        const double joinedMs = msSince(change);
        joined += joinedMs;
        if (!world.runUntil([&] { return !world.recorder->reader().isReadingInProgress(); }))
            state.SkipWithError("the read didn't end");
        done += msSince(change);
        const double growth = double(bench::statusBytes("VmHWM")) - double(rss);
        rssGrowth = std::max(rssGrowth, growth);
        peakOverData.push_back(growth / double(size));
        longestTurn.push_back(world.longestTurnMs);
        const std::size_t filesAfter = filesIn(world.folder / "Asset");
        assetFiles = std::max(assetFiles, filesAfter > filesBefore ? filesAfter - filesBefore : 0);

        const auto anchor = Clock::now();
        const auto read = world.xclip.read("image/png");
        xclipRead += msSince(anchor);
        if (!read || read->size() != png.size()) state.SkipWithError("xclip read less");

        // The program's own read of the same contents, alone: the X transfer part of joined.
        bool came = false;
        const auto ownStart = Clock::now();
        world.pasteboard->readAtChangeCount(
            world.pasteboard->changeCount(), platform::Pasteboard::ReadScope::items,
            [&](platform::Pasteboard::Reading reading) {
                ownRead += msSince(ownStart);
                afterRead.push_back(joinedMs - msSince(ownStart));
                came = true;
                const auto data = reading.items.empty()
                                      ? std::nullopt
                                      : reading.items.front().dataForType("public.png");
                if (!data || data->size() != png.size()) state.SkipWithError("read less");
            });
        if (!world.runUntil([&] { return came; })) state.SkipWithError("no answer");

        for (const auto& object : allOfEntity(*world.context, PasteboardContents::entityName))
            world.context->deleteObject(object);
        world.context->save();
    }
    const double n = double(state.iterations());
    state.counters["joined_ms"] = joined / n;
    state.counters["x_read_ms"] = ownRead / n;
    state.counters["after_read_ms"] = (joined - ownRead) / n;
    state.counters["read_done_ms"] = done / n;
    state.counters["after_reread_ms"] = (done - joined - ownRead) / n - 300;
    state.counters["xclip_read_ms"] = xclipRead / n;
    state.counters["asset_files"] = double(assetFiles);
    state.counters["rss_growth_MB"] = rssGrowth / 1e6;
    state.counters["data_MB"] = double(size) / 1e6;
    setMinAndMedian(state, "after_read_ms", afterRead);
    setMinAndMedian(state, "peak_over_data", peakOverData);
    setMinAndMedian(state, "longest_main_turn_ms", longestTurn);
}
BENCHMARK(BM_RecordPNG20MBFromAnotherApplication)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::uintmax_t bytesIn(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// A 50 MB text, the same road. Counters:
//   - longest_main_turn_ms: the longest the main loop was held at once while the copy was
//     read and recorded (goal: no stall a person notices);
//   - stored_over_data: what the store folder (database, write-ahead log, disk cache)
//     gained, over the text's size (goal: about 1, the text stored once);
//   - joined_ms, peak_over_data as above.
void BM_RecordText50MBFromAnotherApplication(benchmark::State& state) {
    World world;
    if (!world.recorder) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    const std::size_t size = 50'000'000;
    std::vector<double> joined, longestTurn, storedOverData, peakOverData;
    unsigned round = 0;
    world.runUntil([] { return false; }, 0.5);
    for (auto _ : state) {
        std::string text;
        text.reserve(size);
        const std::string line = "round " + std::to_string(++round) + ": a line of a long copy ";
        for (std::size_t number = 0; text.size() < size; ++number)
            text += line + std::to_string(number) + "\n";
        text.resize(size);
        const auto data = platform::Data::fromString(std::move(text));
        const std::uintmax_t bytesBefore = bytesIn(world.folder);
        const std::int64_t before = world.pasteboard->changeCount();
        bench::resetPeakResident();
        const std::size_t rss = bench::statusBytes("VmRSS");
        world.xclip.write("UTF8_STRING", data);
        while (world.pasteboard->changeCount() == before)
            std::this_thread::yield();
        const auto change = Clock::now();
        world.longestTurnMs = 0;
        const auto recorded = [&] {
            const auto all = allOfEntity(*world.context, PasteboardContents::entityName);
            return std::any_of(all.begin(), all.end(),
                               [](const auto& object) { return !object->isInserted(); });
        };
        if (!world.runUntil(recorded, 60)) state.SkipWithError("not recorded");
        joined.push_back(msSince(change));
        if (!world.runUntil([&] { return !world.recorder->reader().isReadingInProgress(); }, 60))
            state.SkipWithError("the read didn't end");
        longestTurn.push_back(world.longestTurnMs);
        peakOverData.push_back((double(bench::statusBytes("VmHWM")) - double(rss)) / double(size));
        storedOverData.push_back((double(bytesIn(world.folder)) - double(bytesBefore)) /
                                 double(size));
        for (const auto& object : allOfEntity(*world.context, PasteboardContents::entityName))
            world.context->deleteObject(object);
        world.context->save();
    }
    setMinAndMedian(state, "joined_ms", joined);
    setMinAndMedian(state, "longest_main_turn_ms", longestTurn);
    setMinAndMedian(state, "stored_over_data", storedOverData);
    setMinAndMedian(state, "peak_over_data", peakOverData);
}
BENCHMARK(BM_RecordText50MBFromAnotherApplication)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef TOVRELLE_QT_IMAGE_COPIER

void BM_RecordQtImage1920x1080(benchmark::State& state) {
    World world;
    if (!world.recorder) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    world.runUntil([] { return false; }, 0.5);
    double stored = 0, assetBytes = 0, png = 0, assetFiles = 0, joined = 0;
    for (auto _ : state) {
        const std::uintmax_t assetBytesBefore = bytesIn(world.folder / "Asset");
        const std::uintmax_t bytesBefore = bytesIn(world.folder);
        const std::size_t filesBefore = filesIn(world.folder / "Asset");
        const std::int64_t before = world.pasteboard->changeCount();
        const auto start = Clock::now();
        e2e::ChildProcess copier({TOVRELLE_QT_IMAGE_COPIER, "1920", "1080"},
                                 {{"DISPLAY", world.display.name()}, {"QT_QPA_PLATFORM", "xcb"}});
        const auto recorded = [&] {
            if (world.pasteboard->changeCount() == before) return false;
            if (world.recorder->reader().isReadingInProgress()) return false;
            const auto all = allOfEntity(*world.context, PasteboardContents::entityName);
            return std::any_of(all.begin(), all.end(),
                               [](const auto& object) { return !object->isInserted(); });
        };
        if (!world.runUntil(recorded)) {
            state.SkipWithError("not recorded");
            return;
        }
        joined += msSince(start);
        stored += double(bytesIn(world.folder)) - double(bytesBefore);
        assetBytes += double(bytesIn(world.folder / "Asset")) - double(assetBytesBefore);
        const std::size_t filesAfter = filesIn(world.folder / "Asset");
        assetFiles += double(filesAfter > filesBefore ? filesAfter - filesBefore : 0);
        const auto read = world.xclip.read("image/png");
        if (!read) {
            state.SkipWithError("the copier gave no PNG");
            return;
        }
        png += double(read->size());

        for (const auto& object : allOfEntity(*world.context, PasteboardContents::entityName))
            world.context->deleteObject(object);
        world.context->save();
        // The next copier takes the clipboard over; this one goes now.
    }
    const double n = double(state.iterations());
    state.counters["stored_bytes"] = stored / n;
    state.counters["png_bytes"] = png / n;
    state.counters["stored_over_png"] = stored / png;
    state.counters["asset_files"] = assetFiles / n;
    state.counters["asset_bytes"] = assetBytes / n;
    state.counters["copy_to_recorded_ms"] = joined / n;
}
BENCHMARK(BM_RecordQtImage1920x1080)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
