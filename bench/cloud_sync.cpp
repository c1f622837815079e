// Syncing 10,000 clippings from one machine to an empty one through each record-zone
// backend: machine A uploads them (one measurement), then the round of machine B (the
// other) downloads the zone in the client's batches, integrates every change into its store
// and change log, and commits each batch at its client. Reported: the round's time and
// changes per second.
//
// BM_SyncBesideHandWrittenInserts times each round beside writing the same rows by hand:
// after the round, every row of the SQLite files it wrote (up: the record database and A's
// download log; down: every file of machine B, its store, change log and the client's
// download log) is read, and written again into empty files of the same schema by plain
// prepared INSERTs, one transaction per file. Reported: the ratio of the round to those
// inserts on the clock and by the process's processor time, min and median over the
// iterations, each iteration timing both one after the other.
//
// Files live in /dev/shm where it exists, as in bench_sync_engine. The PostgreSQL runs need
// the test server (eval "$(scripts/test-postgres start)"); without it they say so and skip.

#include "bench/CloudBackend.h"
#include "bench/PerfControl.h"
#include "bench/ProcessStats.h"
#include "cloudsync/SyncServerClient.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/Date.h"
#include "platform/base/UserDefaults.h"
#include "platform/cloud/Configuration.h"
#include "platform/store/Context.h"
#include "sync/InMemoryRemoteSite.h"
#include "tests/sync/SyncSite.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr int count = 10000;

