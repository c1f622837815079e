#pragma once

#include "shortcuts/KeyboardShortcutRegistrar.h"
#include "shortcuts/KeyboardShortcutViewController.h"

#include <functional>
#include <memory>
#include <string>

// A shortcut controller whose shortcut is a global hot key that runs the command's action:
// one per command of the program ("PasteNextShortcut", "ClearAllShortcut", ...), made at
// launch and kept until the program ends.
//
//     pasteNext_ = makeGlobalShortcutController("PasteNextShortcut", [this] { pasteNext(); });
//
// The hot key is installed in the registrar in the name of the shortcut key, so two commands
// never share a combination: a recording of a combination another command holds is refused
// with "This shortcut is already used by another command" (the command keeps its own
// shortcut), and so is a stored one on install. A recorded key without control, option or
// command is refused ("Invalid shortcut") unless it is a function key, and so is one the
// registrar rejects. Releasing the controller leaves the hot key installed.
class GlobalShortcutViewController final : public KeyboardShortcutViewController {
public:
    // Not yet installed: call installStoredShortcutAndRefreshViews() (the make functions
    // below do).
    static std::shared_ptr<GlobalShortcutViewController>
    create(std::shared_ptr<platform::UserDefaults> userDefaults, const std::string& shortcutKey,
           KeyboardShortcutRegistrar& registrar, std::function<void()> action);

    // Not kept alive by the controller: the registrar outlives it.
    KeyboardShortcutRegistrar* shortcutRegistrar() const { return shortcutRegistrar_; }
    void setShortcutRegistrar(KeyboardShortcutRegistrar* registrar) {
        shortcutRegistrar_ = registrar;
    }
    const std::function<void()>& shortcutAction() const { return shortcutAction_; }
    void setShortcutAction(std::function<void()> action) { shortcutAction_ = std::move(action); }
    // The command the hot key is installed for.
    const std::string& owner() const { return owner_; }

protected:
    std::optional<std::string> refusalOfRecordedShortcut(std::uint16_t keyCode,
                                                         std::uint32_t modifiers) const override;

private:
    explicit GlobalShortcutViewController(std::string owner) : owner_(std::move(owner)) {}

    void setup();

    KeyboardShortcutRegistrar* shortcutRegistrar_ = nullptr;
    std::function<void()> shortcutAction_;
    std::string owner_;
};

// A global controller over the standard user defaults and the default registrar, with the
// stored shortcut installed.
std::shared_ptr<GlobalShortcutViewController>
makeGlobalShortcutController(const std::string& shortcutKey, std::function<void()> action);

// The same, with an action that turns the Boolean default `boolKey` over.
std::shared_ptr<GlobalShortcutViewController>
makeGlobalShortcutControllerTogglingBool(const std::string& shortcutKey,
                                         const std::string& boolKey);
