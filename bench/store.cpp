// What the object store costs over hand-written SQL through the SQLite C API, on the three
// things the queue does most with many clippings: insert 100,000 objects of a small entity
// in one save, fetch them all sorted by a date, and count them with a bitwise predicate.
// And the fetch the recorder runs at every copy: the two newest live clippings of 20,000,
// with and without an unsaved insert in the context.
// Both sides use a write-ahead-log file of the same table shape in a temporary folder.
// The insert is also timed as the first work of a fresh process (this program started again
// as a child), where the heap is empty and every allocation grows it.
// The store works in confined contexts, on the benchmark's thread, so that CPU times compare
// too (the machine may be busy; wall-clock times suffer most from that).

#include "platform/store/Store.h"

#include "bench/ProcessStats.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process's environment, copied into the child's environment in insertInFreshProcess.
extern char** environ;

namespace {

using namespace platform::store;

constexpr int rowCount = 100000;
// kindsOf gives i % 8, and bit 0x4 is set in 4, 5, 6 and 7, which is half of 0..7. So the count
// benchmarks expect exactly 50,000 of the 100,000 rows.
constexpr std::int64_t kindsMask = 0x4;

// The values of row i, the same for both sides.
std::string titleOf(int i) {
    return "clipping number " + std::to_string(i);
}
double createdOf(int i) {
    // 7919 shares no factor with 100,000, so i * 7919 % 100,000 visits each of 0..99,999 once.
    // Dates are distinct but out of insert order: row 1 gets 1.7e9 + 7919 and row 13 gets 1.7e9 +
    // 2947. The largest product, 99,999 * 7919, still fits in an int.
    return 1.7e9 + double((i * 7919) % rowCount);
} // shuffled dates
std::int64_t kindsOf(int i) {
    return i % 8;
}

std::shared_ptr<const Model> clippingModel() {
    // Built and finalized once, and a model that fails to finalize throws rather than being used.
    // Its attributes match the hand-written table's columns. No insert on either side sets
    // trashDate.
    static const std::shared_ptr<const Model> model = [] {
        auto made = Model::create(1);
        made->addEntity("Clipping")
            .attribute("title", AttributeType::string)
            .attribute("created", AttributeType::date)
            .attribute("kinds", AttributeType::unsignedInteger)
            .attribute("useCount", AttributeType::integer)
            .attribute("trashDate", AttributeType::date);
        if (!made->finalize(nullptr)) throw std::runtime_error("model");
        return made;
    }();
    return model;
}

class TempFolder {
public:
    // mkdtemp fills in the XXXXXX and creates the folder, so each benchmark gets a folder of its
    // own that the destructor removes with its files.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "store-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("can't make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void check(int result, int expected, sqlite3* db) {
    if (result != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

// MARK: The store

void insertClipping(Context& context, int i) {
    auto clipping = context.insertObject("Clipping");
    clipping->setValue("title", titleOf(i));
    clipping->setValue("created", platform::Date::fromSecondsSince1970(createdOf(i)));
    clipping->setUnsignedInteger("kinds", std::uint64_t(kindsOf(i)));
    clipping->setValue("useCount", i);
}

// All objects are inserted, then saved in a single save, inside one performAndWait on this thread,
// which is the thread the confined context belongs to. count defaults to 100,000, and
// BM_StoreNewestLive passes 20,000.
void insertWithStore(const std::shared_ptr<Store>& store, int count = rowCount) {
    auto context = Context::create(store, ConcurrencyType::confined);
    context->performAndWait([&] {
        for (int i = 0; i < count; ++i)
            insertClipping(*context, i);
        if (!context->save()) throw std::runtime_error("save");
    });
}

void BM_StoreInsert(benchmark::State& state) {
    TempFolder folder;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new file for each run, opened with timing paused, so every timed insert goes into an
        // empty store.
        auto store = Store::openSQLite(clippingModel(), folder.file(std::to_string(run++)));
        state.ResumeTiming();
        insertWithStore(store);
    }
}

void BM_StoreFetchSortedByDate(benchmark::State& state) {
    TempFolder folder;
    auto store = Store::openSQLite(clippingModel(), folder.file("filled"));
    insertWithStore(store);
    for (auto _ : state) {
        // A fresh context each run, so no run starts with objects the previous run fetched into
        // its context.
        auto context = Context::create(store, ConcurrencyType::confined);
        context->performAndWait([&] {
            auto clippings =
                context->fetch(FetchRequest::forEntity("Clipping").sortedBy("created"));
            if (clippings.size() != rowCount) throw std::runtime_error("fetch");
            benchmark::DoNotOptimize(clippings.data());
        });
    }
}

void BM_StoreCountBitwise(benchmark::State& state) {
    TempFolder folder;
    auto store = Store::openSQLite(clippingModel(), folder.file("filled"));
    insertWithStore(store);
    auto context = Context::create(store, ConcurrencyType::confined);
    for (auto _ : state) {
        context->performAndWait([&] {
            // Counts the rows whose kinds has bit 0x4 set. Any answer other than 50,000 throws.
            auto count = context->count(
                FetchRequest::forEntity("Clipping").where(key("kinds").bitAnd(kindsMask) != 0));
            if (count != rowCount / 2) throw std::runtime_error("count");
        });
    }
}

// The newest two live clippings, with `unsaved` clippings inserted and not saved.
void BM_StoreNewestLive(benchmark::State& state) {
    TempFolder folder;
    auto store = Store::openSQLite(clippingModel(), folder.file("filled"));
    // 20,000 saved clippings, none with a trashDate, so every one of them is live.
    insertWithStore(store, 20000);
    auto context = Context::create(store, ConcurrencyType::confined);
    auto request = FetchRequest::forEntity("Clipping")
                       .where(key("trashDate").isNil())
                       .sortedBy("created", Order::descending)
                       .limit(2);
    // The argument's 0 or 1 unsaved clippings are inserted once, before timing, and stay unsaved
    // in this context for every run. Row 100,000 gets date 1.7e9 + 0, no later than any saved
    // clipping, so it never changes which two are newest. What differs between the two arguments
    // is only that the context holds an unsaved insert.
    context->performAndWait([&] {
        for (int i = 0; i < state.range(0); ++i)
            insertClipping(*context, rowCount + i);
    });
    for (auto _ : state)
        context->performAndWait([&] {
            if (context->fetch(request).size() != 2) throw std::runtime_error("fetch");
        });
}

// MARK: Hand-written SQL

constexpr const char* schema =
    "PRAGMA journal_mode = WAL;"
    "CREATE TABLE Clipping (Z_PK INTEGER PRIMARY KEY, title TEXT, created REAL, kinds INTEGER, "
    "useCount INTEGER, trashDate REAL)";

// Opening creates the file if it is missing. The schema is run later by insertWithSQL, not here.
sqlite3* openSQL(const std::string& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), SQLITE_OK, db);
    return db;
}