std::string scratchFolder() {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tovrelle-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A machine: a SyncSite whose engine syncs through a record-zone client.
class Machine {
public:
    Machine(const std::string& name, const std::string& folder,
            const platform::cloud::Configuration& configuration)
        : site_(name, unused_, folder), client_("Sync Server", folder, configuration, "Sync") {
        site_.engine().removeRemoteSite(site_.client());
        site_.engine().addRemoteSite(client_);
    }
    ~Machine() { site_.engine().removeRemoteSite(client_); }
    SyncSite& site() { return site_; }

private:
    OV::Sync::InMemoryRemoteSite unused_;
    SyncSite site_;
    OV::Sync::SyncServerClient client_;
};

void checked(std::unique_ptr<OV::Error> error, benchmark::State& state) {
    if (error) state.SkipWithError(error->message().c_str());
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The rows of every table of one SQLite file, and its schema, to be written again by hand
// into an empty file of the same schema.
class FileRows {
public:
    explicit FileRows(const std::string& path) : name_(std::filesystem::path(path).filename()) {
        sqlite3* db = nullptr;
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        each(db, "PRAGMA journal_mode", [&](sqlite3_stmt* row) { journalMode_ = text(row, 0); });
        each(db,
             "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
             "LIKE 'sqlite_%'",
             [&](sqlite3_stmt* row) {
                 schema_.emplace_back(text(row, 2));
                 if (text(row, 0) == "table") tables_.push_back({text(row, 1), 0, {}});
             });
        for (auto& table : tables_)
            each(db, ("SELECT * FROM \"" + table.name + "\"").c_str(), [&](sqlite3_stmt* row) {
                table.columns = sqlite3_column_count(row);
                for (int column = 0; column < table.columns; ++column)
                    table.values.push_back(sqlite3_value_dup(sqlite3_column_value(row, column)));
            });
        sqlite3_close(db);
    }
    ~FileRows() {
        for (auto& table : tables_)
            for (auto* value : table.values)
                sqlite3_value_free(value);
    }
    FileRows(const FileRows&) = delete;
    FileRows& operator=(const FileRows&) = delete;

    // An empty file of the schema at `path`, in the journal mode of the file read and with
    // the synchronous setting the program gives it (the store and the record database lower
    // it to NORMAL, the logs keep SQLite's default).
    sqlite3* emptyCopy(const std::string& path) const {
        sqlite3* db = nullptr;
        check(sqlite3_open(path.c_str(), &db), db);
        run(db, ("PRAGMA journal_mode=" + journalMode_).c_str());
        if (name_ == "Pasteboard.storedata" || name_ == "Cloud.db")
            run(db, "PRAGMA synchronous=NORMAL");
        for (const auto& sql : schema_)
            run(db, sql.c_str());
        return db;
    }
    // Every row, one prepared INSERT per table, in one transaction.
    void insertAll(sqlite3* db) const {
        run(db, "BEGIN IMMEDIATE");
        for (const auto& table : tables_) {
            if (table.values.empty()) continue;
            std::string sql = "INSERT INTO \"" + table.name + "\" VALUES (?";
            for (int column = 1; column < table.columns; ++column)
                sql += ", ?";
            sql += ")";
            sqlite3_stmt* insert = nullptr;
            check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), db);
            const auto width = static_cast<std::size_t>(table.columns);
            for (std::size_t row = 0; row < table.values.size(); row += width) {
                for (int column = 0; column < table.columns; ++column)
                    sqlite3_bind_value(insert, column + 1,
                                       table.values[row + static_cast<std::size_t>(column)]);
                if (sqlite3_step(insert) != SQLITE_DONE) check(SQLITE_ERROR, db);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
        run(db, "COMMIT");
    }
    std::size_t rowCount() const {
        std::size_t rows = 0;
        for (const auto& table : tables_)
            rows +=
                table.columns ? table.values.size() / static_cast<std::size_t>(table.columns) : 0;
        return rows;
    }

private:
    struct Table {
        std::string name;
        int columns;
        std::vector<sqlite3_value*> values;
    };

    static void check(int code, sqlite3* db) {
        if (code != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    static void run(sqlite3* db, const char* sql) {
        check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
    }
    static std::string text(sqlite3_stmt* row, int column) {
        const auto* text = sqlite3_column_text(row, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    template <class Visit> static void each(sqlite3* db, const char* sql, Visit visit) {
        sqlite3_stmt* query = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &query, nullptr), db);
        while (sqlite3_step(query) == SQLITE_ROW)
            visit(query);
        sqlite3_finalize(query);
    }

    std::string name_;
    std::string journalMode_;
    std::vector<std::string> schema_;
    std::vector<Table> tables_;
};

// Every SQLite file under `folder` whose name is `name` (any, when empty).
void addRowsOfFiles(std::vector<std::unique_ptr<FileRows>>& files, const std::string& folder,
                    const std::string& name = {}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || (!name.empty() && entry.path().filename() != name))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        char header[16] = {};
        file.read(header, sizeof header);
        if (std::string(header, 15) == "SQLite format 3")
            files.push_back(std::make_unique<FileRows>(entry.path().string()));
    }
}

// Milliseconds on the clock and of processor time writing `files` by hand into empty files in
// a folder of their own.
std::pair<double, double>
handWrittenMilliseconds(const std::vector<std::unique_ptr<FileRows>>& files) {
    const std::string folder = scratchFolder();
    std::vector<sqlite3*> copies;
    for (const auto& file : files)
        copies.push_back(file->emptyCopy(folder + "/" + std::to_string(copies.size())));
    const auto start = std::chrono::steady_clock::now();
    const double startCPU = bench::processorMilliseconds();
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i]->insertAll(copies[i]);
    const std::pair<double, double> elapsed{millisecondsSince(start),
                                            bench::processorMilliseconds() - startCPU};
    for (auto* copy : copies)
        sqlite3_close(copy);
    std::filesystem::remove_all(folder);
    return elapsed;
}

// `count` clippings saved and logged at the site.
void fillWithClippings(SyncSite& site) {
    site.edit([&](platform::store::Context& context) {
        for (int i = 0; i < count; ++i) {
            auto clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setCrc64(0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1));
            wrapper->setString("text of clipping " + std::to_string(i));
            clipping->setItemsWrapper(wrapper);
            clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.6e9 + i));
            clipping->setName("clipping " + std::to_string(i));
        }
    });
}

