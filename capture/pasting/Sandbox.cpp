/*
 * Detects a Flatpak sandbox once per process, and shows the alert about missing key presses at
 * most once per permission, remembering that in the standard user defaults.
 */
#include "capture/pasting/Sandbox.h"

#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/Alerts.h"

#include <filesystem>
#include <optional>
#include <system_error>

bool isInSandboxContainer(const std::string& rootFolder) {
    // The error_code overload keeps a failing check from throwing, and a failed check counts as
    // not sandboxed.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(rootFolder) / ".flatpak-info", error);
}

namespace {

std::optional<bool>& sandboxed() {
    // This stays empty until first asked, and both isAppSandboxed and setSandboxRootFolder fill
    // it.
    static std::optional<bool> answer;
    return answer;
}

} // namespace

bool isAppSandboxed() {
    if (!sandboxed()) sandboxed() = isInSandboxContainer();
    return *sandboxed();
}

void setSandboxRootFolder(const std::string& rootFolder) {
    sandboxed() = isInSandboxContainer(rootFolder);
}

std::string accessPermissionAlertShownKey(const std::string& permission) {
    return "AlertForAccessTo" + permission + "Shown";
}

bool mayAlertForAccessPermission(const std::string& action, const std::string& permission) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string key = accessPermissionAlertShownKey(permission);
    // Once the key is set, the alert never shows again for this permission.
    if (defaults.boolForKey(key)) return false;

    const std::string name = OV::appDisplayName();
    platform::AlertRequest alert;
    alert.message = name + " can't " + action + " here.";
    alert.informativeText =
        "This desktop doesn't let " + name +
        " press keys in other applications: the X server has no XTEST extension, or the "
        "session runs on Wayland. Press the keys yourself, or log in to an X11 session whose "
        "server has XTEST.";
    alert.buttons = {"OK"};
    platform::Alerts::shared()->runModal(alert);
    // The key is set only after the modal alert has been dismissed.
    defaults.set(key, true);
    return true;
}
