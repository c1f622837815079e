#pragma once

// The behaviour every Alerts shows (README.md here tells the pattern). The harness plays the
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

REGISTER_TYPED_TEST_SUITE_P(AlertsContract, AModalAlertAnswersThePressedButtonAndTheCheckBox,
                            ASheetAnswersOnceThroughItsCompletionAfterBeginSheetReturned);