// With `timeUpload`, A's round (10,000 changes read and uploaded in batches of up to 399)
// is timed instead of B's. On PostgreSQL the zone is emptied before each run.
void syncToAnEmptyMachine(benchmark::State& state, bool timeUpload, bool postgres) {
    // Each save marks itself in the settings: the program keeps that mark in its state file,
    // written in batches, never at the save; the bench's settings stay in memory (and the
    // settings file of whoever runs it is left alone).
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    std::unique_ptr<bench::Backend> server;
    if (postgres) {
        server = std::make_unique<bench::Backend>(true);
        if (!server->why.empty()) return state.SkipWithError(server->why.c_str());
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = scratchFolder();
        platform::cloud::Configuration configuration;
        if (server) {
            server->freshZone();
            configuration = server->configuration;
        } else {
            configuration.backend = platform::cloud::Configuration::Backend::embedded;
            configuration.databasePath = folder + "/Cloud.db";
        }
        {
            Machine a("A", folder + "/A", configuration);
            fillWithClippings(a.site());
            if (timeUpload) state.ResumeTiming(), bench::profile(true);
            checked(a.site().syncRound(), state);
            if (timeUpload) bench::profile(false), state.PauseTiming();
            Machine b("B", folder + "/B", configuration);
            if (!timeUpload) state.ResumeTiming(), bench::profile(true);
            checked(b.site().syncRound(), state);
            if (!timeUpload) bench::profile(false), state.PauseTiming();
            if (b.site().contents().size() != static_cast<std::size_t>(count))
                state.SkipWithError("B did not get every clipping");
        }
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["changes/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
void BM_UploadFromOneMachine(benchmark::State& state) {
    syncToAnEmptyMachine(state, true, false);
}
void BM_DownloadToAnEmptyMachine(benchmark::State& state) {
    syncToAnEmptyMachine(state, false, false);
}
void BM_UploadFromOneMachinePostgres(benchmark::State& state) {
    syncToAnEmptyMachine(state, true, true);
}
void BM_DownloadToAnEmptyMachinePostgres(benchmark::State& state) {
    syncToAnEmptyMachine(state, false, true);
}
// Argument 0: A's upload, beside the record database's rows written by hand; 1: B's download,
// beside the rows of B's files written by hand. The time shown is the round's.
void BM_SyncBesideHandWrittenInserts(benchmark::State& state) {
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    const bool down = state.range(0) == 1;
    std::vector<double> ratios, cpuRatios;
    double rounds = 0, byHand = 0;
    for (auto _ : state) {
        const std::string folder = scratchFolder();
        std::filesystem::create_directories(folder + "/Cloud");
        platform::cloud::Configuration configuration;
        configuration.backend = platform::cloud::Configuration::Backend::embedded;
        configuration.databasePath = folder + "/Cloud/Cloud.db";
        double round = 0, roundCPU = 0;
        std::vector<std::unique_ptr<FileRows>> written;
        {
            // A's round, then B's: the one of `timed` measured.
            const auto syncRound = [&](SyncSite& site, bool timed) {
                const auto start = std::chrono::steady_clock::now();
                const double startCPU = bench::processorMilliseconds();
                if (timed) bench::profile(true);
                checked(site.syncRound(), state);
                if (!timed) return;
                bench::profile(false);
                round = millisecondsSince(start);
                roundCPU = bench::processorMilliseconds() - startCPU;
            };
            Machine a("A", folder + "/A", configuration);
            fillWithClippings(a.site());
            syncRound(a.site(), !down);
            Machine b("B", folder + "/B", configuration);
            syncRound(b.site(), down);
            if (b.site().contents().size() != static_cast<std::size_t>(count))
                state.SkipWithError("B did not get every clipping");
            if (down) {
                addRowsOfFiles(written, folder + "/B");
            } else {
                addRowsOfFiles(written, folder + "/Cloud");
                addRowsOfFiles(written, folder + "/A", "DownloadLog.db");
            }
        }
        const auto [hand, handCPU] = handWrittenMilliseconds(written);
        std::filesystem::remove_all(folder);
        state.SetIterationTime(round / 1e3);
        rounds += round;
        byHand += hand;
        ratios.push_back(round / hand);
        cpuRatios.push_back(roundCPU / handCPU);
        std::size_t rows = 0;
        for (const auto& file : written)
            rows += file->rowCount();
        state.counters["rows"] = static_cast<double>(rows);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["round_ms"] = rounds / iterations;
    state.counters["hand_ms"] = byHand / iterations;
    bench::setMinAndMedian(state.counters, "ratio", ratios);
    bench::setMinAndMedian(state.counters, "cpu_ratio", cpuRatios);
}
BENCHMARK(BM_SyncBesideHandWrittenInserts)
    ->ArgName("down")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

BENCHMARK(BM_UploadFromOneMachine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadToAnEmptyMachine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadFromOneMachinePostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DownloadToAnEmptyMachinePostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
