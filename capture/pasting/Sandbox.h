#pragma once

#include <string>

// Whether the program runs sandboxed, and the one-time alert that says why it can't press
// keys in other applications. The paste helper's checks (PasteHelper.h) use both.

// Whether the file system under `rootFolder` ("/" for the running program) is a Flatpak
// sandbox's: Flatpak puts its information file ".flatpak-info" at the root of every sandbox.
bool isInSandboxContainer(const std::string& rootFolder = "/");

// isInSandboxContainer() of the running program, asked on the first call and kept for the
// life of the process.
bool isAppSandboxed();
// Makes isAppSandboxed() ask again, of `rootFolder`: how a test plays a sandbox.
void setSandboxRootFolder(const std::string& rootFolder);

// The key of the standard user defaults that remembers the alert for `permission`
// ("AlertForAccessToAccessibilityShown").
std::string accessPermissionAlertShownKey(const std::string& permission);

// Shows, once per permission ever, a modal alert saying that the desktop doesn't let this
// program press keys in other applications, so it can't do `action` ("paste items"):
// `permission` names what is missing ("Accessibility", what key presses into other
// applications need). True when it showed the alert now; false when it had been shown
// before. Main thread.
bool mayAlertForAccessPermission(const std::string& action, const std::string& permission);
