#pragma once

// Three sites with their own stores and change logs sync while random edits (some saved in
// the middle of a merge: just after a remote change is decided, inside its write, or before
// the commit; creations and deletions too) and round orders happen; with the in-memory
// remote site also injected faults and one killed round per run. After quiet rounds every
// site must hold the same clippings, lists and applications, none twice, no application
// that no clipping names, no two applications of one program and no placeholder.
//
// Applications go with their last clipping, as in the program. The sites sync through the
// in-memory remote site (ConvergenceTest.cpp) or through a record-zone database on each
// backend (tests/cloudsync/ConvergenceOnServerTest.cpp).
//
// CI runs a fixed set of seeds. TOVRELLE_SYNC_SEED=<n> replays one seed;
// TOVRELLE_SYNC_SEEDS=<count> runs that many seeds from 1 (or TOVRELLE_SYNC_FIRST_SEED) for
// a longer hunt, of TOVRELLE_SYNC_STEPS steps each when set; TOVRELLE_SYNC_DUMP=1 prints
// every site's records at the end of each seed.

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/SyncErrors.h"
#include "tests/sync/SyncSite.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace convergence {

using platform::store::Context;

// A scratch folder in memory where the system offers one: the harness commits often, and
// waiting for the disk at every commit would make its seeds slow.
class MemoryFolder {
public:
    MemoryFolder() {
        std::string pattern =
            (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/") : testing::TempDir()) +
            "tovrelle-sync-XXXXXX";
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
        path_ = pattern;
    }
    ~MemoryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A machine of the harness: a SyncSite and whatever it syncs through.
class Machine {
public:
    virtual ~Machine() = default;
    virtual SyncSite& site() = 0;
};

// Makes the machine `name` ("A", then "B" and "C") of a run in `folder` with the site ID
// `siteID`; `server` is the run's in-memory remote site.
using MachineMaker = std::function<std::unique_ptr<Machine>(
    const std::string& name, OV::Sync::InMemoryRemoteSite& server, const std::string& folder,
    const std::string& siteID)>;

class Harness {
public:
    using Operation = OV::Sync::InMemoryRemoteSite::Operation;

    // Site IDs decide conflicts of equal times, so they come from the seed too, drawn apart
    // from the edits: a seed replays the same run.
    // With `faults` (for machines that sync through the in-memory remote site), faults
    // are injected there and one round is killed.
    Harness(std::uint32_t seed, bool faults, const MachineMaker& make)
        : random_(seed), server_(faults ? &inMemory_ : nullptr) {
        std::mt19937 ids(seed ^ 0x5eed1d5u);
        for (const char* name : {"A", "B", "C"})
            machines_.push_back(make(name, inMemory_, folder_ / name, siteID(ids)));
    }

    // The killed round: the kill stays armed at a random site until a round reaches its
    // commit point.
    void run(int steps) {
        const int killedRound = server_ ? pick(steps) : -1;
        for (int step = 0; step < steps; ++step) {
            SyncSite& site = machines_[pick(machines_.size())]->site();
            if (step != killedRound && chance(65)) {
                // Two edits share each second, so some conflicts tie on time.
                site.edit([&](Context& context) { randomEdit(context); }, 1'700'000'000 + step / 2);
                continue;
            }
            if (server_ && chance(30)) injectFault();
            if (step == killedRound) {
                killed_ = &site;
                site.killAtCommitPoint(1 + pick(4));
            }
            // A change or deletion saved in the middle of the site's next merge, if any. Not
            // where a kill is armed: a process killed after the save and before its
            // logging would lose the logging with it, which no sync can make up for.
            if (!site.killArmed() && chance(40)) {
                const auto point = static_cast<SyncSite::MergePoint>(pick(3));
                site.editDuringNextMerge(
                    point, [&](Context& context) { randomEdit(context); },
                    1'700'000'000 + step / 2);
            }
            round(site);
            site.disarmEdit();
        }
    }

    // Rounds without faults until every site syncs cleanly and all hold the same.
    void settle() {
        if (server_) server_->setVisibilityDelay(0);
        if (killed_) {
            // Its rounds had too few commit points: one more edit gives the next one some.
            killed_->killAtCommitPoint(1);
            killed_->edit([&](Context& context) { randomEdit(context); }, 1'700'000'000);
            round(*killed_);
        }
        for (int pass = 0; pass < 8; ++pass) {
            bool clean = true;
            for (auto& machine : machines_)
                clean = round(machine->site()) && clean;
            if (clean && !killed_ && sameEverywhere()) return;
        }
    }

    bool wasKilled() const { return killedAt_.has_value(); }

    bool sameEverywhere() {
        const auto first = machines_[0]->site().contents();
        for (auto& machine : machines_)
            if (machine->site().contents() != first) return false;
        return true;
    }

    std::vector<std::unique_ptr<Machine>>& machines() { return machines_; }

private:
    // A UUID's form: the sites of a run differ, and their order varies with the seed.
    static std::string siteID(std::mt19937& ids) {
        const unsigned high = ids(), low = ids(), last = ids();
        char text[37];
        std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X", high, low >> 16,
                      low & 0xffff, last >> 16, last & 0xffff, high ^ low);
        return text;
    }

    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }
    int pick(int count) { return static_cast<int>(pick(static_cast<std::size_t>(count))); }
    bool chance(int percent) { return pick(100) < percent; }

    template <class T> std::shared_ptr<T> any(Context& context, const char* entity) {
        auto objects = allOfEntity(context, entity);
        if (objects.empty()) return nullptr;
        return std::dynamic_pointer_cast<T>(objects[pick(objects.size())]);
    }

    std::shared_ptr<PasteboardContentsApp> app(Context& context) {
        const std::string bundleID = "app." + std::to_string(pick(3));
        return PasteboardContentsApp::findOrCreateApplication("App " + bundleID, bundleID,
                                                              platform::Image(), context);
    }

    // A creation (of a clipping, with its application found or made, or of a list), a
    // change or a deletion (of a clipping, and with its last one of its application).
    void randomEdit(Context& context) {
        const int serial = ++serial_;
        const platform::Date date = platform::Date::fromSecondsSince1970(1.7e9 + serial * 3);
        auto clipping = any<PasteboardContents>(context, PasteboardContents::entityName);
        auto list = any<PasteboardContentsList>(context, PasteboardContentsList::entityName);
        switch (!clipping ? 0 : pick(9)) {
        case 0:
        case 1: {
            auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setCrc64(random_() * 0x100000000ull + static_cast<std::uint64_t>(serial));
            wrapper->setString("text " + std::to_string(serial));
            made->setItemsWrapper(wrapper);
            made->setCreationDate(date);
            made->setName("clip " + std::to_string(serial));
            made->setApplication(app(context));
            if (list && chance(50)) made->setList(list);
            break;
        }
        case 2:
            clipping->setName("renamed " + std::to_string(serial));
            break;
        case 3:
            clipping->setRankInList(pick(1000));
            break;
        case 4:
            clipping->setList(chance(70) ? list : nullptr);
            break;
        case 5:
            clipping->setTrashDate(clipping->trashDate() ? std::nullopt : std::optional(date));
            break;
        case 6:
            context.deleteObject(clipping);
            break;
        case 7: {
            auto made = context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
            made->setName("list " + std::to_string(serial));
            made->setCreationDate(date);
            break;
        }
        case 8:
            // Lists are trashed, not deleted: see the note in SyncSite.h.
            if (list) list->setTrashDate(list->trashDate() ? std::nullopt : std::optional(date));
            break;
        }
    }

    void injectFault() {
        switch (pick(9)) {
        case 0:
            server_->failNext(Operation::download, "Server busy");
            break;
        case 1:
            server_->failNext(Operation::upload, "Server busy");
            break;
        case 2:
            server_->failNext(Operation::finishIntegration, "Disk hiccup");
            break;
        case 3:
            server_->failNext(Operation::mergeClock, "Disk hiccup");
            break;
        case 4:
            server_->dropNextConnection(chance(50) ? Operation::download : Operation::upload);
            break;
        case 5:
            server_->expireTokens();
            break;
        case 6:
            server_->setVisibilityDelay(pick(4));
            break;
        case 7:
            server_->setReorderSeed(static_cast<std::uint32_t>(random_()));
            break;
        case 8:
            server_->failNext(Operation::upload, OV::Sync::NotLoggedInSyncError("Signed out"));
            break;
        }
    }

    // One round; a site killed in it starts again from what its files held then.
    bool round(SyncSite& site) {
        const bool clean = site.syncRound() == nullptr;
        if (!site.crashed()) return clean;
        site.restartFromCrash();
        killedAt_ = site.name();
        killed_ = nullptr;
        return false;
    }

    std::mt19937 random_;
    int serial_ = 0;
    SyncSite* killed_ = nullptr;
    std::optional<std::string> killedAt_;
    MemoryFolder folder_;
    OV::Sync::InMemoryRemoteSite inMemory_;
    OV::Sync::InMemoryRemoteSite* server_;
    std::vector<std::unique_ptr<Machine>> machines_;
};

// What is wrong with the applications of a site: one no clipping names, two of one program,
// a placeholder; empty when nothing is.
inline std::vector<std::string> applicationFaults(SyncSite& site) {
    std::vector<std::string> faults;
    auto context = createPrivate(site.store().shared_from_this());
    context->performAndWait([&] {
        std::map<std::string, int> programs;
        for (const auto& object : allOfEntity(*context, PasteboardContentsApp::entityName)) {
            auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(object);
            const std::string bundleID = app->bundleID().value_or("");
            if (app->name() == "(App...)") faults.push_back("placeholder of " + bundleID);
            if (!bundleID.empty() && ++programs[bundleID] == 2)
                faults.push_back("two applications of " + bundleID);
            const auto named =
                objectsWithEntityName(*context, PasteboardContents::entityName,
                                      platform::store::key("application") == app->objectID());
            if (named.empty()) faults.push_back("no clipping names " + bundleID);
        }
    });
    return faults;
}

// A record's text with bytes that aren't printable as dots, to show what differs.
inline std::string printable(std::string text) {
    for (char& c : text)
        if (c < ' ' || c > '~') c = '.';
    return text;
}

inline std::vector<std::uint32_t> seeds(std::vector<std::uint32_t> fixed) {
    if (const char* one = std::getenv("TOVRELLE_SYNC_SEED")) {
        return {static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10))};
    }
    if (const char* many = std::getenv("TOVRELLE_SYNC_SEEDS")) {
        std::vector<std::uint32_t> seeds;
        const auto count = static_cast<std::uint32_t>(std::strtoul(many, nullptr, 10));
        const auto first = static_cast<std::uint32_t>(std::strtoul(
            std::getenv("TOVRELLE_SYNC_FIRST_SEED") ? std::getenv("TOVRELLE_SYNC_FIRST_SEED") : "1",
            nullptr, 10));
        for (std::uint32_t seed = first; seed < first + count; ++seed)
            seeds.push_back(seed);
        return seeds;
    }
    return fixed;
}

// What is wrong at the end of one run of `steps` steps of `seed`: sites that differ, objects
// held twice, unsound applications; empty when nothing is.
inline std::vector<std::string> runSeed(std::uint32_t seed, int steps, bool faults,
                                        const MachineMaker& make) {
    Harness harness(seed, faults, make);
    harness.run(steps);
    harness.settle();
    std::vector<std::string> faultsSeen;
    if (faults && !harness.wasKilled()) faultsSeen.push_back("no round was killed");
    const auto expected = harness.machines()[0]->site().contents();
    for (auto& machine : harness.machines()) {
        SyncSite& site = machine->site();
        const auto contents = site.contents();
        for (const auto& [id, record] : expected)
            if (!contents.contains(id)) faultsSeen.push_back(site.name() + " lacks " + id);
        for (const auto& [id, record] : contents) {
            const auto there = expected.find(id);
            if (there == expected.end())
                faultsSeen.push_back(site.name() + " has, A not, " + id);
            else if (there->second != record)
                faultsSeen.push_back(site.name() + " differs from A in " + id + ": " +
                                     printable(record) + " vs " + printable(there->second));
        }
        for (const auto& [id, record] : contents)
            if (id.starts_with("DUPLICATE ")) faultsSeen.push_back(site.name() + ": " + id);
        if (std::getenv("TOVRELLE_SYNC_DUMP"))
            for (const auto& [id, record] : contents)
                std::printf("%s %s: %s\n", site.name().c_str(), id.c_str(),
                            printable(record).c_str());
        for (const auto& fault : applicationFaults(site))
            faultsSeen.push_back(site.name() + ": " + fault);
    }
    return faultsSeen;
}

// Runs `steps` steps of each seed and expects every site to end with the same objects and
// sound applications; stops at the first seed that fails, unless TOVRELLE_SYNC_SEEDS asks
// for a hunt, which goes on and ends with the failed seeds and what each showed.
inline void expectConvergence(const std::vector<std::uint32_t>& fixedSeeds, int steps, bool faults,
                              const MachineMaker& make) {
    const bool hunt = std::getenv("TOVRELLE_SYNC_SEEDS") != nullptr;
    std::map<std::uint32_t, std::vector<std::string>> failed;
    const auto runs = seeds(fixedSeeds);
    if (const char* many = std::getenv("TOVRELLE_SYNC_STEPS")) steps = std::atoi(many);
    for (const std::uint32_t seed : runs) {
        SCOPED_TRACE("replay with TOVRELLE_SYNC_SEED=" + std::to_string(seed));
        const auto faultsSeen = runSeed(seed, steps, faults, make);
        EXPECT_EQ(faultsSeen, std::vector<std::string>{});
        if (faultsSeen.empty()) continue;
        failed[seed] = faultsSeen;
        if (!hunt) return;
    }
    if (!hunt) return;
    std::printf("%zu of %zu seeds failed\n", failed.size(), runs.size());
    for (const auto& [seed, seen] : failed) {
        std::printf("  seed %u:", seed);
        for (const auto& fault : seen)
            std::printf(" [%s]", fault.c_str());
        std::printf("\n");
    }
}

// A seed that once ended wrong, and what it showed then.
struct FoundSeed {
    std::uint32_t seed;
    const char* showed;
};

// Runs each found seed as CI's seeds run (40 steps), whatever the environment asks for.
inline void expectFoundSeedsConverge(const std::vector<FoundSeed>& found, bool faults,
                                     const MachineMaker& make) {
    for (const FoundSeed& one : found) {
        SCOPED_TRACE("seed " + std::to_string(one.seed) + ", which once ended with " + one.showed);
        EXPECT_EQ(runSeed(one.seed, 40, faults, make), std::vector<std::string>{});
    }
}

} // namespace convergence
