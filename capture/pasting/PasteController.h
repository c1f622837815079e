#pragma once

#include "platform/base/ObserverToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}
class PasteboardContentsQueue;
class PasteboardRecorder;

// Makes the front application paste, through the key-press channel (PasteHelper.h).
//
// What callers use: the paste step of every paste,
//
//     PasteController::pasteByURLScheme(PasteHelper::URLScheme(), [](bool pasted) {
//         if (pasted) deletePastedClippings();   // else keep them: nothing was pasted
//     });
//
// and, to copy or cut the front application's selection, KeyPressCopyOp below. The rest is
// what those two decide with, public for the code that builds on them: the keys of a
// command in an application, and the wait before pasting into it.
//
// The keys of a command in an application, in this order:
//   1. the application's keystroke record (AppShortcutMappings), when it has one: its keys
//      for the command, none when it has no entry for it;
//   2. in a terminal that pastes only the primary selection (primarySelectionAppIDs():
//      xterm, which binds no key to the clipboard): Shift-Insert to paste, and nothing to
//      copy or cut, as its Control keys, shifted or not, reach the program running in it;
//   3. in a terminal emulator (terminalAppIDs()): Control-Shift and the letter, as Control-V
//      and Control-C reach the program running in the terminal instead;
//   4. elsewhere Command (Control on this desktop) and the letter of the current layout.
// Pasting into one of primarySelectionAppIDs(), the general pasteboard's contents are
// offered as the primary selection too (Pasteboard::offerAsPrimarySelectionToo()), whatever
// its keys.
// Application identifiers are compared whole and without regard to case, here and in the
// table of paste delays.
//
// An instance undoes the last paste in the front application:
//
//     auto controller = PasteController::create(recorder, PasteHelper::URLScheme());
//     controller->undoLastPaste();
//
// Main thread only.
class PasteController {
public:
    // Gets whether the paste keys were pressed: false when nothing was pressed (no keys for
    // the application, no synthetic input, no application for the helper's scheme, another
    // program holding the keyboard), so the caller must keep what it meant to paste.
    using Continuation = std::function<void(bool pasted)>;

    // Presses the paste keys in the front application, after its delay (delayBeforePasting
    // ForApp), then calls `andDo` (which may be empty). With no delay both happen before this
    // returns; else on the main run loop when the delay is over. When
    // mayStopForHelperBeforePasting() showed an alert instead, nothing is pressed and `andDo`
    // is never called.
    static void pasteByURLScheme(const std::optional<std::string>& helperURLScheme,
                                 Continuation andDo);

    // The keys that make the application `bundleID` do `command` ("Paste", "Copy" or "Cut",
    // the names of the keystroke records), as the header says; an empty list for an
    // application whose record has no keys for it.
    static std::vector<std::uint16_t> keyCodesForCommand(const std::string& command,
                                                         const std::string& bundleID);
    // The identifiers of the terminal emulators, as the workspace names them (desktop-entry
    // ids and window classes). Their paste and copy keys are Control-Shift-V and -C; they
    // can't cut, so their cut keys copy.
    static const std::vector<std::string>& terminalAppIDs();
    static bool isTerminalApp(const std::string& bundleID);
    // The applications whose paste keys paste the primary selection (xterm and uxterm, by
    // desktop-entry id and window class).
    static const std::vector<std::string>& primarySelectionAppIDs();
    static bool pastesPrimarySelection(const std::string& bundleID);

    // Seconds to wait before pressing the paste keys in the application: its keystroke
    // record's delay, or, when that is 0 or there is no record, its entry in the delay table.
    static double delayBeforePastingForApp(const std::string& bundleID);
    // The delay table: "photoshop" 0.5 s, and over it the entries of the dictionary
    // "DelayBeforePastingIntoApp" of `defaults` that are numbers, keys lower-cased.
    static std::map<std::string, double> delayTable(const platform::UserDefaults& defaults);

    // MARK: Instance

    // The recorder (not owned) gives the text of the last paste: what its pasteboard holds.
    static std::shared_ptr<PasteController>
    create(const std::shared_ptr<PasteboardRecorder>& recorder,
           std::optional<std::string> helperAppURLScheme);

    // The same, watching the queue's selection (not owned; the controller forgets it when it
    // goes).
    static std::shared_ptr<PasteController>
    create(const std::shared_ptr<PasteboardContentsQueue>& queue,
           const std::shared_ptr<PasteboardRecorder>& recorder,
           std::optional<std::string> helperAppURLScheme);
    ~PasteController();
    PasteController(const PasteController&) = delete;
    PasteController& operator=(const PasteController&) = delete;

    // Pasting at every change of the queue's selection: after the change the paste keys are
    // pressed (pasteByURLScheme with helperAppURLScheme()); just before it, while
    // undoOnQueueIndexChange(), the last paste is undone. Switching it on starts watching
    // the selection, off stops.
    bool pastesOnQueueIndexChange() const { return pastesOnQueueIndexChange_; }
    void setPastesOnQueueIndexChange(bool pastes);
    bool undoOnQueueIndexChange() const { return undoOnQueueIndexChange_; }
    void setUndoOnQueueIndexChange(bool undoes) { undoOnQueueIndexChange_ = undoes; }
    std::shared_ptr<PasteboardContentsQueue> queue() const { return queue_.lock(); }

    std::shared_ptr<PasteboardRecorder> recorder() const { return recorder_.lock(); }
    const std::optional<std::string>& helperAppURLScheme() const { return helperAppURLScheme_; }
    // The applications where undo is typed as Delete keys, one per UTF-16 unit of the last
    // paste's text, instead of Command-Z; at first the terminal emulators (terminalAppIDs()),
    // where Control-Z would stop the program running in the terminal.
    std::set<std::string>& incompatibleTextAppIDs() { return incompatibleTextAppIDs_; }

    // Presses the undo keys in the front application through the key-press channel; answers
    // whether they were pressed.
    bool undoLastPaste();

private:
    PasteController() = default;
    bool isIncompatibleTextApp(const std::string& bundleID) const;

    std::weak_ptr<PasteboardContentsQueue> queue_;
    bool pastesOnQueueIndexChange_ = false;
    bool undoOnQueueIndexChange_ = false;
    platform::ObserverToken beforeSelectionChange_;
    platform::ObserverToken afterSelectionChange_;
    std::weak_ptr<PasteboardRecorder> recorder_;
    std::optional<std::string> helperAppURLScheme_;
    std::set<std::string> incompatibleTextAppIDs_;
};

// Makes the front application copy or cut its selection: Command-C or Command-X (Control
// on this desktop), or what the application's keystroke record or terminalAppIDs() say,
// through the key-press channel with PasteHelper::URLScheme(), at once. Nothing is pressed
// when mayStopForHelperBeforeCopying() showed an alert. Each answers whether the keys were
// pressed.
// Formerly MacCopyOp.
class KeyPressCopyOp {
public:
    static bool issueCopyCommandToFrontmostApp() {
        return issueCopyOrCutCommandToFrontmostApp(true);
    }
    static bool issueCutCommandToFrontmostApp() {
        return issueCopyOrCutCommandToFrontmostApp(false);
    }
    static bool issueCopyOrCutCommandToFrontmostApp(bool copy);
};
