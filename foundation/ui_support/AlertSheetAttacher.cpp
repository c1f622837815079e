#include "foundation/ui_support/AlertSheetAttacher.h"

#include <utility>

std::shared_ptr<AlertSheetAttacher> AlertSheetAttacher::create() {
    return std::shared_ptr<AlertSheetAttacher>(new AlertSheetAttacher);
}

void AlertSheetAttacher::beginAlertSheet(const platform::AlertRequest& alert,
                                         platform::WindowID hostWindow,
                                         CompletionHandler completionHandler) {
    completionHandler_ = std::move(completionHandler);
    platform::Alerts::shared()->beginSheet(
        alert, hostWindow, [self = shared_from_this()](const platform::AlertResponse& response) {
            // Dropped before it runs, so what the handler holds (often this attacher's
            // owner) goes when the sheet does.
            if (CompletionHandler handler = std::exchange(self->completionHandler_, {}))
                handler(response);
        });
}
