/*
 * Sends paste, copy, cut and undo to the frontmost application as synthesized key presses.
 * keyCodesForCommand takes keys from an app's shortcut mapping record when there is one, else from
 * the primary-selection and terminal ID lists, else a primary-modifier chord. pasteByURLScheme
 * waits an app-specific delay and then presses. A controller made with a queue can observe its
 * selection changes, undoing the last paste before a change and pasting the new selection after
 * it. Undo presses the undo keys, or, for apps in the incompatible set, Delete once per character
 * of the pasted text.
 */
#include "capture/pasting/PasteController.h"

#include "capture/pasting/PasteHelper.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/recording/PasteboardRecorder.h"
#include "foundation/runtime/DelayedBlocks.h"
#include "foundation/runtime/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/UniformTypes.h"
#include "platform/text/Utf16.h"
#include "shortcuts/AppShortcutMappings.h"
#include "shortcuts/KeyCodeFromChar.h"

#include <algorithm>

namespace {

std::string frontmostBundleID() {
    const auto front = platform::Workspace::shared()->frontmostApplication();
    return front ? front->bundleIdentifier : std::string();
}

// A fixed "en" locale keeps the comparison independent of the user's locale.
std::string lowercasedID(const std::string& bundleID) {
    return platform::lowercased(bundleID, "en");
}

// Whether `bundleID` is one of `ids`, letter case aside.
template <class IDs> bool namesOneOf(const IDs& ids, const std::string& bundleID) {
    // A linear scan that lowercases each candidate on every call.
    const std::string id = lowercasedID(bundleID);
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& other) { return lowercasedID(other) == id; });
}

// The Delete key, which erases the character before the cursor.
constexpr std::uint16_t deleteKeyCode = 51;
// Insert (Help on Mac keyboards).
constexpr std::uint16_t insertKeyCode = 114;

} // namespace

// Built on first call and matched letter case aside.
const std::vector<std::string>& PasteController::terminalAppIDs() {
    static const std::vector<std::string> ids{
        "org.gnome.Terminal",
        "gnome-terminal",
        "org.gnome.Console",
        "kgx",
        "org.kde.konsole",
        "konsole",
        "xfce4-terminal",
        "mate-terminal",
        "terminator",
        "com.gexperts.Tilix",
        "tilix",
        "kitty",
        "Alacritty",
        "org.wezfurlong.wezterm",
        "lxterminal",
        "qterminal",
        "com.mitchellh.ghostty",
        "guake",
    };
    return ids;
}

bool PasteController::isTerminalApp(const std::string& bundleID) {
    return namesOneOf(terminalAppIDs(), bundleID);
}

const std::vector<std::string>& PasteController::primarySelectionAppIDs() {
    static const std::vector<std::string> ids{
        "xterm",
        "debian-xterm",
        "uxterm",
        "debian-uxterm",
    };
    return ids;
}

bool PasteController::pastesPrimarySelection(const std::string& bundleID) {
    return namesOneOf(primarySelectionAppIDs(), bundleID);
}

std::vector<std::uint16_t> PasteController::keyCodesForCommand(const std::string& command,
                                                               const std::string& bundleID) {
    // A mapping record for the app overrides everything else. A record with no key codes, or with
    // no entry for the command, gives no keys, and callers then press nothing.
    if (const auto record = AppShortcutMappings::singleton().recordForBundleID(bundleID)) {
        if (!record->keyCodes) return {};
        const auto keys = record->keyCodes->find(command);
        return keys == record->keyCodes->end() ? std::vector<std::uint16_t>{} : keys->second;
    }
    // xterm's default keys: Shift-Insert pastes the primary selection; selecting copies.
    if (pastesPrimarySelection(bundleID)) {
        // Copy and Cut give no keys for these apps, since selecting already copies.
        if (command != "Paste") return {};
        return {platform::keycode::shift, insertKeyCode};
    }
    // Terminals add Shift, and Cut there uses C like Copy: Copy gives primary+Shift+C. Elsewhere
    // Paste gives primary+V, Copy primary+C and Cut primary+X.
    const bool terminal = isTerminalApp(bundleID);
    std::uint16_t letter = keyCodeForV();
    if (command == "Copy" || (command == "Cut" && terminal))
        letter = keyCodeForC();
    else if (command == "Cut")
        letter = keyCodeForX();
    if (terminal) return {platform::keycode::primary, platform::keycode::shift, letter};
    return {platform::keycode::primary, letter};
}

// Starts from one built-in entry (0.5 s), then merges the user dictionary over it. Keys are
// lowercased and non-numeric values skipped: {"Foo": 2} sets table["foo"] to 2.0, and a user key
// that lowercases to the built-in one replaces it.
std::map<std::string, double> PasteController::delayTable(const platform::UserDefaults& defaults) {
    std::map<std::string, double> table{{"photoshop", 0.5}};
    if (const auto delays = defaults.dictionaryForKey("DelayBeforePastingIntoApp"))
        for (const auto& [app, delay] : *delays)
            if (delay.isNumber())
                table[lowercasedID(app)] =
                    delay.isDouble() ? delay.asDouble() : double(delay.asInteger());
    return table;
}

double PasteController::delayBeforePastingForApp(const std::string& bundleID) {
    // A nonzero delay in the mapping record wins; zero falls through to the table, which is
    // rebuilt from the defaults on each call.
    if (const auto record = AppShortcutMappings::singleton().recordForBundleID(bundleID))
        if (record->delay != 0) return record->delay;
    const auto table = delayTable(platform::UserDefaults::standard());
    const auto found = table.find(lowercasedID(bundleID));
    return found == table.end() ? 0 : found->second;
}

