#include "platform/desktop/x11/X11Workspace.h"

#include "tests/e2e/WindowManager.h"
#include "tests/platform/desktop/contract/WorkspaceContract.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/RecordingProgram.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Windows on a private display, made on a connection of the test's own.
class TestWindows {
public:
    explicit TestWindows(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~TestWindows() { xcb_disconnect(connection_); }

    xcb_window_t make(const std::string& windowClass, std::uint32_t pid, bool map) {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // An empty class or a process 0: the window doesn't say.
        const std::string both = windowClass + '\0' + windowClass + '\0';
        if (!windowClass.empty())
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, std::uint32_t(both.size()), both.data());
        if (pid != 0)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Window managers focus windows that say they take input.
        const std::uint32_t hints[9] = {1, 1};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
        if (map) xcb_map_window(connection_, window);
        sync();
        return window;
    }

    // Plays the window manager's part.
    void setRootWindows(const char* property, const std::vector<xcb_window_t>& windows) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom(property),
                            XCB_ATOM_WINDOW, 32, std::uint32_t(windows.size()), windows.data());
        sync();
    }

    // Maps the window again: a window mapped while the manager was starting may have escaped
    // it, and a new map request reaches it.
    void remap(xcb_window_t window) {
        xcb_unmap_window(connection_, window);
        xcb_map_window(connection_, window);
        sync();
    }

    // Asks the window manager to activate the window, as a pager does for a click.
    void requestActivation(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        sync();
    }

    bool rootHas(const char* property) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, root_, atom(property), XCB_ATOM_ANY, 0, 1), nullptr);
        const bool has = reply && reply->type != XCB_ATOM_NONE;
        free(reply);
        return has;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply->atom;
        free(reply);
        return atom;
    }
    void sync() {
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

struct X11Harness {
    XvfbDisplay display;
    std::shared_ptr<platform::X11Workspace> made;
    std::optional<TestWindows> windows;
    std::vector<xcb_window_t> clients;

    X11Harness() {
        if (!display.isRunning()) return;
        made = platform::X11Workspace::open(display.name());
        windows.emplace(display.name());
    }
    bool available() const { return made != nullptr; }
    std::string problem() const { return display.problem(); }
    std::shared_ptr<platform::Workspace> workspace() { return made; }
    std::size_t launch(const std::string& windowClass, std::int64_t pid) {
        clients.push_back(windows->make(windowClass, std::uint32_t(pid), false));
        windows->setRootWindows("_NET_CLIENT_LIST", clients);
        return clients.size() - 1;
    }
    void bringToFront(std::size_t window) {
        windows->setRootWindows("_NET_ACTIVE_WINDOW", {clients[window]});
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(X11, WorkspaceContract, X11Harness);

namespace {

TEST(X11WorkspaceTest, TheFrontWindowsApplicationIsFoundByItsDesktopEntry) {
    if (std::system("command -v openbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openbox";
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    const auto folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications/org";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "example.TovrelleNotes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tovrelle Notes\nIcon=accessories-text-editor\n"
           "StartupWMClass=TovrelleNotesWindow\n[Desktop Action New]\nName=Not this one\n";

    e2e::WindowManager openbox(display.name());
    ASSERT_TRUE(openbox.isServing()) << "openbox didn't start";
    TestWindows windows(display.name());
    const auto workspace = platform::X11Workspace::open(display.name());
    ASSERT_TRUE(workspace);
    const auto waitFor = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return condition();
    };
    // The window manager lists its clients once it has started; from then on it focuses
    // new windows.
    ASSERT_TRUE(waitFor([&] { return windows.rootHas("_NET_CLIENT_LIST"); }));
    const xcb_window_t window = windows.make("TovrelleNotesWindow", 4242, true);
    int tries = 0;
    ASSERT_TRUE(waitFor([&] {
        if (!workspace->runningApplications().empty()) return true;
        if (++tries % 25 == 0) windows.remap(window);
        return false;
    })) << "the window manager didn't take the window";
    // New windows usually get the focus; one mapped while the manager was still starting
    // may not, and then activating it is what a user's click does.
    std::optional<platform::RunningApplication> front;
    ASSERT_TRUE(waitFor([&] {
        front = workspace->frontmostApplication();
        if (!front) windows.requestActivation(window);
        return front.has_value();
    })) << "the window manager made no window active";
    EXPECT_EQ(front->bundleIdentifier, "org-example.TovrelleNotes");
    EXPECT_EQ(front->localizedName, "Tovrelle Notes");
    EXPECT_EQ(front->icon, "accessories-text-editor");
    EXPECT_EQ(front->processIdentifier, 4242);

    // Mousepad's entry (org.xfce.mousepad.desktop) names no window class: its id's last part
    // is the window's class.
    std::ofstream(folder.parent_path() / "org.xfce.mousepad.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad %U\n"
           "Icon=org.xfce.mousepad\n";
    windows.make("Mousepad", 4343, true);
    std::optional<platform::RunningApplication> mousepad;
    EXPECT_TRUE(waitFor([&] {
        for (const auto& application : workspace->runningApplications())
            if (application.processIdentifier == 4343) mousepad = application;
        return mousepad && mousepad->bundleIdentifier == "org.xfce.mousepad";
    })) << (mousepad ? mousepad->bundleIdentifier : "no window");
    if (mousepad) {
        EXPECT_EQ(mousepad->localizedName, "Mousepad");
        EXPECT_EQ(mousepad->icon, "org.xfce.mousepad");
    }
}

} // namespace

namespace {

// The windows of the client list are asked about all at once; each answer still goes with
// its own window: its class and process, none for a window without a class (a listed window
// that is gone), no process where the window names none, one entry per application.
TEST(X11WorkspaceTest, EveryListedWindowGetsItsOwnApplication) {
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    TestWindows windows(display.name());
    const auto workspace = platform::X11Workspace::open(display.name());
    ASSERT_TRUE(workspace);
    struct Window {
        const char* windowClass;
        std::uint32_t pid;
    };
    const Window made[] = {{"Alpha", 101}, {"", 102},      {"Beta", 0},     {"Gamma", 103},
                           {"Alpha", 101}, {"Delta", 104}, {"Epsilon", 105}};
    std::vector<xcb_window_t> listed;
    for (const Window& window : made)
        listed.push_back(windows.make(window.windowClass, window.pid, false));
    // A window that is no more.
    listed.insert(listed.begin() + 3, xcb_window_t(0x7fffff));
    windows.setRootWindows("_NET_CLIENT_LIST", listed);

    std::vector<std::pair<std::string, std::int64_t>> found;
    for (const auto& application : workspace->runningApplications())
        found.emplace_back(application.bundleIdentifier, application.processIdentifier);
    EXPECT_EQ(found,
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {"Alpha", 101}, {"Beta", 0}, {"Gamma", 103}, {"Delta", 104}, {"Epsilon", 105}}));
}

// Asking for a scheme's handler happens on every paste and twice a second while the
// preferences show the helper's state: it must never start a program (a stand-in xdg-mime
// that answers something else would tell), and it follows the user's files.
TEST(X11WorkspaceTest, SchemeHandlersComeFromTheDesktopFilesWithoutStartingAProgram) {
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    RecordingProgram xdgMime("xdg-mime", "not-from-the-files.desktop\n");
    const std::string savedPath = std::getenv("PATH");
    setenv("PATH", xdgMime.path().c_str(), 1);
    const auto data = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
    const auto config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME"));
    std::filesystem::create_directories(data);
    std::ofstream(data / "org.example.TovrelleHelper.desktop")
        << "[Desktop Entry]\nType=Application\nName=Helper\nExec=true\n"
           "MimeType=x-scheme-handler/tovrelle-test-helper;\n";
    std::ofstream(data / "org.example.Chosen.desktop")
        << "[Desktop Entry]\nType=Application\nName=Chosen\nExec=true\n";

    const auto workspace = platform::X11Workspace::open(display.name());
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->applicationForURLScheme("tovrelle-test-helper"),
              "org.example.TovrelleHelper");
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/tovrelle-test-helper=org.example.Chosen."
           "desktop\n";
    EXPECT_EQ(workspace->applicationForURLScheme("tovrelle-test-helper"), "org.example.Chosen");
    EXPECT_FALSE(workspace->applicationForURLScheme("tovrelle-test-nobody"));
    EXPECT_EQ(xdgMime.calls(), "");

    setenv("PATH", savedPath.c_str(), 1);
    std::filesystem::remove(config / "mimeapps.list");
    std::filesystem::remove_all(data);
}

} // namespace
