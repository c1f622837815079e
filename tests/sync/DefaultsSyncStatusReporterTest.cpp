/*
 * Tests how the sync status reporter turns progress callbacks and the results of passes into two
 * text lines in user defaults and into modal alerts. The fixture installs a manual main loop,
 * in-memory defaults and recorded alerts, and removes them on teardown. Lines are read only after
 * the loop's pending work has run, because the reporter stores them on the main queue. Two clients
 * of one in-memory server stand for two sites: one under the reporter's service name, shown as
 * Sync Server, and one called Server, so texts and alert bookkeeping can be told apart per site.
 */
#include "sync/DefaultsSyncStatusReporter.h"

#include "foundation/text/DateExtras.h"
#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/SyncErrors.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using OV::Sync::DefaultsSyncStatusReporter;

// The reporter with its outlets on test doubles: the main loop on virtual time, the
// standard defaults in memory, and recorded alerts.
class DefaultsSyncStatusReporterTest : public ::testing::Test {
protected:
    DefaultsSyncStatusReporterTest() {
        // The doubles are installed here and cleared in reverse order in the destructor, so no
        // later test inherits this test's loop, defaults or alerts.
        platform::RunLoop::setMain(loop_);
        platform::UserDefaults::setStandard(defaults_);
        platform::Alerts::setShared(alerts_);
    }
    ~DefaultsSyncStatusReporterTest() override {
        platform::Alerts::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // The two lines as the main queue has stored them; nullopt for a removed key.
    std::optional<std::string> line(const std::string& key) {
        // The posted work runs first so a line the reporter set is visible; without it the key
        // would still hold its earlier value.
        loop_->runPending();
        return defaults_->stringForKey(key);
    }
    std::optional<std::string> status() { return line("CSProgress"); }
    std::optional<std::string> detail() { return line("CSProgressDetail"); }

    // Whether `text` is `prefix` and the date of now, taken around `act`.
    static ::testing::AssertionResult datedAfter(const std::string& prefix,
                                                 const std::function<std::string()>& act) {
        // The formatted time is taken before and after the action, so a run that crosses into the
        // next shown time still matches one of the two.
        const std::string before = OV::shortDateAndTimeFormat(platform::Date::now());
        const std::string text = act();
        const std::string after = OV::shortDateAndTimeFormat(platform::Date::now());
        if (text == prefix + before || text == prefix + after) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << '"' << text << "\" is not \"" << prefix << before << '"';
    }

    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::UserDefaults> defaults_ = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::FakeAlerts> alerts_ = std::make_shared<platform::FakeAlerts>();
    OV::Sync::InMemoryRemoteSite server_;
    // Carries the reporter's own service name, which is why its texts say Sync Server and mention
    // Preferences, unlike other_.
    OV::Sync::InMemoryRemoteSiteClient service_{server_, DefaultsSyncStatusReporter::kService};
    OV::Sync::InMemoryRemoteSiteClient other_{server_, "Server"};
    DefaultsSyncStatusReporter reporter_;
};

TEST_F(DefaultsSyncStatusReporterTest, progressShowsThePhaseAndTheCountOnlyWhenThereIsOne) {
    struct Case {
        OV::Sync::SyncStatus status;
        std::uint64_t count;
        const char* text;
    };
    // A count of zero adds no second line, while any other count, even 1, goes on a new line in
    // parentheses; each case starts from a stale detail to show that a progress call clears it.
    const Case cases[] = {
        {OV::Sync::downloadingSyncStatus, 0, "Downloading changes from Sync Server..."},
        {OV::Sync::mergingSyncStatus, 12, "Merging changes from Sync Server...\n(12 so far)"},
        {OV::Sync::uploadingSyncStatus, 1, "Uploading changes to Sync Server...\n(1 so far)"},
    };
    const auto callback = reporter_.syncStatusCallback();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        defaults_->set("CSProgressDetail", platform::Value("old detail"));
        callback(service_, c.status, c.count);
        EXPECT_EQ(status(), c.text);
        // An empty detail removes the key rather than storing "".
        EXPECT_EQ(detail(), std::nullopt);
    }
}

