#pragma once

#include "platform/base/URL.h"
#include "platform/desktop/RunningApplication.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the program asks of the desktop about applications: which one is
// in front, which ones run, opening an address, and which application would open addresses
// of a scheme.
//
// Chosen once per process like `HotKeys`: the application sets an `X11Workspace`
// (x11/X11Workspace.h), tests a `FakeWorkspace` (fake/FakeWorkspace.h). Until someone sets
// one, no application is in front or running, and URLs go to the desktop's opener.
//
//     if (auto front = platform::Workspace::shared()->frontmostApplication())
//         remember(front->bundleIdentifier);
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application of the active window; nothing when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The applications with windows, each once, in the window manager's order.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // Hands the address to the application the desktop prefers; whether that could start.
    virtual bool openURL(const URL& url) = 0;
    // The desktop-entry id of the application that opens addresses of the scheme ("mailto"),
    // nothing when none does.
    virtual std::optional<std::string> applicationForURLScheme(const std::string& scheme) = 0;

    static std::shared_ptr<Workspace> shared();
    // nullptr goes back to the stand-in that knows no applications.
    static void setShared(std::shared_ptr<Workspace> workspace);
};

} // namespace platform
