/*
 * Tests the alert helpers against a FakeAlerts installed as the shared presenter, with in-memory
 * UserDefaults. The fake replays answers queued with answerNext and records each request in
 * shown(). An alert without a window is modal and answers before the call returns; one on a window
 * is a sheet whose completion waits for endSheet. Table tests call SetUp() again for each case and
 * swap in a fresh fake at the end, so each case starts with nothing shown. The defaults object is
 * kept across cases, so keys are cleared per case.
 */
#include "foundation/ui_support/AlertExtras.h"

#include "foundation/ui_support/AlertSheetAttacher.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/fake/FakeAlerts.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using platform::AlertRequest;
using platform::AlertResponse;
using platform::AlertStyle;
using platform::WindowID;

namespace {

// Any window other than WindowID::none makes the helpers show a sheet.
constexpr WindowID kQueueWindow{41};
// Defaults key that holds the "don't ask again" choice in the confirmation tests.
const std::string kKey = "DontConfirmDeletingClippings";

class AlertExtras : public testing::Test {
protected:
    // Installs this fixture's fake and defaults. Loop tests call it again after replacing alerts_,
    // so the new fake becomes the shared one.
    void SetUp() override {
        platform::Alerts::setShared(alerts_);
        platform::UserDefaults::setStandard(defaults_);
    }
    // Removes the shared presenter and leaves a fresh in-memory store, so no stored choice reaches
    // another test.
    void TearDown() override {
        platform::Alerts::setShared(nullptr);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }

