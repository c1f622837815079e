#pragma once

// Three sites with their own stores and change logs sync while random edits (some saved in
// the middle of a merge: just after a remote change is decided, inside its write, or before
// the commit; creations and deletions too) and round orders happen; with the in-memory
// remote site also injected faults and one killed round per run. After quiet rounds every
// site must hold what the edits call for (the outcome below), the same on every site, none
// twice, no application that no clipping names, no two applications of one program and no
// placeholder.
//
// The outcome is a model of the edits: each clipping or list ends as its last edit by time
// left it (every edit's whole record is noted as the site saved it), gone when that edit
// deleted it; where edits of different sites share that time, any of them may win (an
// earlier one of a site whose own later edit at that time follows is out). Applications are
// kept by the clippings that name them, each with the data it was made with.
//
// Applications go with their last clipping, as in the program. The sites sync through the
// in-memory remote site (ConvergenceTest.cpp) or through a record-zone database on each
// backend (tests/cloudsync/ConvergenceOnServerTest.cpp).
//
// CI runs a fixed set of seeds. TOVRELLE_SYNC_SEED=<n> replays one seed;
// TOVRELLE_SYNC_SEEDS=<count> runs that many seeds from 1 (or TOVRELLE_SYNC_FIRST_SEED) for
// a longer hunt, of TOVRELLE_SYNC_STEPS steps each when set; TOVRELLE_SYNC_DUMP=1 prints
// every site's records at the end of each seed, and the edits of each object that ends
// otherwise than they call for. To narrow a failing seed of the in-memory
// remote site, TOVRELLE_SYNC_FAULTS=0 injects no faults and TOVRELLE_SYNC_KILL=0 kills no
// round; the seed draws the same numbers all the same, so its edits and rounds stay (but
// for a merge's edit where a kill would have stayed armed past its round).

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/SyncErrors.h"
#include "tests/sync/PasteboardRecords.h"
#include "tests/sync/SyncSite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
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

// Whether the environment variable, when set, says no ("0").
inline bool switchedOff(const char* variable) {
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "0") == 0;
}

// What the edits of a run call for (see the file's comment).
class Outcome {
public:
    // An edit of a clipping or list by its global data ID, at the site's time: its record
    // after the edit, none for a deletion.
    void noteEdit(const std::string& id, const std::string& site, std::int64_t time,
                  std::optional<std::string> record) {
        edits_[id].push_back({time, site, ++serial_, std::move(record)});
    }
    void noteApplication(const std::string& id, const std::string& record) {
        applications_.emplace(id, record);
    }

    // What is wrong with the site's objects against the edits.
    std::vector<std::string> faultsOf(const std::string& site,
                                      const std::map<std::string, std::string>& contents) const {
        std::vector<std::string> faults;
        for (const auto& [id, edits] : edits_) {
            const auto [records, mayBeGone] = lastOf(edits);
            const auto there = contents.find(id);
            if (there == contents.end()) {
                if (mayBeGone) continue;
                if (std::getenv("TOVRELLE_SYNC_DUMP")) printEdits(id, edits);
                faults.push_back(site + " lost " + id);
            } else if (!records.contains(there->second)) {
                if (std::getenv("TOVRELLE_SYNC_DUMP")) printEdits(id, edits);
                std::string called;
                for (const auto& record : records)
                    called += " [" + printable(record) + "]";
                faults.push_back(site + (records.empty() ? " kept deleted " : " holds another ") +
                                 id + ": " + printable(there->second) +
                                 (called.empty() ? "" : "; the edits call for" + called));
            }
        }
        for (const auto& [id, record] : contents) {
            if (id.starts_with("APP_")) {
                const auto made = applications_.find(id);
                if (made == applications_.end())
                    faults.push_back(site + " holds an application no edit made: " + id);
                else if (made->second != record)
                    faults.push_back(site + " holds other data for " + id + ": " +
                                     printable(record));
            } else if (!edits_.contains(id) && !id.starts_with("DUPLICATE ")) {
                faults.push_back(site + " holds an object no edit made: " + id);
            }
        }
        return faults;
    }

    // A record's text with bytes that aren't printable as dots, to show what differs.
    static std::string printable(std::string text) {
        for (char& c : text)
            if (c < ' ' || c > '~') c = '.';
        return text;
    }

private:
    struct Edit {
        std::int64_t time;
        std::string site;
        int serial;
        std::optional<std::string> record;
    };

