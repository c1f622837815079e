/*
 * Checks the sync status observer, which reads its on/off switch from the defaults object it is
 * given and the progress lines "CSProgress" and "CSProgressDetail" from the standard defaults. It
 * reports once when it is built and again after each change to a watched key. The wrapper made by
 * syncStatusObserverForDefaults turns those three values into an on flag and a failed flag. The
 * fixture swaps in in-memory standard defaults for each test and removes them afterwards.
 */
#include "sync/SyncStatusObserver.h"

#include "platform/base/UserDefaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using OV::Sync::SyncStatusObserver;
using OV::Sync::syncStatusObserverForDefaults;
using ::testing::ElementsAre;

// The standard defaults in memory (where the reporter writes its lines) and a separate
// defaults object holding the switch.
class SyncStatusObserverTest : public ::testing::Test {
protected:
    // Writes to the standard defaults go to an in-memory object for the test's lifetime; the
    // destructor sets the standard back to null so no later test sees this one's lines.
    SyncStatusObserverTest() { platform::UserDefaults::setStandard(standard_); }
    ~SyncStatusObserverTest() override { platform::UserDefaults::setStandard(nullptr); }

    // An absent text removes the key rather than storing "", so the cases can tell a missing
    // detail apart from an empty one.
    static void setOrRemove(platform::UserDefaults& defaults, const char* key,
                            const std::optional<std::string>& text) {
        if (text)
            defaults.set(key, *text);
        else
            defaults.removeObject(key);
    }

    std::shared_ptr<platform::UserDefaults> standard_ = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::UserDefaults> settings_ = platform::UserDefaults::inMemory();
};

TEST_F(SyncStatusObserverTest, RunsAtOnceAndAfterEachWatchedChange) {
    standard_->set("CSProgress", std::string("Uploading"));
    std::vector<std::string> calls;
    SyncStatusObserver observer(
        "Sync", settings_, [&](bool on, const auto& status, const auto& detail) {
            calls.push_back(std::string(on ? "on" : "off") + " " + status.value_or("-") + " " +
                            detail.value_or("-"));
        });
    // The switch key is unset at this point and reads as off; the status is present and the detail
    // is missing.
    EXPECT_THAT(calls, ElementsAre("off Uploading -"));

    settings_->set("Sync", true);
    standard_->set("CSProgressDetail", std::string("3 changes"));
    standard_->removeObject("CSProgress");
    settings_->set("Unwatched", true);
    standard_->set("Sync", false); // the switch lives in the other defaults
    // Four calls in all: the switch, the new detail and the removed status each add one, while
    // "Unwatched" and a "Sync" key in the standard defaults add none.
    EXPECT_THAT(calls, ElementsAre("off Uploading -", "on Uploading -", "on Uploading 3 changes",
                                   "on - 3 changes"));
}

TEST_F(SyncStatusObserverTest, WrapperReportsOnAndFailed) {
    struct Case {
        bool on;
        std::optional<std::string> status, detail;
        bool failed;
    };
    // By these cases, failed needs the switch on and "fail" or "error" in either text, in any
    // case; the first case has both words and still expects false because sync is off.
    const Case cases[] = {
        {false, "Sync failed", "Error 9", false},
        {true, std::nullopt, std::nullopt, false},
        {true, "Last synced on Monday", "", false},
        {true, "Sync FAILED on Monday", std::nullopt, true},
        {true, "Syncing", "Network error", true},
        {true, "Syncing", "ERROR", true},
        {true, "Failure", std::nullopt, true},
        {true, "Uploading", "3 changes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or("-") + " / " + c.detail.value_or("-"));
        setOrRemove(*standard_, "CSProgress", c.status);
        setOrRemove(*standard_, "CSProgressDetail", c.detail);
        settings_->set(SyncStatusObserver::kSyncEnabledKey, c.on);
        std::vector<std::pair<bool, bool>> reports;
        // A fresh observer for each case, because the one report checked here is the one made at
        // construction.
        auto observer = syncStatusObserverForDefaults(
            settings_, [&](bool on, bool failed) { reports.emplace_back(on, failed); });
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], std::make_pair(c.on, c.failed));
    }
}

TEST_F(SyncStatusObserverTest, StopsWatchingWhenDestroyed) {
    int calls = 0;
    {
        auto observer = syncStatusObserverForDefaults(settings_, [&](bool, bool) { ++calls; });
    }
    standard_->set("CSProgress", std::string("Syncing"));
    settings_->set(SyncStatusObserver::kSyncEnabledKey, true);
    // Only the construction call is counted: once the observer is destroyed, changes to its
    // watched keys reach no callback.
    EXPECT_EQ(calls, 1);
}

} // namespace