    std::shared_ptr<platform::FakeAlerts> alerts_ = std::make_shared<platform::FakeAlerts>();
    std::shared_ptr<platform::UserDefaults> defaults_ = platform::UserDefaults::inMemory();
    std::vector<bool> results_;
    // Collects, in order, each bool a helper reports. It captures this, so it must not outlive the
    // fixture.
    std::function<void(bool)> record_ = [this](bool ok) { results_.push_back(ok); };
};

TEST_F(AlertExtras, ShowInWindowRunsASheetOnAWindowAndAModalAlertWithout) {
    AlertRequest alert;
    alert.message = "Quit?";
    std::vector<AlertResponse> answers;
    auto record = [&](const AlertResponse& r) { answers.push_back(r); };

    // A queued answer goes to the next alert shown. Here the alert is modal, so the answer arrives
    // during the call.
    alerts_->answerNext({1001, false});
    OV::showInWindow(alert, WindowID::none, record);
    EXPECT_EQ(answers, std::vector<AlertResponse>({{1001, false}})) << "modal: answered on return";

    alerts_->answerNext({1000, true});
    // On a window the alert is a sheet, so its answer is held until endSheet.
    OV::showInWindow(alert, kQueueWindow, record);
    EXPECT_EQ(answers.size(), 1u) << "a sheet answers when the user does";
    alerts_->endSheet();
    EXPECT_EQ(answers.back(), (AlertResponse{1000, true}));

    ASSERT_EQ(alerts_->shown().size(), 2u);
    EXPECT_FALSE(alerts_->shown()[0].asSheet);
    EXPECT_TRUE(alerts_->shown()[1].asSheet);
    EXPECT_EQ(alerts_->shown()[1].window, kQueueWindow);

    OV::showInWindow(alert, WindowID::none, nullptr); // a missing completion is skipped
}

TEST_F(AlertExtras, AlertWithMessageIsModalWithOneOKButtonAndThenRunsTheBlock) {
    bool ranThen = false;
    alerts_->answerNext({1000, false});
    // The then-block checks shown() as it runs. This shows it runs after the first alert and
    // before the second call shows anything.
    OV::alertWithMessage("Unable to save new data - your disk is full!", std::nullopt,
                         [&] { ranThen = alerts_->shown().size() == 1; });
    OV::alertWithMessage("Unable to load your clippings database!", "Unknown error.");
    EXPECT_TRUE(ranThen);
    ASSERT_EQ(alerts_->shown().size(), 2u);
    EXPECT_FALSE(alerts_->shown()[0].asSheet);
    // A missing informative text is shown as an empty string.
    EXPECT_EQ(alerts_->shown()[0].alert.informativeText, "");
    EXPECT_EQ(alerts_->shown()[0].alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts_->shown()[1].alert.informativeText, "Unknown error.");
}

TEST_F(AlertExtras, ConfirmationStoresItsDontAskAgainChoiceOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        bool withKey;
        std::optional<platform::Value> storedBefore;
        WindowID window;
        std::optional<AlertResponse> answer; // nullopt: no alert may be shown
        bool confirmed;
        std::optional<platform::Value> storedAfter;
    };
    // A stored true or "YES" skips the alert and confirms. Otherwise 1000 confirms, while 1001 and
    // aborted cancel. The key becomes true only when a key is given, the user confirms and the box
    // is ticked; a cancel leaves the stored value as it was.
    const Case cases[] = {
        {"key already YES: no alert", true, true, kQueueWindow, std::nullopt, true, true},
        {"key YES as text", true, "YES", WindowID::none, std::nullopt, true, "YES"},
        {"confirm with box ticked", true, std::nullopt, kQueueWindow, {{1000, true}}, true, true},
        {"confirm, modal", true, std::nullopt, WindowID::none, {{1000, true}}, true, true},
        {"confirm with box unticked",
         true,
         std::nullopt,
         kQueueWindow,
         {{1000, false}},
         true,
         std::nullopt},
        {"cancel with box ticked",
         true,
         std::nullopt,
         kQueueWindow,
         {{1001, true}},
         false,
         std::nullopt},
        {"cancel with box ticked, key NO",
         true,
         false,
         WindowID::none,
         {{1001, true}},
         false,
         false},
        {"alert gone without answer",
         true,
         std::nullopt,
         kQueueWindow,
         {{AlertResponse::aborted, true}},
         false,
         std::nullopt},
        {"no key, confirm", false, std::nullopt, kQueueWindow, {{1000, false}}, true, std::nullopt},
        {"no key, cancel",
         false,
         std::nullopt,
         WindowID::none,
         {{1001, false}},
         false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The defaults object survives across cases, so the key is cleared before each one.
        defaults_->removeObject(kKey);
        if (c.storedBefore) defaults_->set(kKey, *c.storedBefore);
        if (c.answer) alerts_->answerNext(*c.answer);

        OV::confirmFromWindow(c.window, "user-trash", "Delete the selected clippings?",
                              "You can't undo this.", "Delete",
                              c.withKey ? std::optional(kKey) : std::nullopt, record_);
        if (!c.answer) {
            EXPECT_TRUE(alerts_->shown().empty());
        } else {
            ASSERT_EQ(alerts_->shown().size(), 1u);
            const AlertRequest& shown = alerts_->shown()[0].alert;
            EXPECT_EQ(shown.message, "Delete the selected clippings?");
            EXPECT_EQ(shown.informativeText, "You can't undo this.");
            EXPECT_EQ(shown.iconName, "user-trash");
            EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Delete", "Cancel"}));
            EXPECT_EQ(shown.suppressionTitle,
                      c.withKey ? std::optional<std::string>("Don't show this confirmation again")
                                : std::nullopt);
            // No window means a modal alert, and a window means a sheet. For a sheet the choice
            // must still be unstored until endSheet.
            EXPECT_EQ(alerts_->shown()[0].asSheet, c.window != WindowID::none);
            if (c.window != WindowID::none) {
                EXPECT_EQ(defaults_->object(kKey), c.storedBefore) << "nothing stored while up";
                EXPECT_TRUE(alerts_->endSheet());
            }
        }
        EXPECT_EQ(results_, std::vector<bool>{c.confirmed});
        EXPECT_EQ(defaults_->object(kKey), c.storedAfter);

        // A fresh fake keeps the next case's shown() empty; the next SetUp() installs it.
        alerts_ = std::make_shared<platform::FakeAlerts>();
        results_.clear();
    }
}

TEST_F(AlertExtras, ATickedAndConfirmedAlertSkipsTheNextConfirmation) {
    alerts_->answerNext({1000, true});
    // The first call is confirmed with the box ticked, so it stores the key. The second call finds
    // the key and confirms without an alert, so only one alert is recorded.
    OV::confirmDeletionFromWindow(WindowID::none, "Empty the trash?", std::nullopt, "Empty", kKey,
                                  record_);
    OV::confirmDeletionFromWindow(WindowID::none, "Empty the trash?", std::nullopt, "Empty", kKey,
                                  record_);
    EXPECT_EQ(results_, (std::vector<bool>{true, true}));
    ASSERT_EQ(alerts_->shown().size(), 1u);
    // The deletion variant uses the trash icon, and std::nullopt informative text comes out as "".
    EXPECT_EQ(alerts_->shown()[0].alert.iconName, OV::kTrashIconName);
    EXPECT_EQ(alerts_->shown()[0].alert.informativeText, "");
}

TEST_F(AlertExtras, TheCompletionSeesTheStoredChoice) {
    alerts_->answerNext({1000, true});
    bool storedFirst = false;
    // The choice is written before the completion runs, so the completion already reads true.
    OV::confirmFromWindow(WindowID::none, "", "Delete?", std::nullopt, "Delete", kKey,
                          [&](bool) { storedFirst = defaults_->boolForKey(kKey); });
    EXPECT_TRUE(storedFirst);
}

TEST_F(AlertExtras, LockedActionAlert) {
    struct Case {
        const char* name;
        bool overridable;
        AlertResponse answer;
        bool result;
    };
    // Without override, only an OK button is shown and the result is false whatever the answer.
    // With override, the buttons are Cancel then Delete and the checkbox enables the second; only
    // 1001 (Delete) gives true.
    const Case cases[] = {
        {"locked for good: OK", false, {1000, false}, false},
        {"locked for good: gone", false, {AlertResponse::aborted, false}, false},
        {"overridden and done", true, {1001, true}, true},
        {"cancelled with the override ticked", true, {1000, true}, false},
        {"gone", true, {AlertResponse::aborted, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        alerts_->answerNext(c.answer);
        OV::showLockedDeletionAlertInWindow(kQueueWindow, "The clipping is locked.",
                                            "Unlock it to delete it.", "Delete", c.overridable,
                                            record_);
        ASSERT_EQ(alerts_->shown().size(), 1u);
        const AlertRequest& shown = alerts_->shown()[0].alert;
        EXPECT_EQ(shown.style, AlertStyle::critical);
        EXPECT_EQ(shown.iconName, OV::kTrashIconName);
        EXPECT_EQ(shown.message, "The clipping is locked.");
        EXPECT_EQ(shown.informativeText, "Unlock it to delete it.");
        if (c.overridable) {
            EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Cancel", "Delete"}));
            EXPECT_EQ(shown.suppressionTitle, "Override the lock for this operation");
            EXPECT_EQ(shown.buttonEnabledBySuppression, AlertResponse::secondButton);
        } else {
            EXPECT_EQ(shown.buttons, std::vector<std::string>{"OK"});
            EXPECT_EQ(shown.suppressionTitle, std::nullopt);
            EXPECT_EQ(shown.buttonEnabledBySuppression, std::nullopt);
        }
        // The alert is a sheet on kQueueWindow, so nothing is reported before endSheet.
        EXPECT_TRUE(results_.empty());
        alerts_->endSheet();
        EXPECT_EQ(results_, std::vector<bool>{c.result});

        alerts_ = std::make_shared<platform::FakeAlerts>();
        results_.clear();
    }
}

TEST_F(AlertExtras, AlertWithStyleRunsTheActionOfThePressedButton) {
    struct Case {
        const char* name;
        std::optional<std::string> button1;
        std::optional<std::string> button2;
        int answer;
        std::vector<std::string> buttonsShown;
        std::string ran; // "" when neither action runs
    };
    // alertWithStyle takes the second title and action before the first, and shows the given
    // titles first-then-second. With both titles, 1000 runs the first action and anything else,
    // aborted (-1001) included, runs the second. A lone second title sits at 1000 and runs the
    // second action. With no titles, 1000 runs the first.
    const Case cases[] = {
        {"first of two", "Download", "Cancel", 1000, {"Download", "Cancel"}, "first 1000"},
        {"second of two", "Download", "Cancel", 1001, {"Download", "Cancel"}, "second 1001"},
        {"no button",
         "Download",
         "Cancel",
         AlertResponse::aborted,
         {"Download", "Cancel"},
         "second -1001"},
        {"only first", "OK", std::nullopt, 1000, {"OK"}, "first 1000"},
        {"only second", std::nullopt, "Cancel", 1000, {"Cancel"}, "second 1000"},
        {"no titles", std::nullopt, std::nullopt, 1000, {}, "first 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string ran;
        alerts_->answerNext({c.answer, false});
        OV::alertWithStyle(
            kQueueWindow, AlertStyle::informational, "Download the helper?", std::nullopt,
            c.button2, [&](int code) { ran = "second " + std::to_string(code); }, c.button1,
            [&](int code) { ran = "first " + std::to_string(code); });
        ASSERT_EQ(alerts_->shown().size(), 1u);
        EXPECT_TRUE(alerts_->shown()[0].asSheet);
        EXPECT_EQ(alerts_->shown()[0].alert.style, AlertStyle::informational);
        EXPECT_EQ(alerts_->shown()[0].alert.buttons, c.buttonsShown);
        // The sheet has not ended, so no action has run yet.
        EXPECT_EQ(ran, "");
        alerts_->endSheet();
        EXPECT_EQ(ran, c.ran);
        alerts_ = std::make_shared<platform::FakeAlerts>();
    }
}

TEST_F(AlertExtras, AlertWithStyleOnOK) {
    int okCode = 0;
    alerts_->answerNext({1000, false});
    // The single block is the OK action: one "OK" button is shown, and the block receives 1000.
    OV::alertWithStyle(kQueueWindow, AlertStyle::warning, "Done.", "All pasted.",
                       [&](int code) { okCode = code; });
    alerts_->endSheet();
    EXPECT_EQ(okCode, 1000);
    EXPECT_EQ(alerts_->shown()[0].alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts_->shown()[0].alert.informativeText, "All pasted.");

    // Without a block nothing runs, and nothing breaks.
    OV::alertWithStyle(kQueueWindow, AlertStyle::warning, "Done.", std::nullopt, nullptr);
    alerts_->endSheet();
}

TEST_F(AlertExtras, AlertSheetAttacherLivesUntilItsSheetEndsAndDropsTheHandler) {
    std::weak_ptr<AlertSheetAttacher> watch;
    std::vector<AlertResponse> answers;
    {
        // create() returns a shared owner. The handler below captures it, so after this scope only
        // the pending sheet keeps the attacher alive.
        auto attacher = AlertSheetAttacher::create();
        watch = attacher;
        AlertRequest alert;
        alert.message = "Please upgrade the Tazmir Helper";
        alert.suppressionTitle = "Don't show this again";
        attacher->beginAlertSheet(alert, kQueueWindow,
                                  [&answers, attacher](const AlertResponse& r) {
                                      // The handler holds its attacher, as callers do.
                                      answers.push_back(r);
                                  });
        EXPECT_TRUE(attacher->completionHandler());
    }
    EXPECT_FALSE(watch.expired()) << "the sheet is still up";
    // This answer is queued after the sheet is shown and still reaches it, because the fake hands
    // a sheet its answer at endSheet.
    alerts_->answerNext({1000, true});
    alerts_->endSheet();
    EXPECT_EQ(answers, std::vector<AlertResponse>({{1000, true}}));
    // Ending the sheet releases the handler, and with it the last owner of the attacher.
    EXPECT_TRUE(watch.expired()) << "nothing holds the attacher after its sheet";
}

} // namespace
