#pragma once

#include "platform/desktop/WindowActivator.h"

#include <memory>

namespace platform {

class X11Connection;

// The application's `WindowActivator` on X11. With a window manager that follows EWMH, it
// asks the window manager (a _NET_ACTIVE_WINDOW message to the root window, sent as a
// pager: the user chose the window, so focus-stealing prevention must not hold it back).
// On a display without one, nobody would act on that message, so it sets the input focus
// itself.
//
//     platform::WindowActivator::setShared(std::make_shared<platform::X11WindowActivator>(x11));
class X11WindowActivator final : public WindowActivator {
public:
    explicit X11WindowActivator(std::shared_ptr<X11Connection> connection);

    bool activateWindow(WindowID window, ErrorInfo* error) override;

private:
    // Whether an EWMH window manager runs: the root names a check window that names itself.
    bool hasWindowManager();

    std::shared_ptr<X11Connection> connection_;
};

} // namespace platform
