// Display caches of the queue rows built in the background: 1,000 mixed clippings (plain
// texts of 100 bytes to 20 KB, rich texts, colour texts, PNG images inline and in the disk
// cache, file lists of pictures, texts and PDFs, PDF documents and links) loaded through one
// PasteboardContentsCacheLoader with the limits a queue row uses, at most 4 loads at a time,
// the newest waiting first. The main thread only asks for the loads and takes the results
// on its loop, as the queue window does.
//
// Reported: clippings per second, the peak resident memory (and its growth over what was
// resident before), the longest single call that asked for a load, and the longest stretch
// the main loop spent running results in one go (every result delivery lies inside one;
// the goal is that none exceeds 5 ms), each on the wall clock and in the main thread's own
// CPU time (on a busy machine the wall clock also counts time the thread was not running).

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "bench/ProcessStats.h"
#include "model/ContextExtras.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/image/QtImage.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/text/AttributedString.h"
#include "platform/text/RichTextFormat.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int clippingCount = 1000;

platform::Data png(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 200, 220));
    QPainter painter(&image);
    for (int i = 0; i < 20; ++i)
        painter.fillRect((i * 53 + seed) % width, (i * 31) % height, width / 5, height / 7,
                         QColor::fromHsv((seed + i * 20) % 360, 255, 160));
    painter.end();
    return *platform::QtImage::image(image).encode(platform::ImageFormat::png);
}

platform::Data pdf(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0) writer.newPage();
            painter.fillRect(40, 40, 300, 200, Qt::darkBlue);
        }
    }
    return platform::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

PasteboardContentsItemTypeAndData entry(const std::string& type, const platform::Data& data) {
    return PasteboardContentsItemTypeAndData::pasteboardEntry(type, data);
}

std::string words(std::size_t size, int seed) {
    std::string text = "clipping " + std::to_string(seed) + " ";
    while (text.size() < size)
        text += "lorem ipsum dolor sit amet ";
    text.resize(size);
    return text;
}

// The scratch store with its clippings, made once.
struct Fixture {
    Fixture() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_display_caches";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        platform::RunLoop::setMain(loop);

        folder = std::filesystem::temp_directory_path() /
                 ("tovrelle-bench-display-caches-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "Asset");
        std::filesystem::create_directories(folder / "files");
        platform::ErrorInfo error;
        store = platform::store::Store::openSQLite(
            pasteboardModel(), (folder / "Pasteboard.storedata").string(), &error);
        if (!store) throw std::runtime_error(error.logText());
        cache =
            PODiskCache::create(platform::URL::fileURL((folder / "Asset").string(), true), "local");
        setDiskCache(*store, cache);
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);

