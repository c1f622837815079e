/*
 * Defines the controller that installs a shortcut as a menu item's key equivalent, and the
 * function that makes one. create builds the controller, gives it the three blocks that write or
 * read the shared menu item, and then binds its stored-shortcut key. The make function supplies
 * the standard user defaults and installs what is stored.
 */
#include "shortcuts/LocalShortcutViewController.h"

#include "platform/base/UserDefaults.h"
#include "shortcuts/KeyboardEvents.h"
#include "shortcuts/KeyboardShortcut.h"

#include <utility>

std::shared_ptr<LocalShortcutViewController>
LocalShortcutViewController::create(std::shared_ptr<platform::UserDefaults> userDefaults,
                                    const std::string& shortcutKey,
                                    std::shared_ptr<OV::MenuItemShortcut> itemWithKeyEquivalent) {
    std::shared_ptr<LocalShortcutViewController> controller(
        new LocalShortcutViewController(std::move(itemWithKeyEquivalent)));
    controller->setup();
    // Runs after setup, so the blocks are already set when the storage is bound.
    controller->storageInUserDefaults(std::move(userDefaults), shortcutKey);
    return controller;
}

// The blocks share the menu item with the controller rather than the controller itself,
// which holds them.
void LocalShortcutViewController::setup() {
    setInstallShortcut(
        [item = itemWithKeyEquivalent_](std::uint16_t keyCode,
                                        std::uint32_t modifiers) -> std::optional<std::string> {
            // The key code becomes the item's key-equivalent text and the modifier bits become
            // event flags; every key gets an empty optional back.
            item->keyEquivalent = KeyboardShortcut::keyEquivalentForKeyCode(keyCode);
            item->modifierMask = eventFlagsFromModifierBits(modifiers);
            return std::nullopt;
        });
    // The shortcut counts as installed while the item has any key equivalent; the key code and
    // modifiers passed in are not compared.
    setIsInstalledShortcut([item = itemWithKeyEquivalent_](std::uint16_t, std::uint32_t) {
        return !item->keyEquivalent.empty();
    });
    setUninstallShortcut([item = itemWithKeyEquivalent_](std::uint16_t, std::uint32_t) {
        item->keyEquivalent.clear();
        item->modifierMask = 0;
    });
}

std::shared_ptr<LocalShortcutViewController>
makeLocalShortcutController(const std::string& shortcutKey,
                            std::shared_ptr<OV::MenuItemShortcut> menuItem) {
    auto controller = LocalShortcutViewController::create(platform::UserDefaults::standardShared(),
                                                          shortcutKey, std::move(menuItem));
    controller->installStoredShortcutAndRefreshViews();
    return controller;
}
