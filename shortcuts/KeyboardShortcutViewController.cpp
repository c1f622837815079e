/*
 * Runs the life of one stored shortcut. The save and retrieve blocks, or storageInUserDefaults
 * which sets both, read and write it; installShortcutWithKeyCode and uninstallLastShortcut keep
 * lastInstalledShortcut_ in step with what the install block accepted;
 * installStoredShortcutAndRefreshViews joins the two and pushes the outcome to every attached
 * field and label. The delegate methods turn a recording into field text, feedback and, at its
 * end, a save; the save does not install by itself but changes the stored value, whose change
 * block comes back on the main queue to reinstall. A stored removedShortcutKeyCode reads as
 * nothing stored.
 */
#include "shortcuts/KeyboardShortcutViewController.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/UserDefaults.h"
#include "shortcuts/KeyboardEvents.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/KeyboardShortcutInUserDefaults.h"
#include "shortcuts/ShortcutFeedbackLabel.h"
#include "shortcuts/ShortcutInputView.h"
#include "shortcuts/ShortcutRecording.h"
#include "shortcuts/ShortcutString.h"

#include <algorithm>
#include <utility>

namespace {

// Shown when a recording holds modifiers but no key.
constexpr const char* invalidShortcutText = "Invalid shortcut";

} // namespace

std::shared_ptr<KeyboardShortcutViewController> KeyboardShortcutViewController::create() {
    // The constructor is protected, so make_shared can't reach it and the object is made with new.
    return std::shared_ptr<KeyboardShortcutViewController>(new KeyboardShortcutViewController);
}

void KeyboardShortcutViewController::storageInUserDefaults(
    std::shared_ptr<platform::UserDefaults> userDefaults, const std::string& shortcutKey) {
    std::shared_ptr<KeyboardShortcutInUserDefaults> storage =
        KeyboardShortcutInUserDefaults::create(std::move(userDefaults), shortcutKey);
    // The storage reports on the thread that changed the defaults; the controller and its
    // views belong to the main thread. The storage holds the controller weakly, since the
    // controller's blocks hold the storage.
    storage->setOnChangedShortcut([weakSelf = weak_from_this()] {
        // The weak pointer is locked only when the main queue runs the block, so a controller
        // released in between does nothing.
        platform::DispatchQueue::main().async([weakSelf] {
            if (auto self = weakSelf.lock()) self->installStoredShortcutAndRefreshViews();
        });
    });
    // The two blocks are this controller's only references to the storage; calling
    // storageInUserDefaults again replaces them and drops those references to the earlier storage.
    saveShortcut_ = [storage](std::uint16_t keyCode, std::uint32_t modifiers) {
        storage->saveKeyCode(keyCode, modifiers);
    };
    retrieveShortcut_ = [storage](std::uint16_t& keyCode, std::uint32_t& modifiers) {
        return storage->retrieveKeyCode(keyCode, modifiers);
    };
}

void KeyboardShortcutViewController::saveShortcutKeyCode(std::uint16_t keyCode,
                                                         std::uint32_t modifiers) {
    // Without a save block the save is dropped: nothing changes in storage, so no change block
    // runs and nothing is reinstalled.
    if (saveShortcut_) saveShortcut_(keyCode, modifiers);
}

bool KeyboardShortcutViewController::retrieveShortcutKeyCode(std::uint16_t& keyCode,
                                                             std::uint32_t& modifiers) const {
    std::uint16_t storedKeyCode = 0;
    std::uint32_t storedModifiers = 0;
    // Read into locals so the caller's outputs stay untouched on every false; a stored
    // "KCM:(65535,0)" retrieves as 65535 and is turned into false here.
    if (!retrieveShortcut_ || !retrieveShortcut_(storedKeyCode, storedModifiers) ||
        storedKeyCode == removedShortcutKeyCode)
        return false;
    keyCode = storedKeyCode;
    modifiers = storedModifiers;
    return true;
}

