#pragma once

#include "capture/pasting/FrontmostApplication.h"
#include "platform/desktop/WindowID.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

// Readies the front application for a paste chosen with the mouse in the queue window: the
// paste keys must reach the application the user works in, not the queue window. When the
// queue window has the keyboard focus, the focus goes back to the front application's window
// (platform::WindowActivator). Applications that own the clipboard themselves (Java,
// LibreOffice, remote desktops) re-read it only when they get the focus anew, so for them
// this program's own window takes the focus first, whether or not the queue window had it.
//
//     prepareFrontmostAppForPaste(queueWindowIsKey, {"org.gnome.TextEditor", editorWindow},
//                                 queueWindowID);
//     pasteRow(row);
//
// Settings, read once on first use and kept until the program ends:
// - "ClipboardOwningAppBundleIDParts": array of texts that adjust the built-in list of
//   clipboard owners; "-java" takes "java" out, "MyApp" adds "myapp". An application is a
//   clipboard owner when its lower-cased bundle identifier, or one of its parts between
//   dots, is in the list.
// - "AppsAcceptKeystrokesWhenInactive": dictionary from bundle identifier to a Boolean, over
//   the built-in {"com.adobe.Acrobat.Pro": true}; an application with true there keeps the
//   focus where it is.
class PasteFocusHandOver {
public:
    explicit PasteFocusHandOver(std::shared_ptr<platform::UserDefaults> userDefaults);

    // Whether it handed the focus over (a short pause included, so that the window manager
    // has done it). `ownWindow` is the window of this program that takes the focus first for
    // a clipboard owner (none: skipped).
    bool prepareFrontmostAppForPaste(bool queueWindowIsKey, const FrontmostApplication& front,
                                     platform::WindowID ownWindow);

    // The lower-cased bundle identifiers and parts of the clipboard owners.
    const std::set<std::string>& clipboardOwningAppBundleIDParts();
    // Whether the application takes keystrokes while it is not active.
    bool acceptsKeystrokesWhenInactive(const std::string& bundleID);

private:
    bool isClipboardOwner(const std::string& bundleID);

    std::shared_ptr<platform::UserDefaults> userDefaults_;
    std::optional<std::set<std::string>> clipboardOwningAppBundleIDParts_;
    std::optional<std::map<std::string, bool>> appsAcceptKeystrokesWhenInactive_;
};

// PasteFocusHandOver::prepareFrontmostAppForPaste of one hand-over over the standard user
// defaults, kept for the life of the program. Main thread only.
bool prepareFrontmostAppForPaste(bool queueWindowIsKey, const FrontmostApplication& front,
                                 platform::WindowID ownWindow);
