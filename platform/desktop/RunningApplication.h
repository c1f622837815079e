#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An application with a window on the desktop.
//
// `bundleIdentifier` is the application's desktop-entry id where one is known
// ("org.gnome.TextEditor", the .desktop file's name without the extension), else its
// window class ("XTerm"). `icon` is the entry's icon: a name of the icon theme
// ("accessories-text-editor") or an absolute path; empty when there is none.
struct RunningApplication {
    std::string bundleIdentifier;
    std::string localizedName;
    std::string icon;
    std::int64_t processIdentifier = 0; // 0 when the window doesn't say

    bool operator==(const RunningApplication&) const = default;
};

} // namespace platform
