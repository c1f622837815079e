// Not used by the program yet: a copy shortcut that copies the selection of the front application
// as a new clipping.
#pragma once

#include "model/POEventer.h"

#include <functional>
#include <memory>
#include <string>

class GlobalShortcutViewController;
class PasteboardRecorder;

// A global shortcut that makes the front application copy its selection into the queue,
// whether the queue window is shown or not: it forces the recorder to record (blacklists
// aside) until the copied contents are settled, and says through its blocks what became of
// them.
//
//     auto copier = CopyShortcutController::create(recorder, "CopyIntoQueueShortcut");
//     copier->afterSavingCopiedPOs = [](const POEventer::Payload& clippings) { ... };
//
// An invocation ends, and the recorder gets its own settings back, when the recorder
// rejects contents (not recording), refuses them (blacklisting of concealed contents), takes
// a duplicate instead, or has added the clipping; and at once when the copy keys could not
// be pressed, as nothing will come then.
//
// Main thread only.
class CopyShortcutController {
public:
    using Block = std::function<void(const POEventer::Payload& clippings)>;

    // The shortcut is stored under `shortcutKey` in the standard user defaults and installed
    // at once in the default registrar.
    static std::shared_ptr<CopyShortcutController>
    create(const std::shared_ptr<PasteboardRecorder>& recorder, const std::string& shortcutKey);
    ~CopyShortcutController();
    CopyShortcutController(const CopyShortcutController&) = delete;
    CopyShortcutController& operator=(const CopyShortcutController&) = delete;

    // Called right after the copy keys were pressed.
    std::function<void()> afterPressingShortcut;
    Block beforeRejectingCopiedPOs;
    Block beforeSavingCopiedPOs;
    Block afterSavingCopiedPOs;

    bool savedRecordsNewPasteboardContents() const { return savedRecordsNewPasteboardContents_; }
    bool savedDisablesBlacklisting() const { return savedDisablesBlacklisting_; }
    // A copy started by the shortcut awaits its outcome.
    bool shortcutPressed() const { return shortcutPressed_; }
    const std::shared_ptr<GlobalShortcutViewController>& shortcutController() const {
        return shortcutController_;
    }

    // What the shortcut does.
    void pressShortcut();
    // Ends the invocation: the recorder gets its two settings back.
    void endShortcutInvocation(PasteboardRecorder& recorder);

private:
    CopyShortcutController() = default;
    void observe();

    std::weak_ptr<PasteboardRecorder> recorder_;
    bool savedRecordsNewPasteboardContents_ = false;
    bool savedDisablesBlacklisting_ = false;
    bool shortcutPressed_ = false;
    std::shared_ptr<GlobalShortcutViewController> shortcutController_;
    std::unique_ptr<POEventer> poEventer_;
};
