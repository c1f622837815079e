/*
 * Decides how this program's synthetic key presses reach the front application: directly, or by
 * opening a URL in the helper's scheme that encodes the key codes. It also holds the install and
 * upgrade alerts for that helper. helperIsOffered is false, so each alert path returns at its
 * first check and its continuation runs at once. The helper is found by asking the workspace which
 * application handles a scheme. pressKeysInFrontmostApp shares lastKeyPress with
 * forgetLastKeyPress to choose between global and local presses. keyPressURLString and
 * parseKeyPressQuery are the two ends of the query format.
 */
#include "capture/pasting/PasteHelper.h"

#include "capture/pasting/Sandbox.h"
#include "foundation/ui_support/AlertSheetAttacher.h"
#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/ASCII.h"
#include "platform/base/RunLoop.h"
#include "platform/base/URL.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/KeyEvents.h"
#include "platform/desktop/Workspace.h"
#include "shortcuts/AppShortcutMappings.h"
#include "shortcuts/KeyboardEvents.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// The version in the keys of the "don't show again" boxes.
constexpr const char* requiredVersionText = "2.2.1";
// URLScheme() picks this entry of allURLSchemes(), the third. Entries before it are newer helpers
// and entries after it are older.
constexpr std::size_t requiredSchemeIndex = 2;
constexpr const char* downloadButton = "Download from Developer Website";

// The download button leads to the helper's page; with no page set there is nothing to
// offer but dismissing the alert.
std::vector<std::string> downloadButtons() {
    // With no page set, the only button is "OK". firstButton then means OK, and download() does
    // nothing, since it checks the URL as well.
    if (PasteHelper::downloadURL().empty()) return {"OK"};
    return {downloadButton, "Cancel"};
}
constexpr const char* suppressionTitle = "Do not show this message again";

// No helper app exists for this desktop: Tovrelle presses the paste keys itself, in a Flatpak
// sandbox too (Sandbox.h), so the dialogs that offer to install or upgrade one, whose texts
// speak of a sandbox that forbids key presses, never show.
constexpr bool helperIsOffered = false;

// Main run loop time of the previous press. It is shared by every call to pressKeysInFrontmostApp
// and cleared by forgetLastKeyPress.
std::optional<double> lastKeyPress;

// `format` with each "{}" replaced by the next of `values`, as std::format fills its fields.
std::string filled(std::string_view format, std::initializer_list<std::string> values) {
    std::string text;
    auto value = values.begin();
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format.substr(at, 2) == "{}" && value != values.end()) {
            text += *value++;
            ++at;
        } else {
            text += format[at];
        }
    }
    return text;
}

std::string suppressKey(std::string_view format) {
    return filled(format, {requiredVersionText});
}

std::string notCompatibleText(std::string_view enables) {
    const std::string name = OV::appDisplayName();
    return filled("The Tazmir Helper app installed on this computer is not compatible with {} {}. "
                  "Please download and install the latest version of the helper app. ",
                  {name, OV::appVersionString()}) +
           filled(enables, {name});
}

std::string notCompatibleWithThisVersionText() {
    return filled("The helper app installed on your machine is not compatible with this version "
                  "of {}. Please download and install the latest version of the helper app.",
                  {OV::appDisplayName()});
}

struct OperationDialog {
    const char* suppressKeyFormat;
    const char* message;
    const char* olderEnables; // the last sentence of the text for an older helper
    const char* installText;
};

const OperationDialog pastingDialog{
    "SuppressHelperApp{}InstallationOrUpgradeRequiredForPastingDialog",
    "Your paste operation has failed",
    "It will enable you to paste items from {} to other applications.",
    "Please download and install the free Tazmir Helper app from the developer website.\n\nIt "
    "will enable you to paste items from {} into other applications in one step, without "
    "requiring you to additionally press Ctrl+V each time."};

const OperationDialog copyingDialog{
    "SuppressHelperApp{}InstallationOrUpgradeRequiredForCopyingDialog",
    "Your copy operation has failed", "It will enable you to copy items from other apps into {}.",
    "Please download and install the free Tazmir Helper app. It will enable you to copy items "
    "from other apps into {}."};

