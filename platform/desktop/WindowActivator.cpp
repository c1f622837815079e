/*
 * Backs WindowActivator's shared slot with a default that fails every activation, and routes
 * activateWindow through the current implementation.
 */
#include "platform/desktop/WindowActivator.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

class NoWindowActivator final : public WindowActivator {
public:
    bool activateWindow(WindowID, ErrorInfo* error) override {
        // errorDomain and unavailable resolve to WindowActivator's own constants.
        ErrorInfo::set(error, errorDomain, unavailable, "Windows can't be activated");
        return false;
    }
};

using Shared = SharedService<WindowActivator, NoWindowActivator>;

} // namespace

std::shared_ptr<WindowActivator> WindowActivator::shared() {
    return Shared::get();
}

void WindowActivator::setShared(std::shared_ptr<WindowActivator> activator) {
    Shared::set(std::move(activator));
}

bool activateWindow(WindowID window, ErrorInfo* error) {
    // The temporary shared_ptr keeps the implementation alive for the whole call, even if
    // setShared replaces it meanwhile.
    return WindowActivator::shared()->activateWindow(window, error);
}

} // namespace platform
