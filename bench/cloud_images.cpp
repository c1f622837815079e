// Uploading 20 images of 8 MB through the sync client (batches bounded in the bytes of their
// files), beside the same rows written by hand-written SQL: each image file read and
// inserted as a blob, one transaction per 32 MB; and downloading them to another client. Reported:
// the time, and the peak growth of the resident memory during the upload ("peakMB": VmHWM after the
// run less VmRSS before it, the peak having been reset through /proc/self/clear_refs).
//
// Argument: 0 the embedded backend, 1 PostgreSQL (needs eval "$(scripts/test-postgres
// start)"; without it the run says so and skips).

#include "bench/CloudBackend.h"
#include "bench/ProcessStats.h"
#include "cloudsync/SyncServerClient.h"
#include "foundation/data/ByteBuffer.h"
#include "platform/base/URL.h"
#include "sync/Change.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <fstream>
#include <future>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>

namespace {

constexpr int imageCount = 20;
constexpr std::size_t imageBytes = 8'000'000;
// 20 images of 8 MB make 160 MB in total. The hand-written benchmark derives 32,000,000 /
// 8,000,000 = 4 images per transaction from these sizes, which gives 5 transactions.
constexpr std::size_t batchBytes = 32'000'000;

// The image files, of incompressible bytes.
std::vector<std::string> makeImages(const std::filesystem::path& folder) {
    // Writes the 20 files once per benchmark. Writing them is never inside the timing.
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    // One state runs through all images, so each image gets different bytes. Every byte advances
    // the state by a multiply and an add, and the top 8 bits of the new state become the byte.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::string bytes(imageBytes, '\0');
    for (int i = 0; i < imageCount; ++i) {
        for (auto& byte : bytes) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<char>(state >> 56);
        }
        const auto path = folder / ("image" + std::to_string(i) + ".png");
        // The temporary stream writes the whole buffer and closes at the end of the statement, so
        // the file is complete before anything reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        paths.push_back(path.string());
    }
    return paths;
}

// Image i is tagged "A" and i + 1, both in its own field and in its vector clock, so image 0 gets
// 1. Its data is the short text "image i", and its one data location pairs the image file's URL
// with a local path named after the same image.
OV::Sync::Change imageChange(int i, const std::string& path) {
    const std::string text = "image " + std::to_string(i);
    auto data = std::make_shared<OV::ByteBuffer>(text.data(), text.size());
    OV::Sync::Change change(OV::Sync::DataChange, "A", static_cast<std::uint64_t>(i + 1),
                            OV::VectorClock{{"A", static_cast<std::uint64_t>(i + 1)}},
                            1'700'000'000, "", "CLIP_" + std::to_string(i), false, false, data);
    change.dataLocations() = {
        {platform::URL::fileURL(path).absoluteString(),
         "local:///6A0B2C3D-4E5F-4061-8273-94A5B6C7D8E9/image" + std::to_string(i) + ".png"}};
    return change;
}

// Blocks until the callback-style call reports completion. The promise is fulfilled from the
// callback, and get waits on it, which also keeps the captured promise alive for as long as the
// callback can run. The call must invoke its callback exactly once, and a null error means
// success.
std::unique_ptr<OV::Error>
waitFor(const std::function<void(OV::Sync::RemoteSiteClient::Done)>& call) {
    std::promise<std::unique_ptr<OV::Error>> done;
    call([&](std::unique_ptr<OV::Error> error) { done.set_value(std::move(error)); });
    return done.get_future().get();
}

void BM_UploadImages(benchmark::State& state) {
    bench::Backend server(state.range(0) == 1);
    if (!server.why.empty()) return state.SkipWithError(server.why.c_str());
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tovrelle-bench-images-" + platform::newUUIDString().substr(0, 8));
    const auto images = makeImages(folder / "images");
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The zone is emptied and the client's folder deleted, untimed, so every upload starts
        // from nothing.
        server.freshZone();
        std::filesystem::remove_all(folder / "client");
        auto client = std::make_unique<OV::Sync::SyncServerClient>(
            "Sync Server", (folder / "client").string(), server.configuration, bench::zone);
        // Batches are bounded by the bytes of their files, at 32 MB.
        client->setMaxBatchBytes(batchBytes);
        const double before = bench::statusMB("VmRSS");
        // The resident peak is reset after VmRSS is read, so VmHWM afterwards measures the
        // upload's peak against this baseline.
        bench::resetPeakResident();
        state.ResumeTiming();
        // The clock collects the merge of every change's clock added so far, and it is passed
        // along with each change.
        OV::VectorClock clock;
        for (int next = 0; next < imageCount;) {
            auto batch = client->newUploadBatch();
            while (next < imageCount) {
                auto change = imageChange(next, images[static_cast<std::size_t>(next)]);
                OV::merge(clock, change.vectorClock());
                // When the batch refuses a change, `next` is not advanced, so that image is the
                // first one offered to the next batch.
                if (!batch->addChange(change, clock)) break;
                ++next;
            }
            // Each batch is uploaded and waited for before the next one is filled.
            if (auto error = waitFor(
                    [&](auto done) { client->uploadBatch(std::move(batch), std::move(done)); }))
                return state.SkipWithError(error->message().c_str());
        }
        state.PauseTiming();
        // Keeps the largest growth in MB across the iterations.
        peak = std::max(peak, bench::statusMB("VmHWM") - before);
        // The client is destroyed outside the timing.
        client.reset();
        state.ResumeTiming();
    }
    state.counters["peakMB"] = peak;
    std::filesystem::remove_all(folder);
}

