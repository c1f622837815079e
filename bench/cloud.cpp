// What the record-zone database costs over hand-written SQL: saving 10,000 records of the
// transport's "Changes" shape in requests of 400 (its upload batch), then fetching them
// all as a change reader does, through each backend; against inserting and selecting the
// same rows (the same bytes) with hand-written SQL on the same kind of database in the same
// run. Records per second is items_per_second, on wall-clock time (a server works in
// another process, so CPU time alone would flatter it).
//
// The PostgreSQL benchmarks need a server: the settings of scripts/test-postgres, e.g.
//     eval "$(scripts/test-postgres start)"; build/bench/bench_cloud
// Without them they say so and skip.

#include "bench/CloudBackend.h"
#include "platform/base/UUID.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/EmbeddedServer.h"
#include "platform/cloud/PostgresAdmin.h"
#include "platform/cloud/RecordCoding.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using namespace platform::cloud;
using bench::Backend;
using bench::zone;

constexpr int recordCount = 10'000;
constexpr int requestSize = 400;

// Builds record i of the benchmark; multiplying by 7919 gives every i its own name, so i = 2 gives
// a name that starts "CLIP_15838_". The serializedData field is 300 bytes, each equal to i cast to
// a byte, so record 300 repeats the byte 44. i * 7919 stays within int for every i below 10,000.
Record recordOf(int i) {
    return Record{"Changes",
                  "CLIP_" + std::to_string(i * 7919) + "_2024-05-01 10:00:00 +0000",
                  {},
                  {{"type", std::int64_t{0}},
                   {"creatorID", std::string("6F0C1D2E-0000-4000-8000-00000000000A")},
                   {"creatorCount", std::int64_t{i}},
                   {"physicalTime", std::int64_t{1'700'000'000 + i}},
                   {"serializedData",
                    platform::Data(std::vector<std::uint8_t>(300, static_cast<std::uint8_t>(i)))}}};
}

// Saves records 0 to 9,999 in 25 requests of 400. The `i < recordCount` bound would also cut a
// last, partial request short. A failed request marks the run as failed but does not stop the
// remaining requests.
void saveAll(CloudDatabase& db, benchmark::State& state) {
    for (int first = 0; first < recordCount; first += requestSize) {
        ModifyRequest request;
        for (int i = first; i < first + requestSize && i < recordCount; ++i)
            request.saves.push_back(recordOf(i));
        if (!db.modifyRecords(zone, request).ok()) state.SkipWithError("a save failed");
    }
}

// Reads the zone's changes from the start (an empty token), at most 400 per call, and passes each
// returned token to the next call until moreComing is false. Any failed call returns 0 so that the
// caller's count check flags the run.
std::size_t fetchAll(CloudDatabase& db) {
    std::optional<ChangeToken> token;
    std::size_t count = 0;
    for (bool more = true; more;) {
        auto batch = db.fetchChanges(zone, token, requestSize);
        if (!batch.ok()) return 0;
        count += batch.value.changes.size();
        token = batch.value.token;
        more = batch.value.moreComing;
    }
    return count;
}

// Argument 0 runs the embedded backend and 1 runs PostgreSQL. Emptying the zone is left out of the
// timing, so every timed save writes 10,000 new records into an empty zone.
void BM_Save(benchmark::State& state) {
    Backend backend(state.range(0) == 1);
    // A non-empty `why` means the backend could not be set up, and the benchmark is skipped with
    // that reason.
    if (!backend.why.empty()) return state.SkipWithError(backend.why.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        backend.freshZone();
        state.ResumeTiming();
        saveAll(*backend.db, state);
    }
    // Each iteration handles 10,000 records, so items_per_second is records per second.
    state.SetItemsProcessed(state.iterations() * recordCount);
}

void BM_Fetch(benchmark::State& state) {
    Backend backend(state.range(0) == 1);
    if (!backend.why.empty()) return state.SkipWithError(backend.why.c_str());
    // The records are saved once, outside the timed loop. Each iteration then reads all of them
    // again.
    backend.freshZone();
    saveAll(*backend.db, state);
    for (auto _ : state)
        if (fetchAll(*backend.db) != recordCount) state.SkipWithError("a fetch missed records");
    state.SetItemsProcessed(state.iterations() * recordCount);
}

// The rows the database stores for the records: key, name, type and the encoded fields.
struct Row {
    // Key derived by recordKey from the record's name.
    std::string key;
    std::string name;
    // The record's fields as encoded by encodeFields, copied into a string.
    std::string fields;
};

// Builds the 10,000 rows from the same recordOf records and the same key and field encoding that
// the database uses. The hand-written SQL therefore stores the same bytes. This runs before any
// timing starts.
std::vector<Row> rows() {
    std::vector<Row> rows;
    for (int i = 0; i < recordCount; ++i) {
        Record record = recordOf(i);
        std::size_t bytes = 0;
        auto blob = encodeFields(record.fields, bytes);
        rows.push_back({recordKey(record.name), record.name, std::string(blob.value.view())});
    }
    return rows;
}

// Hand-written SQL on SQLite: a WAL file, one table of the same shape, one prepared INSERT,
// one transaction per 400 rows; then one SELECT of them all in order.
void BM_HandWrittenSQLite(benchmark::State& state) {
    // Argument 0 times the inserts and 1 times the select.
    const bool insert = state.range(0) == 0;
    const auto all = rows();
    // The first 8 characters of a new UUID give each run its own folder, which is removed at the
    // end.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tovrelle-bench-sql-" + platform::newUUIDString().substr(0, 8));
    std::filesystem::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "Raw.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    // The composite primary key on (zone, key) means that saving a record again replaces its row.
    // The (zone, seq) index serves the select's ordering by seq.
    sqlite3_exec(db,
                 "CREATE TABLE records (zone INTEGER, key BLOB, name BLOB, type BLOB, seq "
                 "INTEGER, tag TEXT, deleted INTEGER, writer TEXT, fields BLOB, size INTEGER, "
                 "PRIMARY KEY (zone, key)) WITHOUT ROWID;"
                 "CREATE INDEX records_by_seq ON records (zone, seq);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    // The zone, the type, the deleted flag and the writer are constants. The six parameters are
    // key, name, seq, tag, fields and size.
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO records VALUES (1, ?, ?, 'Changes', ?, ?, 0, 'w', "
                       "?, ?)",
                       -1, &put, nullptr);
    // Runs 25 transactions of 400 rows each. The inner loop has no recordCount bound, so
    // recordCount must stay a multiple of requestSize (10,000 / 400 = 25). BEGIN IMMEDIATE takes
    // the write lock when the transaction starts.
    const auto insertAll = [&] {
        for (int first = 0; first < recordCount; first += requestSize) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = first; i < first + requestSize; ++i) {
                const Row& row = all[static_cast<std::size_t>(i)];
                // SQLITE_STATIC is enough here because `all` outlives every step.
                sqlite3_bind_blob(put, 1, row.key.data(), int(row.key.size()), SQLITE_STATIC);
                sqlite3_bind_blob(put, 2, row.name.data(), int(row.name.size()), SQLITE_STATIC);
                // seq is i + 1, so it starts at 1 and every row passes the select's `seq > 0`.
                sqlite3_bind_int64(put, 3, i + 1);
                const std::string tag = "1-" + std::to_string(i + 1);
                // The tag is a local string that is rebuilt for each row (i = 0 gives "1-1"), so
                // SQLITE_TRANSIENT makes SQLite take its own copy.
                sqlite3_bind_text(put, 4, tag.data(), int(tag.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(put, 5, row.fields.data(), int(row.fields.size()), SQLITE_STATIC);
                sqlite3_bind_int64(put, 6, std::int64_t(row.fields.size()));
                sqlite3_step(put);
                // Resetting lets the statement run again. Its bindings stay in place until the
                // next row rebinds them.
                sqlite3_reset(put);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    };
    if (insert) {
        for (auto _ : state) {
            state.PauseTiming();
            // Emptying the table is not timed, so each timed pass inserts into an empty table.
            sqlite3_exec(db, "DELETE FROM records", nullptr, nullptr, nullptr);
            state.ResumeTiming();
            insertAll();
        }
    } else {
        // The rows are inserted once, untimed, and then only the select is timed.
        insertAll();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT key, name, type, seq, tag, deleted, fields FROM records "
                           "WHERE zone = 1 AND seq > 0 ORDER BY seq",
                           -1, &select, nullptr);
        for (auto _ : state) {
            std::size_t bytes = 0;
            // Steps through every row and sums the size of column 6 (fields), so the row data is
            // actually produced.
            while (sqlite3_step(select) == SQLITE_ROW)
                bytes += std::size_t(sqlite3_column_bytes(select, 6));
            // Resetting the statement lets the next iteration run the same select from its first
            // row.
            sqlite3_reset(select);
            benchmark::DoNotOptimize(bytes);
        }
        sqlite3_finalize(select);
    }
    sqlite3_finalize(put);
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

// Hand-written SQL on the PostgreSQL server: a temporary table of the same shape, one
// prepared INSERT with binary parameters, one transaction per 400 rows; then one SELECT.
void BM_HandWrittenPostgres(benchmark::State& state) {
    const bool insert = state.range(0) == 0;
    // An empty host means no server settings were found, so the benchmark is skipped with the
    // command that starts one.
    const PostgresServer admin = adminServer();
    if (admin.host.empty())
        return state.SkipWithError(
            "no PostgreSQL server: run eval \"$(scripts/test-postgres start)\" first");
    const auto all = rows();
    PGconn* db = platform::cloud::connectAsAdministrator();
    if (PQstatus(db) != CONNECTION_OK) {
        // The connection object is released even when connecting failed.
        PQfinish(db);
        return state.SkipWithError("can't connect to the PostgreSQL server");
    }
    // Runs a statement and discards its result. Errors are not looked at.
    const auto run = [&](const char* sql) { PQclear(PQexec(db, sql)); };
    // A temporary table belongs to this connection alone and is dropped when PQfinish closes it,
    // so no cleanup is needed.
    run("CREATE TEMPORARY TABLE records (zone bigint, key bytea, name bytea, type bytea, "
        "seq bigint, tag text, deleted boolean, writer text, fields bytea, size bigint, "
        "PRIMARY KEY (zone, key))");
    run("CREATE INDEX ON records (zone, seq)");
    // One type per $ parameter, in order, matching the columns that the parameters fill.
    const Oid types[] = {17, 17, 20, 25, 17};
    // size is computed by the server from $5 with octet_length rather than being sent as a
    // parameter.
    PQclear(PQprepare(db, "put",
                      "INSERT INTO records VALUES (1, $1, $2, 'Changes', $3, $4, false, 'w', $5, "
                      "octet_length($5))",
                      5, types));
    const auto insertAll = [&] {
        for (int first = 0; first < recordCount; first += requestSize) {
            run("BEGIN");
            for (int i = first; i < first + requestSize; ++i) {
                const Row& row = all[static_cast<std::size_t>(i)];
                // A binary bigint parameter is 8 bytes, most significant first. i = 299 gives seq
                // 300, which is 0x012C, so the last two bytes are 0x01 and 0x2C and the first six
                // are zero.
                std::string seq(8, '\0');
                auto bits = static_cast<std::uint64_t>(i + 1);
                for (int b = 7; b >= 0; --b, bits >>= 8)
                    seq[static_cast<std::size_t>(b)] = static_cast<char>(bits & 0xff);
                const std::string tag = "1-" + std::to_string(i + 1);
                // In binary format the lengths array gives each value's size, so the values need
                // no terminating NUL.
                const char* params[] = {row.key.data(), row.name.data(), seq.data(), tag.data(),
                                        row.fields.data()};
                const int lengths[] = {int(row.key.size()), int(row.name.size()), 8,
                                       int(tag.size()), int(row.fields.size())};
                const int formats[] = {1, 1, 1, 1, 1};
                // All five parameters are sent in binary and the result is asked for in binary as
                // well.
                PQclear(PQexecPrepared(db, "put", 5, params, lengths, formats, 1));
            }
            run("COMMIT");
        }
    };
    if (insert) {
        for (auto _ : state) {
            state.PauseTiming();
            // Emptying the table is left out of the timing, as in the SQLite benchmark.
            run("DELETE FROM records");
            state.ResumeTiming();
            insertAll();
        }
    } else {
        insertAll();
        for (auto _ : state) {
            // Runs one unprepared select per iteration with a binary result. libpq receives the
            // whole result set before this call returns.
            PGresult* result = PQexecParams(db,
                                            "SELECT key, name, type, seq, tag, deleted, fields "
                                            "FROM records WHERE zone = 1 AND seq > 0 ORDER BY seq",
                                            0, nullptr, nullptr, nullptr, nullptr, 1);
            // The row count is passed to DoNotOptimize so that the result is used.
            benchmark::DoNotOptimize(PQntuples(result));
            PQclear(result);
        }
    }
    PQfinish(db);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

// Argument: 0 the embedded backend, 1 PostgreSQL.
BENCHMARK(BM_Save)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_Fetch)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// Argument: 0 insert, 1 select.
BENCHMARK(BM_HandWrittenSQLite)
    ->ArgName("select")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// The inserts and the select each get five fixed iterations on wall-clock time.
BENCHMARK(BM_HandWrittenPostgres)
    ->ArgName("select")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