void PasteController::pasteByURLScheme(const std::optional<std::string>& helperURLScheme,
                                       Continuation andDo) {
    // When the helper step stops the paste, nothing is pressed and `andDo` is not called.
    if (mayStopForHelperBeforePasting()) return;
    const std::string bundleID = frontmostBundleID();
    // The keys and the primary-selection flag are worked out for the app in front now, not when a
    // delayed press runs.
    auto press = [keys = keyCodesForCommand("Paste", bundleID), helperURLScheme,
                  primary = pastesPrimarySelection(bundleID), andDo = std::move(andDo)] {
        // Its keys paste the primary selection: the clipping goes there too. (Should that
        // fail, keys the user set for the clipboard may still paste it.)
        if (primary && !keys.empty() &&
            !platform::Pasteboard::general()->offerAsPrimarySelectionToo())
            OV::logMessage("The clipping couldn't be offered as the primary selection too");
        // No keys means no press, and `andDo` gets false.
        const bool pasted = !keys.empty() && pressKeysInFrontmostApp(keys, helperURLScheme);
        if (andDo) andDo(pasted);
    };
    const double delay = delayBeforePastingForApp(bundleID);
    // A zero delay presses synchronously, before this call returns.
    if (delay == 0)
        press();
    else
        runAfterDelayOnMainQueue(std::move(press), delay);
}

bool KeyPressCopyOp::issueCopyOrCutCommandToFrontmostApp(bool copy) {
    // Gives false when the helper step stops it or the app has no keys for the command. It uses
    // PasteHelper's URL scheme, not a controller's.
    if (mayStopForHelperBeforeCopying()) return false;
    const auto keys =
        PasteController::keyCodesForCommand(copy ? "Copy" : "Cut", frontmostBundleID());
    return !keys.empty() && pressKeysInFrontmostApp(keys, PasteHelper::URLScheme());
}

std::shared_ptr<PasteController>
PasteController::create(const std::shared_ptr<PasteboardRecorder>& recorder,
                        std::optional<std::string> helperAppURLScheme) {
    std::shared_ptr<PasteController> controller(new PasteController());
    controller->recorder_ = recorder;
    controller->helperAppURLScheme_ = std::move(helperAppURLScheme);
    // The incompatible set starts as the terminal IDs, so undo in a terminal deletes characters
    // instead of pressing primary+Z.
    controller->incompatibleTextAppIDs_.insert(terminalAppIDs().begin(), terminalAppIDs().end());
    return controller;
}

std::shared_ptr<PasteController>
PasteController::create(const std::shared_ptr<PasteboardContentsQueue>& queue,
                        const std::shared_ptr<PasteboardRecorder>& recorder,
                        std::optional<std::string> helperAppURLScheme) {
    auto controller = create(recorder, std::move(helperAppURLScheme));
    controller->queue_ = queue;
    return controller;
}

PasteController::~PasteController() {
    // Turning pasting off drops the observers whose callbacks capture `this`.
    setPastesOnQueueIndexChange(false);
}

void PasteController::setPastesOnQueueIndexChange(bool pastes) {
    pastesOnQueueIndexChange_ = pastes;
    // The old observer tokens are dropped before any new ones are made, so each call leaves at
    // most one of each; turning off, or having no queue, leaves none.
    beforeSelectionChange_.reset();
    afterSelectionChange_.reset();
    const auto queue = queue_.lock();
    if (!pastes || !queue) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    beforeSelectionChange_ =
        center.addObserver(PasteboardContentsQueue::beforeChangingSelectionIndexesNotification,
                           queue.get(), [this](const platform::Notification&) {
                               // The flags are read when each notification arrives, not when the
                               // observer is added.
                               if (undoOnQueueIndexChange_) undoLastPaste();
                           });
    afterSelectionChange_ =
        center.addObserver(PasteboardContentsQueue::afterChangingSelectionIndexesNotification,
                           queue.get(), [this](const platform::Notification&) {
                               if (pastesOnQueueIndexChange_)
                                   pasteByURLScheme(helperAppURLScheme_, {});
                           });
}

bool PasteController::isIncompatibleTextApp(const std::string& bundleID) const {
    return namesOneOf(incompatibleTextAppIDs_, bundleID);
}

bool PasteController::undoLastPaste() {
    // Apps outside the incompatible set get primary+Z.
    if (!isIncompatibleTextApp(frontmostBundleID()))
        return pressKeysInFrontmostApp({platform::keycode::primary, keyCodeForZ()},
                                       helperAppURLScheme_);
    std::string text;
    // The text is the first pasteboard item with UTF-8 plain text; with no recorder or no such
    // item it stays empty, and no keys are pressed.
    if (const auto recorder = recorder_.lock())
        for (const auto& item : recorder->pasteboard().pasteboardItems())
            if (const auto data = item.dataForType(std::string(platform::kUTTypeUTF8PlainText))) {
                text = std::string(data->view());
                break;
            }
    // One Delete per UTF-16 code unit: "héllo" gives 5 presses, and a character outside the Basic
    // Multilingual Plane counts as 2.
    return pressKeysInFrontmostApp(
        std::vector<std::uint16_t>(platform::utf16Length(text), deleteKeyCode),
        helperAppURLScheme_);
}