        std::vector<platform::URL> files;
        for (int i = 0; i < 30; ++i) {
            const auto path = folder / "files" / ("file" + std::to_string(i));
            std::string suffix = i % 3 == 0 ? ".png" : i % 3 == 1 ? ".txt" : ".pdf";
            platform::Data data = i % 3 == 0   ? png(1200, 900, i)
                                  : i % 3 == 1 ? platform::Data::fromString(words(2000, i))
                                               : pdf(3);
            std::ofstream(path.string() + suffix, std::ios::binary) << data.view();
            files.push_back(platform::URL::fileURL(path.string() + suffix));
        }
        const platform::Data document = pdf(4);
        const auto rtf = platform::writeRTF(platform::AttributedString(words(3000, 7)));
        for (int i = 0; i < clippingCount; ++i) {
            TADs entries;
            switch (i % 20) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
                entries = {entry("public.utf8-plain-text",
                                 platform::Data::fromString(words(100 + (i * 7919) % 20000, i)))};
                break;
            case 8:
            case 9:
                entries = {
                    entry("public.rtf", rtf),
                    entry("public.utf8-plain-text", platform::Data::fromString(words(3000, 7)))};
                break;
            case 10:
                entries = {entry("public.utf8-plain-text", platform::Data::fromString("#3366cc"))};
                break;
            case 11:
            case 12:
            case 13: {
                auto picture = png(640 + i % 7 * 40, 480, i);
                if (i % 20 == 13) {
                    entries = {
                        *saveTypeAndDataToFile("public.png", png(1600, 1200, i), *cache, &error)};
                } else {
                    entries = {entry("public.png", picture)};
                }
                break;
            }
            case 14:
            case 15: {
                PasteboardContentsItemTypeAndData url;
                url.setFileURL(files[static_cast<std::size_t>(i) % files.size()]);
                entries = {url, entry("public.utf8-plain-text",
                                      platform::Data::fromString(files[i % files.size()].path()))};
                break;
            }
            case 16:
                entries = {entry("com.adobe.pdf", document)};
                break;
            default:
                entries = {entry(
                    "public.utf8-plain-text",
                    platform::Data::fromString("https://example.com/page/" + std::to_string(i)))};
                break;
            }
            clippings.push_back(PasteboardContents::createWithTypesAndData(entries, *context));
        }
        if (!context->save(&error)) throw std::runtime_error(error.logText());

        limit = std::make_shared<PasteboardContentsCacheLimit>();
        limit->maxTextLength = 1000;
        limit->maxIcnsSize = {32, 32};
        limit->maxImageSize = {300, 300};
        limit->pdfThumbnailOnly = true;
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::unique_ptr<QGuiApplication> app;
    std::filesystem::path folder;
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<PODiskCache> cache;
    std::shared_ptr<platform::store::Context> context;
    std::vector<std::shared_ptr<PasteboardContents>> clippings;
    std::shared_ptr<PasteboardContentsCacheLimit> limit;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// CPU time of the calling thread: a stretch that took long on the wall clock but little
// here was the system running other work, not the main thread waiting for ours.
double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_DisplayCachesInBackground(benchmark::State& state) {
    Fixture& f = fixture();
    double peak = 0, growth = 0, longestAsk = 0, longestDelivery = 0;
    int asksOver5ms = 0, roundsOver5ms = 0;
    double longestAskCPU = 0, longestRoundCPU = 0;
    for (auto _ : state) {
        for (auto& clipping : f.clippings)
            clipping->setInfo({});
        auto loader = PasteboardContentsCacheLoader::create(4, [](auto& pending, const auto& run) {
            run(pending.empty() ? pending.end() : std::prev(pending.end()));
        });
        bench::resetPeakResident();
        const double before = bench::statusMB("VmRSS");
        int done = 0;
        for (auto& clipping : f.clippings) {
            const auto start = Clock::now();
            const double startCPU = threadCPUMilliseconds();
            loader->loadCacheForContents(clipping, f.limit, true, [&done] { ++done; });
            const double asked = milliseconds(Clock::now() - start);
            longestAsk = std::max(longestAsk, asked);
            asksOver5ms += asked > 5;
            longestAskCPU = std::max(longestAskCPU, threadCPUMilliseconds() - startCPU);
        }
        while (done < clippingCount) {
            const auto start = Clock::now();
            const double startCPU = threadCPUMilliseconds();
            f.loop->runPending();
            longestRoundCPU = std::max(longestRoundCPU, threadCPUMilliseconds() - startCPU);
            const double round = milliseconds(Clock::now() - start);
            longestDelivery = std::max(longestDelivery, round);
            roundsOver5ms += round > 5;
            if (done < clippingCount) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double high = bench::statusMB("VmHWM");
        peak = std::max(peak, high);
        growth = std::max(growth, high - before);
        for (auto& clipping : f.clippings)
            if (!clipping->info().has_value()) throw std::runtime_error("a cache is missing");
    }
    state.SetItemsProcessed(state.iterations() * clippingCount);
    state.counters["peak_MB"] = peak;
    state.counters["peak_growth_MB"] = growth;
    state.counters["longest_ask_ms"] = longestAsk;
    state.counters["longest_main_loop_round_ms"] = longestDelivery;
    state.counters["asks_over_5ms"] = asksOver5ms;
    state.counters["longest_ask_cpu_ms"] = longestAskCPU;
    state.counters["longest_round_cpu_ms"] = longestRoundCPU;
    state.counters["rounds_over_5ms"] = roundsOver5ms;
}
BENCHMARK(BM_DisplayCachesInBackground)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
