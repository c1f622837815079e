#include "platform/desktop/Alerts.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"

#include <mutex>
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

private:
    static void log(const AlertRequest& alert) {
        systemLog("Alert not shown, nothing can show it: " + alert.message +
                  (alert.informativeText.empty() ? "" : " (" + alert.informativeText + ")"));
    }
};

std::mutex sharedMutex;

std::shared_ptr<Alerts>& sharedSlot() {
    static std::shared_ptr<Alerts> slot = std::make_shared<LoggedAlerts>();
    return slot;
}

} // namespace

std::shared_ptr<Alerts> Alerts::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedSlot();
}

void Alerts::setShared(std::shared_ptr<Alerts> alerts) {
    if (!alerts) alerts = std::make_shared<LoggedAlerts>();
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(alerts);
}

} // namespace platform
