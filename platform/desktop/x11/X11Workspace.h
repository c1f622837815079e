#pragma once

#include "platform/desktop/Workspace.h"
#include "platform/desktop/x11/XDGApplications.h"

#include <map>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace platform {

// The workspace of an X11 desktop run by an EWMH window manager.
//
// The front application is the one of the window the window manager names active
// (_NET_ACTIVE_WINDOW), asked of the server only after a property event said that the
// active window, or its class or process, changed; the running ones are those of its client list
// (_NET_CLIENT_LIST). A window's application is known by its class (WM_CLASS) and process
// (_NET_WM_PID), and found among the installed desktop entries (the .desktop files of
// $XDG_DATA_HOME and $XDG_DATA_DIRS): by the entry's StartupWMClass, else by an entry whose id is
// the class or the instance name, ignoring case. The entry gives the identifier, name and icon; a
// window without one goes by its class.
//
// Scheme handlers come from the mimeapps.list files and the desktop entries
// (XDGApplications), read once and again when they change: asking starts no process.
// Addresses open through xdg-open, which gets its argument in an argument vector, never
// through a shell, and is not waited for.
class X11Workspace final : public Workspace {
public:
    // Nothing, and a line in the system log, when the display can't be reached.
    static std::shared_ptr<X11Workspace> open(const std::string& display = {});
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    bool openURL(const URL& url) override;
    std::optional<std::string> applicationForURLScheme(const std::string& scheme) override;

private:
    X11Workspace(xcb_connection_t* connection, xcb_window_t root);
    // The requests for what names a window's application (its class and process), sent;
    // their answers are awaited in applicationOfAnswers().
    struct WindowQuestions {
        xcb_get_property_cookie_t windowClass;
        xcb_get_property_cookie_t processIdentifier;
    };
    WindowQuestions ask(xcb_window_t window);
    std::optional<RunningApplication> applicationOfAnswers(WindowQuestions asked);
    std::optional<RunningApplication> applicationOfWindow(xcb_window_t window);
    std::vector<xcb_window_t> windowsOfRootProperty(const char* name);
    xcb_atom_t atom(const char* name);
    // Whether the active window, or its class or process, changed since the last answer
    // (the property events that came meanwhile say so).
    bool frontChanged();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::map<std::string, xcb_atom_t> atoms_;
    XDGApplications applications_;
    // The last answer about the front application, and the active window it was for.
    std::optional<std::optional<RunningApplication>> front_;
    xcb_window_t activeWindow_ = XCB_NONE;
    std::uint64_t frontGeneration_ = 0;
};

} // namespace platform
