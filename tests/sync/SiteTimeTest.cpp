/*
 * Tests how a site gets and keeps its identity and its count of local changes. A TimeManager over
 * a change log and site information kept in a JSON file gives a LocalChangeManager the creator
 * time (site ID and count) of each prepared local change, which is then added to the log. restart
 * reopens everything from its files to show what survives. The tests cover persistence across
 * restarts, a new site ID when the counter is ahead of the log or the counts run out, and a
 * counter unchanged by failed or rolled-back writes. They also cover how stored changes look, the
 * replacing of base-history changes, the integrated clock, sync-log traces, and where the site
 * information file lives.
 */
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "platform/base/UUID.h"
#include "platform/base/UserDefaults.h"
#include "sync/LocalChangeManager.h"
#include "sync/TimeManager.h"
#include "sync/UserDefaultsSiteInfo.h"
#include "tests/support/LogCapture.h"
#include "tests/sync/ChangeLogFixture.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using OV::Sync::Change;
using OV::Sync::ChangeLog;
using OV::Sync::TimeManager;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The log, the site information and the two managers as the engine holds them; `restart`
// drops them all and opens them again from their files.
class SiteTimeTest : public ChangeLogFixture {
protected:
    // Every test starts from freshly opened objects.
    SiteTimeTest() { restart(); }

    // changes_ refers to time_ and log_, and time_ to siteInfo_ and log_, so dependents are
    // dropped before what they refer to.
    void restart() {
        changes_.reset();
        time_.reset();
        log_.reset();
        // Reopened from the fixture's file, so only what was written there survives a restart.
        log_ = std::make_unique<ChangeLog>(path_, false);
        siteInfo_ = std::make_unique<OV::Sync::UserDefaultsSiteInfo>(
            platform::UserDefaults::atPath(folder_ / "SiteInfo.json"));
        time_ = std::make_unique<TimeManager>(*siteInfo_, *log_);
        changes_ = std::make_unique<OV::Sync::LocalChangeManager>(*time_, *log_);
    }

    // Prepares and adds a local data change of the global ID; answers its creator time.
    std::pair<std::string, std::uint64_t> logLocal(const std::string& globalID) {
        Change change("store://" + globalID, globalID);
        changes_->prepareNewLocalChange(change);
        changes_->addChange(change);
        return {change.creatorTime().componentID(), change.creatorTime().count()};
    }

    std::string siteID() const { return siteInfo_->siteID(); }
    std::int64_t counter() const { return siteInfo_->siteCounter(); }

    std::unique_ptr<ChangeLog> log_;
    std::unique_ptr<OV::Sync::UserDefaultsSiteInfo> siteInfo_;
    std::unique_ptr<TimeManager> time_;
    std::unique_ptr<OV::Sync::LocalChangeManager> changes_;
};

TEST_F(SiteTimeTest, FirstStartMakesASiteAndCountsFromOne) {
    // The first start makes a UUID site ID; the counter stays 0 until a change is added.
    EXPECT_TRUE(platform::isUUIDString(siteID())) << siteID();
    EXPECT_EQ(counter(), 0);
    EXPECT_TRUE(time_->isSiteCounterInLog());

    const std::string site = siteID();
    // Counts start at 1 and rise by one per added change: G1 gets 1, G2 gets 2, and the counter
    // follows.
    EXPECT_EQ(logLocal("G1"), std::pair(site, std::uint64_t{1}));
    EXPECT_EQ(logLocal("G2"), std::pair(site, std::uint64_t{2}));
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(time_->siteVectorClock()->components(), (OV::VectorClock::Components{{site, 2}}));
}

TEST_F(SiteTimeTest, SiteTimeLastsAcrossRestarts) {
    const std::string site = siteID();
    logLocal("G1");
    logLocal("G2");
    logLocal("G3");

    // The site ID and counter 3 are read back from SiteInfo.json.
    restart();
    EXPECT_EQ(siteID(), site);
    EXPECT_EQ(counter(), 3);
    EXPECT_TRUE(time_->isSiteCounterInLog());
    EXPECT_EQ(logLocal("G4"), std::pair(site, std::uint64_t{4}));
}