std::optional<std::string>
KeyboardShortcutViewController::installShortcutWithKeyCode(std::uint16_t keyCode,
                                                           std::uint32_t modifiers) {
    // The old shortcut goes first, even when there is no install block; in that case nothing is
    // left installed and no failure is reported.
    uninstallLastShortcut();
    if (!installShortcut_) return std::nullopt;
    std::optional<std::string> failure = installShortcut_(keyCode, modifiers);
    // Only a successful install is remembered; after a failure the previous one is already gone,
    // so nothing from this controller stays installed.
    if (!failure) lastInstalledShortcut_ = KeyCodeAndModifiers{keyCode, modifiers};
    return failure;
}

void KeyboardShortcutViewController::uninstallLastShortcut() {
    if (!lastInstalledShortcut_) return;
    // Cleared before the uninstall block runs, so lastInstalledShortcut_ ends empty whether or not
    // that block is set.
    const KeyCodeAndModifiers last = *std::exchange(lastInstalledShortcut_, std::nullopt);
    if (uninstallShortcut_) uninstallShortcut_(last.keyCode, last.modifiers);
}

void KeyboardShortcutViewController::installStoredShortcutAndRefreshViews() {
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    if (retrieveShortcutKeyCode(keyCode, modifiers)) {
        const std::optional<std::string> failure = installShortcutWithKeyCode(keyCode, modifiers);
        // The fields show the stored shortcut even when its install failed; the empty feedback on
        // success takes away an earlier failure text.
        updateAttachedViewsWithString(KeyboardShortcut::stringForKeyCode(keyCode, modifiers));
        updateAttachedViewsWithFeedback(failure.value_or(""));
    } else {
        uninstallLastShortcut();
        updateAttachedViewsWithString("");
        updateAttachedViewsWithFeedback("");
    }
}

void KeyboardShortcutViewController::attachInputView(
    std::shared_ptr<ShortcutInputView> inputView,
    std::shared_ptr<ShortcutFeedbackLabel> feedbackLabel) {
    // The new pair starts blank and stays blank when nothing is stored.
    inputView->setString("");
    feedbackLabel->setText("");
    // The field holds its delegate weakly, so it doesn't keep the controller alive.
    inputView->setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate>(shared_from_this()));
    attachedViews_.push_back({std::move(inputView), std::move(feedbackLabel)});

    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    if (!retrieveShortcutKeyCode(keyCode, modifiers)) return;
    updateAttachedViewsWithString(KeyboardShortcut::stringForKeyCode(keyCode, modifiers));
    // A shortcut that the is-installed block already reports is adopted without being installed
    // again; adopting it also means a later uninstallLastShortcut removes it.
    if (isInstalledShortcut_ && isInstalledShortcut_(keyCode, modifiers)) {
        lastInstalledShortcut_ = KeyCodeAndModifiers{keyCode, modifiers};
        return;
    }
    // Only a failure is shown; on success the labels keep whatever they showed.
    if (const std::optional<std::string> failure = installShortcutWithKeyCode(keyCode, modifiers))
        updateAttachedViewsWithFeedback(*failure);
}

void KeyboardShortcutViewController::detachInputView(const ShortcutInputView* inputView,
                                                     const ShortcutFeedbackLabel* feedbackLabel) {
    const auto pair =
        std::find_if(attachedViews_.begin(), attachedViews_.end(), [&](const ShortcutViews& views) {
            // Both pointers must match, so a field attached with one label is not detached by a
            // call naming another.
            return views.inputView.get() == inputView && views.feedbackLabel.get() == feedbackLabel;
        });
    if (pair == attachedViews_.end()) return;
    // The delegate is cleared so the field's later recording events no longer reach this
    // controller.
    pair->inputView->setDelegate({});
    attachedViews_.erase(pair);
}

void KeyboardShortcutViewController::updateAttachedViewsWithString(const std::string& string) {
    for (const ShortcutViews& views : attachedViews_)
        views.inputView->setString(string);
}