// Downloading the 20 images to another machine's client, in batches bounded by the same
// 32 MB: the files written one record at a time.
void BM_DownloadImages(benchmark::State& state) {
    bench::Backend server(state.range(0) == 1);
    if (!server.why.empty()) return state.SkipWithError(server.why.c_str());
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tovrelle-bench-images-" + platform::newUUIDString().substr(0, 8));
    const auto images = makeImages(folder / "images");
    // The zone is filled once by client "a" before any timing. Its scope ends that client before
    // the downloads start.
    server.freshZone();
    {
        OV::Sync::SyncServerClient a("Sync Server", (folder / "a").string(), server.configuration,
                                     bench::zone);
        a.setMaxBatchBytes(batchBytes);
        OV::VectorClock clock;
        for (int next = 0; next < imageCount;) {
            auto batch = a.newUploadBatch();
            while (next < imageCount) {
                auto change = imageChange(next, images[static_cast<std::size_t>(next)]);
                OV::merge(clock, change.vectorClock());
                if (!batch->addChange(change, clock)) break;
                ++next;
            }
            if (auto error =
                    waitFor([&](auto done) { a.uploadBatch(std::move(batch), std::move(done)); }))
                return state.SkipWithError(error->message().c_str());
        }
    }
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Client "b" starts from an empty folder in every iteration.
        std::filesystem::remove_all(folder / "b");
        auto client = std::make_unique<OV::Sync::SyncServerClient>(
            "Sync Server", (folder / "b").string(), server.configuration, bench::zone);
        client->setMaxBatchBytes(batchBytes);
        std::vector<std::unique_ptr<OV::Sync::RemoteSiteDownloadBatch>> batches;
        const double before = bench::statusMB("VmRSS");
        bench::resetPeakResident();
        state.ResumeTiming();
        // The batches are only collected while downloading. The boolean passed to the batch
        // callback is not used.
        auto error = waitFor([&](auto done) {
            client->downloadChanges(
                nullptr, [&](auto batch, bool) { batches.push_back(std::move(batch)); },
                std::move(done));
        });
        // Each batch is integrated only after the whole download has finished, and still inside
        // the timing.
        for (auto& batch : batches)
            client->finishIntegration(*batch);
        state.PauseTiming();
        // The error is checked after pausing, so the time spent integrating batches before the
        // check is counted.
        if (error) return state.SkipWithError(error->message().c_str());
        peak = std::max(peak, bench::statusMB("VmHWM") - before);
        // Shows how many batches the 32 MB bound produced in the latest iteration.
        state.counters["batches"] = static_cast<double>(batches.size());
        // The batches are released before the client that produced them.
        batches.clear();
        client.reset();
        state.ResumeTiming();
    }
    state.counters["peakMB"] = peak;
    std::filesystem::remove_all(folder);
}