TEST_F(SiteTimeTest, PreparingTwiceWithoutAddingGivesTheSameCount) {
    Change first("L1", "G1");
    Change second("L2", "G2");
    // 111 is given as the physical time; the second change takes the current time. Both get count
    // 1, because preparing alone doesn't use a count up.
    changes_->prepareNewLocalChange(first, 111);
    changes_->prepareNewLocalChange(second);
    EXPECT_TRUE(first.creatorTime().isEqual(second.creatorTime()));
    EXPECT_EQ(first.creatorTime().count(), 1u);
    EXPECT_EQ(first.physicalTime(), 111);
    EXPECT_NEAR(second.physicalTime(), TimeManager::physicalTime(), 5);
    // A data change keeps the clock it had.
    EXPECT_TRUE(second.vc().isEmpty());
}

// The counter ahead of the log means the log is older than the site information (restored
// from a backup): counts the old ID may already have sent are never used again.
TEST_F(SiteTimeTest, CounterAheadOfTheLogStartsANewSite) {
    const std::string oldSite = siteID();
    // The log's site clock says 7 while the counter says 10, so isSiteCounterInLog reports false.
    log_->mergeVectorClock({{oldSite, 7}}, TimeManager::siteClockID);
    siteInfo_->setSiteCounter(10);
    EXPECT_FALSE(time_->isSiteCounterInLog());

    // Logging then picks a new site ID and restarts at count 1, after which the counter and log
    // agree again.
    const auto [site, count] = logLocal("G1");
    EXPECT_NE(site, oldSite);
    EXPECT_EQ(site, siteID());
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(counter(), 1);
    EXPECT_TRUE(time_->isSiteCounterInLog());
}

TEST_F(SiteTimeTest, UsedUpSiteCountsStartANewSite) {
    const std::string oldSite = siteID();
    // With the log at maxCount - 1, the next change takes maxCount; the one after can't be counted
    // under this ID and starts a new site at 1.
    log_->mergeVectorClock({{oldSite, OV::VectorClock::maxCount - 1}}, TimeManager::siteClockID);
    EXPECT_EQ(logLocal("G1"), std::pair(oldSite, OV::VectorClock::maxCount));
    const auto [site, count] = logLocal("G2");
    EXPECT_NE(site, oldSite);
    EXPECT_EQ(count, 1u);
}

// A counter raised before the change is committed, and left raised when it is not, would
// look like a restored backup at the next start and make the engine erase the log.
TEST_F(SiteTimeTest, FailedWritesLeaveTheCounterAsItWas) {
    // G1 takes count 1, the baseline every failed case must keep.
    logLocal("G1");
    const std::string site = siteID();

    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"add", [&] { logLocal("G2"); }},
        {"replace",
         [&] {
             Change newer("store://G1", "G1");
             changes_->prepareNewLocalChange(newer);
             changes_->replaceDataChange(*log_->changeOfGlobalDataID(OV::Sync::DataChange, "G1"),
                                         newer);
         }},
    };
    // This trigger aborts every insert into Changes, so both add and replace throw.
    log_->db().execute("create trigger NoInserts before insert on Changes begin select "
                       "raise(abort, 'no inserts'); end");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.write(), OV::Error);
        EXPECT_EQ(counter(), 1);
        EXPECT_EQ(time_->siteVectorClock()->components(), (OV::VectorClock::Components{{site, 1}}));
        EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1"));
        EXPECT_TRUE(time_->isSiteCounterInLog());
    }
    log_->db().execute("drop trigger NoInserts");

    // The work of a caller's transaction that fails after the change was added.
    EXPECT_THROW(log_->inSavepoint("apply changes",
                                   [&] {
                                       logLocal("G2");
                                       throw OV::Error("a later step fails", 0);
                                   }),
                 OV::Error);
    EXPECT_EQ(counter(), 1);

    restart();
    EXPECT_EQ(siteID(), site);
    // The rolled-back count 2 was never committed, so G2 takes it after the restart.
    EXPECT_EQ(logLocal("G2"), std::pair(site, std::uint64_t{2}));
}

