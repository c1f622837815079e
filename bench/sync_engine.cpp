// What the sync engine costs over writing and reading the same rows with SQLite itself.
//
// Integrate: one sync round downloads 10,000 new clippings of another site (pages of 500)
// into a store that holds 10,000 clippings, through the integrator and the store adapter:
// each change is compared with the change log, written as a clipping with its items
// wrapper, and logged. The raw round does the same rows by hand: per change a lookup of the
// log row by global data ID, an insert of the wrapper, the clipping and the log row, and
// the clock raised, committed every 500 changes.
//
// Upload: one round reads 10,000 local clippings for upload (in batches of 500, to an
// in-memory remote site) through the change sequencer and the store adapter. The raw round
// walks the same log rows in count order and reads each clipping and wrapper row by key.
//
// Queue fetch while integrating: while the integrate round runs (committing every 16 KB of
// changes), another thread fetches the queue (the 50 newest live clippings) again and
// again, as the interface does; the longest fetch is reported beside the longest of the
// same fetch on an idle store.
//
// Files live in /dev/shm where it exists, so that disk flushes, which cost the same on both
// sides, don't hide the work.

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/SortDescriptor.h"
#include "sync/GlobalDataID.h"
#include "sync/InMemoryRemoteSite.h"
#include "tests/sync/PasteboardRecords.h"
#include "tests/sync/SyncSite.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each benchmark builds its world (temporary folder, store or raw database, data) with timing
// paused, times only the round, and pauses again to destroy the world, so setup and teardown never
// count. The sync cases drive a SyncSite against an InMemoryRemoteSite, while the raw cases go
// through RawDatabase, whose insertClipping writes the same wrapper, clipping and log rows. crcOf
// and dateOf feed both sides, so a given clipping number and site give equal global data IDs in
// both. Each benchmark runs a fixed number of iterations, each with a world of its own.
constexpr int count = 10000;
// Batch size shared by the download page size, the upload batch size and the raw commit interval;
// the raw loops assume count is a multiple of it, or the last batch is never committed.
constexpr int page = 500;

