#pragma once

#include "platform/desktop/Spaces.h"

#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace platform {

// The application's `Spaces` on an X11 desktop: virtual desktops as the window manager
// announces them (EWMH: the root window's _NET_CURRENT_DESKTOP, each window's
// _NET_WM_DESKTOP, where 0xFFFFFFFF means "on every desktop").
//
//     platform::Spaces::setShared(std::make_shared<platform::X11Spaces>());   // in main()
//
// It keeps a connection of its own to the display, so it works whichever toolkit drew the
// window. Whatever it can't learn counts as "in the current Space": no display, a window
// manager without virtual desktops, a window the window manager doesn't manage (yet).
class X11Spaces final : public Spaces {
public:
    // Connects to the display of that name; empty: the one $DISPLAY names.
    explicit X11Spaces(const std::string& display = {});
    ~X11Spaces() override;
    X11Spaces(const X11Spaces&) = delete;
    X11Spaces& operator=(const X11Spaces&) = delete;

    bool isInCurrentSpace(WindowID window) override;

private:
    // The first 32-bit value of a CARDINAL property of the window, if it has one.
    std::optional<std::uint32_t> cardinalProperty(std::uint32_t window, std::uint32_t atom);

    xcb_connection_t* connection_ = nullptr; // null when the display can't be reached
    std::uint32_t root_ = 0;
    std::uint32_t currentDesktopAtom_ = 0;
    std::uint32_t windowDesktopAtom_ = 0;
};

} // namespace platform
