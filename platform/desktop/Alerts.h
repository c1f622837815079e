#pragma once

#include "platform/desktop/AlertRequest.h"
#include "platform/desktop/AlertResponse.h"
#include "platform/desktop/WindowID.h"

#include <functional>
#include <memory>

namespace platform {

// Shows alerts to the user: the one road from code below the interface to a message box.
// Two forms:
//   - `runModal` blocks the program until the user answers, and returns the answer;
//   - `beginSheet` attaches the alert to one window (only that window is blocked), returns
//     at once, and later calls the completion with the answer, on the main thread.
// Either may be taken away unanswered (`withdraw`).
//
// Which implementation answers is chosen once per process, through `setShared`:
//   - the application sets `QtAlerts` (qt/QtAlerts.h) at start-up;
//   - tests set a `FakeAlerts` (fake/FakeAlerts.h) that records what was shown and answers
//     as the test scripted;
//   - until someone sets one, alerts are written to the system log and answered `aborted`,
//     so a program without an interface never confirms anything by accident.
// Code that shows alerts asks `Alerts::shared()` at the moment it shows one.
//
//     auto response = platform::Alerts::shared()->runModal(alert);
//     if (response.code == platform::AlertResponse::firstButton) ...
//
// Main thread only, like every piece of the interface.
class Alerts {
public:
    using Completion = std::function<void(const AlertResponse&)>;

    virtual ~Alerts() = default;

    // Shows the alert modally and returns the user's answer.
    virtual AlertResponse runModal(const AlertRequest& alert) = 0;

    // Shows the alert as a sheet on `window` and returns at once; the completion (when
    // given) runs once, after this call has returned, with the user's answer. A window
    // that is `none` or no longer exists blocks the whole program instead, still answering
    // through the completion.
    virtual void beginSheet(const AlertRequest& alert, WindowID window, Completion completion) = 0;

    // Takes away the alerts up now that show `alert` (an equal request), which the user
    // hasn't answered: each answers `aborted`, a modal one from its runModal, a sheet through
    // its completion. For what no longer holds (a failure that has gone). Other alerts stay.
    virtual void withdraw(const AlertRequest& alert) = 0;

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<Alerts> shared();
    // Chooses the implementation; nullptr goes back to the logging stand-in.
    static void setShared(std::shared_ptr<Alerts> alerts);
};

} // namespace platform
