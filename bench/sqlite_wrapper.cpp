// What OV::SQLite costs over the SQLite C API: the same 100,000 rows (an integer, a short
// text and a 64-byte blob) inserted in one savepoint through one prepared statement, then
// read back, once through the wrapper and once through sqlite3_* calls directly. Each run
// uses a fresh write-ahead-log database file in a temporary folder.

#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int rowCount = 100000;
constexpr const char* schema = "pragma journal_mode = wal;"
                               "create table rows (number integer, name text, body blob)";
constexpr const char* insertSQL = "insert into rows (number, name, body) values (?, ?, ?)";
constexpr const char* selectSQL = "select number, name, body from rows";

struct Rows {
    std::vector<std::string> names;
    std::vector<std::array<std::uint8_t, 64>> bodies;
};

const Rows& rows() {
    // Built once on first call and kept until the program exits, so building it is never timed and
    // the inserts can bind pointers into it without copying. Body bytes are (i + b) cut to 8 bits:
    // row 300 starts 44, 45, 46.
    static const Rows rows = [] {
        Rows made;
        for (int i = 0; i < rowCount; ++i) {
            made.names.push_back("clipping number " + std::to_string(i));
            std::array<std::uint8_t, 64> body;
            for (std::size_t b = 0; b < body.size(); ++b) {
                body[b] = static_cast<std::uint8_t>(i + b);
            }
            made.bodies.push_back(body);
        }
        return made;
    }();
    return rows;
}

// A folder of its own for one benchmark, removed with everything in it at the end.
class TempFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in the buffer in place and creates the folder, so
    // pattern holds the real path afterwards. A failure throws before any file is made.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sqlite-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("can't make a temporary folder");
        }
        path_ = pattern;
    }
    // Removes the folder together with every database file and companion file in it, whether the
    // benchmark ends normally or by an exception.
    ~TempFolder() { std::filesystem::remove_all(path_); }

    // Each number gives its own file, so every timed insert starts on an empty database: run 0
    // writes rows0.db, run 1 writes rows1.db.
    std::string file(int number) const {
        return (path_ / ("rows" + std::to_string(number) + ".db")).string();
    }

private:
    std::filesystem::path path_;
};

std::unique_ptr<OV::SQLite> openEmpty(const std::string& path) {
    auto db = OV::SQLite::open(path, false);
    db->execute(schema);
    return db;
}

// The savepoint wraps all 100,000 inserts in one transaction, and the statement is prepared once
// inside it and reused for each row.
void insertWithWrapper(OV::SQLite& db) {
    const Rows& data = rows();
    db.inSavepoint("insert rows", [&] {
        auto insert = db.prepare(insertSQL);
        for (int i = 0; i < rowCount; ++i) {
            insert->bindInt64(1, i);
            insert->bindText(2, data.names[i], false);
            insert->bindBlob(3, data.bodies[i].data(), data.bodies[i].size(), false);
            insert->nextRow();
        }
    });
}

