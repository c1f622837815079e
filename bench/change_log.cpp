// What the change log costs over SQLite itself. One round logs 100,000 local changes of one
// site through the local change manager (creator times from the site clock, the site clock
// raised, the change inserted), asks for the latest creator times and walks the site's
// changes in order with a change query. The raw round inserts the same rows into the same
// table through one prepared statement of the C API, runs the same aggregate and steps
// through the same rows, copying their columns out as the log does. A third round does the
// raw work with the creator named by an integer that a table of sites maps to its ID.
//
// Both rounds run inside one transaction so that the disk's flushes, which cost the same
// for both, don't hide the work each does per change. The walk is also measured alone, on a
// log filled beforehand.

#include "foundation/data/SQLite.h"
#include "platform/base/UUID.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "sync/LocalChangeManager.h"
#include "sync/TimeManager.h"
#include "sync/UserDefaultsSiteInfo.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int changeCount = 100000;
constexpr std::int64_t physicalTime = 1714557600;
constexpr const char* site = "5D0C7B52-0A4B-4F0B-9C43-2B7A1B0E6F11";

struct IDs {
    std::vector<std::string> local;
    std::vector<std::string> global;
};

const IDs& ids() {
    static const IDs made = [] {
        IDs ids;
        for (int i = 0; i < changeCount; ++i) {
            ids.local.push_back("store://PasteboardContents/p" + std::to_string(i));
            ids.global.push_back("CLIP_" + std::to_string(std::uint64_t{1000003} * i) +
                                 "_2024-05-01 10:00:00 +0000");
        }
        return ids;
    }();
    return made;
}

// A database file of its own for each round, in a folder removed at the end.
class Files {
public:
    Files()
        : folder_(std::filesystem::temp_directory_path() /
                  ("change-log-bench-" + platform::newUUIDString())) {
        std::filesystem::create_directories(folder_);
    }
    ~Files() { std::filesystem::remove_all(folder_); }

    std::string next() { return (folder_ / (std::to_string(count_++) + ".db")).string(); }

private:
    std::filesystem::path folder_;
    int count_ = 0;
};

std::shared_ptr<platform::UserDefaults> siteDefaults() {
    auto defaults = platform::UserDefaults::inMemory();
    defaults->set("SiteID", platform::Value(site));
    return defaults;
}

// The log with the site information and the two managers the engine keeps over it.
struct Site {
    explicit Site(const std::string& path)
        : log(path, false), info(siteDefaults()), time(info, log), changes(time, log) {}

    OV::Sync::ChangeLog log;
    OV::Sync::UserDefaultsSiteInfo info;
    OV::Sync::TimeManager time;
    OV::Sync::LocalChangeManager changes;
};

void logChanges(Site& s) {
    const IDs& data = ids();
    s.log.inSavepoint("log changes", [&] {
        for (int i = 0; i < changeCount; ++i) {
            OV::Sync::Change change(data.local[i], data.global[i]);
            s.changes.prepareNewLocalChange(change, physicalTime);
            s.changes.addChange(change);
        }
    });
}

std::size_t walkLog(OV::Sync::ChangeLog& log) {
    std::size_t walked = 0;
    auto query = log.changeQuery(site, 0, false, false);
    while (auto change = query->next())
        walked += change->globalDataID().size();
    return walked;
}

void check(int result, int expected, sqlite3* db) {
    if (result != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

// With `integerSites` the rows name their creator by a number that a table of sites maps
// to its ID, as a log keyed by integers would: the same round, to weigh that layout.
sqlite3* openRaw(const std::string& path, bool integerSites = false) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), SQLITE_OK, db);
    const std::string creatorType = integerSites ? "integer" : "text";
    check(sqlite3_exec(db,
                       ("pragma journal_mode=wal;"
                        "create table Changes (type integer not null, creatorID " +
                        creatorType +
                        ", creatorCount integer, vc text, physicalTime integer not null, "
                        "localDataID text unique, globalDataID text unique, isTombstone "
                        "integer, isPending integer, serializedData blob, dataLocations text, "
                        "primary key (creatorID, creatorCount));"
                        "create table Sites (site integer primary key, siteID text not null "
                        "unique);"
                        "insert into Sites values (1, '" +
                        site + "')")
                           .c_str(),
                       nullptr, nullptr, nullptr),
          SQLITE_OK, db);
    return db;
}

void bindSite(sqlite3_stmt* statement, int index, bool integerSites) {
    if (integerSites) {
        sqlite3_bind_int64(statement, index, 1);
    } else {
        sqlite3_bind_text(statement, index, site, -1, SQLITE_STATIC);
    }
}

