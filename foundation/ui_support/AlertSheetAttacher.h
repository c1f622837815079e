#pragma once

#include "platform/desktop/Alerts.h"

#include <functional>
#include <memory>

// Shows an alert as a sheet on a window and hands its answer to a completion handler, then
// lets go of everything. Code that shows an alert and must know the state of its check box
// afterwards (the paste-helper prompts) uses it:
//
//     AlertSheetAttacher::create()->beginAlertSheet(alert, window,
//         [](const platform::AlertResponse& response) { ... });
//
// The attacher keeps itself alive while its sheet is up, so the caller need not hold it.
// Main thread only.
class AlertSheetAttacher : public std::enable_shared_from_this<AlertSheetAttacher> {
public:
    using CompletionHandler = std::function<void(const platform::AlertResponse&)>;

    static std::shared_ptr<AlertSheetAttacher> create();

    // The handler of the sheet that is up; empty before and after it.
    const CompletionHandler& completionHandler() const { return completionHandler_; }

    // Stores the handler and shows the alert through `platform::Alerts::shared()`; when the
    // user answers, the handler runs (when given) and is dropped. Call it once per attacher.
    void beginAlertSheet(const platform::AlertRequest& alert, platform::WindowID hostWindow,
                         CompletionHandler completionHandler);

private:
    AlertSheetAttacher() = default;

    CompletionHandler completionHandler_;
};
