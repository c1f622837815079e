#pragma once

#include "platform/desktop/WindowID.h"

#include <memory>

namespace platform {

struct ErrorInfo;

// Gives the keyboard focus to a top-level window of any application, as if the user clicked
// it. Before a paste chosen with the mouse in the queue window, the program hands the focus
// back to the window the user worked in, so the paste keys reach it.
//
// Chosen once per process like `Spaces`: the application sets `X11WindowActivator`
// (x11/X11WindowActivator.h), tests a `FakeWindowActivator`. Until someone sets one, every
// activation fails. `activateWindow()` below is the short form.
//
//     platform::activateWindow(frontWindow);
class WindowActivator {
public:
    static constexpr const char* errorDomain = "platform.WindowActivator";
    enum ErrorCode : std::int64_t {
        unavailable = 1, // no window system to ask
        noWindow = 2,    // WindowID::none
        refused = 3,     // the window system refused (the window is gone, or not shown)
    };

    virtual ~WindowActivator() = default;

    // Asks for the window to become the active one. The window manager carries it out a
    // moment later; true means the request was made. Only a real window system knows which
    // windows exist and answers `refused`; FakeWindowActivator takes every window but none.
    virtual bool activateWindow(WindowID window, ErrorInfo* error) = 0;

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<WindowActivator> shared();
    // Chooses the implementation; nullptr goes back to the one that activates nothing.
    static void setShared(std::shared_ptr<WindowActivator> activator);
};

// WindowActivator::shared()->activateWindow(window, error).
bool activateWindow(WindowID window, ErrorInfo* error = nullptr);

} // namespace platform