std::string scratchFolder() {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tovrelle-bench-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the returned
    // pattern is the real path; it needs a writable buffer, which data() gives on a non-const
    // string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

platform::Date dateOf(int i) {
    // Clipping i gets a creation date exactly i seconds after a fixed base, so dates are distinct
    // and ascending with i.
    return platform::Date::fromSecondsSince1970(1.6e9 + i);
}

std::uint64_t crcOf(int i, int site) {
    // The multiplier is odd, so for one site different i give different values; with dateOf(i)
    // this is the input to deriveGlobalIDFromClipping, and the raw path calls both with the same i
    // and site to get matching IDs.
    return std::uint64_t{0x9E3779B97F4A7C15} * static_cast<std::uint64_t>(i + 1) + site;
}

// `count` clippings made and logged at the site in one save.
void fillWithClippings(SyncSite& site, int siteNumber) {
    // All inserts happen inside one edit, so the whole set reaches the store in a single save.
    site.edit([&](platform::store::Context& context) {
        for (int i = 0; i < count; ++i) {
            auto clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setCrc64(crcOf(i, siteNumber));
            wrapper->setString("text of clipping " + std::to_string(i));
            clipping->setItemsWrapper(wrapper);
            clipping->setCreationDate(dateOf(i));
            clipping->setName("clipping " + std::to_string(i));
        }
    });
}

// `count` new clippings of site "R" as the remote site holds them: the records of the
// clippings made on that machine.
std::vector<OV::Sync::Change> remoteClippings() {
    std::vector<OV::Sync::Change> changes;
    // The clippings exist only in this throwaway in-memory store; what leaves the function is the
    // change records.
    auto store = platform::store::Store::openInMemory(pasteboardModel());
    auto context = createPrivate(store);
    context->performAndWait([&] {
        for (int i = 0; i < count; ++i) {
            auto clipping = context->insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context->insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setCrc64(crcOf(i, 7));
            wrapper->setString("remote text " + std::to_string(i));
            clipping->setItemsWrapper(wrapper);
            clipping->setCreationDate(dateOf(i));
            clipping->setName("remote " + std::to_string(i));
            // This local count shadows the file-wide one only inside the loop body; the loop bound
            // above still reads the global. It gives creator counts 1 through 10,000 for site "R".
            const auto count = static_cast<std::uint64_t>(i + 1);
            // The global ID comes from the same crc (site 7) and date as the wrapper, which is why
            // the raw integrate round calls insertClipping with site 7 for the same clipping.
            changes.emplace_back(OV::Sync::DataChange, "R", count, OV::VectorClock{}, 1700000000,
                                 "", OV::Sync::deriveGlobalIDFromClipping(crcOf(i, 7), dateOf(i)),
                                 false, false, pasteboardRecords::record(*clipping));
            // The record has already been copied into the change, so the context can be reset
            // before the next clipping.
            context->reset();
        }
    });
    return changes;
}

// The receiving site: 10,000 clippings of its own, 10,000 remote ones waiting.
struct IntegrateWorld {
    IntegrateWorld() {
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        fillWithClippings(site, 1);
        // Download-only keeps the round from uploading the site's own 10,000 clippings, so only
        // integration is timed.
        site.client().setDownloadOnly(true);
        // With 10,000 changes and pages of 500 the round fetches 20 pages.
        server.setPageSize(page);
        server.store(remoteClippings());
    }
    ~IntegrateWorld() { std::filesystem::remove_all(folder); }

    // Members are built in declaration order: folder first because site's path is built from it,
    // and server before site because site is handed it.
    std::string folder = scratchFolder();
    OV::Sync::InMemoryRemoteSite server;
    SyncSite site{"B", server, folder + "/B"};
};

void BM_IntegrateRemoteChanges(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<IntegrateWorld>();
        state.ResumeTiming();
        // A true result from syncRound is treated as failure.
        if (world->site.syncRound()) state.SkipWithError("round failed");
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    // Each iteration integrates count changes, so items per second is changes integrated per
    // second; for example 3 iterations report 30,000 items.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IntegrateRemoteChanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Raw SQL ------------------------------------------------------------------------------

class RawDatabase {
public:
    explicit RawDatabase(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        // WAL mode, as in the engine's store, so both sides pay the same kind of commit.
        exec("PRAGMA journal_mode=WAL");
        exec("create table Wrapper (pk integer primary key, string text, crc64 integer)");
        exec("create table Clipping (pk integer primary key, name text, creationDate real, "
             "trashDate real, rankInList integer, wrapper integer)");
        // The log is keyed by (creatorID, creatorCount), and the local and global data IDs are
        // each unique, so writing one of them again replaces the old row rather than adding a
        // second.
        exec("create table Changes (type integer not null, creatorID text, creatorCount "
             "integer, vc text, physicalTime integer not null, localDataID text unique, "
             "globalDataID text unique, isTombstone integer, isPending integer, serializedData "
             "blob, dataLocations text, primary key (creatorID, creatorCount))");
        exec("create table Clock (id integer, site text, count integer, primary key (id, site))");
    }
    ~RawDatabase() {
        // Every statement made by prepare is kept here and finalized once, before the connection
        // closes, so callers never finalize their own.
        for (auto* statement : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        // Ownership passes to this object; the pointer stays valid until destruction.
        statements_.push_back(statement);
        return statement;
    }
    static void run(sqlite3_stmt* statement) {
        // Steps to the end and drops the rows, then resets so the statement can run again;
        // bindings survive the reset and are simply overwritten by the next call.
        while (sqlite3_step(statement) == SQLITE_ROW) {
        }
        sqlite3_reset(statement);
    }

    // One clipping with its wrapper and its log row.
    void insertClipping(int i, int site, const std::string& creator, const std::string& name) {
        // The three insert statements are prepared on first use and then reused for every
        // clipping.
        if (!insertWrapper_) {
            insertWrapper_ = prepare("insert into Wrapper (string, crc64) values (?, ?)");
            insertClipping_ = prepare("insert into Clipping (name, creationDate, trashDate, "
                                      "rankInList, wrapper) values (?, ?, null, null, ?)");
            insertChange_ = prepare("replace into Changes values (0, ?, ?, null, 1700000000, ?, "
                                    "?, 0, 0, null, null)");
        }
        const std::string text = "text of clipping " + std::to_string(i);
        // SQLITE_TRANSIENT makes SQLite copy the text, since these strings are locals and the
        // binding outlives them.
        sqlite3_bind_text(insertWrapper_, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insertWrapper_, 2, static_cast<sqlite3_int64>(crcOf(i, site)));
        run(insertWrapper_);
        sqlite3_bind_text(insertClipping_, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insertClipping_, 2, dateOf(i).secondsSince1970());
        // The wrapper's rowid is read immediately after its insert; the clipping insert below
        // replaces last_insert_rowid, so this order is required.
        sqlite3_bind_int64(insertClipping_, 3, sqlite3_last_insert_rowid(db_));
        run(insertClipping_);
        const std::string localID =
            "store://Clipping/p" + std::to_string(sqlite3_last_insert_rowid(db_));
        const std::string globalID =
            OV::Sync::deriveGlobalIDFromClipping(crcOf(i, site), dateOf(i));
        sqlite3_bind_text(insertChange_, 1, creator.c_str(), -1, SQLITE_TRANSIENT);
        // Creator counts run from 1, as in remoteClippings, so clipping i has count i + 1.
        sqlite3_bind_int64(insertChange_, 2, i + 1);
        sqlite3_bind_text(insertChange_, 3, localID.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insertChange_, 4, globalID.c_str(), -1, SQLITE_TRANSIENT);
        run(insertChange_);
    }

    sqlite3* db() { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    sqlite3_stmt* insertWrapper_ = nullptr;
    sqlite3_stmt* insertClipping_ = nullptr;
    sqlite3_stmt* insertChange_ = nullptr;
};

struct RawWorld {
    RawWorld() {
        // One transaction for all 10,000 local rows, logged under creator "L" with site 1's crc
        // values.
        database.exec("begin");
        for (int i = 0; i < count; ++i)
            database.insertClipping(i, 1, "L", "clipping " + std::to_string(i));
        database.exec("commit");
    }
    ~RawWorld() { std::filesystem::remove_all(folder); }

    std::string folder = scratchFolder();
    RawDatabase database{folder + "/raw.db"};
};

void BM_IntegrateRemoteChangesRawSQL(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<RawWorld>();
        auto& database = world->database;
        // Prepared inside the timing pause; the RawDatabase owns it and finalizes it when the
        // world is destroyed.
        sqlite3_stmt* lookup = database.prepare(
            "select creatorID, creatorCount, localDataID from Changes where type = 0 and "
            "globalDataID = ?");
        sqlite3_stmt* clock =
            database.prepare("replace into Clock (id, site, count) values (1, 'R', ?)");
        // Built untimed only for its global IDs, which the timed lookups use.
        const auto changes = remoteClippings();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            // begin at 0, 500, 1000 and so on, commit at 499, 999 and so on, giving 20
            // transactions of 500 changes each.
            if (i % page == 0) database.exec("begin");
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the string it points
            // at must stay alive until run has stepped the statement.
            sqlite3_bind_text(lookup, 1, changes[i].globalDataID().c_str(), -1, SQLITE_STATIC);
            // The lookup's rows are thrown away; the query runs only for its cost.
            RawDatabase::run(lookup);
            database.insertClipping(i, 7, "R", "remote " + std::to_string(i));
            sqlite3_bind_int64(clock, 1, i + 1);
            RawDatabase::run(clock);
            if (i % page == page - 1) database.exec("commit");
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IntegrateRemoteChangesRawSQL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Upload -------------------------------------------------------------------------------

struct UploadWorld {
    UploadWorld() {
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        fillWithClippings(site, 1);
        // Upload-only keeps the round from downloading, and the batch size gives 20 uploads of
        // 500.
        site.client().setUploadOnly(true);
        site.client().setUploadBatchSize(page);
    }
    ~UploadWorld() { std::filesystem::remove_all(folder); }

    std::string folder = scratchFolder();
    OV::Sync::InMemoryRemoteSite server;
    SyncSite site{"A", server, folder + "/A"};
};

void BM_UploadLocalChanges(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<UploadWorld>();
        state.ResumeTiming();
        if (world->site.syncRound()) state.SkipWithError("round failed");
        state.PauseTiming();
        // Checked untimed: a round that uploaded fewer than count changes is reported as an error
        // rather than as a fast time.
        if (world->server.visibleChanges().size() != count) state.SkipWithError("not uploaded");
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UploadLocalChanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UploadLocalChangesRawSQL(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<RawWorld>();
        auto& database = world->database;
        // Only rows logged under "L" with positive counts, in count order, like the rows the
        // sequencer walks for upload.
        sqlite3_stmt* walk = database.prepare(
            "select type, creatorID, creatorCount, vc, physicalTime, localDataID, globalDataID, "
            "isTombstone, isPending, serializedData, dataLocations from Changes where creatorID "
            "= 'L' and creatorCount > 0 order by creatorCount");
        sqlite3_stmt* clipping = database.prepare(
            "select name, creationDate, trashDate, rankInList, wrapper from Clipping where pk = ?");
        sqlite3_stmt* wrapper = database.prepare("select string, crc64 from Wrapper where pk = ?");
        state.ResumeTiming();
        std::size_t bytes = 0;
        // A single transaction around the walk, so all the reads share one snapshot and are not
        // each run in a transaction of their own.
        database.exec("begin");
        while (sqlite3_step(walk) == SQLITE_ROW) {
            const std::string localID = reinterpret_cast<const char*>(sqlite3_column_text(walk, 5));
            const std::string globalID =
                reinterpret_cast<const char*>(sqlite3_column_text(walk, 6));
            const auto pk = std::stoll(localID.substr(localID.rfind('p') + 1));
            sqlite3_bind_int64(clipping, 1, pk);
            // A log row whose clipping is gone adds nothing to bytes.
            if (sqlite3_step(clipping) == SQLITE_ROW) {
                std::string record =
                    reinterpret_cast<const char*>(sqlite3_column_text(clipping, 0));
                // The concatenated fields stand in for serializing a record, so the round reads
                // and copies every column it would send.
                record += std::to_string(sqlite3_column_double(clipping, 1));
                // The clipping's wrapper column gives the wrapper's pk, so each change costs two
                // keyed reads beside the walk.
                sqlite3_bind_int64(wrapper, 1, sqlite3_column_int64(clipping, 4));
                if (sqlite3_step(wrapper) == SQLITE_ROW) {
                    record += reinterpret_cast<const char*>(sqlite3_column_text(wrapper, 0));
                    record += std::to_string(sqlite3_column_int64(wrapper, 1));
                }
                // Resets happen in both branches, so the next key can be bound.
                sqlite3_reset(wrapper);
                bytes += record.size() + globalID.size();
            }
            sqlite3_reset(clipping);
        }
        sqlite3_reset(walk);
        database.exec("commit");
        // Keeps the summed sizes alive, so the reads and string building are not dropped.
        benchmark::DoNotOptimize(bytes);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UploadLocalChangesRawSQL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Queue fetch beside a sync round --------------------------------------------------------

double fetchQueueMilliseconds(platform::store::Context& context) {
    using platform::store::key;
    // The clock starts before performAndWait, so time spent waiting for the context's turn, which
    // is what the interface feels, counts too.
    const auto start = std::chrono::steady_clock::now();
    context.performAndWait([&] {
        // Live clippings have no trash date; the 50 with the latest creation dates are fetched.
        auto request = platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                           .where(key("trashDate").isNil())
                           .sortedBy("creationDate", platform::store::Order::descending)
                           .limit(50);
        benchmark::DoNotOptimize(context.fetch(request));
        context.reset();
    });
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_QueueFetchWhileIntegrating(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<IntegrateWorld>();
        // Pieces of about 150 changes: each commit holds the store's one connection while
        // it saves, and the queue fetch waits for it.
        world->site.engine().setIntegrationCommitThreshold(16 * 1024);
        // The no-op deleter lets the reader share the site's store without owning it, so the
        // reader must be released before the world, as it is further down.
        auto reader = createPrivate(
            std::shared_ptr<platform::store::Store>(&world->site.store(), [](auto*) {}));
        double idle = 0;
        // Twenty fetches on the idle store; their longest is the baseline.
        for (int i = 0; i < 20; ++i)
            idle = std::max(idle, fetchQueueMilliseconds(*reader));
        std::atomic<bool> syncing = true;
        double longest = 0;
        int fetches = 0;
        // The fetch thread starts while timing is paused and runs until syncing is cleared;
        // longest and fetches are plain variables, read only after join.
        std::thread queue([&] {
            while (syncing) {
                longest = std::max(longest, fetchQueueMilliseconds(*reader));
                ++fetches;
            }
        });
        state.ResumeTiming();
        if (world->site.syncRound()) state.SkipWithError("round failed");
        state.PauseTiming();
        // Clearing the flag lets the loop finish its current fetch; join then waits for it before
        // the counters are read.
        syncing = false;
        queue.join();
        state.counters["longest_fetch_ms"] = longest;
        state.counters["idle_fetch_ms"] = idle;
        state.counters["fetches"] = fetches;
        // The reader goes first, while the store it points at still exists.
        reader.reset();
        world.reset();
        state.ResumeTiming();
    }
}
// A single iteration, since each one syncs a fresh 10,000-clipping world and the counters describe
// one round.
BENCHMARK(BM_QueueFetchWhileIntegrating)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