void check(int result, int expected, sqlite3* db) {
    if (result != expected) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// Follows insertWithWrapper step by step. With no transaction open, the savepoint starts one and
// its release commits it. sqlite3_reset after each step lets the statement run again, and the next
// binds replace the values. SQLITE_STATIC holds because rows() never frees its strings or bodies.
void insertWithCAPI(sqlite3* db) {
    const Rows& data = rows();
    check(sqlite3_exec(db, "savepoint 'insert rows'", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, insertSQL, -1, &insert, nullptr), SQLITE_OK, db);
    for (int i = 0; i < rowCount; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text64(insert, 2, data.names[i].data(), data.names[i].size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_blob64(insert, 3, data.bodies[i].data(), data.bodies[i].size(), SQLITE_STATIC);
        check(sqlite3_step(insert), SQLITE_DONE, db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "release savepoint 'insert rows'", nullptr, nullptr, nullptr), SQLITE_OK,
          db);
}

// What a reader does with each row, the same for every way of reading.
struct Totals {
    std::int64_t numbers = 0;
    std::int64_t firstBytes = 0;
    std::size_t bodyBytes = 0;

    // Reading the first byte of the name and of the body makes each reader touch the column data,
    // not just take its pointer. DoNotOptimize on the sums keeps that work from being dropped.
    void add(std::int64_t number, const unsigned char* name, const void* body, std::size_t size) {
        numbers += number;
        firstBytes += name[0];
        bodyBytes += size + static_cast<const std::uint8_t*>(body)[0];
    }
};

// A database holding the rows, closed so that every reader starts from the same file.
std::string filledDatabase(const TempFolder& folder) {
    const std::string path = folder.file(0);
    // The unique_ptr from openEmpty is a temporary that lives only to the end of this statement,
    // so the database is closed before the path is returned.
    insertWithWrapper(*openEmpty(path));
    return path;
}

void BM_InsertWrapper(benchmark::State& state) {
    TempFolder folder;
    int run = 0;
    for (auto _ : state) {
        // Opening and making the table, and closing afterwards, run with timing paused, so only
        // the inserts are measured.
        state.PauseTiming();
        auto db = openEmpty(folder.file(run++));
        state.ResumeTiming();
        insertWithWrapper(*db);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_InsertCAPI(benchmark::State& state) {
    TempFolder folder;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        check(sqlite3_open(folder.file(run++).c_str(), &db), SQLITE_OK, db);
        check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK, db);
        state.ResumeTiming();
        insertWithCAPI(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ReadWrapperForEachRow(benchmark::State& state) {
    TempFolder folder;
    auto db = OV::SQLite::open(filledDatabase(folder), false);
    for (auto _ : state) {
        Totals totals;
        // The statement is prepared again in each run, as in the C API reader, so every side pays
        // the cost of preparing.
        db->prepare(selectSQL)->forEachRow([&](OV::SQLiteRow& row, bool*) {
            const auto body = row.blob(2);
            totals.add(row.int64(0), row.text(1), body.data(), body.size());
        });
        benchmark::DoNotOptimize(totals);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ReadWrapperNextRow(benchmark::State& state) {
    TempFolder folder;
    auto db = OV::SQLite::open(filledDatabase(folder), false);
    for (auto _ : state) {
        Totals totals;
        auto select = db->prepare(selectSQL);
        // The loop ends when nextRow's result tests false.
        while (auto row = select->nextRow()) {
            const auto body = row->blob(2);
            totals.add(row->int64(0), row->text(1), body.data(), body.size());
        }
        benchmark::DoNotOptimize(totals);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ReadCAPI(benchmark::State& state) {
    TempFolder folder;
    sqlite3* raw = nullptr;
    check(sqlite3_open(filledDatabase(folder).c_str(), &raw), SQLITE_OK, raw);
    for (auto _ : state) {
        Totals totals;
        sqlite3_stmt* select = nullptr;
        check(sqlite3_prepare_v2(raw, selectSQL, -1, &select, nullptr), SQLITE_OK, raw);
        int result;
        // The loop stops on any result but SQLITE_ROW. The check then throws unless the loop
        // stopped at SQLITE_DONE, so an error can't pass as a short read.
        while ((result = sqlite3_step(select)) == SQLITE_ROW) {
            const void* body = sqlite3_column_blob(select, 2);
            totals.add(sqlite3_column_int64(select, 0), sqlite3_column_text(select, 1), body,
                       sqlite3_column_bytes(select, 2));
        }
        check(result, SQLITE_DONE, raw);
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(totals);
    }
    sqlite3_close(raw);
    state.SetItemsProcessed(state.iterations() * rowCount);
}

} // namespace

BENCHMARK(BM_InsertWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertCAPI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrapperForEachRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrapperNextRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCAPI)->Unit(benchmark::kMillisecond);
