/*
 * Installs a global shortcut that makes the front application copy, and forces the recorder to
 * record with blacklisting off until POEventer events about the copied clippings end the
 * invocation. create wires the shortcut to pressShortcut and registers the observers.
 * pressShortcut saves the recorder's two settings and turns them on, and endShortcutInvocation
 * puts the saved values back. shortcutPressed_ marks a pending invocation and gates every
 * observer.
 */
#include "capture/recording/CopyShortcutController.h"

#include "capture/pasting/PasteController.h"
#include "capture/recording/PasteboardRecorder.h"
#include "shortcuts/GlobalShortcutViewController.h"

std::shared_ptr<CopyShortcutController>
CopyShortcutController::create(const std::shared_ptr<PasteboardRecorder>& recorder,
                               const std::string& shortcutKey) {
    // new is needed because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<CopyShortcutController> controller(new CopyShortcutController());
    controller->recorder_ = recorder;
    const std::weak_ptr<CopyShortcutController> weakSelf = controller;
    // The weak capture keeps the installed shortcut from keeping the controller alive; a press
    // after destruction does nothing.
    controller->shortcutController_ = makeGlobalShortcutController(shortcutKey, [weakSelf] {
        if (const auto self = weakSelf.lock()) self->pressShortcut();
    });
    controller->observe();
    return controller;
}

CopyShortcutController::~CopyShortcutController() {
    // The hot key stays installed with its controller's action, which holds this weakly.
    if (shortcutPressed_)
        if (const auto recorder = recorder_.lock()) endShortcutInvocation(*recorder);
}

void CopyShortcutController::observe() {
    poEventer_ = std::make_unique<POEventer>();
    // Calls the block named (if any) and ends the invocation.
    auto ending = [this](Block CopyShortcutController::*block) {
        return [this, block](const POEventer::Payload& clippings) {
            // Events that arrive while no shortcut copy is pending are ignored, so ordinary copies
            // neither call the blocks nor reset the recorder.
            if (!shortcutPressed_) return;
            if (block && this->*block) (this->*block)(clippings);
            if (const auto recorder = recorder_.lock()) endShortcutInvocation(*recorder);
        };
    };
    poEventer_->beforeExternallyRejectingPOsBy(
        nullptr, ending(&CopyShortcutController::beforeRejectingCopiedPOs));
    poEventer_->afterAddingPOsBy(nullptr, ending(&CopyShortcutController::afterSavingCopiedPOs));
    // Contents that are not added leave no later event: the invocation ends with them, or
    // recording would stay forced on, blacklists off, until some other copy is added.
    poEventer_->beforeDuplicatingPOsBy(nullptr, ending(nullptr));
    poEventer_->beforeBlacklistingPOsBy(nullptr, ending(nullptr));
    // Saving does not end the invocation; the afterAddingPOs event that follows does.
    poEventer_->beforeAddingPOsBy(nullptr, [this](const POEventer::Payload& clippings) {
        if (shortcutPressed_ && beforeSavingCopiedPOs) beforeSavingCopiedPOs(clippings);
    });
}

void CopyShortcutController::pressShortcut() {
    const auto recorder = recorder_.lock();
    if (!recorder) return;
    // Saving only on the first press keeps a second press during a pending invocation from storing
    // the forced values as the user's own.
    if (!shortcutPressed_) {
        savedRecordsNewPasteboardContents_ = recorder->recordsNewPasteboardContents();
        savedDisablesBlacklisting_ = recorder->disablesBlacklisting();
    }
    recorder->setRecordsNewPasteboardContents(true);
    recorder->setDisablesBlacklisting(true);
    shortcutPressed_ = true;
    // When the copy keys could not be sent, no event will follow, so the settings go back at once.
    if (!KeyPressCopyOp::issueCopyCommandToFrontmostApp()) {
        endShortcutInvocation(*recorder);
        return;
    }
    if (afterPressingShortcut) afterPressingShortcut();
}

void CopyShortcutController::endShortcutInvocation(PasteboardRecorder& recorder) {
    shortcutPressed_ = false;
    recorder.setRecordsNewPasteboardContents(savedRecordsNewPasteboardContents_);
    recorder.setDisablesBlacklisting(savedDisablesBlacklisting_);
}
