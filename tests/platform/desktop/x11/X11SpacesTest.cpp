/*
 * Checks X11Spaces::isInCurrentSpace on a private X display, with the fixture playing the window
 * manager through an xcb connection of its own. The fixture writes _NET_CURRENT_DESKTOP on the
 * root window and _NET_WM_DESKTOP on one unmapped test window. After each write it waits for a
 * round trip, so X11Spaces, on its separate connection, sees the new values. A window counts as in
 * the current space when the desktops match, when its desktop is 0xFFFFFFFF, or when either
 * property is missing. An unknown window, WindowID::none and a display that can't be reached also
 * answer true.
 */
#include "platform/desktop/x11/X11Spaces.h"

#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/LogCapture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <xcb/xcb.h>

using platform::WindowID;
using platform::X11Spaces;

namespace {

// Plays the window manager: announces the current desktop and puts windows on desktops.
class X11SpacesTest : public testing::Test {
protected:
    void SetUp() override {
        // With no Xvfb the test is skipped, and connection_ stays null so TearDown disconnects
        // nothing.
        if (!display_.isRunning()) GTEST_SKIP() << display_.problem();
        connection_ = xcb_connect(display_.name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The window must exist on the server before X11Spaces, on another connection, is asked
        // about it.
        sync();
    }
    void TearDown() override {
        if (connection_) xcb_disconnect(connection_);
    }

    std::uint32_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(strlen(name)), name),
            nullptr);
        const std::uint32_t atom = reply->atom;
        free(reply);
        return atom;
    }

    void setDesktop(std::uint32_t window, const char* property,
                    std::optional<std::uint32_t> value) {
        // A value replaces the property with one 32-bit CARDINAL; no value deletes it, as the "not
        // placed" and "no virtual desktops" cases need.
        if (value)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property),
                                XCB_ATOM_CARDINAL, 32, 1, &*value);
        else
            xcb_delete_property(connection_, window, atom(property));
        sync();
    }

    // Returns once the server has carried out every request sent before.
    void sync() {
        // The server handles one connection's requests in order, so the GetInputFocus reply
        // arrives only after every earlier request is done.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    XvfbDisplay display_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t window_ = 0;
};

TEST_F(X11SpacesTest, AWindowIsInTheCurrentSpaceWhenOnTheCurrentDesktopOrOnAll) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> current;
        std::optional<std::uint32_t> windowDesktop;
        bool inCurrentSpace;
    };
    const Case cases[] = {
        {"same desktop", 1, 1, true},
        {"other desktop", 1, 0, false},
        {"other desktop, high number", 0, 7, false},
        {"on all desktops", 1, 0xFFFFFFFF, true},
        {"window not placed by the window manager", 1, std::nullopt, true},
        {"no virtual desktops", std::nullopt, 0, true},
    };
    // One X11Spaces serves every case, so each expectation holds only if each call reads the
    // properties afresh.
    X11Spaces spaces(display_.name());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites both properties, so nothing from the previous case is left behind.
        setDesktop(root_, "_NET_CURRENT_DESKTOP", c.current);
        setDesktop(window_, "_NET_WM_DESKTOP", c.windowDesktop);
        EXPECT_EQ(spaces.isInCurrentSpace(WindowID(window_)), c.inCurrentSpace);
    }
}

TEST_F(X11SpacesTest, WhatCantBeLearnedCountsAsHere) {
    setDesktop(root_, "_NET_CURRENT_DESKTOP", 1);
    X11Spaces spaces(display_.name());
    EXPECT_TRUE(spaces.isInCurrentSpace(WindowID::none));
    // window_ + 1000 is an id no window was created with here.
    EXPECT_TRUE(spaces.isInCurrentSpace(WindowID(window_ + 1000))) << "no such window";

    LogCapture quiet;
    // This X11Spaces was built for a display it can't connect to and must still answer true.
    X11Spaces unreachable(":9999");
    EXPECT_TRUE(unreachable.isInCurrentSpace(WindowID(window_)));
}

} // namespace