void insertWithSQL(sqlite3* db) {
    check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK, db);
    // BEGIN IMMEDIATE takes the write lock at once and holds one transaction around all the
    // inserts, the counterpart of the store's single save.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO Clipping (Z_PK, title, created, kinds, useCount) "
                             "VALUES (?, ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          SQLITE_OK, db);
    for (int i = 0; i < rowCount; ++i) {
        // Keys are given explicitly as 1..100,000. The title string is destroyed at the end of
        // each pass, so its text is bound SQLITE_TRANSIENT, which makes SQLite copy it.
        std::string title = titleOf(i);
        sqlite3_bind_int64(insert, 1, i + 1);
        sqlite3_bind_text64(insert, 2, title.data(), title.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_double(insert, 3, createdOf(i));
        sqlite3_bind_int64(insert, 4, kindsOf(i));
        sqlite3_bind_int64(insert, 5, i);
        check(sqlite3_step(insert), SQLITE_DONE, db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, db);
}

void BM_SQLInsert(benchmark::State& state) {
    TempFolder folder;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each run opens a new file with timing paused. The schema, the inserts and the close are
        // all timed.
        sqlite3* db = openSQL(folder.file(std::to_string(run++)));
        state.ResumeTiming();
        insertWithSQL(db);
        sqlite3_close(db);
    }
}

// The hand-written reader keeps what the store keeps per object: every column.
struct ClippingRow {
    std::int64_t row;
    std::string title;
    double created;
    std::int64_t kinds;
    std::int64_t useCount;
};

void BM_SQLFetchSortedByDate(benchmark::State& state) {
    TempFolder folder;
    sqlite3* db = openSQL(folder.file("filled"));
    insertWithSQL(db);
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        // The created values never tie here, so Z_PK as a second sort key never changes the order.
        check(sqlite3_prepare_v2(db,
                                 "SELECT Z_PK, title, created, kinds, useCount FROM Clipping "
                                 "ORDER BY created, Z_PK",
                                 -1, &select, nullptr),
              SQLITE_OK, db);
        std::vector<ClippingRow> rows;
        // Each title is copied into a std::string because the pointer from sqlite3_column_text
        // stays valid only until the next step.
        while (sqlite3_step(select) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(select, 0),
                            reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                            sqlite3_column_double(select, 2), sqlite3_column_int64(select, 3),
                            sqlite3_column_int64(select, 4)});
        sqlite3_finalize(select);
        if (rows.size() != rowCount) throw std::runtime_error("fetch");
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_close(db);
}