// Returns true only when an alert was shown, meaning the caller should stop. The helper-offered
// and suppression checks come first, so a suppressed dialog does nothing.
bool mayAskToInstallOrUpgrade(const OperationDialog& dialog) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string key = suppressKey(dialog.suppressKeyFormat);
    if (!helperIsOffered || defaults.boolForKey(key)) return false;
    if (!isAppSandboxed()) return false;
    if (PasteHelper::hasRequiredVersion()) return false;

    platform::AlertRequest alert;
    alert.message = dialog.message;
    alert.informativeText = PasteHelper::hasOlderVersion()
                                ? notCompatibleText(dialog.olderEnables)
                                : filled(dialog.installText, {OV::appDisplayName()});
    alert.suppressionTitle = suppressionTitle;
    alert.buttons = downloadButtons();
    const platform::AlertResponse response = platform::Alerts::shared()->runModal(alert);
    if (response.code == platform::AlertResponse::firstButton) PasteHelper::download();
    // The suppression box is stored whichever button was pressed.
    if (response.suppressionChecked) defaults.set(key, true);
    return true;
}

// The scheme without its "://": what the desktop's handlers are registered for.
std::string schemeName(const std::string& scheme) {
    return scheme.ends_with("://") ? scheme.substr(0, scheme.size() - 3) : scheme;
}

// Through the workspace, which hands it to the desktop's opener: the helper for its scheme,
// the browser for the download page.
bool openHelperURL(const std::string& text) {
    // False when the text does not parse as a URL or the workspace fails to open it.
    const std::optional<platform::URL> url = platform::URL::parse(text);
    return url && platform::Workspace::shared()->openURL(*url);
}

