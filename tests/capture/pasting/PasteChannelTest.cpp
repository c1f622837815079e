// The key-press channel and the paste step on fakes: which road a paste takes (the helper's
// URL, key events, an alert), what its continuation learns, the keys and the wait chosen per
// application, and the sandbox test with its one-time alert.
#include "capture/pasting/PasteController.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/Sandbox.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "shortcuts/AppShortcutMappings.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/PastingFixture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::uint16_t>;
namespace keycode = platform::keycode;

constexpr const char* requiredScheme = "TazmirPasteHelper2.2.1OrAbove";
constexpr const char* olderScheme = "TazmirPasteHelper2.2.0OrAbove";

class PasteChannelTest : public PastingFixture {
protected:
    void SetUp() override {
        PastingFixture::SetUp();
        // Puts the editor in front, so a paste with no per-application record presses the editor's
        // keys. EachApplicationGetsItsOwnKeys shows that these are the plain two-key paste chord.
        inFront(editorID);
    }
    void TearDown() override {
        // The general pasteboard set by the xterm test is reset here. Each record added through
        // addRecord is removed from the shared mappings singleton, which would otherwise outlive
        // this test and change the keys of later tests.
        platform::Pasteboard::setGeneral(nullptr);
        for (const std::string& id : recordIDs)
            AppShortcutMappings::singleton().removeRecordForBundleID(id);
        PastingFixture::TearDown();
    }

    // Fakes, settings and clock as at the start of a test.
    void freshWorld() {
        // Tears down first, so the old records and pasteboard are gone. Then every fake, the
        // defaults and the clock are replaced before SetUp runs again. The info file is deleted so
        // a sandboxed row can't leave the next row sandboxed, and recordIDs is emptied because
        // TearDown has already removed those records.
        TearDown();
        keys = std::make_shared<platform::FakeKeyEvents>();
        workspace = std::make_shared<platform::FakeWorkspace>();
        alerts = std::make_shared<platform::FakeAlerts>();
        defaults = platform::UserDefaults::inMemory();
        loop = std::make_shared<platform::ManualRunLoop>();
        std::filesystem::remove(flatpakRoot / ".flatpak-info");
        recordIDs.clear();
        SetUp();
    }

    void installHelper(const std::string& scheme) {
        // Making the fake workspace name an application for the scheme is all these tests do to
        // make a helper count as installed.
        workspace->setApplicationForURLScheme(scheme, "tazmir-helper");
    }
    void playSandbox() {
        // Writes an info file with an application section, then sets the sandbox root to this
        // folder. The second step is needed because isAppSandboxed keeps its first answer until
        // the root is set again, as the sandbox test shows.
        flatpakRoot.writeFile(".flatpak-info", "[Application]\nname=com.quorventix.Tovrelle\n");
        setSandboxRootFolder(flatpakRoot.path());
    }
    void addRecord(const std::string& bundleID, std::optional<AppShortcutRecord::KeyCodes> keyCodes,
                   double delay = 0, bool literally = false) {
        // A nullopt keyCodes leaves the record with no keys of its own, so only its delay matters.
        // literally makes the modifier be pressed as an ordinary key.
        AppShortcutRecord record;
        record.appBundleID = bundleID;
        record.keyCodes = std::move(keyCodes);
        record.delay = delay;
        record.pressesModifierKeysLiterally = literally;
        AppShortcutMappings::singleton().addRecord(std::make_shared<AppShortcutRecord>(record),
                                                   bundleID);
        // Remembered so that TearDown can remove the record from the singleton, which is shared by
        // all tests.
        recordIDs.push_back(bundleID);
    }

    // The keys that went down, in order.
    Keys keysPressed() const {
        // Key-ups are left out, so a chord shows as its keys in the order they went down, and
        // releases don't count.
        Keys down;
        for (const auto& event : keys->events())
            if (event.keyDown) down.push_back(event.keyCode);
        return down;
    }
    std::vector<std::string> urlsOpened() const {
        // Each URL handed to the fake workspace, as a string, in the order opened, so a test can
        // compare the whole query a helper would receive.
        std::vector<std::string> urls;
        for (const auto& url : workspace->openedURLs())
            urls.push_back(url.absoluteString());
        return urls;
    }