void insertRaw(sqlite3* db, bool integerSites = false) {
    const IDs& data = ids();
    check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "replace into Changes (type, creatorID, creatorCount, vc, "
                             "physicalTime, localDataID, globalDataID, isTombstone, isPending, "
                             "serializedData, dataLocations) values (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?)",
                             -1, &insert, nullptr),
          SQLITE_OK, db);
    for (int i = 0; i < changeCount; ++i) {
        sqlite3_bind_int64(insert, 1, 0);
        bindSite(insert, 2, integerSites);
        sqlite3_bind_int64(insert, 3, i + 1);
        sqlite3_bind_null(insert, 4);
        sqlite3_bind_int64(insert, 5, physicalTime);
        sqlite3_bind_text64(insert, 6, data.local[i].data(), data.local[i].size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_text64(insert, 7, data.global[i].data(), data.global[i].size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_int64(insert, 8, 0);
        sqlite3_bind_int64(insert, 9, 0);
        sqlite3_bind_null(insert, 10);
        sqlite3_bind_null(insert, 11);
        check(sqlite3_step(insert), SQLITE_DONE, db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), SQLITE_OK, db);
}

std::map<std::string, std::int64_t> latestRaw(sqlite3* db, bool integerSites = false) {
    std::map<std::string, std::int64_t> latest;
    sqlite3_stmt* query = nullptr;
    check(sqlite3_prepare_v2(db,
                             integerSites
                                 ? "select siteID, max(creatorCount) from Changes join Sites on "
                                   "site = creatorID group by creatorID"
                                 : "select creatorID, max(creatorCount) from Changes group by "
                                   "creatorID",
                             -1, &query, nullptr),
          SQLITE_OK, db);
    while (sqlite3_step(query) == SQLITE_ROW) {
        latest[reinterpret_cast<const char*>(sqlite3_column_text(query, 0))] =
            sqlite3_column_int64(query, 1);
    }
    sqlite3_finalize(query);
    return latest;
}

// The columns of a row as a reader keeps them.
struct RawChange {
    std::int64_t type, count, time, tombstone, pending;
    std::string creator, vc, localID, globalID, locations;
    std::vector<std::uint8_t> data;
};

std::string columnText(sqlite3_stmt* query, int column) {
    const unsigned char* text = sqlite3_column_text(query, column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

std::size_t walkRaw(sqlite3* db, bool integerSites = false) {
    sqlite3_stmt* query = nullptr;
    check(sqlite3_prepare_v2(db,
                             integerSites
                                 ? "select type, siteID, creatorCount, vc, physicalTime, "
                                   "localDataID, globalDataID, isTombstone, isPending, "
                                   "serializedData, dataLocations from Changes join Sites on "
                                   "site = creatorID where creatorID = ? and creatorCount > ? "
                                   "order by creatorCount"
                                 : "select type, creatorID, creatorCount, vc, physicalTime, "
                                   "localDataID, globalDataID, isTombstone, isPending, "
                                   "serializedData, dataLocations from Changes where creatorID "
                                   "= ? and creatorCount > ? order by creatorCount",
                             -1, &query, nullptr),
          SQLITE_OK, db);
    bindSite(query, 1, integerSites);
    sqlite3_bind_int64(query, 2, 0);
    std::size_t walked = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 9));
        RawChange change{sqlite3_column_int64(query, 0),
                         sqlite3_column_int64(query, 2),
                         sqlite3_column_int64(query, 4),
                         sqlite3_column_int64(query, 7),
                         sqlite3_column_int64(query, 8),
                         columnText(query, 1),
                         columnText(query, 3),
                         columnText(query, 5),
                         columnText(query, 6),
                         columnText(query, 10),
                         {blob, blob + sqlite3_column_bytes(query, 9)}};
        walked += change.globalID.size();
    }
    sqlite3_finalize(query);
    return walked;
}

void BM_ChangeLog(benchmark::State& state) {
    // The IDs are made once for every benchmark, not inside the first one's time.
    ids();
    Files files;
    for (auto _ : state) {
        Site s(files.next());
        logChanges(s);
        benchmark::DoNotOptimize(s.log.latestCreatorTimes());
        benchmark::DoNotOptimize(walkLog(s.log));
    }
    state.SetItemsProcessed(state.iterations() * changeCount);
}

void BM_RawSQLite(benchmark::State& state) {
    ids();
    Files files;
    for (auto _ : state) {
        sqlite3* db = openRaw(files.next());
        insertRaw(db);
        benchmark::DoNotOptimize(latestRaw(db));
        benchmark::DoNotOptimize(walkRaw(db));
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * changeCount);
}

// The raw round with integer creator keys and a table of sites.
void BM_RawSQLiteIntegerSites(benchmark::State& state) {
    ids();
    Files files;
    for (auto _ : state) {
        sqlite3* db = openRaw(files.next(), true);
        insertRaw(db, true);
        benchmark::DoNotOptimize(latestRaw(db, true));
        benchmark::DoNotOptimize(walkRaw(db, true));
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * changeCount);
}

void BM_ChangeLogWalk(benchmark::State& state) {
    Files files;
    Site s(files.next());
    logChanges(s);
    for (auto _ : state)
        benchmark::DoNotOptimize(walkLog(s.log));
    state.SetItemsProcessed(state.iterations() * changeCount);
}

void BM_RawSQLiteWalk(benchmark::State& state) {
    Files files;
    sqlite3* db = openRaw(files.next());
    insertRaw(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(walkRaw(db));
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * changeCount);
}

BENCHMARK(BM_ChangeLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSQLiteIntegerSites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeLogWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSQLiteWalk)->Unit(benchmark::kMillisecond);

} // namespace