void BM_SQLCountBitwise(benchmark::State& state) {
    TempFolder folder;
    sqlite3* db = openSQL(folder.file("filled"));
    insertWithSQL(db);
    for (auto _ : state) {
        sqlite3_stmt* count = nullptr;
        // Prepared, bound and finalized in every run, just as the store side builds its request
        // again in every run.
        check(sqlite3_prepare_v2(db, "SELECT count(*) FROM Clipping WHERE (kinds & ?) != 0", -1,
                                 &count, nullptr),
              SQLITE_OK, db);
        sqlite3_bind_int64(count, 1, kindsMask);
        check(sqlite3_step(count), SQLITE_ROW, db);
        if (sqlite3_column_int64(count, 0) != rowCount / 2) throw std::runtime_error("count");
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
}

// MARK: A fresh process

// The child's mode ("store" or "sql") and the file it fills.
constexpr const char* childModeVariable = "TOVRELLE_STORE_BENCH_CHILD";
constexpr const char* childFileVariable = "TOVRELLE_STORE_BENCH_FILE";

// Reads the clock as seconds with the nanoseconds folded in: 2 s and 500,000,000 ns give 2.5.
double secondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// In the child: opens the file (not timed), inserts the rows, and writes the wall and CPU
// seconds of the insert to stdout.
int runChild(const std::string& mode, const std::string& file) {
    // The mode sets only one of store and db. Any mode but "store" takes the SQL path.
    std::shared_ptr<Store> store;
    sqlite3* db = nullptr;
    if (mode == "store")
        store = Store::openSQLite(clippingModel(), file);
    else
        db = openSQL(file);
    // The peak is reset and the resident size read after opening, so the growth of the peak counts
    // only the memory the insert itself takes.
    bench::resetPeakResident();
    const std::size_t resident = bench::statusBytes("VmRSS");
    const double wall = secondsOf(CLOCK_MONOTONIC), cpu = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
    if (store)
        insertWithStore(store);
    else
        insertWithSQL(db);
    const double wallSeconds = secondsOf(CLOCK_MONOTONIC) - wall;
    const double cpuSeconds = secondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    const double newBytes = double(bench::statusBytes("VmHWM")) - double(resident);
    // Prints one line holding wall seconds, CPU seconds and peak growth per row, in the order
    // insertInFreshProcess reads them back. For example, 100 MB of growth prints 1000.0.
    std::printf("%.6f %.6f %.1f\n", wallSeconds, cpuSeconds, newBytes / rowCount);
    if (db) sqlite3_close(db);
    return 0;
}

struct ChildRun {
    double wall = 0, cpu = 0;
    // The peak resident memory the insert added, per row.
    double newBytesPerRow = 0;
};

// Starts this program again as a child in `mode` on `file`; answers its wall and CPU seconds
// and the memory it added.
ChildRun insertInFreshProcess(const char* mode, const std::string& file) {
    // The environment is built before fork: the parent's own variables plus the mode and file,
    // which make main in the restarted program run as a child. These strings must outlive execve,
    // and they do in the child's copy of memory.
    std::vector<std::string> variables{std::string(childModeVariable) + "=" + mode,
                                       std::string(childFileVariable) + "=" + file};
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        // The child's stdout becomes the pipe's write end, and both original descriptors are then
        // closed.
        dup2(pipe[1], STDOUT_FILENO);
        close(pipe[0]);
        close(pipe[1]);
        char name[] = "bench_store";
        char* arguments[] = {name, nullptr};
        // /proc/self/exe runs this same program again. If execve returns, it has failed.
        // _exit(127) then ends the child without running exit handlers or flushing copied buffers,
        // and the parent throws on the non-zero status.
        execve("/proc/self/exe", arguments, environment.data());
        _exit(127);
    }
    // The parent must close its own write end, or read would never see end of file after the child
    // exits.
    close(pipe[1]);
    std::string output;
    char buffer[256];
    // Reads until end of file before calling waitpid, so all of the child's output is collected.
    for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(got));
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildRun run;
    // Throws if the child crashed, exited non-zero (127 from a failed execve, 2 from a missing
    // file variable) or printed fewer than three numbers.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf %lf", &run.wall, &run.cpu, &run.newBytesPerRow) != 3)
        throw std::runtime_error("the child failed");
    return run;
}

void freshProcessInsert(benchmark::State& state, const char* mode) {
    TempFolder folder;
    int run = 0;
    double cpu = 0, newBytes = 0;
    for (auto _ : state) {
        const ChildRun child = insertInFreshProcess(mode, folder.file(std::to_string(run++)));
        // With UseManualTime, this wall time is the iteration's time, so the fork, the exec and
        // opening the file are left out.
        state.SetIterationTime(child.wall);
        cpu += child.cpu;
        newBytes += child.newBytesPerRow;
    }
    // CPU seconds and bytes per row are summed over all runs and reported as averages, with the
    // CPU average in milliseconds.
    const double runs = double(state.iterations());
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / runs, benchmark::Counter::kDefaults);
    state.counters["new_bytes_per_row"] =
        benchmark::Counter(newBytes / runs, benchmark::Counter::kDefaults);
}

void BM_StoreInsertFreshProcess(benchmark::State& state) {
    freshProcessInsert(state, "store");
}
void BM_SQLInsertFreshProcess(benchmark::State& state) {
    freshProcessInsert(state, "sql");
}

} // namespace

BENCHMARK(BM_StoreInsertFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SQLInsertFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StoreInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreFetchSortedByDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLFetchSortedByDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreNewestLive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreCountBitwise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLCountBitwise)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so a restarted child runs only its one insert and
    // never the benchmarks. Without the file variable it exits with 2.
    if (const char* mode = std::getenv(childModeVariable)) {
        const char* file = std::getenv(childFileVariable);
        return file ? runChild(mode, file) : 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