TEST_F(SiteTimeTest, CounterFollowsTheSiteClockOnceCommitted) {
    const std::string site = siteID();
    // An integrated clock that knows more of this site than the log did.
    log_->inSavepoint("apply changes", [&] {
        // Inside the savepoint the counter stays 0; it takes the site's 5 only once the savepoint
        // commits.
        time_->advanceSiteVectorClock({{site, 5}, {"other", 3}});
        EXPECT_EQ(counter(), 0);
    });
    EXPECT_EQ(counter(), 5);
    // Outside any savepoint the counter follows at once; raising another site's component leaves
    // it.
    time_->advanceSiteVectorClock({{site, 6}});
    EXPECT_EQ(counter(), 6);
    time_->advanceSiteVectorClock({{"other", 9}});
    EXPECT_EQ(counter(), 6);
}

TEST_F(SiteTimeTest, LogsLocalChangesWithCreatorTimeOnly) {
    const std::string site = siteID();
    Change local("store://1", "G1");
    local.setSerializedData(bytesOf("contents"));
    local.dataLocations() = {{"/tmp/a", "a"}};
    changes_->prepareNewLocalChange(local, 100);
    // Stored with count 1 and physical time 100, but the description shows no data, locations or
    // clock for it.
    changes_->addChange(local);

    // A pending change from "remote" at count 4, carrying 11 bytes of data and a clock that
    // includes this site at 1.
    Change pending(OV::Sync::DataChange, "remote", 4, {{"remote", 4}, {site, 1}}, 50, "", "G2",
                   false, true, bytesOf("remote data"));
    pending.dataLocations() = {{"/tmp/b", "b"}};
    changes_->addChange(pending);

    auto stored = log_->changeQuery(site, 1, true, false)->next();
    EXPECT_EQ(stored->description(), "0:<" + site + ":1>::100:store://1:G1:::");
    auto storedPending = log_->changeQuery("remote", 4, true, false)->next();
    EXPECT_EQ(storedPending->description(),
              "0:<remote:4>::50::G2::P:(11 bytes):1 location\n[1]\t/tmp/b (local)\n\tb (global)\n");
    // Adding the pending change merged its clock into the site clock.
    EXPECT_EQ(time_->siteVectorClock()->components(),
              (OV::VectorClock::Components{{"remote", 4}, {site, 1}}));
}

TEST_F(SiteTimeTest, BaseHistoryChangesCarryTheSiteClockAndReplaceTheirPredecessor) {
    const std::string site = siteID();
    // Gives the site clock another site's component before the base-history changes take it.
    log_->mergeVectorClock({{"other", 3}}, TimeManager::siteClockID);
    logLocal("G1");
    // Base changes get counts 2 and 3, and the second replaces the first; the remaining row shows
    // the clock {other:3, site:3}, since ifnull falls back to vc when there is no global ID.
    for (int i = 0; i < 2; ++i) {
        Change base;
        changes_->prepareNewLocalChange(base);
        changes_->addChange(base);
    }
    EXPECT_THAT(rawQuery("select ifnull(globalDataID, vc) from Changes order by creatorCount"),
                ElementsAre("G1", OV::description({{"other", 3}, {site, 3}})));

    // Erasing a data change between two base-history changes drops the earlier one.
    Change middle("store://2", "G2");
    // G2 takes count 4 and the last base change 5.
    changes_->prepareNewLocalChange(middle);
    changes_->addChange(middle);
    Change last;
    changes_->prepareNewLocalChange(last);
    changes_->addChange(last);
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1", "NULL", "G2", "NULL"));
    // Erasing G2 leaves two base changes side by side, so the earlier one goes; the one left has
    // count 5.
    changes_->eraseDataChange(middle);
    EXPECT_THAT(loggedGlobalIDs(), ElementsAre("G1", "NULL"));
    EXPECT_EQ(log_->previousChangeOfCreator(site, 100)->creatorTime().count(), 5u);
}

