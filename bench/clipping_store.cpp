// Opening the clipping store at launch: a store of 100,000 clippings (texts of 100 bytes to
// 10 KB, and every 500th an image of 150 KB whose data lies in the disk cache) opened with
// clean-up, then the live queue fetched in its order ("rankInList" descending,
// "creationDate" ascending). Beside it, the same fetch in hand-written SQL through the SQLite
// C API on the same file. Each reports its wall time and the peak resident memory of the
// process while it ran (the high-water mark is reset first); the store's run also counts the
// items it loaded, which must stay 0.
//
// The store is built once, in a child process (so that building leaves no memory behind),
// in a folder under the temporary directory that later runs reuse.

#include "bench/ProcessStats.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/SortDescriptor.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int clippingCount = 100000;
constexpr int imageEvery = 500;
constexpr std::size_t imageSize = 150 * 1024;

std::filesystem::path storeFolder() {
    return std::filesystem::temp_directory_path() / "tovrelle-bench-clipping-store-1";
}
std::filesystem::path storeFile() {
    return storeFolder() / "Pasteboard.storedata";
}

// Text sizes spread evenly on a log scale from 100 bytes to 10 KB.
std::string textOf(int i) {
    double share = double((i * 7919) % clippingCount) / clippingCount;
    std::size_t size = std::size_t(100 * std::pow(100.0, share));
    std::string text = "clipping " + std::to_string(i) + " ";
    while (text.size() < size)
        text += "lorem ipsum dolor sit amet ";
    text.resize(size);
    return text;
}

void build() {
    platform::ErrorInfo error;
    auto db = PasteboardDB::loadFromURL(platform::URL::fileURL(storeFile().string()), true, &error);
    if (!db) throw std::runtime_error(error.logText());
    db->waitUntilCleanedUp();
    auto cache = diskCache(db->mainMOC()->store());
    auto context = createPrivate(db->mainMOC()->store().shared_from_this());
    context->performAndWait([&] {
        for (int i = 0; i < clippingCount; ++i) {
            TADs entries = {PasteboardContentsItemTypeAndData::pasteboardEntry(
                "public.utf8-plain-text", platform::Data::fromString(textOf(i)))};
            if (i % imageEvery == 0) {
                std::vector<std::uint8_t> pixels(imageSize, std::uint8_t(i));
                TADs image = {PasteboardContentsItemTypeAndData::pasteboardEntry(
                    "public.png", platform::Data(std::move(pixels)))};
                entries = saveLargeDataInTADsToFiles(image, *cache).value_or(image);
            }
            auto clipping = PasteboardContents::createWithTypesAndData(entries, *context);
            clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + i));
            clipping->setRankInListWithNegativeCreationDate();
            if (i % 1000 == 999) {
                if (saveOrError(*context, "bench")) throw std::runtime_error("save");
                context->reset();
            }
        }
        if (saveOrError(*context, "bench")) throw std::runtime_error("save");
    });
}

// Builds the store once, in a child process.
void ensureStore() {
    static bool ready = false;
    if (ready) return;
    std::filesystem::path done = storeFolder() / "complete";
    if (!std::filesystem::exists(done)) {
        std::filesystem::remove_all(storeFolder());
        std::filesystem::create_directories(storeFolder());
        pid_t child = fork();
        if (child == 0) {
            try {
                build();
                std::ofstream(done) << "built\n";
                _exit(0);
            } catch (const std::exception& failure) {
                fprintf(stderr, "building the store failed: %s\n", failure.what());
                _exit(1);
            }
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!std::filesystem::exists(done)) throw std::runtime_error("no store");
    }
    ready = true;
}

// The peak of resident memory while `work` runs, and its growth over the memory resident
// before (memory an earlier run left to the allocator counts in the first, not the second).
struct Peak {
    double absolute = 0, growth = 0;
    void measure(const std::function<void()>& work) {
        bench::resetPeakResident();
        double before = bench::statusMB("VmRSS");
        work();
        double peak = bench::statusMB("VmHWM");
        absolute = std::max(absolute, peak);
        growth = std::max(growth, peak - before);
    }
    void report(benchmark::State& state) const {
        state.counters["peak_MB"] = absolute;
        state.counters["peak_growth_MB"] = growth;
    }
};

// range(0): 1 fetches the queue after opening, 0 only opens.
void BM_OpenStoreAndFetchLiveQueue(benchmark::State& state) {
    ensureStore();
    std::size_t fetched = 0, itemsLoaded = 0;
    Peak peak;
    for (auto _ : state) {
        peak.measure([&] {
            auto db = PasteboardDB::loadFromURL(platform::URL::fileURL(storeFile().string()), true,
                                                nullptr);
            if (!db) throw std::runtime_error("open");
            auto& context = *db->mainMOC();
            std::vector<std::shared_ptr<platform::store::ManagedObject>> queue;
            if (state.range(0))
                queue = context.fetch(
                    platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                        .where(platform::store::key("trashDate").isNil())
                        .sortedBy("rankInList", platform::store::Order::descending)
                        .sortedBy("creationDate", platform::store::Order::ascending));
            fetched = queue.size();
            itemsLoaded = 0;
            for (const auto& object : context.registeredObjects())
                if (object->entity().name() == PasteboardContentsItem::entityName) ++itemsLoaded;
            benchmark::DoNotOptimize(queue.data());
            db->waitUntilCleanedUp();
        });
    }
    state.counters["clippings"] = double(fetched);
    state.counters["items_loaded"] = double(itemsLoaded);
    peak.report(state);
}

struct Row {
    std::int64_t pk;
    double creationDate, lastUseDate, rowHeight;
    std::int64_t useCount, rankInList, itemsWrapper, list, application;
    std::string name, desc, shortcut;
};

std::string textColumn(sqlite3_stmt* statement, int column) {
    auto text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

void BM_HandWrittenSQLLiveQueue(benchmark::State& state) {
    ensureStore();
    std::size_t fetched = 0;
    Peak peak;
    for (auto _ : state) {
        peak.measure([&] {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(storeFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
                SQLITE_OK)
                throw std::runtime_error("open");
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT Z_PK, \"name\", \"creationDate\", \"lastUseDate\", "
                               "\"useCount\", \"rowHeight\", \"desc\", \"rankInList\", "
                               "\"shortcut\", \"itemsWrapper\", \"list\", \"application\" "
                               "FROM \"PasteboardContents\" WHERE \"trashDate\" IS NULL "
                               "ORDER BY \"rankInList\" DESC, \"creationDate\" ASC",
                               -1, &statement, nullptr);
            std::vector<Row> rows;
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows.push_back(
                    {sqlite3_column_int64(statement, 0), sqlite3_column_double(statement, 2),
                     sqlite3_column_double(statement, 3), sqlite3_column_double(statement, 5),
                     sqlite3_column_int64(statement, 4), sqlite3_column_int64(statement, 7),
                     sqlite3_column_int64(statement, 9), sqlite3_column_int64(statement, 10),
                     sqlite3_column_int64(statement, 11), textColumn(statement, 1),
                     textColumn(statement, 6), textColumn(statement, 8)});
            sqlite3_finalize(statement);
            sqlite3_close(db);
            fetched = rows.size();
            benchmark::DoNotOptimize(rows.data());
        });
    }
    state.counters["clippings"] = double(fetched);
    peak.report(state);
}

} // namespace

BENCHMARK(BM_OpenStoreAndFetchLiveQueue)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_HandWrittenSQLLiveQueue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
