// Not used by the program yet: local shortcuts in the settings and the clipping preview.
#pragma once

#include "foundation/ui_support/MenuItemShortcut.h"
#include "shortcuts/KeyboardShortcutViewController.h"

#include <memory>
#include <string>

// A shortcut controller whose shortcut is the key equivalent of a menu item: installing it
// sets the item's key equivalent and modifier mask, removing it empties them. Any key may be
// such a shortcut, with or without modifiers.
//
//     auto controller = makeLocalShortcutController("ShowPreviewShortcut", previewItemShortcut);
class LocalShortcutViewController final : public KeyboardShortcutViewController {
public:
    // Not yet installed: call installStoredShortcutAndRefreshViews() (the make function
    // below does).
    static std::shared_ptr<LocalShortcutViewController>
    create(std::shared_ptr<platform::UserDefaults> userDefaults, const std::string& shortcutKey,
           std::shared_ptr<OV::MenuItemShortcut> itemWithKeyEquivalent);

    const std::shared_ptr<OV::MenuItemShortcut>& itemWithKeyEquivalent() const {
        return itemWithKeyEquivalent_;
    }

private:
    explicit LocalShortcutViewController(std::shared_ptr<OV::MenuItemShortcut> item)
        : itemWithKeyEquivalent_(std::move(item)) {}

    void setup();

    std::shared_ptr<OV::MenuItemShortcut> itemWithKeyEquivalent_;
};

// A local controller over the standard user defaults, with the stored shortcut installed.
std::shared_ptr<LocalShortcutViewController>
makeLocalShortcutController(const std::string& shortcutKey,
                            std::shared_ptr<OV::MenuItemShortcut> menuItem);