TEST_F(DefaultsSyncStatusReporterTest, anUnknownPhaseChangesNothing) {
    reporter_.setStatus("Before", "detail");
    // A value outside the known phases leaves both lines exactly as they were.
    reporter_.syncStatusCallback()(service_, static_cast<OV::Sync::SyncStatus>(3), 5);
    EXPECT_EQ(status(), "Before");
    EXPECT_EQ(detail(), "detail");
}

TEST_F(DefaultsSyncStatusReporterTest, emptyTextsRemoveTheirKeys) {
    reporter_.setStatus("Busy", "details");
    reporter_.setStatus("", "");
    EXPECT_EQ(status(), std::nullopt);
    EXPECT_EQ(detail(), std::nullopt);
    // object() looks at the raw key, so this shows the key is gone rather than holding an empty
    // string.
    EXPECT_FALSE(defaults_->object("CSProgress").has_value());
}

TEST_F(DefaultsSyncStatusReporterTest, theLinesAreWrittenOnTheMainQueue) {
    reporter_.setStatus("Busy", "");
    // Right after the call, before the loop runs, nothing is stored yet.
    EXPECT_FALSE(defaults_->object("CSProgress").has_value());
    loop_->runPending();
    EXPECT_EQ(defaults_->stringForKey("CSProgress"), "Busy");
}

TEST_F(DefaultsSyncStatusReporterTest, anExcludedSiteShowsNeitherProgressNorResults) {
    // Once excluded, progress, a failure and a success from that site leave the status unset and
    // raise no alert, while the service still reports.
    reporter_.excludeSite(other_);
    reporter_.syncStatusCallback()(other_, OV::Sync::downloadingSyncStatus, 0);
    const OV::Sync::NotLoggedInSyncError notLoggedIn("no account");
    reporter_.reportError(other_, &notLoggedIn);
    reporter_.reportError(other_, nullptr);
    EXPECT_EQ(status(), std::nullopt);
    EXPECT_TRUE(alerts_->shown().empty());

    reporter_.syncStatusCallback()(service_, OV::Sync::downloadingSyncStatus, 0);
    EXPECT_EQ(status(), "Downloading changes from Sync Server...");
}