TEST_F(SiteTimeTest, IntegratedClockCarriesTheLocalCount) {
    const std::string site = siteID();
    logLocal("G1");
    logLocal("G2");
    // The integrated clock carries the local count 2 from the logged changes.
    EXPECT_EQ(time_->integratedVectorClock()->components(),
              (OV::VectorClock::Components{{site, 2}}));

    LogCapture capture;
    OV::setSyncLogEnabled(true);
    time_->advanceIntegratedVectorClock({{"remote", 7}});
    // Each component keeps its largest count: remote stays 7 against 5, and third joins at 1.
    time_->advanceIntegratedVectorClock({{"remote", 5}, {"third", 1}});
    OV::setSyncLogEnabled(false);
    EXPECT_EQ(time_->integratedVectorClock()->components(),
              (OV::VectorClock::Components{{"remote", 7}, {site, 2}, {"third", 1}}));
    // The stored integrated clock has 0 for this site; the count it shows is added when it is
    // read.
    EXPECT_EQ(log_->vectorClock(TimeManager::integratedClockID)->count(site), 0u);
    EXPECT_THAT(capture.lines(), Contains("Advanced integrated VC: [remote:7,third:1]"));
}

TEST_F(SiteTimeTest, TracesOnlyWhileTheSyncLogIsOn) {
    LogCapture capture;
    // With the sync log off, a restart and a logged change trace nothing.
    restart();
    logLocal("quiet");
    EXPECT_TRUE(capture.lines().empty());

    OV::setSyncLogEnabled(true);
    // An empty site ID makes the next restart start a new site, traced as such.
    siteInfo_->setSiteID("");
    restart();
    const std::string site = siteID();
    logLocal("G1");
    Change gone("store://G1", "G1");
    // A fresh change with the same IDs is enough to erase G1; its trace line shows no creator
    // time.
    changes_->eraseDataChange(gone);
    // Called only for its trace of the site clock.
    time_->isSiteCounterInLog();
    OV::setSyncLogEnabled(false);

    EXPECT_THAT(
        capture.lines(),
        ElementsAre("Started new local site ID: " + site + ", site count: 0",
                    "Local site ID: " + site + ", site count: 0",
                    StartsWith("+: 0:<" + site + ":1>::"), "-: 0:::0:store://G1:G1:::",
                    AllOf(StartsWith("Current site VC in change log: ["), HasSubstr(site + ":1"))));
}

TEST(UserDefaultsSiteInfoTest, KeepsSiteIDAndCounterInTheStateFolder) {
    {
        // Expects no earlier values in the state folder: an empty site ID and counter 0.
        OV::Sync::UserDefaultsSiteInfo info("SiteInfo");
        EXPECT_EQ(info.siteID(), "");
        EXPECT_EQ(info.siteCounter(), 0);
        info.setSiteID("A1B2");
        info.setSiteCounter(42);
    }
    // This machine's own: in the state folder, not among the settings people copy.
    auto suite = platform::UserDefaults::machineSuite("SiteInfo");
    // The file is in the folder named by XDG_STATE_HOME, under the keys SiteID and SiteCounter.
    EXPECT_EQ(suite->path(),
              std::string(std::getenv("XDG_STATE_HOME")) + "/Tovrelle/SiteInfo.json");
    EXPECT_EQ(suite->stringForKey("SiteID"), "A1B2");
    EXPECT_EQ(suite->integerForKey("SiteCounter"), 42);
}

} // namespace
