// Push latency between two machines: a clipping saved on machine A (its logged change asks
// for a sync, which uploads it) until it is in machine B's store (the zone's push started
// B's pass, which downloaded and merged it). Both machines are sync managers in this
// process over one embedded record-zone database file; the main loop runs on this thread.
// Reported: the median and the 99th percentile of 200 saves, in milliseconds.
//
// Files live in /dev/shm where it exists, as in bench_sync_engine.

#include "cloudsync/ChangeSubscription.h"
#include "cloudsync/CloudSyncMgr.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/URL.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncStatusObserver.h"
#include "sync/UserDefaultsSiteInfo.h"
#include "tests/cloudsync/ClippingSyncMgr.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::UserDefaults;
using platform::store::Context;

// Each save is timed from the insert on A's main context until B's main context can fetch a
// clipping with that name, while the run loop on this thread carries both managers' passes. Before
// timing starts, both managers must be idle and B must be subscribed. After each arrival the loop
// waits, untimed, for both managers to go idle again, so no save lands in a pass left running by
// the previous one. The machines live in an inner scope, so they are destroyed before the
// statistics are taken and before the main loop, the standard defaults and the folder are cleared.
constexpr int saves = 200;

// Prefers /dev/shm when it is writable and falls back to /tmp; mkdtemp replaces the XXXXXX in the
// string in place, and a failure throws.
std::string scratchFolder() {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tovrelle-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// One machine: its own store file in its own folder and its own in-memory defaults, with its sync
// manager pointed at the shared database path.
struct Machine {
    Machine(const std::string& folder, const std::string& database) {
        std::filesystem::create_directories(folder);
        db = PasteboardDB::loadAtURL(platform::URL::fileURL(folder + "/Pasteboard.storedata"),
                                     false);
        if (!db) throw std::runtime_error("can't open the store");
        // defaults has a member initializer, so it already exists when the constructor body runs.
        defaults->set(OV::Sync::CloudSyncMgr::kDatabasePathKey, database);
        defaults->set(OV::Sync::CloudSyncMgr::kSyncPeriodKey, 3600);
        defaults->set(OV::Sync::SyncStatusObserver::kSyncEnabledKey, true);
        // The manager is built on the store's main context, so the store must open first; a failed
        // open throws before this point.
        manager = std::make_unique<ClippingSyncMgr>(db->mainMOC());
        manager->setUp(folder, defaults, "Pasteboard", {});
    }
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<PasteboardDB> db;
    std::unique_ptr<ClippingSyncMgr> manager;
};

void save(Context& context, const std::string& name) {
    auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    // The checksum is std::hash of the name; it is the same within one process, not across runs.
    wrapper->setCrc64(std::hash<std::string>{}(name));
    wrapper->setString(name);
    made->setItemsWrapper(wrapper);
    made->setCreationDate(platform::Date::now());
    made->setName(name);
    context.save();
}

// True when at least one clipping's name equals the given name exactly.
bool has(Context& context, const std::string& name) {
    return !objectsWithEntityName(context, PasteboardContents::entityName,
                                  platform::store::key("name") == name)
                .empty();
}

void BM_PushLatency(benchmark::State& state) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    UserDefaults::setStandard(UserDefaults::inMemory());
    const std::string folder = scratchFolder();
    std::vector<double> millis;
    {
        Machine a(folder + "/A", folder + "/Cloud.db");
        Machine b(folder + "/B", folder + "/Cloud.db");
        a.manager->start(true);
        b.manager->start(true);
        if (!loop->runUntil([&] {
                return a.manager->idle() && b.manager->idle() &&
                       b.manager->changeSubscriber()->isSubscribed();
            }))
            throw std::runtime_error("the machines did not start");
        for (auto _ : state) {
            millis.clear();
            for (int i = 0; i < saves; ++i) {
                // The index keeps each name distinct within a run, so has() cannot match an
                // earlier save.
                const std::string name =
                    "clipping " + std::to_string(i) + " of " + std::to_string(state.iterations());
                // The clock starts before the insert and stops once B has the clipping; the idle
                // wait after the push_back is not timed.
                const auto start = std::chrono::steady_clock::now();
                save(*a.db->mainMOC(), name);
                if (!loop->runUntil([&] { return has(*b.db->mainMOC(), name); }, 30))
                    throw std::runtime_error("a clipping did not arrive");
                millis.push_back(std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
                // The result is ignored: a pass that fails to settle only delays the next save.
                loop->runUntil([&] { return a.manager->idle() && b.manager->idle(); }, 30);
            }
        }
        // Drains any pass still running before the machines are destroyed.
        loop->runUntil([&] { return a.manager->idle() && b.manager->idle(); }, 30);
    }
    // millis is cleared at the start of each iteration, so only the last iteration's 200 samples
    // are ranked: the median is index 100 and the 99th percentile is index 198 (200 × 99 / 100).
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
    UserDefaults::setStandard(nullptr);
    platform::RunLoop::setMain(nullptr);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PushLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