// The number a text starts with: optional blanks and sign, then digits; 0 when there are none.
std::optional<std::uint16_t> keyCodeValue(std::string_view text) {
    // Only a leading '+' is stripped here. A '-' reaches from_chars, parses as negative, and is
    // rejected below.
    while (!text.empty() && platform::isAsciiSpace(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // No digits at all gives 0 rather than nothing, so "keyCode=x" still adds key code 0.
    // Overflow, negatives and values above 65535 give nothing, and the key code is dropped.
    if (error == std::errc::invalid_argument) return 0;
    if (error != std::errc() || value < 0 || value > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    return std::uint16_t(value);
}

// Whether a text says yes: true when, after blanks, a sign and zeros, it starts with Y, T or 1-9.
bool boolValue(std::string_view text) {
    while (!text.empty() && platform::isAsciiSpace(text.front()))
        text.remove_prefix(1);
    // A sign is skipped, so "-1" reads as true. Leading zeros are skipped too, so "007" is true
    // and "000" is false.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    while (!text.empty() && text.front() == '0')
        text.remove_prefix(1);
    if (text.empty()) return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Without the helper, stops only when synthetic key events cannot be posted, and then answers what
// the accessibility-permission alert answers. With the helper, the dialog decides.
bool mayStopBefore(const std::string& action, bool (*dialog)()) {
    if (!shouldUseHelperApp()) {
        if (platform::KeyEvents::shared()->canPostKeyEvents()) return false;
        return mayAlertForAccessPermission(action, "Accessibility");
    }
    return dialog();
}

} // namespace

const std::vector<std::string>& PasteHelper::allURLSchemes() {
    static const std::vector<std::string> schemes{
        "TazmirPasteHelper2.2.3OrAbove://", "TazmirPasteHelper2.2.2OrAbove://",
        "TazmirPasteHelper2.2.1OrAbove://", "TazmirPasteHelper2.2.0OrAbove://",
        "TazmirPasteHelper2.1.0OrAbove://", "TazmirPasteHelper://",
    };
    return schemes;
}

const std::string& PasteHelper::URLScheme() {
    // Asks the workspace whether any application handles the required scheme.
    return allURLSchemes()[requiredSchemeIndex];
}

bool PasteHelper::hasRequiredVersion() {
    return canOpenURLScheme(URLScheme());
}

bool PasteHelper::hasLatestVersion() {
    return canOpenURLScheme(allURLSchemes().front());
}

// Starts at index 1, so any scheme but the newest counts, the required one included.
bool PasteHelper::hasOlderVersion() {
    const std::vector<std::string>& schemes = allURLSchemes();
    for (std::size_t index = 1; index < schemes.size(); ++index)
        if (canOpenURLScheme(schemes[index])) return true;
    return false;
}

std::string PasteHelper::downloadURL() {
    // The address of the helper's page is a setting, empty until one is known.
    return platform::UserDefaults::standard().stringForKey("PasteHelperDownloadURL").value_or("");
}

void PasteHelper::download() {
    const std::string url = downloadURL();
    if (!url.empty()) openHelperURL(url);
}

std::string PasteHelper::whyItIsNeeded() {
    const std::string name = OV::appDisplayName();
    return filled(
        "The helper app enables you to paste items in one step, directly from {}.\n\nWithout "
        "it, you need to do an additional step to paste an item: press Ctrl+V. This extra step "
        "is required because the sandbox {} runs in does not let it issue paste commands to "
        "other apps. But if the helper app is installed, it will do that step for you.\n\nThe "
        "helper app is called Tazmir Helper, and is entirely free. You only need to install it; "
        "there is no need to launch it yourself because {} will do that for you.",
        {name, name, name});
}

void PasteHelper::terminate() {
    // Sends the helper its quit request, "scheme?quit", only when a handler is registered.
    if (canOpenURLScheme(URLScheme())) openHelperURL(filled("{}?quit", {URLScheme()}));
}

void PasteHelper::mayAskToUpgradeOldToLatestVersion() {
    // Asks only when an older helper answers and the newest does not.
    if (!helperIsOffered || !isAppSandboxed() || !hasOlderVersion() || hasLatestVersion()) return;
    platform::AlertRequest alert;
    alert.message = "New Tazmir Helper is available";
    alert.informativeText = "The Tazmir Helper app installed on this computer is old. Please "
                            "download and install the latest version.";
    alert.buttons = downloadButtons();
    if (platform::Alerts::shared()->runModal(alert).code == platform::AlertResponse::firstButton)
        download();
}

bool PasteHelper::mayAskToInstallOrUpgradeForPasting() {
    return mayAskToInstallOrUpgrade(pastingDialog);
}

bool PasteHelper::mayAskToInstallOrUpgradeForCopying() {
    return mayAskToInstallOrUpgrade(copyingDialog);
}

// Returns true when the sheet was begun; andDo then runs from the sheet's handler. Otherwise andDo
// runs before returning false.
bool PasteHelper::mayAskToUpgradeInWindow(platform::WindowID window, std::function<void()> andDo) {
    if (helperIsOffered && isAppSandboxed() && hasOlderVersion() && !hasRequiredVersion()) {
        askToDownloadWithTitle(
            "Please upgrade the Tazmir Helper", notCompatibleWithThisVersionText(), window,
            suppressKey("SuppressHelperApp{}UpgradeRequiredForAutoPasteSheet"), std::move(andDo));
        return true;
    }
    if (andDo) andDo();
    return false;
}

void PasteHelper::mayAskToInstallOrUpgradeForAutoPasteInWindow(platform::WindowID window,
                                                               std::function<void()> andDo) {
    // Three cases: no helper needed, so andDo runs now; an older helper, so the upgrade text is
    // shown; no helper, so the install text is shown.
    if (!helperIsOffered || !isAppSandboxed() || hasRequiredVersion()) {
        if (andDo) andDo();
        return;
    }
    const std::string key =
        suppressKey("SuppressHelperApp{}InstallationOrUpgradeRequiredForAutoPasteSheet");
    if (hasOlderVersion()) {
        askToDownloadWithTitle("The paste operation has failed", notCompatibleWithThisVersionText(),
                               window, key, std::move(andDo));
        return;
    }
    const std::string name = OV::appDisplayName();
    askToDownloadWithTitle(
        "Want to paste items directly, just by clicking them?",
        filled("If so, please download and install the free Tazmir Helper app. It allows you to "
               "select and paste items in one step.\n\nOtherwise, after you've selected an "
               "item, you would have to do one more step to paste it -- issue a paste command "
               "such as Ctrl+V.\n\nThis extra step is required due to {} being run in a "
               "restricted sandbox environment, which prohibits it from issuing paste commands "
               "to other apps. But if you install the helper app, it will automatically bridge "
               "that gap for you. (You only need to install the helper app; you don't need to "
               "launch it yourself, since {} will automatically invoke it whenever needed.)",
               {name, name}),
        window, key, std::move(andDo));
}

void PasteHelper::askToDownloadWithTitle(const std::string& title, const std::string& message,
                                         platform::WindowID window,
                                         const std::optional<std::string>& suppressKey,
                                         std::function<void()> andDo) {
    if (!helperIsOffered) {
        if (andDo) andDo();
        return;
    }
    if (suppressKey && platform::UserDefaults::standard().boolForKey(*suppressKey)) return;
    platform::AlertRequest alert;
    alert.message = title;
    alert.informativeText = message;
    if (suppressKey) alert.suppressionTitle = suppressionTitle;
    alert.buttons = downloadButtons();
    // The handler stores the suppression box, offers the download, then runs andDo, in that order,
    // after the sheet closes.
    AlertSheetAttacher::create()->beginAlertSheet(
        alert, window,
        [suppressKey, andDo = std::move(andDo)](const platform::AlertResponse& response) {
            if (suppressKey && response.suppressionChecked)
                platform::UserDefaults::standard().set(*suppressKey, true);
            if (response.code == platform::AlertResponse::firstButton) download();
            if (andDo) andDo();
        });
}

bool pressKeysInFrontmostApp(const std::vector<std::uint16_t>& keyCodes,
                             const std::optional<std::string>& helperURLScheme) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // registerDefaults supplies fallbacks only, so stored values win. Presses are global unless
    // this one follows the previous within LocalPressInterval seconds. Example: presses 0.4 s
    // apart with the interval at 1.0 make the second one local.
    defaults.registerDefaults({{"PressKeysGlobally", true}});
    bool globally = defaults.boolForKey("PressKeysGlobally");
    const double now = platform::RunLoop::main().now();
    if (lastKeyPress) {
        // fabs keeps a run loop clock that moved backwards from counting as a long gap.
        const double elapsed = std::fabs(now - *lastKeyPress);
        defaults.registerDefaults({{"LocalPressInterval", 1.0}});
        if (defaults.doubleForKey("LocalPressInterval") > elapsed) globally = false;
    }
    // Updated before the press is attempted, so a failed press still counts for the next interval.
    lastKeyPress = now;

    bool literally = false;
    if (const auto front = platform::Workspace::shared()->frontmostApplication())
        if (const auto record =
                AppShortcutMappings::singleton().recordForBundleID(front->bundleIdentifier))
            literally = record->pressesModifierKeysLiterally;

    if (shouldUseHelperApp() && helperURLScheme) {
        // With the helper in use and a scheme given, a scheme nobody handles fails rather than
        // falling back to direct presses.
        if (!canOpenURLScheme(helperURLScheme)) return false;
        return openHelperURL(keyPressURLString(*helperURLScheme, {keyCodes, globally, literally}));
    }
    return pressKeyCodes(keyCodes, globally, literally);
}

void forgetLastKeyPress() {
    lastKeyPress.reset();
}

bool canOpenURLScheme(const std::optional<std::string>& scheme) {
    if (!scheme) return false;
    return platform::Workspace::shared()->applicationForURLScheme(schemeName(*scheme)).has_value();
}

// The system-version branches of other platforms end, on their newest versions, in "no":
// without the helper installed, keys are pressed by this program, sandboxed or not. A stored
// "UseHelperApp" can only turn the helper off: on while none answers, nothing would paste.
bool shouldUseHelperApp() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Only an explicitly stored false disables the helper. Otherwise the helper is used exactly
    // when the required scheme has a handler.
    if (defaults.object("UseHelperApp") && !defaults.boolForKey("UseHelperApp")) return false;
    return PasteHelper::hasRequiredVersion();
}

bool mayStopForHelperBeforePasting() {
    return mayStopBefore("paste items", &PasteHelper::mayAskToInstallOrUpgradeForPasting);
}

bool mayStopForHelperBeforeCopying() {
    return mayStopBefore("copy items", &PasteHelper::mayAskToInstallOrUpgradeForCopying);
}

std::string keyPressURLString(const std::string& scheme, const KeyPressRequest& request) {
    std::string query;
    for (std::uint16_t keyCode : request.keyCodes)
        query += (query.empty() ? "" : "&") + std::string("keyCode=") + std::to_string(keyCode);
    if (request.globally) query += (query.empty() ? "" : "&") + std::string("globally=1");
    if (request.literally) query += (query.empty() ? "" : "&") + std::string("literally=1");
    return scheme + "?" + query;
}

KeyPressRequest parseKeyPressQuery(std::string_view query) {
    KeyPressRequest request;
    std::size_t start = 0;
    // Splits on '&'; a trailing empty part has no '=' and is skipped. Parts with zero or several
    // '=' are ignored, and so are unknown names.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view part = query.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos ||
            part.find('=', equals + 1) != std::string_view::npos)
            continue;
        const std::string_view name = part.substr(0, equals);
        const std::string_view value = part.substr(equals + 1);
        // Each keyCode appends, in order. For the flags, the last occurrence wins:
        // "globally=yes&globally=0" leaves globally false.
        if (name == "keyCode") {
            if (const auto keyCode = keyCodeValue(value)) request.keyCodes.push_back(*keyCode);
        } else if (name == "globally") {
            request.globally = boolValue(value);
        } else if (name == "literally") {
            request.literally = boolValue(value);
        }
    }
    return request;
}
