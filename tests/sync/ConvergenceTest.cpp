// The convergence harness (ConvergenceHarness.h) on the in-memory remote site, with injected
// faults and a killed round per run, and cases it found.

#include "foundation/runtime/Log.h"
#include "tests/sync/ConvergenceHarness.h"

using platform::store::Context;
using namespace convergence;

namespace {

// A site syncing through the in-memory remote site.
class InMemoryMachine final : public Machine {
public:
    InMemoryMachine(const std::string& name, OV::Sync::InMemoryRemoteSite& server,
                    const std::string& folder, const std::string& siteID)
        : site_(name, server, folder, siteID) {}
    SyncSite& site() override { return site_; }

private:
    SyncSite site_;
};

std::unique_ptr<Machine> inMemoryMachine(const std::string& name,
                                         OV::Sync::InMemoryRemoteSite& server,
                                         const std::string& folder, const std::string& siteID) {
    return std::make_unique<InMemoryMachine>(name, server, folder, siteID);
}

TEST(Convergence, sitesEndWithTheSameObjectsWhateverTheOrderFaultsAndCrash) {
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    // 23, 35, 42 and 59 ended with sites disagreeing on a clipping's application while an
    // application deleted with its last clipping could lose its clippings' links elsewhere;
    // 11 with two applications of one program (made by a merge and by the user's save
    // during it); 117 and 212 with a placeholder where the application had been (deleted
    // with its last clipping during a merge that brought another, or made and dropped by
    // one merge); 180 with a clipping a merge brought linked to no application on one site
    // (the user deleted the application, with its last clipping, during that merge); 86
    // and 150 with an application no clipping named (the clipping kept pending for good:
    // a later merge gave its placeholder a local ID the log still held for an object an
    // earlier merge had made and dropped); 51 and 925 with a clipping naming an application
    // no longer stored (the user copied from it while a merge deleted it with what it took
    // for its last clipping); 2566 with an application no clipping named (a merge and the
    // user's save during it each took one of its last two clippings).
    expectConvergence({1, 2, 3, 11, 23, 35, 42, 51, 59, 86, 117, 150, 180, 212, 925, 2566}, 40,
                      true, inMemoryMachine);
}

// Seeds of longer hunts that ended wrong on every site alike, which agreement alone doesn't
// see.
TEST(Convergence, foundSeedsEndWithTheObjectsTheEditsCallFor) {
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    expectFoundSeedsConverge(
        {
            {3202, "an application no clipping named (kept against a deletion for a clipping "
                   "the same merge took later)"},
            {4454, "an application no clipping named (the same, after a merge rolled back)"},
            {5476, "an application no clipping named"},
            {3468, "a placeholder where the application's data had been (deleted with a "
                   "clipping while a later change of the same merge named it)"},
            {3720, "a placeholder where the application's data had been (a placeholder's entry "
                   "won against the data)"},
            {5267, "a placeholder where the application's data had been"},
            {5391, "a placeholder where the application's data had been"},
            {127, "a clipping deleted on a site restarted after its killed round back on "
                  "every site (a merge had stored it and the kill came before its logging)"},
            {5973, "a placeholder where the application's data had been (every site that held "
                   "it deleted it with its last clipping there, a later edit kept a clipping "
                   "naming it)"},
            {4007, "an earlier version of a clipping on every site (a site killed after its "
                   "merge stored the clipping registered it again as its own write, which won "
                   "the tie against the author's edit of the same second)"},
            {4404, "an earlier version of a list on every site (a merge after a killed one "
                   "took an older remote version in place of the user's later edit that had "
                   "made the list the same again)"},
        },
        true, inMemoryMachine);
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

// Every site that held an application's data deletes it with its last clipping there, while
// a clipping that names it is kept by a later edit elsewhere: the site keeping that clipping
// holds only a placeholder (the clipping came after its own deletion of the application).
// The application must come back with its data on every site, from a record some site kept
// of what it had sent or taken, not end as a placeholder everywhere.
TEST(Convergence, anApplicationEverySiteDeletedComesBackForAClippingKeptElsewhere) {
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    const auto clippingNamed = [](Context& context, const std::string& name) {
        for (const auto& object : allOfEntity(context, PasteboardContents::entityName))
            if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object);
                clipping->name() == name)
                return clipping;
        ADD_FAILURE() << "no clipping " << name;
        return std::shared_ptr<PasteboardContents>();
    };
    for (const bool withThirdSite : {false, true}) {
        SCOPED_TRACE(withThirdSite ? "a third site takes the data, then the deletions"
                                   : "two sites");
        MemoryFolder folder;
        OV::Sync::InMemoryRemoteSite server;
        SyncSite a("A", server, folder / "A"), b("B", server, folder / "B"),
            c("C", server, folder / "C");
        // C copies from the editor and deletes that clipping (and the application) before it
        // ever syncs; B copies from the editor too and uploads first.
        c.edit([&](Context& context) { makeEditorClipping(context, 1); }, 1'700'000'002);
        b.edit([&](Context& context) { makeEditorClipping(context, 2); }, 1'700'000'003);
        c.edit([&](Context& context) { context.deleteObject(clippingNamed(context, "clip 1")); },
               1'700'000'005);
        ASSERT_EQ(b.syncRound(), nullptr);
        // C's deletion of the application wins against B's older data; B's clipping then
        // comes to a deleted application.
        ASSERT_EQ(c.syncRound(), nullptr);
        b.edit([&](Context& context) { context.deleteObject(clippingNamed(context, "clip 2")); },
               1'700'000'008);
        if (withThirdSite) {
            ASSERT_EQ(a.syncRound(), nullptr);
        }
        ASSERT_EQ(b.syncRound(), nullptr);
        // C renames the clipping after B's deletion of it: the clipping stays.
        c.edit([&](Context& context) { clippingNamed(context, "clip 2")->setName("renamed"); },
               1'700'000'018);
        std::vector<SyncSite*> sites{&b, &c};
        if (withThirdSite) sites.push_back(&a);
        for (int round = 0; round < 3; ++round)
            for (SyncSite* site : sites)
                ASSERT_EQ(site->syncRound(), nullptr) << site->name();
        for (SyncSite* site : sites) {
            const auto contents = site->contents();
            ASSERT_TRUE(contents.contains("APP_org.example.editor")) << site->name();
            EXPECT_NE(contents.at("APP_org.example.editor").find("Editor"), std::string::npos)
                << site->name();
            EXPECT_EQ(contents.at("APP_org.example.editor").find("(App...)"), std::string::npos)
                << site->name() << " holds a placeholder";
            EXPECT_EQ(applicationFaults(*site), std::vector<std::string>{}) << site->name();
            EXPECT_EQ(contents, c.contents()) << site->name();
        }
    }
}

// B is killed after a merge stored A's clipping and before its log committed: starting
// again, B registers the clipping as its own write, at the time the clipping carries. A
// renamed the clipping in that same second; B's site ID wins ties of equal times, yet a
// registration of what A sent is no edit of B's, and A's rename must stand on every site.
TEST(Convergence, aClippingAKilledMergeStoredDoesNotOutweighItsAuthorsEditOfTheSameSecond) {
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    MemoryFolder folder;
    OV::Sync::InMemoryRemoteSite server;
    SyncSite a("A", server, folder / "A", "11111111-1111-1111-1111-111111111111"),
        b("B", server, folder / "B", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");
    // The clipping's own date is the second of both edits.
    constexpr std::int64_t second = 1'700'000'001;
    a.edit([&](Context& context) { makeEditorClipping(context, 1); }, second);
    ASSERT_EQ(a.syncRound(), nullptr);
    b.killAtCommitPoint(1);
    ASSERT_EQ(b.syncRound(), nullptr);
    ASSERT_TRUE(b.crashed());
    b.restartFromCrash();
    a.edit(
        [](Context& context) {
            std::dynamic_pointer_cast<PasteboardContents>(
                allOfEntity(context, PasteboardContents::entityName)[0])
                ->setName("renamed");
        },
        second);
    for (SyncSite* site : {&a, &b, &a, &b, &a, &b})
        ASSERT_EQ(site->syncRound(), nullptr) << site->name();
    for (SyncSite* site : {&a, &b}) {
        const auto contents = site->contents();
        const auto clipping = std::ranges::find_if(
            contents, [](const auto& entry) { return entry.first.starts_with("CLIP_"); });
        ASSERT_NE(clipping, contents.end()) << site->name();
        EXPECT_NE(clipping->second.find("renamed"), std::string::npos)
            << site->name() << " lost the rename";
        EXPECT_EQ(contents, a.contents()) << site->name();
    }
}

// A deletes the only clipping of an application, and with it the application, while B
// copies a new clipping from it; during B's merge of A's deletions the user deletes that new
// clipping too. Each side saw the other's clipping, so neither took the application with
// its own, and B kept it against A's deletion: it must go all the same, on both sites.
TEST(Convergence, anApplicationGoesWhenAMergeAndTheUserTakeItsLastTwoClippings) {
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    // (A deletion writes no data: the point inside a write never comes.)
    using Point = SyncSite::MergePoint;
    const std::pair<Point, const char*> points[] = {{Point::decided, "decided"},
                                                    {Point::beforeCommit, "about to be committed"}};
    for (const auto& [point, pointName] : points) {
        SCOPED_TRACE(std::string("the user's save falls when the deletion is ") + pointName);
        MemoryFolder folder;
        OV::Sync::InMemoryRemoteSite server;
        SyncSite a("A", server, folder / "A"), b("B", server, folder / "B");
        a.edit([&](Context& context) { makeEditorClipping(context, 1); }, 1'700'000'000);
        for (SyncSite* site : {&a, &b})
            ASSERT_EQ(site->syncRound(), nullptr);
        const auto deleteClipping = [](std::string name) {
            return [name](Context& context) {
                for (const auto& object : allOfEntity(context, PasteboardContents::entityName))
                    if (std::dynamic_pointer_cast<PasteboardContents>(object)->name() == name)
                        context.deleteObject(object);
            };
        };
        a.edit(deleteClipping("clip 1"), 1'700'000'010);
        ASSERT_EQ(a.syncRound(), nullptr);
        b.edit([&](Context& context) { makeEditorClipping(context, 2); }, 1'700'000'011);
        b.editDuringNextMerge(point, deleteClipping("clip 2"), 1'700'000'020);
        for (SyncSite* site : {&b, &a, &b, &a, &b, &a})
            ASSERT_EQ(site->syncRound(), nullptr);
        EXPECT_FALSE(b.hasArmedEdit());
        for (SyncSite* site : {&a, &b}) {
            EXPECT_EQ(site->contents(), (std::map<std::string, std::string>{})) << site->name();
            EXPECT_EQ(applicationFaults(*site), std::vector<std::string>{}) << site->name();
        }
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