// Reads the whole file into a string. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same rows by hand-written SQL: a table of the backend's shape, one prepared INSERT
// with the image's bytes as its fields, one transaction per 32 MB of images.
void BM_HandWrittenImages(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tovrelle-bench-images-" + platform::newUUIDString().substr(0, 8));
    const auto images = makeImages(folder / "images");
    // Integer division: 32,000,000 / 8,000,000 = 4 images per transaction.
    const std::size_t perTransaction = batchBytes / imageBytes;
    sqlite3* lite = nullptr;
    PGconn* pg = nullptr;
    if (postgres) {
        if (platform::cloud::adminServer().host.empty())
            return state.SkipWithError(
                "no PostgreSQL server: run eval \"$(scripts/test-postgres start)\" first");
        pg = platform::cloud::connectAsAdministrator();
        // This table has no size column, so its statement takes three parameters.
        PQclear(PQexec(pg, "CREATE TEMPORARY TABLE records (zone bigint, key bytea, name bytea, "
                           "type bytea, seq bigint, tag text, deleted boolean, writer text, "
                           "fields bytea, PRIMARY KEY (zone, key))"));
        const Oid types[] = {17, 20, 17};
        // $1 fills both key and name. The tag is the constant 't'.
        PQclear(PQprepare(pg, "put",
                          "INSERT INTO records VALUES (1, $1, $1, 'Changes', $2, 't', false, "
                          "'w', $3)",
                          3, types));
    } else {
        sqlite3_open((folder / "Raw.db").c_str(), &lite);
        sqlite3_exec(lite,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE records "
                     "(zone INTEGER, key BLOB, name BLOB, type BLOB, seq INTEGER, tag TEXT, "
                     "deleted INTEGER, writer TEXT, fields BLOB, PRIMARY KEY (zone, key)) "
                     "WITHOUT ROWID;",
                     nullptr, nullptr, nullptr);
    }
    // Only SQLite uses `put`. On PostgreSQL the statement is prepared on the server under the name
    // "put".
    sqlite3_stmt* put = nullptr;
    if (lite)
        sqlite3_prepare_v2(lite,
                           "INSERT OR REPLACE INTO records VALUES (1, ?1, ?1, 'Changes', ?2, 't', "
                           "0, 'w', ?3)",
                           -1, &put, nullptr);
    // Sends a statement to whichever database this run opened.
    const auto run = [&](const char* sql) {
        if (pg)
            PQclear(PQexec(pg, sql));
        else
            sqlite3_exec(lite, sql, nullptr, nullptr, nullptr);
    };
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the table and taking the memory baseline are both untimed.
        run("DELETE FROM records");
        const double before = bench::statusMB("VmRSS");
        bench::resetPeakResident();
        state.ResumeTiming();
        // Reading each file is inside the timing, as it is for the client.
        for (std::size_t first = 0; first < images.size(); first += perTransaction) {
            run(pg ? "BEGIN" : "BEGIN IMMEDIATE");
            // The min bound cuts a last, partial transaction short. With 20 images and 4 per
            // transaction there is none.
            for (std::size_t i = first; i < std::min(images.size(), first + perTransaction); ++i) {
                // The whole 8 MB file is held in memory for the insert, which counts toward
                // peakMB.
                const std::string bytes = readFile(images[i]);
                const std::string key = "CLIP_" + std::to_string(i);
                if (pg) {
                    std::string seq(8, '\0');
                    // Only the last byte of the 8-byte seq is set. This holds i + 1 exactly while
                    // it stays below 256, so i = 19 gives 0x14.
                    seq[7] = static_cast<char>(i + 1);
                    const char* values[] = {key.data(), seq.data(), bytes.data()};
                    const int lengths[] = {int(key.size()), 8, int(bytes.size())};
                    const int formats[] = {1, 1, 1};
                    PQclear(PQexecPrepared(pg, "put", 3, values, lengths, formats, 1));
                } else {
                    // ?1 is bound once and fills both key and name. SQLITE_STATIC holds because
                    // key and bytes live until the reset that follows.
                    sqlite3_bind_blob(put, 1, key.data(), int(key.size()), SQLITE_STATIC);
                    sqlite3_bind_int64(put, 2, std::int64_t(i + 1));
                    sqlite3_bind_blob(put, 3, bytes.data(), int(bytes.size()), SQLITE_STATIC);
                    sqlite3_step(put);
                    sqlite3_reset(put);
                }
            }
            run("COMMIT");
        }
        state.PauseTiming();
        peak = std::max(peak, bench::statusMB("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peakMB"] = peak;
    // Each handle is released only when this run opened it.
    if (put) sqlite3_finalize(put);
    if (lite) sqlite3_close(lite);
    if (pg) PQfinish(pg);
    std::filesystem::remove_all(folder);
}

} // namespace

// Three fixed iterations per argument, on wall-clock time.
BENCHMARK(BM_HandWrittenImages)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_UploadImages)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DownloadImages)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
