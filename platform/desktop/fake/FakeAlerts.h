#pragma once

#include "platform/desktop/Alerts.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace platform {

// An `Alerts` for tests: records every alert shown and answers from a script.
//
//     auto alerts = std::make_shared<platform::FakeAlerts>();
//     platform::Alerts::setShared(alerts);
//     alerts->answerNext({platform::AlertResponse::firstButton, /*suppressionChecked*/ true});
//     ...code under test shows a modal alert: it gets that answer at once...
//     EXPECT_EQ(alerts->shown().at(0).alert.message, "Delete the clippings?");
//
// Answers are used in the order they were scripted, one per alert. A modal alert takes its
// answer the moment it is shown (so nothing is up to withdraw; `withdrawn()` lists the requests
// withdrawn all the same). A withdrawn sheet answers `aborted` and takes no scripted answer. A
// sheet stays open (its completion pending, as a real sheet stays up while the user reads it) until
// the test calls `endSheet()`, which takes the next answer then. With no answer left, an alert is
// answered `AlertResponse::aborted`. Answers are given as scripted, even one pressing a button that
// the real alert keeps disabled (`buttonEnabledBySuppression`): check such rules on the recorded
// request.
class FakeAlerts final : public Alerts {
public:
    struct Shown {
        AlertRequest alert;
        // The window of a sheet; `none` for a modal alert.
        WindowID window = WindowID::none;
        bool asSheet = false;
    };

    // Adds an answer to the end of the script.
    void answerNext(AlertResponse answer);

    // Every alert shown so far, in order.
    const std::vector<Shown>& shown() const { return shown_; }
    // Sheets shown and not yet ended.
    std::size_t openSheetCount() const { return openSheets_.size(); }
    // Scripted answers not used yet.
    std::size_t unusedAnswerCount() const { return answers_.size(); }
    // Every request withdrawn so far, in order.
    const std::vector<AlertRequest>& withdrawn() const { return withdrawn_; }

    // Ends the sheet that was shown first of those still open, with the next answer, and
    // runs its completion. Returns false, doing nothing, when no sheet is open.
    bool endSheet();

    AlertResponse runModal(const AlertRequest& alert) override;
    void beginSheet(const AlertRequest& alert, WindowID window, Completion completion) override;
    void withdraw(const AlertRequest& alert) override;

private:
    struct OpenSheet {
        AlertRequest alert;
        Completion completion;
    };

    AlertResponse takeAnswer();

    std::vector<Shown> shown_;
    std::deque<AlertResponse> answers_;
    std::deque<OpenSheet> openSheets_;
    std::vector<AlertRequest> withdrawn_;
};

} // namespace platform