TEST_F(DefaultsSyncStatusReporterTest, eachKindOfFailureGetsItsTextAndTheFirstFourAnAlert) {
    const std::string app = OV::appDisplayName();
    struct Case {
        std::function<std::unique_ptr<OV::Error>()> error;
        OV::Sync::RemoteSiteClient* site;
        std::string title; // empty: no alert
        std::string detail;
    };
    // The detail line is the alert title and its text joined by a space. A non-empty error message
    // comes first, then a blank line and the advice; an empty message leaves only the advice. Each
    // case must raise exactly one alert whose message and informative text match.
    const Case cases[] = {
        {[] { return std::make_unique<OV::Sync::NotLoggedInSyncError>("Wrong password"); },
         &service_, "Unable to sync your " + app + " data with Sync Server!",
         "Wrong password\n\nTo enable syncing, please sign in to Sync Server: check the sync "
         "server and its sign-in in " +
             app + "'s Preferences."},
        {[] { return std::make_unique<OV::Sync::NotLoggedInSyncError>(""); }, &other_,
         "Unable to sync your " + app + " data with Server!",
         "To enable syncing, please sign in to Server."},
        {[] { return std::make_unique<OV::Sync::ExceededRemoteStorageSyncError>("x"); }, &other_,
         "Your Server storage is full!",
         "To continue syncing " + app + " data, please increase your storage quota in Server."},
        {[] { return std::make_unique<OV::Sync::ExceededLocalStorageSyncError>("x"); }, &service_,
         "Not enough disk space to sync!",
         "To continue syncing " + app + " data, please free up enough disk space."},
        {[] { return std::make_unique<OV::NewClippingFormatError>(3, 2); }, &service_,
         "Unable to sync with Sync Server.",
         "You are using an old version of " + app +
             " which is not compatible with the new data stored in Sync Server.\n\nTo fix the "
             "problem, please update your " +
             app + " to the latest version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Counting from the size before each case checks each report on its own, whatever alerts
        // earlier cases left.
        const std::size_t alertsBefore = alerts_->shown().size();
        const auto error = c.error();
        EXPECT_TRUE(datedAfter("Sync failed on ", [&] {
            reporter_.reportError(*c.site, error.get());
            return status().value_or("");
        }));
        EXPECT_EQ(detail(), c.title + " " + c.detail);
        ASSERT_EQ(alerts_->shown().size(), alertsBefore + 1);
        EXPECT_EQ(alerts_->shown().back().alert.message, c.title);
        EXPECT_EQ(alerts_->shown().back().alert.informativeText, c.detail);
    }
}

TEST_F(DefaultsSyncStatusReporterTest, otherResultsSetTheStatusWithoutAlert) {
    struct Case {
        std::function<std::unique_ptr<OV::Error>()> error;
        std::string status; // before the date when `dated`
        bool dated;
        std::optional<std::string> detail;
    };
    // A success and a cancel stamp the time and clear the detail; a locked error shows a fixed
    // waiting text with no date; a plain error stamps a failure time and puts its own message in
    // the detail. None of them raises an alert.
    const Case cases[] = {
        {[] { return nullptr; }, "Last synced on ", true, std::nullopt},
        {[] { return std::make_unique<OV::Sync::LockedSyncError>("x"); },
         "Waiting for sync to resume", false, std::nullopt},
        {[] { return std::make_unique<OV::Sync::CancelledSyncError>("x"); }, "Sync canceled on ",
         true, std::nullopt},
        {[] { return std::make_unique<OV::Error>("Can't upload: disk gone", 5); },
         "Sync failed on ", true, "Can't upload: disk gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Every case starts from a set status and detail, which shows that each result replaces
        // both lines.
        reporter_.setStatus("Before", "Before detail");
        const auto error = c.error();
        const auto act = [&] {
            reporter_.reportError(service_, error.get());
            return status().value_or("");
        };
        if (c.dated)
            EXPECT_TRUE(datedAfter(c.status, act));
        else
            EXPECT_EQ(act(), c.status);
        EXPECT_EQ(detail(), c.detail);
    }
    EXPECT_TRUE(alerts_->shown().empty());
}

TEST_F(DefaultsSyncStatusReporterTest, aFailureAlertsOncePerSiteUntilTheSiteIsForgotten) {
    const OV::Sync::NotLoggedInSyncError notLoggedIn("no account");
    const OV::Sync::CancelledSyncError cancelled("stopped");
    struct Case {
        const char* name;
        std::function<void()> forget;
    };
    // Each case is one way to let the same site alert again: a success, a cancel, or forgetting
    // the site by its name.
    const Case cases[] = {
        {"a successful sync", [&] { reporter_.reportError(service_, nullptr); }},
        {"a cancelled sync", [&] { reporter_.reportError(service_, &cancelled); }},
        {"forgetAlerts", [&] { reporter_.forgetAlerts("Sync Server"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t alertsBefore = alerts_->shown().size();
        reporter_.reportError(service_, &notLoggedIn);
        reporter_.reportError(service_, &notLoggedIn);
        // Another site has alerts of its own.
        reporter_.reportError(other_, &notLoggedIn);
        // Two identical failures from the service and one from the other site give two alerts, not
        // three: the repeat is muted for its site, while the other site is counted apart.
        EXPECT_EQ(alerts_->shown().size(), alertsBefore + 2);
        // The second report still set the failure line.
        EXPECT_TRUE(datedAfter("Sync failed on ", [&] {
            reporter_.reportError(service_, &notLoggedIn);
            return status().value_or("");
        }));
        EXPECT_EQ(alerts_->shown().size(), alertsBefore + 2);

        c.forget();
        reporter_.reportError(service_, &notLoggedIn);
        EXPECT_EQ(alerts_->shown().size(), alertsBefore + 3);
        // Both names are forgotten at the end so the next case starts with no muted site.
        reporter_.forgetAlerts("Sync Server");
        reporter_.forgetAlerts("Server");
    }
}

// A site's good sync takes away its alerts that may still be up (a full storage that has room
// again); a cancelled pass says nothing of that, and another site's alerts stay.
TEST_F(DefaultsSyncStatusReporterTest, aGoodSyncWithdrawsTheSitesAlerts) {
    const OV::Sync::ExceededRemoteStorageSyncError full("quota");
    const OV::Sync::CancelledSyncError cancelled("stopped");
    reporter_.reportError(service_, &full);
    reporter_.reportError(other_, &full);
    ASSERT_EQ(alerts_->shown().size(), 2u);
    // A cancel withdraws nothing, yet it lets the same failure alert again, so a third alert
    // follows.
    reporter_.reportError(service_, &cancelled);
    EXPECT_TRUE(alerts_->withdrawn().empty());
    reporter_.reportError(service_, &full);
    ASSERT_EQ(alerts_->shown().size(), 3u) << "shown again after the cancel";
    reporter_.reportError(service_, nullptr);
    // One request: it takes away the boxes of both.
    ASSERT_EQ(alerts_->withdrawn().size(), 1u);
    // The request withdrawn equals the first one shown, and so also the service's later alert; the
    // other site's storage alert names a different server and is not withdrawn.
    EXPECT_EQ(alerts_->withdrawn()[0], alerts_->shown()[0].alert);
    // A second success finds nothing outstanding and sends no new request.
    reporter_.reportError(service_, nullptr);
    EXPECT_EQ(alerts_->withdrawn().size(), 1u) << "nothing left to withdraw";
}

// Alerts whose modal alert stays up while more passes end: each reports its failure again.
class ReenteringAlerts final : public platform::Alerts {
public:
    // Called from inside runModal, so the reports it makes arrive while the first alert is still
    // up.
    std::function<void()> whileShown;
    int shown = 0;

    platform::AlertResponse runModal(const platform::AlertRequest&) override {
        ++shown;
        if (whileShown) whileShown();
        // Returns at once with the first button, so the modal call ends as answered.
        return {platform::AlertResponse::firstButton, false};
    }
    // Sheets and withdrawals do nothing here: this test only counts modal alerts.
    void beginSheet(const platform::AlertRequest&, platform::WindowID, Completion) override {}
    void withdraw(const platform::AlertRequest&) override {}
};

// An outage of the server is no sign-in problem: passes failing all through it show the
// cause in the status, with no alert, and the next good pass clears it. A sign-in problem
// shows one alert, however many passes fail while it is up.
TEST_F(DefaultsSyncStatusReporterTest, repeatedFailuresShowOneAlertAtMostAndClearWhenSynced) {
    auto alerts = std::make_shared<ReenteringAlerts>();
    // Replaces the fixture's recorded alerts; the fixture's destructor still clears the shared
    // alerts afterwards.
    platform::Alerts::setShared(alerts);
    const OV::Error unreachable("Can't reach the sync server db.example.org: connection refused",
                                4);
    // Forty failures of a plain error never alert; the detail keeps its message until the next
    // success removes it.
    for (int pass = 0; pass < 40; ++pass)
        reporter_.reportError(service_, &unreachable);
    EXPECT_EQ(alerts->shown, 0);
    EXPECT_EQ(detail(), unreachable.message());
    reporter_.reportError(service_, nullptr);
    EXPECT_EQ(detail(), std::nullopt);

    const OV::Sync::NotLoggedInSyncError wrongPassword("The password is wrong");
    int passes = 0;
    // Trace: passes goes 1 to 39 inside the loop, so 39 more failures arrive while the first alert
    // is up, 40 in all, and the count of shown alerts must still be one.
    alerts->whileShown = [&] {
        while (++passes < 40)
            reporter_.reportError(service_, &wrongPassword);
    };
    reporter_.reportError(service_, &wrongPassword);
    EXPECT_EQ(alerts->shown, 1);
    // After all the nested reports the detail still carries the error's message.
    EXPECT_NE(detail().value_or("").find("The password is wrong"), std::string::npos);
}

} // namespace
