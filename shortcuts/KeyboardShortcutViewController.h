#pragma once

#include "shortcuts/KeyCodeAndModifiers.h"
#include "shortcuts/KeyboardShortcutViewDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
} // namespace platform

class ShortcutFeedbackLabel;
class ShortcutInputView;

// Ties one stored shortcut to the place where it takes effect and to the shortcut fields
// that show it. It installs the stored shortcut, installs it again whenever the stored value
// changes (from a field, from another process, from a defaults edit), shows the shortcut in
// every attached field and an install failure in every attached label, and turns the end of
// a recording in a field into a stored value.
//
// Where a shortcut takes effect is up to five blocks (save, retrieve, install, is-installed,
// uninstall); GlobalShortcutViewController makes them global hot keys,
// LocalShortcutViewController a menu item's key equivalent. The owner keeps the controller:
//
//     auto controller = makeGlobalShortcutController("PasteNextShortcut", [this] { ... });
//     controller->attachInputView(field, label);     // the preferences page opens
//     controller->detachInputView(field.get(), label.get());   // ...and closes
//
// A change of the stored value reinstalls on the main queue (platform::DispatchQueue::main()),
// whichever thread reported it. Everything else runs on the main thread.
class KeyboardShortcutViewController
    : public KeyboardShortcutViewDelegate,
      public std::enable_shared_from_this<KeyboardShortcutViewController> {
public:
    using SaveShortcut = std::function<void(std::uint16_t keyCode, std::uint32_t modifiers)>;
    using RetrieveShortcut = std::function<bool(std::uint16_t& keyCode, std::uint32_t& modifiers)>;
    // Nothing on success, else the failure text to show.
    using InstallShortcut =
        std::function<std::optional<std::string>(std::uint16_t keyCode, std::uint32_t modifiers)>;
    using IsInstalledShortcut = std::function<bool(std::uint16_t keyCode, std::uint32_t modifiers)>;
    using UninstallShortcut = std::function<void(std::uint16_t keyCode, std::uint32_t modifiers)>;

    // A controller whose five blocks the caller sets.
    static std::shared_ptr<KeyboardShortcutViewController> create();

    void setSaveShortcut(SaveShortcut block) { saveShortcut_ = std::move(block); }
    void setRetrieveShortcut(RetrieveShortcut block) { retrieveShortcut_ = std::move(block); }
    void setInstallShortcut(InstallShortcut block) { installShortcut_ = std::move(block); }
    void setIsInstalledShortcut(IsInstalledShortcut block) {
        isInstalledShortcut_ = std::move(block);
    }
    void setUninstallShortcut(UninstallShortcut block) { uninstallShortcut_ = std::move(block); }

    // Keeps the shortcut under `shortcutKey` (KeyboardShortcutInUserDefaults.h): sets the save
    // and retrieve blocks, and reinstalls on every change of the stored value.
    void storageInUserDefaults(std::shared_ptr<platform::UserDefaults> userDefaults,
                               const std::string& shortcutKey);

    void saveShortcutKeyCode(std::uint16_t keyCode, std::uint32_t modifiers);
    // False when nothing is stored, or the shortcut was removed ("KCM:(65535,0)").
    bool retrieveShortcutKeyCode(std::uint16_t& keyCode, std::uint32_t& modifiers) const;
    // Uninstalls the shortcut this controller installed last, then installs this one.
    std::optional<std::string> installShortcutWithKeyCode(std::uint16_t keyCode,
                                                          std::uint32_t modifiers);
    void uninstallLastShortcut();
    // Installs what is stored (or uninstalls when nothing is) and shows the outcome in
    // every attached field and label.
    void installStoredShortcutAndRefreshViews();

    // Takes a refusal of a recording (an invalid shortcut, one used by another command)
    // away from the labels: the user has moved on (Escape, a recording elsewhere).
    void dismissRefusal();

    // The controller keeps both until they are detached, and becomes the field's delegate.
    void attachInputView(std::shared_ptr<ShortcutInputView> inputView,
                         std::shared_ptr<ShortcutFeedbackLabel> feedbackLabel);
    // Detaches the pair attached with these very objects; the shortcut stays installed.
    void detachInputView(const ShortcutInputView* inputView,
                         const ShortcutFeedbackLabel* feedbackLabel);
    void updateAttachedViewsWithString(const std::string& string);
    void updateAttachedViewsWithFeedback(const std::string& feedback);

    // The shortcut this controller installed and has not uninstalled.
    const std::optional<KeyCodeAndModifiers>& lastInstalledShortcut() const {
        return lastInstalledShortcut_;
    }

    void shortcutRecordingDidBegin(const ShortcutRecording& recorder,
                                   ShortcutInputView& view) override;
    void shortcutRecordingUpdated(const ShortcutRecording& recorder,
                                  ShortcutInputView& view) override;
    void shortcutRecordingCleared(const ShortcutRecording& recorder,
                                  ShortcutInputView& view) override;
    bool shortcutRecordingDidEnd(const ShortcutRecording& recorder,
                                 ShortcutInputView& view) override;

protected:
    KeyboardShortcutViewController() = default;

    // Why a recorded key with these modifiers may not be stored, or nothing when it may. A
    // refused one leaves the stored value (and what is installed) as it is: the fields show
    // the stored shortcut again, the labels the reason.
    virtual std::optional<std::string> refusalOfRecordedShortcut(std::uint16_t keyCode,
                                                                 std::uint32_t modifiers) const;

private:
    struct ShortcutViews {
        std::shared_ptr<ShortcutInputView> inputView;
        std::shared_ptr<ShortcutFeedbackLabel> feedbackLabel;
    };

    SaveShortcut saveShortcut_;
    RetrieveShortcut retrieveShortcut_;
    InstallShortcut installShortcut_;
    IsInstalledShortcut isInstalledShortcut_;
    UninstallShortcut uninstallShortcut_;
    std::vector<ShortcutViews> attachedViews_;
    std::optional<KeyCodeAndModifiers> lastInstalledShortcut_;
    // The labels show the refusal of the last recording: the next one ends it.
    bool showsRefusal_ = false;

    void refuseRecording(const std::string& reason);
};
