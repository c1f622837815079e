#pragma once

#include <cstdint>

namespace platform {

// Names a top-level window of this program to the desktop services (alerts shown as sheets,
// virtual desktops) without tying those services to the interface toolkit. The value is
// the window system's own id of the window (the X11 window id); `WindowID::none` stands for
// "no window".
//
//     platform::WindowID queue = platform::windowIDOf(queueWindow);   // qt/QtWindows.h
//     OV::showInWindow(alert, queue, [](const platform::AlertResponse& r) { ... });
//
// Tests that never show a window use any number they like: `platform::WindowID{7}`.
enum class WindowID : std::uint64_t { none = 0 };

} // namespace platform
