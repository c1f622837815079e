#include "platform/desktop/Alerts.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/SharedService.h"

#include <utility>

namespace platform {
namespace {

// What answers until the program chooses an implementation: a tool or a test that never
// set one still learns from the log that an alert was due.
class LoggedAlerts final : public Alerts {
public:
    AlertResponse runModal(const AlertRequest& alert) override {
        log(alert);
        return {};
    }

    void beginSheet(const AlertRequest& alert, WindowID, Completion completion) override {
        log(alert);
        if (completion) RunLoop::main().post([completion] { completion(AlertResponse{}); });
    }

    // None stays up.
    void withdraw(const AlertRequest&) override {}

private:
    static void log(const AlertRequest& alert) {
        systemLog("Alert not shown, nothing can show it: " + alert.message +
                  (alert.informativeText.empty() ? "" : " (" + alert.informativeText + ")"));
    }
};

using Shared = SharedService<Alerts, LoggedAlerts>;

} // namespace

std::shared_ptr<Alerts> Alerts::shared() {
    return Shared::get();
}

void Alerts::setShared(std::shared_ptr<Alerts> alerts) {
    Shared::set(std::move(alerts));
}

} // namespace platform
