#pragma once

#include "platform/desktop/WindowID.h"

#include <string>

// The application the user works in, as the focus hand-over before a paste needs it: its
// bundle identifier (the desktop-entry id where known, else its WM_CLASS) and the window
// that takes the keyboard focus back. While a window of this program has the focus, it is
// the application whose window had it before.
struct FrontmostApplication {
    std::string bundleIdentifier;
    platform::WindowID window = platform::WindowID::none;
};
