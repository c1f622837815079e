/*
 * Records each window it is asked to activate. WindowID::none fails with noWindow and is not
 * recorded.
 */
#include "platform/desktop/fake/FakeWindowActivator.h"

#include "platform/base/ErrorInfo.h"

namespace platform {

bool FakeWindowActivator::activateWindow(WindowID window, ErrorInfo* error) {
    if (window == WindowID::none) {
        ErrorInfo::set(error, errorDomain, noWindow, "No window to activate");
        return false;
    }
    activated_.push_back(window);
    return true;
}

} // namespace platform