    // Pastes and tells what the continuation got; nothing when it wasn't called (yet).
    std::optional<bool> paste() {
        // The continuation may run at once or after the per-application wait. Advancing the manual
        // clock by two seconds covers any wait up to that. pasted stays empty when the paste stops
        // at an alert, as on the no-XTEST road.
        std::optional<bool> pasted;
        PasteController::pasteByURLScheme(PasteHelper::URLScheme(),
                                          [&pasted](bool result) { pasted = result; });
        loop->advance(2);
        return pasted;
    }

    ScratchFolder flatpakRoot;
    std::vector<std::string> recordIDs;
};

TEST_F(PasteChannelTest, APasteTakesTheRoadTheSettingsAndTheDesktopChoose) {
    // The first six fields set up the world and the last four are what must follow. keysPressed
    // expects the same two keys as the editor's default paste chord.
    struct Road {
        const char* name;
        const char* helper; // scheme answered by an installed helper, or nullptr
        std::optional<bool> useHelperApp;
        bool xtest;
        bool sandboxed;
        bool accessAlertShownBefore;
        // What happens:
        bool keysPressed;
        bool urlOpened;
        const char* alert; // the message of the alert shown, "" for none
        std::optional<bool> continuation;
    };
    // The URL opened whenever a helper takes the paste: the same two key codes as the key-event
    // road. It carries globally=1 because it is the first press of its row, which
    // APressSoonAfterAnotherIsNeverGlobal shows to be global.
    const std::string commandV = "TazmirPasteHelper2.2.1OrAbove://?keyCode=55&keyCode=9&globally=1";
    const Road roads[] = {
        {"keys by default", nullptr, {}, true, false, false, true, false, "", true},
        {"sandboxed without helper: keys", nullptr, {}, true, true, false, true, false, "", true},
        {"no XTEST: the alert instead",
         nullptr,
         {},
         false,
         false,
         false,
         false,
         false,
         "Tovrelle can't paste items here.",
         std::nullopt},
        {"no XTEST, alert seen: failed", nullptr, {}, false, false, true, false, false, "", false},
        {"helper installed: its URL",
         requiredScheme,
         {},
         true,
         false,
         false,
         false,
         true,
         "",
         true},
        {"helper installed, no XTEST: its URL",
         requiredScheme,
         {},
         false,
         false,
         false,
         false,
         true,
         "",
         true},
        {"helper installed, UseHelperApp off: keys", requiredScheme, false, true, false, false,
         true, false, "", true},
        // A stored "UseHelperApp" can't choose a helper that isn't there, and no helper is
        // offered here: a sandbox changes nothing, and no dialog asks for one.
        {"UseHelperApp on, no helper: keys", nullptr, true, true, false, false, true, false, "",
         true},
        {"UseHelperApp on, no helper, sandboxed: keys", nullptr, true, true, true, false, true,
         false, "", true},
        {"UseHelperApp on, older helper, sandboxed: keys", olderScheme, true, true, true, false,
         true, false, "", true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Every row rebuilds the world, so the defaults, fakes, sandbox file and alert-shown flag
        // of one row never reach the next.
        freshWorld();
        if (road.helper) installHelper(road.helper);
        // Only rows with a value set UseHelperApp; an empty optional leaves the key as fresh
        // in-memory defaults have it.
        if (road.useHelperApp) defaults->set("UseHelperApp", *road.useHelperApp);
        keys->setCanPostKeyEvents(road.xtest);
        if (road.sandboxed) playSandbox();
        // Marks the Accessibility alert as already shown, under the key that
        // accessPermissionAlertShownKey builds. With XTEST off, the paste then fails at once with
        // false, instead of showing the alert and leaving the continuation uncalled.
        if (road.accessAlertShownBefore)
            defaults->set(accessPermissionAlertShownKey("Accessibility"), true);

        EXPECT_EQ(paste(), road.continuation);
        EXPECT_EQ(keysPressed(), (road.keysPressed ? Keys{keycode::primary, 9} : Keys{}));
        EXPECT_EQ(urlsOpened(),
                  road.urlOpened ? std::vector<std::string>{commandV} : std::vector<std::string>{});
        // ASSERT rather than EXPECT, since indexing shown()[0] below needs exactly one alert
        // whenever a message is expected.
        ASSERT_EQ(alerts->shown().size(), std::string(road.alert).empty() ? 0u : 1u);
        if (!alerts->shown().empty()) {
            EXPECT_EQ(alerts->shown()[0].alert.message, road.alert);
            // Only an older helper makes the informative text mention incompatibility. No row here
            // both shows an alert and has that helper, so for every alert shown the phrase must be
            // absent.
            EXPECT_EQ(alerts->shown()[0].alert.informativeText.find("not compatible") !=
                          std::string::npos,
                      road.helper == olderScheme);
        }
    }
}

TEST_F(PasteChannelTest, APressThatFailsIsReportedAsAFailedPaste) {
    // A keyboard grabbed by another client makes the paste end with false, not with an uncalled
    // continuation.
    keys->setKeyboardGrabbedElsewhere(true);
    EXPECT_EQ(paste(), false);

    keys->setKeyboardGrabbedElsewhere(false);
    // A failing event for key 9 in the middle of the chord must still fail the paste. keysDown
    // shows that the modifier pressed before it was released as well.
    keys->failKeyEvent(9, true);
    EXPECT_EQ(paste(), false);
    EXPECT_EQ(keys->keysDown(), Keys{}) << "nothing stays pressed";

    // A record listing only Copy replaces the built-in keys for this application, so Paste finds
    // none. Events are cleared first so that the earlier failed presses don't count.
    addRecord("org.example.NoPaste", AppShortcutRecord::KeyCodes{{"Copy", {55, 8}}});
    inFront("org.example.NoPaste");
    keys->clearEvents();
    EXPECT_EQ(paste(), false) << "a record without paste keys presses nothing";
    EXPECT_EQ(keysPressed(), Keys{});
}

TEST_F(PasteChannelTest, TheAccessAlertIsShownOncePerPermission) {
    // The first request for a permission shows its alert and returns true. A second request for
    // the same permission, even for another action, shows nothing, so four calls leave two alerts.
    EXPECT_TRUE(mayAlertForAccessPermission("paste items", "Accessibility"));
    EXPECT_FALSE(mayAlertForAccessPermission("copy items", "Accessibility"));
    EXPECT_TRUE(mayAlertForAccessPermission("take screenshots", "Screen Recording"));
    EXPECT_FALSE(mayAlertForAccessPermission("take screenshots", "Screen Recording"));
    ASSERT_EQ(alerts->shown().size(), 2u);
    EXPECT_EQ(alerts->shown()[0].alert.message, "Tovrelle can't paste items here.");
    EXPECT_EQ(alerts->shown()[1].alert.message, "Tovrelle can't take screenshots here.");
    // The remembered flag's key is built from the permission name as given, space included:
    // "Screen Recording" gives AlertForAccessToScreen RecordingShown.
    EXPECT_TRUE(defaults->boolForKey("AlertForAccessToAccessibilityShown"));
    EXPECT_TRUE(defaults->boolForKey("AlertForAccessToScreen RecordingShown"));

    // Copying checks the same permission: after the alert, the copy goes on (and fails).
    keys->setCanPostKeyEvents(false);
    // With key events unavailable the copy returns false. The Accessibility alert was already
    // shown above, so it is not shown again and the count stays at two.
    EXPECT_FALSE(KeyPressCopyOp::issueCopyCommandToFrontmostApp());
    EXPECT_EQ(alerts->shown().size(), 2u);
}

TEST_F(PasteChannelTest, TheSandboxIsAFlatpakInformationFileAtTheRoot) {
    EXPECT_FALSE(isInSandboxContainer(plainRoot.path()));
    EXPECT_FALSE(isAppSandboxed());
    // Even an empty file counts: only its presence at the given root is tested.
    flatpakRoot.writeFile(".flatpak-info", "");
    EXPECT_TRUE(isInSandboxContainer(flatpakRoot.path()));
    EXPECT_FALSE(isAppSandboxed()) << "asked once, kept";
    // Setting the root is what makes isAppSandboxed look at the folder again, now finding the
    // file.
    setSandboxRootFolder(flatpakRoot.path());
    EXPECT_TRUE(isAppSandboxed());
    // A folder that doesn't exist gives false rather than an error.
    EXPECT_FALSE(isInSandboxContainer(flatpakRoot / "missing"));
}

TEST_F(PasteChannelTest, EachApplicationGetsItsOwnKeys) {
    // This record lists Paste and Cut only and presses the modifier literally. Its Copy therefore
    // finds no keys at all, not the built-in ones.
    addRecord("org.example.Literal",
              AppShortcutRecord::KeyCodes{{"Paste", {59, 9}}, {"Cut", {59, 7}}}, 0, true);
    struct Case {
        const char* app;
        const char* command;
        Keys keys;
    };
    const Case cases[] = {
        {"org.gnome.TextEditor", "Paste", {55, 9}},
        {"org.gnome.TextEditor", "Copy", {55, 8}},
        {"org.gnome.TextEditor", "Cut", {55, 7}},
        {"org.gnome.Terminal", "Paste", {55, 56, 9}},
        {"Gnome-terminal", "Paste", {55, 56, 9}}, // the window class, as without a desktop entry
        {"kitty", "Copy", {55, 56, 8}},
        {"org.kde.konsole", "Cut", {55, 56, 8}}, // a terminal can't cut: it copies
        {"org.gnome.Terminal.Extra", "Paste", {55, 9}},
        {"org.example.Literal", "Paste", {59, 9}},
        {"org.example.Literal", "Copy", {}},
        // xterm binds no key to the clipboard: Shift-Insert pastes the primary selection,
        // and its Control keys, shifted or not, go to the program running in it.
        {"debian-xterm", "Paste", {56, 114}},
        {"XTerm", "Paste", {56, 114}},
        {"UXTerm", "Paste", {56, 114}},
        {"xterm", "Copy", {}},
        {"debian-uxterm", "Cut", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " " + c.command);
        // The identifier is passed directly, so no application needs to be in front. Terminal rows
        // put key 56 between the editor chord's two keys. An identifier that merely starts with a
        // terminal's gets the editor's keys, so identifiers match only whole.
        EXPECT_EQ(PasteController::keyCodesForCommand(c.command, c.app), c.keys);
    }

    inFront("org.example.Literal");
    EXPECT_EQ(paste(), true);
    // Pressed literally: the modifier key goes down as a key before V.
    EXPECT_EQ(keys->events(), (std::vector<platform::FakeKeyEvents::Event>{
                                  {59, true}, {9, false}, {9, true}, {9, false}, {59, false}}));
    keys->clearEvents();
    inFront("org.gnome.Terminal");
    // Cut is looked up in the same table, so a terminal in front gets its copy chord and the call
    // still reports success.
    EXPECT_TRUE(KeyPressCopyOp::issueCutCommandToFrontmostApp());
    EXPECT_EQ(keysPressed(), (Keys{55, 56, 8}));
}

// Shift-Insert in xterm pastes the primary selection, not the clipboard: the clipboard's
// contents go there too, for xterm only.
TEST_F(PasteChannelTest, IntoXtermTheClipboardsContentsArePastedAsThePrimarySelectionToo) {
    // Makes the fixture's pasteboard the general one, so the paste reads from it; TearDown sets it
    // back to null.
    platform::Pasteboard::setGeneral(pasteboard);
    // Reads the primary selection as another application would and returns the first item's UTF-8
    // text, or an empty string when no item has any.
    const auto primaryText = [&] {
        for (const auto& item : pasteboard->readPrimarySelectionAsAnotherApplication())
            if (const auto data = item.dataForType("public.utf8-plain-text"))
                return std::string(data->view());
        return std::string();
    };
    struct Case {
        const char* app;
        const char* text;
        Keys keys;
        std::string primary;
    };
    const Case cases[] = {
        {"org.gnome.TextEditor", "one", {55, 9}, ""},
        {"debian-xterm", "two", {56, 114}, "two"},
        {"org.gnome.Terminal", "three", {55, 56, 9}, "two"},
    };
    // The rows run in order, and the primary selection is never cleared between them. The first
    // row shows it empty, the second row's terminal sets it to "two", and the last row shows that
    // pasting elsewhere leaves that value in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        keys->clearEvents();
        inFront(c.app);
        pasteboard->clearContents();
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(c.text), "public.utf8-plain-text");
        // Asserted because a failed write would leave the previous row's text to be pasted.
        ASSERT_TRUE(pasteboard->writeObjects({item}));
        EXPECT_EQ(paste(), true);
        EXPECT_EQ(keysPressed(), c.keys);
        EXPECT_EQ(primaryText(), c.primary);
    }
}

