#pragma once

#include "platform/desktop/WindowID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The key-press channel: how the program makes the front application paste, copy, cut or
// undo, and types separator keys between pasted clippings. Two roads:
//   - the paste helper, another application that answers URLs of its scheme and presses
//     the keys for us (which application that is, the desktop says: the handler of
//     "x-scheme-handler/<scheme>");
//   - key events posted by this program (pressKeyCodes, shortcuts/KeyboardEvents.h).
// Which road is taken, shouldUseHelperApp() says: the helper when the one of the required
// version is installed, unless the setting "UseHelperApp" is false.
//
// What callers use:
//   - before a paste or a copy: mayStopForHelperBeforePasting() / ...BeforeCopying(); when
//     true, an alert was shown instead and the operation must be skipped;
//   - to press keys: pressKeysInFrontmostApp(keys, PasteHelper::URLScheme());
//   - at launch PasteHelper::mayAskToUpgradeOldToLatestVersion(), at the end
//     PasteHelper::terminate(); the settings show hasLatestVersion() / hasOlderVersion()
//     and call download().
// Main thread only.
//
// The URL the helper gets carries key codes and two flags, never clipboard contents:
//
//     TazmirPasteHelper2.2.1OrAbove://?keyCode=55&keyCode=9&globally=1    (Command-V)
//     TazmirPasteHelper2.2.1OrAbove://?quit

// The helper's application: versions, the dialogs that ask to install or upgrade it, and
// the request that makes it quit. No helper is offered on this desktop (the program presses
// the keys itself, sandboxed or not), so none of these dialogs shows: each answers as when
// it isn't needed (false, `andDo` called at once).
class PasteHelper {
public:
    // The schemes of the helper's versions, newest first; each ends in "://".
    static const std::vector<std::string>& allURLSchemes();
    // The scheme of the oldest version this program works with, "TazmirPasteHelper2.2.1OrAbove://".
    static const std::string& URLScheme();

    static bool hasRequiredVersion();
    static bool isVersion2_2_1OrAbove() { return hasRequiredVersion(); }
    static bool hasLatestVersion();
    // Whether any version but the newest is installed (the required one counts).
    static bool hasOlderVersion();

    // The helper's download page, and opening it in the browser.
    static std::string downloadURL();
    static void download();
    // Why the helper is worth installing, for the settings' help text.
    static std::string whyItIsNeeded();
    // Asks the helper to quit when one is installed; the answer is not awaited.
    static void terminate();

    // At launch: in the sandbox, with an older helper and not the newest, suggests the
    // download in a modal alert.
    static void mayAskToUpgradeOldToLatestVersion();

    // Before a paste or a copy in the sandbox without the required helper: a modal alert that
    // offers the download, unless the user ticked "don't show again" before. True when it
    // was shown.
    static bool mayAskToInstallOrUpgradeForPasting();
    static bool mayAskToInstallOrUpgradeForCopying();

    // Sheets on `window`, for the queue window's click-to-paste. In the sandbox with an
    // older helper but not the required one, asks to upgrade and answers true; else calls
    // `andDo` at once and answers false.
    static bool mayAskToUpgradeInWindow(platform::WindowID window, std::function<void()> andDo);
    // In the sandbox without the required helper, asks to install or upgrade it; else calls
    // `andDo` at once.
    static void mayAskToInstallOrUpgradeForAutoPasteInWindow(platform::WindowID window,
                                                             std::function<void()> andDo);
    // The sheet both use: `title` and `message`, the buttons "Download from Developer
    // Website" and "Cancel", and, with a suppress key, a "don't show again" box that sets it.
    // With the suppress key already set, nothing is shown and `andDo` is not called; else
    // `andDo` runs when the sheet ends.
    static void askToDownloadWithTitle(const std::string& title, const std::string& message,
                                       platform::WindowID window,
                                       const std::optional<std::string>& suppressKey,
                                       std::function<void()> andDo);
};

// Presses the keys in the front application: through the helper when shouldUseHelperApp()
// and a scheme is given, else with key events. A press less than "LocalPressInterval"
// seconds (1) after the previous one is never global, whatever "PressKeysGlobally" (true)
// says; the front application's keystroke record says whether modifier keys go literally.
// True when the helper's URL was handed to its application, or the key events were posted;
// false when nothing was pressed: the helper road was chosen and no application answers
// the scheme, or a key event failed (no synthetic input on this desktop, another program
// holding the keyboard).
bool pressKeysInFrontmostApp(const std::vector<std::uint16_t>& keyCodes,
                             const std::optional<std::string>& helperURLScheme);
// Forgets the last press, as at the start of the process.
void forgetLastKeyPress();

// Whether an application answers URLs of the scheme ("TazmirPasteHelper://"); false for none.
bool canOpenURLScheme(const std::optional<std::string>& scheme);
bool shouldUseHelperApp();

// The checks before an operation that presses keys in the front application. True when the
// caller must skip the operation because an alert was shown instead: the one-time alert that
// this desktop takes no synthetic keys (Sandbox.h), or the helper's install dialog.
bool mayStopForHelperBeforePasting();
bool mayStopForHelperBeforeCopying();

// A key-press request as the helper receives it.
struct KeyPressRequest {
    std::vector<std::uint16_t> keyCodes;
    bool globally = false;
    bool literally = false;

    bool operator==(const KeyPressRequest&) const = default;
};
// The URL that asks the helper of `scheme` to press the keys.
std::string keyPressURLString(const std::string& scheme, const KeyPressRequest& request);
// The request in a URL's query ("keyCode=55&keyCode=9&globally=1"): "keyCode" parts in order,
// "globally" and "literally" as Booleans; parts without exactly one "=", other names and key
// codes outside 0 to 65535 are left out.
KeyPressRequest parseKeyPressQuery(std::string_view query);
