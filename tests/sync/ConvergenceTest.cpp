// Three sites with their own stores and change logs sync through one in-memory remote
// site while random edits (some saved in the middle of a merge: just after a remote change
// is decided, inside its write, or before the commit), round orders, injected faults and
// one killed round per run happen; after quiet rounds every site must hold the same
// clippings, lists and applications, none twice.
//
// Applications go with their last clipping, as in the program.
//
// CI runs a fixed set of seeds. TOVRELLE_SYNC_SEED=<n> replays one seed;
// TOVRELLE_SYNC_SEEDS=<count> runs that many seeds from 1 for a longer hunt.

#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/SyncErrors.h"
#include "tests/sync/SyncSite.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using platform::store::Context;
using platform::store::key;
using Operation = OV::Sync::InMemoryRemoteSite::Operation;

namespace {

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

class Harness {
public:
    // Site IDs decide conflicts of equal times, so they come from the seed too, drawn apart
    // from the edits: a seed replays the same run.
    explicit Harness(std::uint32_t seed) : random_(seed) {
        std::mt19937 ids(seed ^ 0x5eed1d5u);
        for (const char* name : {"A", "B", "C"})
            sites_.push_back(
                std::make_unique<SyncSite>(name, server_, folder_ / name, siteID(ids)));
    }

    // The killed round: the kill stays armed at a random site until a round reaches its
    // commit point.
    void run(int steps) {
        const int killedRound = pick(steps);
        for (int step = 0; step < steps; ++step) {
            SyncSite& site = *sites_[pick(sites_.size())];
            if (step != killedRound && chance(65)) {
                // Two edits share each second, so some conflicts tie on time.
                site.edit([&](Context& context) { randomEdit(context); }, 1'700'000'000 + step / 2);
                continue;
            }
            if (chance(30)) injectFault();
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
                    point, [&](Context& context) { randomEdit(context, false); },
                    1'700'000'000 + step / 2);
            }
            round(site);
            site.disarmEdit();
        }
    }

    // Rounds without faults until every site syncs cleanly and all hold the same.
    void settle() {
        server_.setVisibilityDelay(0);
        if (killed_) {
            // Its rounds had too few commit points: one more edit gives the next one some.
            killed_->killAtCommitPoint(1);
            killed_->edit([&](Context& context) { randomEdit(context); }, 1'700'000'000);
            round(*killed_);
        }
        for (int pass = 0; pass < 8; ++pass) {
            bool clean = true;
            for (auto& site : sites_)
                clean = round(*site) && clean;
            if (clean && !killed_ && sameEverywhere()) return;
        }
    }

    bool wasKilled() const { return killedAt_.has_value(); }

    bool sameEverywhere() {
        const auto first = sites_[0]->contents();
        for (auto& site : sites_)
            if (site->contents() != first) return false;
        return true;
    }

    std::vector<std::unique_ptr<SyncSite>>& sites() { return sites_; }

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

    // With `creates` false, only changes and deletions of what is there: a save during a
    // merge that makes an application the merge makes too would leave two of it.
    void randomEdit(Context& context, bool creates = true) {
        const int serial = ++serial_;
        const platform::Date date = platform::Date::fromSecondsSince1970(1.7e9 + serial * 3);
        auto clipping = any<PasteboardContents>(context, PasteboardContents::entityName);
        auto list = any<PasteboardContentsList>(context, PasteboardContentsList::entityName);
        if (!creates && !clipping) return;
        switch (!clipping ? 0 : creates ? pick(9) : std::array{2, 3, 4, 5, 6, 8}[pick(6)]) {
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
            server_.failNext(Operation::download, "Server busy");
            break;
        case 1:
            server_.failNext(Operation::upload, "Server busy");
            break;
        case 2:
            server_.failNext(Operation::finishIntegration, "Disk hiccup");
            break;
        case 3:
            server_.failNext(Operation::mergeClock, "Disk hiccup");
            break;
        case 4:
            server_.dropNextConnection(chance(50) ? Operation::download : Operation::upload);
            break;
        case 5:
            server_.expireTokens();
            break;
        case 6:
            server_.setVisibilityDelay(pick(4));
            break;
        case 7:
            server_.setReorderSeed(static_cast<std::uint32_t>(random_()));
            break;
        case 8:
            server_.failNext(Operation::upload, OV::Sync::NotLoggedInSyncError("Signed out"));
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
    OV::Sync::InMemoryRemoteSite server_;
    std::vector<std::unique_ptr<SyncSite>> sites_;
};

std::vector<std::uint32_t> seeds() {
    if (const char* one = std::getenv("TOVRELLE_SYNC_SEED")) {
        return {static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10))};
    }
    if (const char* many = std::getenv("TOVRELLE_SYNC_SEEDS")) {
        std::vector<std::uint32_t> seeds;
        const auto count = static_cast<std::uint32_t>(std::strtoul(many, nullptr, 10));
        for (std::uint32_t seed = 1; seed <= count; ++seed)
            seeds.push_back(seed);
        return seeds;
    }
    // 23, 35, 42 and 59 ended with sites disagreeing on a clipping's application while an
    // application deleted with its last clipping could lose its clippings' links elsewhere.
    return {1, 2, 3, 23, 35, 42, 59};
}

TEST(Convergence, sitesEndWithTheSameObjectsWhateverTheOrderFaultsAndCrash) {
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    for (const std::uint32_t seed : seeds()) {
        SCOPED_TRACE("replay with TOVRELLE_SYNC_SEED=" + std::to_string(seed));
        Harness harness(seed);
        harness.run(40);
        harness.settle();
        EXPECT_TRUE(harness.wasKilled());
        const auto expected = harness.sites()[0]->contents();
        for (auto& site : harness.sites()) {
            const auto contents = site->contents();
            EXPECT_EQ(contents, expected) << "site " << site->name();
            for (const auto& [id, record] : contents)
                EXPECT_FALSE(id.starts_with("DUPLICATE ")) << site->name() << ": " << id;
        }
        if (HasFailure()) return;
    }
}

void makeEditorClipping(Context& context, std::uint64_t crc) {
    auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    wrapper->setCrc64(crc);
    wrapper->setString("text " + std::to_string(crc));
    made->setItemsWrapper(wrapper);
    made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + double(crc)));
    made->setName("clip " + std::to_string(crc));
    made->setApplication(PasteboardContentsApp::findOrCreateApplication(
        "Editor", "org.example.editor", platform::Image(), context));
}

