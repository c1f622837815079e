/*
 * Checks the alert service two ways: the shared default that answers until an implementation is
 * chosen, and the scripted fake that other tests use in its place. Going back to the default with
 * setShared(nullptr) must leave alerts logged and answered as aborted, and sheets answered later
 * on the main run loop. The fake answers modal alerts from its script in order. It holds sheets
 * open until the test ends them one at a time, and it records every alert it shows.
 */
#include "platform/desktop/Alerts.h"

#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/Spaces.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using platform::AlertRequest;
using platform::AlertResponse;
using platform::Alerts;
using platform::FakeAlerts;
using platform::WindowID;

namespace {

// Builds a two-button alert so that tests can compare requests field by field.
AlertRequest alertSaying(const std::string& message) {
    AlertRequest alert;
    alert.message = message;
    alert.buttons = {"OK", "Cancel"};
    return alert;
}

TEST(Alerts, UntilOneIsChosenAlertsAreLoggedAndAnsweredAborted) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    // The default answers sheets through the main run loop, so a manual loop lets the test choose
    // when that happens.
    platform::RunLoop::setMain(loop);
    LogCapture log;
    Alerts::setShared(std::make_shared<FakeAlerts>());
    // Installing a fake and then passing null checks that null restores the default rather than
    // leaving the fake in place.
    Alerts::setShared(nullptr);

    AlertRequest alert = alertSaying("Unable to load your clippings database!");
    alert.informativeText = "Unknown error.";
    // The default does not block. It returns the empty response and logs the message with its
    // informative text in parentheses.
    EXPECT_EQ(Alerts::shared()->runModal(alert), AlertResponse{});

    std::vector<AlertResponse> answers;
    Alerts::shared()->beginSheet(alertSaying("Delete?"), WindowID{3},
                                 [&](const AlertResponse& r) { answers.push_back(r); });
    EXPECT_TRUE(answers.empty()) << "a sheet answers after beginSheet returned";
    // Only here does the pending sheet completion run.
    loop->runPending();
    EXPECT_EQ(answers, std::vector<AlertResponse>{AlertResponse{}});
    EXPECT_EQ(AlertResponse{}.code, AlertResponse::aborted);

    const auto lines = log.lines();
    // Cleared before the ASSERT below, because a failed ASSERT returns from the test and would
    // leave the manual loop installed as main.
    platform::RunLoop::setMain(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Unable to load your clippings database! (Unknown error.)"),
              std::string::npos);
    EXPECT_NE(lines[1].find("Delete?"), std::string::npos);
}

TEST(Alerts, TheChosenImplementationAnswers) {
    auto fake = std::make_shared<FakeAlerts>();
    Alerts::setShared(fake);
    fake->answerNext({1001, true});
    EXPECT_EQ(Alerts::shared()->runModal(alertSaying("Quit?")), (AlertResponse{1001, true}));
    ASSERT_EQ(fake->shown().size(), 1u);
    EXPECT_EQ(fake->shown()[0].alert.message, "Quit?");
    Alerts::setShared(nullptr);
}

TEST(Spaces, UntilOneIsChosenEveryWindowIsInTheCurrentSpace) {
    EXPECT_TRUE(platform::Spaces::shared()->isInCurrentSpace(WindowID{12}));
}

TEST(FakeAlerts, ModalAlertsTakeTheScriptedAnswersInOrder) {
    FakeAlerts alerts;
    alerts.answerNext({1000, true});
    alerts.answerNext({1001, false});
    EXPECT_EQ(alerts.runModal(alertSaying("one")), (AlertResponse{1000, true}));
    EXPECT_EQ(alerts.runModal(alertSaying("two")), (AlertResponse{1001, false}));
    // Once the script is used up, the fake answers with the empty response.
    EXPECT_EQ(alerts.runModal(alertSaying("three")), AlertResponse{}) << "script used up";
    ASSERT_EQ(alerts.shown().size(), 3u);
    EXPECT_EQ(alerts.shown()[1].alert, alertSaying("two"));
    EXPECT_FALSE(alerts.shown()[1].asSheet);
    // Modal alerts are recorded with no sheet flag and no window.
    EXPECT_EQ(alerts.shown()[1].window, WindowID::none);
}

TEST(FakeAlerts, SheetsStayOpenUntilTheTestEndsThem) {
    FakeAlerts alerts;
    std::vector<std::string> log;
    alerts.answerNext({1000, false});
    alerts.answerNext({1001, true});
    alerts.beginSheet(alertSaying("first"), WindowID{5}, [&](const AlertResponse& r) {
        log.push_back("first " + std::to_string(r.code));
        // A completion that shows the next alert sees it open after its own.
        alerts.beginSheet(alertSaying("third"), WindowID{5}, [&](const AlertResponse& r) {
            log.push_back("third " + std::to_string(r.code));
        });
    });
    alerts.beginSheet(alertSaying("second"), WindowID{6}, [&](const AlertResponse& r) {
        log.push_back("second " + std::to_string(r.code) + (r.suppressionChecked ? " ticked" : ""));
    });
    EXPECT_TRUE(log.empty());
    // Only two sheets are open, because "third" opens only from inside the completion of "first".
    EXPECT_EQ(alerts.openSheetCount(), 2u);

    // Each endSheet ends the oldest open sheet with the next scripted answer. The fourth call
    // returns false because nothing is left open.
    EXPECT_TRUE(alerts.endSheet());
    EXPECT_TRUE(alerts.endSheet());
    EXPECT_TRUE(alerts.endSheet());
    EXPECT_FALSE(alerts.endSheet());
    // "third" was opened after "second", so it ends last, with the script used up, and gets the
    // default answer logged as -1001.
    EXPECT_EQ(log, (std::vector<std::string>{"first 1000", "second 1001 ticked", "third -1001"}));
    ASSERT_EQ(alerts.shown().size(), 3u);
    EXPECT_TRUE(alerts.shown()[1].asSheet);
    EXPECT_EQ(alerts.shown()[1].window, WindowID{6});
}

} // namespace