    static void printEdits(const std::string& id, const std::vector<Edit>& edits) {
        for (const Edit& edit : edits)
            std::printf("edit %d of %s on %s at %lld: %s\n", edit.serial, id.c_str(),
                        edit.site.c_str(), static_cast<long long>(edit.time),
                        edit.record ? printable(*edit.record).c_str() : "deleted");
    }

    // The records the last edits leave, and whether one of them deleted the object.
    static std::pair<std::set<std::string>, bool> lastOf(const std::vector<Edit>& edits) {
        std::int64_t last = edits.front().time;
        for (const Edit& edit : edits)
            last = std::max(last, edit.time);
        std::set<std::string> records;
        bool deleted = false;
        for (const Edit& edit : edits) {
            if (edit.time != last) continue;
            const bool followed = std::ranges::any_of(edits, [&](const Edit& other) {
                return other.time == last && other.site == edit.site && other.serial > edit.serial;
            });
            if (followed) continue;
            if (edit.record) {
                records.insert(*edit.record);
            } else {
                deleted = true;
            }
        }
        return {records, deleted};
    }

    int serial_ = 0;
    std::map<std::string, std::vector<Edit>> edits_;
    std::map<std::string, std::string> applications_;
};

class Harness {
public:
    using Operation = OV::Sync::InMemoryRemoteSite::Operation;

    // Site IDs decide conflicts of equal times, so they come from the seed too, drawn apart
    // from the edits: a seed replays the same run.
    // With `faults` (for machines that sync through the in-memory remote site), faults
    // are injected there and one round is killed, unless the environment turns either off.
    Harness(std::uint32_t seed, bool faults, const MachineMaker& make)
        : random_(seed), server_(faults ? &inMemory_ : nullptr),
          injects_(faults && !switchedOff("TOVRELLE_SYNC_FAULTS")),
          kills_(faults && !switchedOff("TOVRELLE_SYNC_KILL")) {
        std::mt19937 ids(seed ^ 0x5eed1d5u);
        for (const char* name : {"A", "B", "C"})
            machines_.push_back(make(name, inMemory_, folder_ / name, siteID(ids)));
    }

    // The killed round: the kill stays armed at a random site until a round reaches its
    // commit point.
    void run(int steps) {
        steps_ = steps;
        const int killedRound = server_ ? pick(steps) : -1;
        for (int step = 0; step < steps; ++step) {
            SyncSite& site = machines_[pick(machines_.size())]->site();
            // Two edits share each second, so some conflicts tie on time.
            const std::int64_t time = 1'700'000'000 + step / 2;
            if (step != killedRound && chance(65)) {
                site.edit([&](Context& context) { randomEdit(context, site.name(), time); }, time);
                continue;
            }
            if (server_ && chance(30)) injectFault();
            if (step == killedRound) {
                const int point = 1 + pick(4);
                if (kills_) {
                    killed_ = &site;
                    site.killAtCommitPoint(point);
                }
            }
            // A change or deletion saved in the middle of the site's next merge, if any. Not
            // where a kill is armed: a process killed after the save and before its
            // logging would lose the logging with it, which no sync can make up for.
            const bool killArmed = kills_ ? site.killArmed() : step == killedRound;
            if (!killArmed && chance(40)) {
                const auto point = static_cast<SyncSite::MergePoint>(pick(3));
                site.editDuringNextMerge(
                    point, [&](Context& context) { randomEdit(context, site.name(), time); }, time);
            }
            round(site);
            site.disarmEdit();
        }
    }