TEST_F(PasteChannelTest, TheWaitBeforePastingIsFoundByTheWholeIdentifierInAnyCase) {
    // Table values are mixed: doubles, an integer and a string. Only numbers count as waits, and
    // the integer reads as 1.0.
    defaults->set("DelayBeforePastingIntoApp",
                  platform::Value::Dictionary{{"com", 3.0},
                                              {"Org.Gimp.GIMP", 0.25},
                                              {"org.inkscape.Inkscape", std::int64_t{1}},
                                              {"text", "0.5"}});
    // The first record's own 0.2 takes precedence over any table entry. The second record's 0
    // counts as no wait of its own, so the table's 1 applies.
    addRecord("org.example.Slow", std::nullopt, 0.2);
    addRecord("org.inkscape.Inkscape", std::nullopt, 0);
    struct Case {
        const char* app;
        double delay;
    };
    const Case cases[] = {
        {"com.example.Editor", 0},                  // "com" is one word of it, not the identifier
        {"com", 3},                                 // the whole identifier
        {"org.gimp.GIMP", 0.25},                    // case doesn't matter, on either side
        {"ORG.GIMP.GIMP", 0.25},                    //
        {"photoshop", 0.5},                         // built in
        {"com.adobe.Photoshop", 0},                 // not by its last word
        {"org.example.Slow", 0.2},                  // the record's own
        {"org.inkscape.Inkscape", std::int64_t{1}}, // a record's 0 leaves it to the table
        {"text", 0},                                // not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        EXPECT_DOUBLE_EQ(PasteController::delayBeforePastingForApp(c.app), c.delay);
    }

    // The mixed-case table entry gives 0.25 s here. At 0.24 s nothing is pressed and the
    // continuation hasn't run; both happen once the clock reaches 0.25 s.
    inFront("org.gimp.GIMP");
    std::optional<bool> pasted;
    PasteController::pasteByURLScheme(PasteHelper::URLScheme(), [&](bool p) { pasted = p; });
    loop->advance(0.24);
    EXPECT_EQ(pasted, std::nullopt);
    EXPECT_EQ(keysPressed(), Keys{});
    loop->advance(0.01);
    EXPECT_EQ(pasted, true);
    EXPECT_EQ(keysPressed(), (Keys{55, 9}));
}

