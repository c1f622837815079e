#pragma once

// The behaviour every Alerts shows (README.md here tells the pattern): the answers of modal
// alerts and sheets, and sheets withdrawn. The harness plays the
// user reading the alert:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::Alerts> alerts();
//     platform::WindowID window();   // a shown window of this program, for sheets
//     // The user's answer to the next modal alert, scripted before it runs: the button at
//     // `index` of the alert's buttons ("OK" when it has none), after ticking the check box
//     // when `tick`.
//     void answerModal(const platform::AlertRequest& alert, std::size_t index, bool tick);
//     // The user answers the open sheet now, the same way.
//     void answerSheet(const platform::AlertRequest& alert, std::size_t index, bool tick);

#include "platform/desktop/AlertRequest.h"
#include "platform/desktop/AlertResponse.h"
#include "platform/desktop/Alerts.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

template <class Harness> class AlertsContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        alerts_ = harness_.alerts();
    }

    static platform::AlertRequest alertWith(std::vector<std::string> buttons) {
        platform::AlertRequest alert;
        alert.message = "Delete 3 clippings?";
        alert.informativeText = "You can't undo this.";
        alert.buttons = std::move(buttons);
        alert.suppressionTitle = "Don't ask again";
        return alert;
    }

    Harness harness_;
    std::shared_ptr<platform::Alerts> alerts_;
};

TYPED_TEST_SUITE_P(AlertsContract);

TYPED_TEST_P(AlertsContract, AModalAlertAnswersThePressedButtonAndTheCheckBox) {
    using platform::AlertResponse;
    struct Case {
        std::vector<std::string> buttons;
        std::size_t index;
        bool tick;
        AlertResponse expected;
    };
    const Case cases[] = {
        {{"Delete", "Cancel"}, 0, false, {AlertResponse::firstButton, false}},
        {{"Delete", "Cancel"}, 1, true, {AlertResponse::secondButton, true}},
        {{"Save", "Don't Save", "Keep"}, 2, false, {AlertResponse::thirdButton, false}},
        {{}, 0, true, {AlertResponse::firstButton, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const platform::AlertRequest alert = this->alertWith(c.buttons);
        this->harness_.answerModal(alert, c.index, c.tick);
        EXPECT_EQ(this->alerts_->runModal(alert), c.expected);
    }
}

TYPED_TEST_P(AlertsContract, ASheetAnswersOnceThroughItsCompletionAfterBeginSheetReturned) {
    using platform::AlertResponse;
    for (platform::WindowID window : {this->harness_.window(), platform::WindowID::none}) {
        std::vector<AlertResponse> answers;
        const platform::AlertRequest alert = this->alertWith({"Delete", "Cancel"});
        this->alerts_->beginSheet(alert, window,
                                  [&](const AlertResponse& r) { answers.push_back(r); });
        EXPECT_TRUE(answers.empty());
        this->harness_.answerSheet(alert, 1, true);
        EXPECT_EQ(answers, (std::vector<AlertResponse>{{AlertResponse::secondButton, true}}));
    }
}

// A withdrawn sheet answers `aborted`, once; a sheet of another request stays up for the user.
TYPED_TEST_P(AlertsContract, AWithdrawnSheetAnswersAbortedOnceAndOthersStay) {
    using platform::AlertResponse;
    std::vector<AlertResponse> withdrawn, kept;
    const platform::AlertRequest gone = this->alertWith({"OK"});
    platform::AlertRequest other = this->alertWith({"Delete", "Cancel"});
    other.message = "Delete 4 clippings?";
    this->alerts_->beginSheet(gone, this->harness_.window(),
                              [&](const AlertResponse& r) { withdrawn.push_back(r); });
    this->alerts_->beginSheet(other, platform::WindowID::none,
                              [&](const AlertResponse& r) { kept.push_back(r); });
    this->alerts_->withdraw(gone);
    EXPECT_EQ(withdrawn, (std::vector<AlertResponse>{{AlertResponse::aborted, false}}));
    EXPECT_TRUE(kept.empty());
    this->alerts_->withdraw(gone);
    EXPECT_EQ(withdrawn.size(), 1u) << "answered once";
    this->harness_.answerSheet(other, 0, false);
    EXPECT_EQ(kept, (std::vector<AlertResponse>{{AlertResponse::firstButton, false}}));
}

REGISTER_TYPED_TEST_SUITE_P(AlertsContract, AModalAlertAnswersThePressedButtonAndTheCheckBox,
                            ASheetAnswersOnceThroughItsCompletionAfterBeginSheetReturned,
                            AWithdrawnSheetAnswersAbortedOnceAndOthersStay);