    // Rounds without faults until every site syncs cleanly and all hold the same.
    void settle() {
        if (server_) server_->setVisibilityDelay(0);
        // Its rounds had too few commit points: one more edit gives the next one some (an
        // edit that changed nothing gives none: another one then).
        const std::int64_t time = 1'700'000'000 + steps_ / 2 + 1;
        for (int tries = 0; killed_ && tries < 8; ++tries) {
            SyncSite& site = *killed_;
            site.killAtCommitPoint(1);
            site.edit([&](Context& context) { randomEdit(context, site.name(), time); }, time);
            round(site);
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
    const Outcome& outcome() const { return outcome_; }
    bool kills() const { return kills_; }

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
    // change or a deletion (of a clipping, and with its last one of its application), noted
    // in the outcome as made by `site` at `time`.
    void randomEdit(Context& context, const std::string& site, std::int64_t time) {
        // An edit that changed nothing of the object is no edit to sync.
        const auto note = [&](platform::store::ManagedObject& object) {
            if (!object.isInserted() && object.changedKeys().empty()) return;
            outcome_.noteEdit(deriveGlobalIDFromPasteboardObject(object), site, time,
                              pasteboardRecords::recordText(object));
        };
        const int serial = ++serial_;
        // Dated when made: the time a store's objects are registered with after a restart.
        const platform::Date date = platform::Date::fromSecondsSince1970(double(time));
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
            auto application = app(context);
            made->setApplication(application);
            if (list && chance(50)) made->setList(list);
            note(*made);
            outcome_.noteApplication(deriveGlobalIDFromPasteboardObject(*application),
                                     pasteboardRecords::recordText(*application));
            break;
        }
        case 2:
            clipping->setName("renamed " + std::to_string(serial));
            note(*clipping);
            break;
        case 3:
            clipping->setRankInList(pick(1000));
            note(*clipping);
            break;
        case 4:
            clipping->setList(chance(70) ? list : nullptr);
            note(*clipping);
            break;
        case 5:
            clipping->setTrashDate(clipping->trashDate() ? std::nullopt : std::optional(date));
            note(*clipping);
            break;
        case 6:
            outcome_.noteEdit(deriveGlobalIDFromPasteboardObject(*clipping), site, time,
                              std::nullopt);
            context.deleteObject(clipping);
            break;
        case 7: {
            auto made = context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
            made->setName("list " + std::to_string(serial));
            made->setCreationDate(date);
            note(*made);
            break;
        }
        case 8:
            // Lists are trashed, not deleted: see the note in SyncSite.h.
            if (list) {
                list->setTrashDate(list->trashDate() ? std::nullopt : std::optional(date));
                note(*list);
            }
            break;
        }
    }

    // Draws the same numbers whether it injects or not (see TOVRELLE_SYNC_FAULTS).
    void injectFault() {
        const int kind = pick(9);
        const bool download = kind == 4 && chance(50);
        const int delay = kind == 6 ? pick(4) : 0;
        const auto reorderSeed = kind == 7 ? static_cast<std::uint32_t>(random_()) : 0u;
        if (!injects_) return;
        switch (kind) {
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
            server_->dropNextConnection(download ? Operation::download : Operation::upload);
            break;
        case 5:
            server_->expireTokens();
            break;
        case 6:
            server_->setVisibilityDelay(delay);
            break;
        case 7:
            server_->setReorderSeed(reorderSeed);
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
    int steps_ = 0;
    Outcome outcome_;
    SyncSite* killed_ = nullptr;
    std::optional<std::string> killedAt_;
    MemoryFolder folder_;
    OV::Sync::InMemoryRemoteSite inMemory_;
    OV::Sync::InMemoryRemoteSite* server_;
    bool injects_;
    bool kills_;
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
// held twice, unsound applications, objects not as the edits call for; empty when nothing
// is.
inline std::vector<std::string> runSeed(std::uint32_t seed, int steps, bool faults,
                                        const MachineMaker& make) {
    Harness harness(seed, faults, make);
    harness.run(steps);
    harness.settle();
    std::vector<std::string> faultsSeen;
    if (harness.kills() && !harness.wasKilled()) faultsSeen.push_back("no round was killed");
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
                                     Outcome::printable(record) + " vs " +
                                     Outcome::printable(there->second));
        }
        for (const auto& [id, record] : contents)
            if (id.starts_with("DUPLICATE ")) faultsSeen.push_back(site.name() + ": " + id);
        if (std::getenv("TOVRELLE_SYNC_DUMP"))
            for (const auto& [id, record] : contents)
                std::printf("%s %s: %s\n", site.name().c_str(), id.c_str(),
                            Outcome::printable(record).c_str());
        for (const auto& fault : applicationFaults(site))
            faultsSeen.push_back(site.name() + ": " + fault);
        for (const auto& fault : harness.outcome().faultsOf(site.name(), contents))
            faultsSeen.push_back(fault);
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