TEST_F(PasteChannelTest, APressSoonAfterAnotherIsNeverGlobal) {
    installHelper(requiredScheme);
    // Each press goes through the installed helper's URL. Whether globally=1 is added depends on
    // the time since the previous press and on the two settings changed below.
    auto press = [&] { return pressKeysInFrontmostApp({55, 9}, PasteHelper::URLScheme()); };
    const std::string base = "TazmirPasteHelper2.2.1OrAbove://?keyCode=55&keyCode=9";
    // Trace: at t=0 the press is global. At t=0.5, half a second after the last, it is local. At
    // t=1.5, a full second later, it is global again. Still at t=1.5 but with LocalPressInterval
    // 0, no gap counts as short, so it is global. At t=6.5, with PressKeysGlobally off, it is
    // local despite the long gap.
    EXPECT_TRUE(press());
    loop->advance(0.5);
    EXPECT_TRUE(press());
    loop->advance(1.0);
    EXPECT_TRUE(press());
    defaults->set("LocalPressInterval", 0.0);
    EXPECT_TRUE(press());
    defaults->set("PressKeysGlobally", false);
    loop->advance(5);
    EXPECT_TRUE(press());
    EXPECT_EQ(urlsOpened(),
              (std::vector<std::string>{base + "&globally=1", base, base + "&globally=1",
                                        base + "&globally=1", base}));

    // A scheme that no application answers makes the press fail without opening anything, as the
    // unchanged count of five shows.
    EXPECT_FALSE(pressKeysInFrontmostApp({55, 9}, "TazmirPasteHelper://"))
        << "no application answers that scheme";
    EXPECT_EQ(urlsOpened().size(), 5u);
}