void KeyboardShortcutViewController::updateAttachedViewsWithFeedback(const std::string& feedback) {
    for (const ShortcutViews& views : attachedViews_)
        views.feedbackLabel->setText(feedback);
}

void KeyboardShortcutViewController::shortcutRecordingDidBegin(const ShortcutRecording&,
                                                               ShortcutInputView&) {
    updateAttachedViewsWithFeedback("");
}

void KeyboardShortcutViewController::shortcutRecordingUpdated(const ShortcutRecording& recorder,
                                                              ShortcutInputView&) {
    // Every attached field shows the recording live, also those on other pages.
    updateAttachedViewsWithString(recorder.string());
}

void KeyboardShortcutViewController::shortcutRecordingCleared(const ShortcutRecording&,
                                                              ShortcutInputView&) {
    updateAttachedViewsWithFeedback("");
    // The removal marker is saved rather than nothing, so the change block runs, retrieve gives
    // false and the shortcut is uninstalled and every field blanked.
    saveShortcutKeyCode(removedShortcutKeyCode, 0);
}

// Stores: the change of the stored value then installs the shortcut and refreshes every
// field and label, also those of other pages showing this shortcut.
bool KeyboardShortcutViewController::shortcutRecordingDidEnd(const ShortcutRecording& recorder,
                                                             ShortcutInputView&) {
    // A refusal spoke of the recording before this one.
    dismissRefusal();
    // A recording that saw no key or modifier, such as a bare Escape at once, leaves everything as
    // it was.
    if (!recorder.updatedRecording()) return true;
    const std::uint32_t modifiers = modifierBitsFromEventFlags(recorder.modifierFlags());
    if (recorder.keyCode() == ShortcutRecording::noKeyCode) {
        // No key and no modifier is a removal; modifiers without a key are refused.
        if (recorder.modifierFlags() == 0)
            saveShortcutKeyCode(removedShortcutKeyCode, 0);
        else
            refuseRecording(invalidShortcutText);
        return true;
    }
    const auto keyCode = static_cast<std::uint16_t>(recorder.keyCode());
    // The base class refuses nothing; a subclass's refusal leaves storage and installation as they
    // are.
    if (const std::optional<std::string> refusal = refusalOfRecordedShortcut(keyCode, modifiers)) {
        refuseRecording(*refusal);
        return true;
    }
    // The stored shortcut recorded again changes nothing to store, so nothing would install
    // it: after a failed install (another program held it) the user tries again this way.
    std::uint16_t storedKeyCode = 0;
    std::uint32_t storedModifiers = 0;
    if (retrieveShortcutKeyCode(storedKeyCode, storedModifiers) && storedKeyCode == keyCode &&
        storedModifiers == modifiers)
        installStoredShortcutAndRefreshViews();
    else
        saveShortcutKeyCode(keyCode, modifiers);
    return true;
}

std::optional<std::string>
KeyboardShortcutViewController::refusalOfRecordedShortcut(std::uint16_t, std::uint32_t) const {
    // The base accepts every recorded shortcut.
    return std::nullopt;
}

void KeyboardShortcutViewController::dismissRefusal() {
    // The exchange both clears the flag and tells whether the labels show a refusal, so an install
    // failure shown in them is left in place.
    if (std::exchange(showsRefusal_, false)) updateAttachedViewsWithFeedback("");
}

// The fields showed the recording as it went; they go back to what still holds.
void KeyboardShortcutViewController::refuseRecording(const std::string& reason) {
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    // The fields showed the refused recording; they go back to the stored shortcut, or blank when
    // none is stored.
    updateAttachedViewsWithString(retrieveShortcutKeyCode(keyCode, modifiers)
                                      ? KeyboardShortcut::stringForKeyCode(keyCode, modifiers)
                                      : "");
    updateAttachedViewsWithFeedback(reason);
    // Set after the feedback, so the next dismissRefusal clears this reason.
    showsRefusal_ = true;
}
