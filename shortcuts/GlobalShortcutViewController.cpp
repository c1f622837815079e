/*
 * Connects a shortcut-recorder controller to the shortcut registrar. create wires three callbacks
 * that install a global shortcut, test it and uninstall it under the controller's owner_, and
 * points the recorder's storage at a user-defaults key. refusalOfRecordedShortcut checks a
 * recorded combination against the registrar before it is stored. The factory functions build a
 * controller on the standard defaults and the default registrar, then install whatever shortcut is
 * stored; one of them supplies an action that toggles a Boolean default.
 */
#include "shortcuts/GlobalShortcutViewController.h"

#include "foundation/ui_support/UserDefaultsExtras.h"
#include "platform/base/UserDefaults.h"

#include <utility>

// The controller must be owned by a shared_ptr before setup runs, because shared_from_this needs
// existing shared ownership. The registrar and the action can be set after setup, since the
// callbacks read them only when they run.
std::shared_ptr<GlobalShortcutViewController> GlobalShortcutViewController::create(
    std::shared_ptr<platform::UserDefaults> userDefaults, const std::string& shortcutKey,
    KeyboardShortcutRegistrar& registrar, std::function<void()> action) {
    std::shared_ptr<GlobalShortcutViewController> controller(
        new GlobalShortcutViewController(shortcutKey));
    controller->setup();
    controller->storageInUserDefaults(std::move(userDefaults), shortcutKey);
    controller->shortcutRegistrar_ = &registrar;
    controller->shortcutAction_ = std::move(action);
    return controller;
}

// The blocks read the registrar and the action when they run, so later changes of either
// take effect with the next install. They hold the controller weakly: it holds them.
void GlobalShortcutViewController::setup() {
    const std::weak_ptr<GlobalShortcutViewController> weakSelf =
        std::static_pointer_cast<GlobalShortcutViewController>(shared_from_this());
    setInstallShortcut(
        [weakSelf](std::uint16_t keyCode, std::uint32_t modifiers) -> std::optional<std::string> {
            auto self = weakSelf.lock();
            // When the controller is gone or has no registrar, the install reports
            // notInstalledText.
            if (!self || !self->shortcutRegistrar_)
                return KeyboardShortcutRegistrar::notInstalledText;
            // The action is copied into the registration at this point, so a later change of
            // shortcutAction_ applies only from the next install.
            return self->shortcutRegistrar_->installGlobalShortcutWithKeyCode(
                keyCode, modifiers, self->shortcutAction_, self->owner_);
        });
    setIsInstalledShortcut([weakSelf](std::uint16_t keyCode, std::uint32_t modifiers) {
        auto self = weakSelf.lock();
        // This is true only when the registrar names this controller's owner_. A combination held
        // by another command counts as not installed here.
        return self && self->shortcutRegistrar_ &&
               self->shortcutRegistrar_->ownerOfGlobalShortcutWithKeyCode(keyCode, modifiers) ==
                   self->owner_;
    });
    setUninstallShortcut([weakSelf](std::uint16_t keyCode, std::uint32_t modifiers) {
        auto self = weakSelf.lock();
        // When the controller is gone or has no registrar, nothing is removed.
        if (self && self->shortcutRegistrar_)
            self->shortcutRegistrar_->removeGlobalShortcutWithKeyCode(keyCode, modifiers,
                                                                      self->owner_);
    });
}

// The registrar's own checks, in its order, before anything is stored: storing first would
// uninstall this command's shortcut for one that can't be installed.
std::optional<std::string>
GlobalShortcutViewController::refusalOfRecordedShortcut(std::uint16_t keyCode,
                                                        std::uint32_t modifiers) const {
    // Without a registrar, the rejected and in-use checks are skipped, and only the validity check
    // applies.
    if (shortcutRegistrar_ && shortcutRegistrar_->isRejectedKeyCode(keyCode, modifiers))
        return KeyboardShortcutRegistrar::rejectedText;
    if (!KeyboardShortcutRegistrar::isValidGlobalShortcut(keyCode, modifiers))
        return KeyboardShortcutRegistrar::invalidText;
    if (shortcutRegistrar_) {
        const std::optional<std::string> owner =
            shortcutRegistrar_->ownerOfGlobalShortcutWithKeyCode(keyCode, modifiers);
        // A combination already owned by this same owner is not a conflict, so recording the
        // current shortcut again passes.
        if (owner && *owner != owner_) return KeyboardShortcutRegistrar::inUseText;
    }
    // nullopt means the combination may be stored.
    return std::nullopt;
}

std::shared_ptr<GlobalShortcutViewController>
makeGlobalShortcutController(const std::string& shortcutKey, std::function<void()> action) {
    auto controller = GlobalShortcutViewController::create(
        platform::UserDefaults::standardShared(), shortcutKey,
        KeyboardShortcutRegistrar::defaultRegistrar(), std::move(action));
    // Installs the shortcut already stored under shortcutKey before handing the controller out.
    controller->installStoredShortcutAndRefreshViews();
    return controller;
}

std::shared_ptr<GlobalShortcutViewController>
makeGlobalShortcutControllerTogglingBool(const std::string& shortcutKey,
                                         const std::string& boolKey) {
    return makeGlobalShortcutController(
        shortcutKey, [boolKey] { OV::toggleBool(platform::UserDefaults::standard(), boolKey); });
}