TEST_F(PasteChannelTest, TheKeyPressURLCarriesKeyCodesAndFlagsOnly) {
    // The query follows the request's fields in order: each key code, then globally, then
    // literally. Flags appear only when true, and an empty request still yields the question mark.
    EXPECT_EQ(keyPressURLString("S://", {{55, 9}, true, false}),
              "S://?keyCode=55&keyCode=9&globally=1");
    EXPECT_EQ(keyPressURLString("S://", {{}, true, true}), "S://?globally=1&literally=1");
    EXPECT_EQ(keyPressURLString("S://", {{51}, false, true}), "S://?keyCode=51&literally=1");
    EXPECT_EQ(keyPressURLString("S://", {}), "S://?");

    struct Case {
        const char* query;
        KeyPressRequest request;
    };
    // Parsing is lenient. A flag is on for 1 or YES and off for other values. Entries with no
    // value, with a second equals sign, or with an unknown or empty name add nothing. Of the four
    // keyCode values in the fifth row, only two codes come back, the last read past its leading
    // space.
    const Case cases[] = {
        {"keyCode=55&keyCode=9&globally=1", {{55, 9}, true, false}},
        {"globally=1&literally=1", {{}, true, true}},
        {"literally=YES&globally=no", {{}, false, true}},
        {"keyCode=55&keyCode&keyCode=9=9&other=3&=4", {{55}, false, false}},
        {"keyCode=-1&keyCode=70000&keyCode=x&keyCode= 12", {{0, 12}, false, false}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(parseKeyPressQuery(c.query), c.request);
    }
}

TEST_F(PasteChannelTest, TheHelperIsAskedToQuitOnlyWhenInstalled) {
    // With no installed helper, terminate opens no URL at all; with one, it sends the quit query
    // to the required scheme.
    PasteHelper::terminate();
    EXPECT_EQ(urlsOpened(), std::vector<std::string>{});
    installHelper(requiredScheme);
    PasteHelper::terminate();
    EXPECT_EQ(urlsOpened(), std::vector<std::string>{"TazmirPasteHelper2.2.1OrAbove://?quit"});
}

// The helper's versions are told apart, but no dialog about a helper shows on this desktop,
// sandboxed or not, suppressed or not: each goes on as when no helper is needed.
TEST_F(PasteChannelTest, HelperVersionsAreToldApartAndNoHelperDialogShows) {
    // With only the older scheme answered, the version checks tell it apart and shouldUseHelperApp
    // is false, so pastes keep to key events.
    installHelper(olderScheme);
    EXPECT_TRUE(PasteHelper::hasOlderVersion());
    EXPECT_FALSE(PasteHelper::hasRequiredVersion());
    EXPECT_FALSE(PasteHelper::hasLatestVersion());
    EXPECT_FALSE(shouldUseHelperApp());

    struct Case {
        const char* what;
        const char* helper;
        bool sandboxed;
        bool downloadPage;
    };
    const Case cases[] = {
        {"no helper", nullptr, false, false},
        {"no helper, sandboxed", nullptr, true, false},
        {"no helper, sandboxed, a download page", nullptr, true, true},
        {"an older helper, sandboxed", olderScheme, true, false},
        {"an older helper, sandboxed, a download page", olderScheme, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshWorld();
        if (c.helper) installHelper(c.helper);
        if (c.sandboxed) playSandbox();
        if (c.downloadPage)
            defaults->set("PasteHelperDownloadURL", std::string("https://example.org/helper"));
        // An answer is queued so that any alert would close at once with its first button; since
        // no alert may show, it must go unused.
        alerts->answerNext({platform::AlertResponse::firstButton, false});

        PasteHelper::mayAskToUpgradeOldToLatestVersion();
        EXPECT_FALSE(PasteHelper::mayAskToInstallOrUpgradeForPasting());
        EXPECT_FALSE(PasteHelper::mayAskToInstallOrUpgradeForCopying());
        EXPECT_FALSE(mayStopForHelperBeforePasting());
        // Each of the three calls that take a continuation must run it, even though each asks
        // nothing, for three runs in all. endSheet returning false means no sheet was opened on
        // window 7.
        int continued = 0;
        EXPECT_FALSE(
            PasteHelper::mayAskToUpgradeInWindow(platform::WindowID(7), [&] { ++continued; }));
        PasteHelper::mayAskToInstallOrUpgradeForAutoPasteInWindow(platform::WindowID(7),
                                                                  [&] { ++continued; });
        PasteHelper::askToDownloadWithTitle("Title", "Text", platform::WindowID(7), std::nullopt,
                                            [&] { ++continued; });
        EXPECT_EQ(continued, 3);
        EXPECT_FALSE(alerts->endSheet());
        EXPECT_EQ(alerts->shown().size(), 0u);
        EXPECT_TRUE(urlsOpened().empty());
    }
}

} // namespace