// An application kept on every machine because a clipping still named it when its deletion
// came goes once that clipping goes, wherever the deletions arrive in whatever order.
TEST(Convergence, anApplicationKeptForAClippingGoesWithThatClipping) {
    for (const bool bFirst : {false, true}) {
        SCOPED_TRACE(bFirst ? "C syncs B's copy first" : "C syncs A's deletion first");
        MemoryFolder folder;
        OV::Sync::InMemoryRemoteSite server;
        SyncSite a("A", server, folder / "A"), b("B", server, folder / "B"),
            c("C", server, folder / "C");
        a.edit([&](Context& context) { makeEditorClipping(context, 1); }, 1'700'000'000);
        for (SyncSite* site : {&a, &b, &c})
            ASSERT_EQ(site->syncRound(), nullptr);
        a.edit(
            [](Context& context) {
                context.deleteObject(allOfEntity(context, PasteboardContents::entityName)[0]);
            },
            1'700'000'010);
        b.edit([&](Context& context) { makeEditorClipping(context, 2); }, 1'700'000'005);
        for (SyncSite* site : bFirst ? std::vector{&b, &a, &c, &b, &a, &c, &a, &b, &c}
                                     : std::vector{&a, &c, &b, &c, &a, &b, &a, &b, &c})
            ASSERT_EQ(site->syncRound(), nullptr);
        ASSERT_TRUE(b.contents().contains("APP_org.example.editor"));

        // B's clipping goes (and with it, there, the application); A and C take the two
        // deletions in the order they come.
        b.edit(
            [](Context& context) {
                context.deleteObject(allOfEntity(context, PasteboardContents::entityName)[0]);
            },
            1'700'000'020);
        for (SyncSite* site : {&b, &a, &c, &a, &b, &c, &a, &b, &c})
            ASSERT_EQ(site->syncRound(), nullptr);
        for (SyncSite* site : {&a, &b, &c})
            EXPECT_EQ(site->contents(), (std::map<std::string, std::string>{})) << site->name();
    }
}

// An application goes with its last clipping (the store's own rule). Here A deletes the
// last clipping of an application while B, not knowing yet, copies from it again, and C
// sees both in either order: every site must end with the application, by its own name,
// and B's clipping still naming it.
TEST(Convergence, anApplicationDeletedWithItsLastClippingStaysWhereAClippingStillNamesIt) {
    for (const bool bFirst : {false, true}) {
        SCOPED_TRACE(bFirst ? "C syncs B's copy first" : "C syncs A's deletion first");
        MemoryFolder folder;
        OV::Sync::InMemoryRemoteSite server;
        SyncSite a("A", server, folder / "A"), b("B", server, folder / "B"),
            c("C", server, folder / "C");
        const auto makeClipping = [](Context& context, std::uint64_t crc) {
            auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
            auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            wrapper->setCrc64(crc);
            wrapper->setString("text " + std::to_string(crc));
            made->setItemsWrapper(wrapper);
            made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + double(crc)));
            made->setName("clip " + std::to_string(crc));
            made->setApplication(PasteboardContentsApp::findOrCreateApplication(
                "Editor", "org.example.editor", platform::Image(), context));
        };
        a.edit([&](Context& context) { makeClipping(context, 1); }, 1'700'000'000);
        for (SyncSite* site : {&a, &b, &c})
            ASSERT_EQ(site->syncRound(), nullptr);
        a.edit(
            [](Context& context) {
                context.deleteObject(allOfEntity(context, PasteboardContents::entityName)[0]);
                EXPECT_EQ(allOfEntity(context, PasteboardContentsApp::entityName).size(), 0u)
                    << "the application goes with its last clipping";
            },
            1'700'000'010);
        b.edit([&](Context& context) { makeClipping(context, 2); }, 1'700'000'005);
        for (SyncSite* site : bFirst ? std::vector{&b, &a, &c, &b, &a, &c, &a, &b, &c}
                                     : std::vector{&a, &c, &b, &c, &a, &b, &a, &b, &c})
            ASSERT_EQ(site->syncRound(), nullptr);
        const auto expected = b.contents();
        ASSERT_TRUE(expected.contains("APP_org.example.editor"));
        EXPECT_NE(expected.at("APP_org.example.editor").find("Editor"), std::string::npos);
        EXPECT_EQ(expected.at("APP_org.example.editor").find("(App...)"), std::string::npos);
        int clippings = 0;
        for (const auto& [id, record] : expected) {
            if (!id.starts_with("CLIP_")) continue;
            ++clippings;
            EXPECT_NE(record.find("APP_org.example.editor"), std::string::npos) << id;
        }
        EXPECT_EQ(clippings, 1);
        EXPECT_EQ(a.contents(), expected);
        EXPECT_EQ(c.contents(), expected);
    }
}

} // namespace
