#pragma once

#include "platform/desktop/Alerts.h"

#include <QPointer>
#include <vector>

class QMessageBox;

namespace platform {

// The application's `Alerts`: each alert is a QMessageBox. A modal alert runs the box's own
// event loop until the user answers; a sheet is a box that blocks only its window and
// reports through the completion when it closes. Needs a QApplication.
//
//     platform::Alerts::setShared(std::make_shared<platform::QtAlerts>());   // in main()
//
// The texts are shown as plain text, so markup in a clipping's name or an error message is
// shown as written rather than interpreted.
class QtAlerts final : public Alerts {
public:
    AlertResponse runModal(const AlertRequest& alert) override;
    void beginSheet(const AlertRequest& alert, WindowID window, Completion completion) override;
    // Each box of the request still up closes, answering `aborted`.
    void withdraw(const AlertRequest& alert) override;

private:
    struct Open {
        AlertRequest alert;
        QPointer<QMessageBox> box;
    };

    std::vector<Open> open_;
};

} // namespace platform
