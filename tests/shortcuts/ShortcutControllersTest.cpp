/*
 * Tests the global and local shortcut view controllers against fake hot keys, a fake keyboard
 * layout, an in-memory defaults store and a run loop that only works when told to. The fixture
 * installs these fakes as the shared platform services before each test and clears them
 * afterwards. makeController reads a stored "KCM:(key,modifiers)" string, installs it, and gives
 * the controller an action that appends its defaults key to `ran`. Recordings go from a field
 * double to the controller, then into defaults, and the change returns to the controller, which
 * reinstalls only when the loop's pending work runs. The tests check registrations, field and
 * label text, and a shared registrar that keeps two commands from holding one combination.
 */
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "shortcuts/GlobalShortcutViewController.h"
#include "shortcuts/LocalShortcutViewController.h"
#include "tests/shortcuts/ShortcutViewDoubles.h"
#include "tests/support/ScratchFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::FakeHotKeys;
using platform::ManualRunLoop;
using platform::UserDefaults;
namespace modifier = platform::modifier;
// This is the modifier set that the stored modifier value 2304 registers with, as the first test
// expects; most tests compare against it.
constexpr std::uint32_t primaryAlt = modifier::primary | modifier::alt;

// Each test gets a fresh fixture, so the loop, fakes, defaults, registrar and `ran` all start
// empty. Every controller made in one test shares `registrar`, so each sees the others'
// combinations.
class ShortcutControllersTest : public testing::Test {
protected:
    // The services are set before the test body runs, so controllers created there install through
    // these fakes and post their work to this loop.
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::HotKeys::setShared(hotKeys);
        platform::KeyboardLayout::setShared(layout);
        // The layout is given the key codes the tests use: 9 types "v", 8 "c", 7 "x", 0 "a" and 37
        // "l". Field text such as "Ctrl+Alt+V" for key code 9 comes from this table.
        layout->switchTo("English (US)",
                         {{9, 0, "v"}, {8, 0, "c"}, {7, 0, "x"}, {0, 0, "a"}, {37, 0, "l"}});
    }
    // The services are cleared in the reverse order of SetUp, so no shared service still points at
    // this fixture's objects once it is destroyed.
    void TearDown() override {
        platform::KeyboardLayout::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // The action records the controller's own key, which lets a test tell which command a hot key
    // press ran. The stored shortcut is installed at once, before any view is attached.
    std::shared_ptr<GlobalShortcutViewController> makeController(const std::string& key) {
        auto controller = GlobalShortcutViewController::create(defaults, key, registrar,
                                                               [this, key] { ran.push_back(key); });
        controller->installStoredShortcutAndRefreshViews();
        return controller;
    }

    struct Attached {
        std::shared_ptr<FieldDouble> field = std::make_shared<FieldDouble>();
        std::shared_ptr<LabelDouble> label = std::make_shared<LabelDouble>();
    };
    // The doubles are owned by the returned struct. The field holds the controller only as a weak
    // delegate, which is how the detach test can check `delegate.expired()`.
    Attached attach(KeyboardShortcutViewController& controller) {
        Attached views;
        controller.attachInputView(views.field, views.label);
        return views;
    }

    // `updated` stays true, so the controller treats the recording as a new value. Pass
    // ShortcutRecording::noKeyCode for a recording that has no key.
    static RecordedShortcut recording(std::uint64_t keyCode, std::uint64_t flags) {
        RecordedShortcut recorded;
        recorded.key = keyCode;
        recorded.flags = flags;
        return recorded;
    }

    // Posted work runs only when a test calls runPending or runUntil, so a test can check state
    // both before and after the main-queue step.
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    std::shared_ptr<FakeHotKeys> hotKeys = std::make_shared<FakeHotKeys>();
    std::shared_ptr<platform::FakeKeyboardLayout> layout =
        std::make_shared<platform::FakeKeyboardLayout>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    KeyboardShortcutRegistrar registrar;
    std::vector<std::string> ran;
};

// The stored "KCM:(9,2304)" registers key 9 with primaryAlt, and the layout table turns it into
// the text "Ctrl+Alt+V".
TEST_F(ShortcutControllersTest, InstallsTheStoredShortcutAndShowsIt) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));
    EXPECT_EQ(controller->lastInstalledShortcut(), makeKeyCodeAndModifiers(9, primaryAlt));

    Attached first = attach(*controller);
    Attached second = attach(*controller);
    EXPECT_EQ(first.field->shown, "Ctrl+Alt+V");
    EXPECT_EQ(second.field->shown, "Ctrl+Alt+V");
    EXPECT_EQ(first.label->text, "");
    EXPECT_EQ(hotKeys->registrations().size(), 1u); // attaching installs nothing twice

    hotKeys->press(9, primaryAlt);
    EXPECT_EQ(ran, std::vector<std::string>{"PasteNextShortcut"});
}

// The three stored states are the removed marker with key code 65535, an unparsable string, and no
// value at all. Each leaves the field and label empty and registers nothing.
TEST_F(ShortcutControllersTest, ARemovedOrMissingShortcutInstallsNothing) {
    for (const char* stored : {"KCM:(65535,0)", "garbage", ""}) {
        SCOPED_TRACE(stored);
        // The empty entry of the list selects removal of the key, so the missing case is truly
        // missing rather than stored as text.
        if (*stored)
            defaults->set("PasteNextShortcut", stored);
        else
            defaults->removeObject("PasteNextShortcut");
        // Nothing is registered in any iteration, so the shared fake hot keys stay empty from one
        // case to the next.
        auto controller = makeController("PasteNextShortcut");
        Attached views = attach(*controller);
        EXPECT_EQ(views.field->shown, "");
        EXPECT_EQ(views.label->text, "");
        EXPECT_TRUE(hotKeys->registrations().empty());
        EXPECT_EQ(controller->lastInstalledShortcut(), std::nullopt);
    }
}

// A recording is written to defaults straight away, but the hot key moves only once the main queue
// runs.
TEST_F(ShortcutControllersTest, ARecordingIsStoredAndTheStoredChangeReinstalls) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);

    // Command|Shift on key 8 is stored as "KCM:(8,768)". After the loop runs, it registers as
    // primary|shift and shows as "Ctrl+Shift+C". endRecording returns the controller's answer,
    // which is true here.
    EXPECT_TRUE(
        views.field->endRecording(recording(8, OV::ModifierFlagCommand | OV::ModifierFlagShift)));
    EXPECT_EQ(defaults->stringForKey("PasteNextShortcut"), "KCM:(8,768)");
    // The install waits for the main queue.
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));

    // Running the posted work is the step that drops the old key 9 registration and adds the new
    // one.
    loop->runPending();
    EXPECT_FALSE(hotKeys->isRegistered(9, primaryAlt));
    EXPECT_TRUE(hotKeys->isRegistered(8, modifier::primary | modifier::shift));
    EXPECT_EQ(views.field->shown, "Ctrl+Shift+C");
    EXPECT_EQ(views.label->text, "");
}

TEST_F(ShortcutControllersTest, AChangeFromAnotherThreadReinstallsOnTheMainQueue) {
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);
    // The thread is joined, so the set has finished before the check. Even so, nothing is
    // registered until the loop runs, which shows the reinstall is posted rather than done on the
    // calling thread.
    std::thread([&] { defaults->set("PasteNextShortcut", "KCM:(7,2304)"); }).join();
    EXPECT_TRUE(hotKeys->registrations().empty());

    loop->runPending();
    EXPECT_TRUE(hotKeys->isRegistered(7, primaryAlt));
    EXPECT_EQ(views.field->shown, "Ctrl+Alt+X");
}

// A shortcut typed into the settings file while the program runs is installed at once,
// whether the editor replaced the file by a rename or rewrote it in place.
TEST_F(ShortcutControllersTest, AShortcutEditedInTheSettingsFileIsInstalled) {
    // These are the two ways an editor can save: write a side file and rename it over
    // Defaults.json, or overwrite Defaults.json itself.
    struct Case {
        const char* how;
        bool byRename;
    } cases[] = {{"by rename", true}, {"in place", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ScratchFolder folder;
        const std::string path = folder / "Defaults.json";
        // The fixture's in-memory store is replaced with one backed by a file in a fresh scratch
        // folder, so each case starts from its own file.
        defaults = UserDefaults::atPath(path);
        defaults->set("PasteNextShortcut", "KCM:(9,2304)");
        // watchFile ties file watching to the manual loop. The controller created next installs
        // key 9 from the value just set.
        defaults->watchFile(*loop);
        auto controller = makeController("PasteNextShortcut");
        Attached views = attach(*controller);
        ASSERT_TRUE(hotKeys->isRegistered(9, primaryAlt));

        const std::string text = R"J({"PasteNextShortcut": "KCM:(7,2304)"})J";
        if (c.byRename) {
            folder.writeFile("Defaults.json.edit", text);
            std::filesystem::rename(folder / "Defaults.json.edit", path);
        } else {
            folder.writeFile("Defaults.json", text);
        }
        // The lambda advances the loop's clock by 0.25 seconds on each pass, so work scheduled on
        // that clock can come due. The EXPECT fails if runUntil returns false.
        EXPECT_TRUE(loop->runUntil([&] {
            loop->advance(0.25);
            return hotKeys->isRegistered(7, primaryAlt);
        }));
        EXPECT_FALSE(hotKeys->isRegistered(9, primaryAlt));
        EXPECT_EQ(views.field->shown, "Ctrl+Alt+X");
        // Key 7 is uninstalled so that no registration carries into the next case, which uses a
        // new store and a new controller.
        controller->uninstallLastShortcut();
    }
}

TEST_F(ShortcutControllersTest, ClearingAFieldStoresTheRemovedMarkerAndUninstalls) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);
    // Setting old text first shows that clearing the field also resets the label.
    views.label->text = "old failure";

    views.field->clear();
    EXPECT_EQ(views.label->text, "");
    // Clearing stores the removed marker with key code 65535 rather than deleting the key. The
    // uninstall then follows on the next loop run.
    EXPECT_EQ(defaults->stringForKey("PasteNextShortcut"), "KCM:(65535,0)");
    loop->runPending();
    EXPECT_TRUE(hotKeys->registrations().empty());
    EXPECT_EQ(views.field->shown, "");
    EXPECT_EQ(controller->lastInstalledShortcut(), std::nullopt);

    // An empty recording removes the shortcut the same way.
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    // The reinstall of key 9 runs first, so the empty recording below has an installed shortcut to
    // remove.
    loop->runPending();
    EXPECT_TRUE(views.field->endRecording(recording(ShortcutRecording::noKeyCode, 0)));
    EXPECT_EQ(defaults->stringForKey("PasteNextShortcut"), "KCM:(65535,0)");
}

// Each refused recording still returns true from endRecording, shows "Invalid shortcut" and leaves
// the stored value untouched.
TEST_F(ShortcutControllersTest, RecordingsThatCantBeShortcutsAreRefusedAndNotStored) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);
    struct Case {
        const char* name;
        std::uint64_t keyCode;
        std::uint64_t flags;
    } cases[] = {
        {"modifiers only", ShortcutRecording::noKeyCode, OV::ModifierFlagCommand},
        {"a bare letter", 0, 0},
        {"a bare digit", 29, 0},
        {"bare Space", 49, 0},
        {"bare Return", 36, 0},
        {"bare Tab", 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.label->text = "";
        // The label is emptied before each case, so the text checked comes from this recording
        // alone.
        EXPECT_TRUE(views.field->endRecording(recording(c.keyCode, c.flags)));
        EXPECT_EQ(views.label->text, "Invalid shortcut");
        EXPECT_EQ(defaults->stringForKey("PasteNextShortcut"), "KCM:(9,2304)");
    }
    loop->runPending();
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));

    // A function key alone is a fine global shortcut.
    EXPECT_TRUE(views.field->endRecording(recording(96, 0)));
    // Key 96 with no modifiers is accepted, registered as (96, 0) and shown as "F5", unlike the
    // bare keys refused above.
    loop->runPending();
    EXPECT_TRUE(hotKeys->isRegistered(96, 0));
    EXPECT_EQ(views.field->shown, "F5");
    EXPECT_EQ(views.label->text, "");
}

TEST_F(ShortcutControllersTest, ARecordingThatDidNotChangeStoresNothing) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);
    RecordedShortcut unchanged = recording(ShortcutRecording::noKeyCode, 0);
    // With `updated` false nothing is stored. The same empty recording with `updated` true would
    // store the removed marker.
    unchanged.updated = false;
    EXPECT_TRUE(views.field->endRecording(unchanged));
    EXPECT_EQ(defaults->stringForKey("PasteNextShortcut"), "KCM:(9,2304)");
}

// Beginning a recording clears every attached label, and each update shows the partial text in
// every field, not only in the one being recorded.
TEST_F(ShortcutControllersTest, RecordingStepsShowInEveryField) {
    auto controller = makeController("PasteNextShortcut");
    Attached first = attach(*controller);
    Attached second = attach(*controller);
    first.label->text = second.label->text = "Can't install the shortcut";

    RecordedShortcut partial = recording(ShortcutRecording::noKeyCode, OV::ModifierFlagCommand);
    partial.text = "Ctrl+";
    // The recording starts from the first field, yet the second field's label is cleared too.
    controller->shortcutRecordingDidBegin(partial, *first.field);
    EXPECT_EQ(first.label->text, "");
    EXPECT_EQ(second.label->text, "");
    controller->shortcutRecordingUpdated(partial, *first.field);
    EXPECT_EQ(first.field->shown, "Ctrl+");
    EXPECT_EQ(second.field->shown, "Ctrl+");
}

TEST_F(ShortcutControllersTest, APlatformRefusalShowsInTheLabelsAndKeepsTheStoredValue) {
    // holdElsewhere makes the fake refuse (8, primaryAlt), as if another program held it.
    hotKeys->holdElsewhere(8, primaryAlt);
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);
    views.field->endRecording(recording(8, OV::ModifierFlagCommand | OV::ModifierFlagOption));
    loop->runPending();
    EXPECT_EQ(views.label->text, "Can't install the shortcut");
    EXPECT_EQ(views.field->shown, "Ctrl+Alt+C");
    // The refused combination is still stored. Only the install failed, so lastInstalledShortcut
    // is empty and the labels say so.
    EXPECT_EQ(defaults->stringForKey("PasteNextShortcut"), "KCM:(8,2304)");
    EXPECT_EQ(controller->lastInstalledShortcut(), std::nullopt);

    // Attaching later shows the failure too.
    Attached later = attach(*controller);
    // The controller keeps the failure and shows it on any field attached afterwards.
    EXPECT_EQ(later.label->text, "Can't install the shortcut");
}

// Another program held the combination; once it let go, recording the same combination
// again installs it, and each recording shows how it went, even with nothing to store.
TEST_F(ShortcutControllersTest, RecordingTheStoredShortcutAgainReinstallsItAndShowsTheOutcome) {
    hotKeys->holdElsewhere(37, primaryAlt);
    auto controller = makeController("PasteNextShortcut");
    Attached views = attach(*controller);
    const RecordedShortcut ctrlAltL =
        recording(37, OV::ModifierFlagCommand | OV::ModifierFlagOption);
    views.field->endRecording(ctrlAltL);
    loop->runPending();
    ASSERT_EQ(views.label->text, "Can't install the shortcut");

    // Still held: the same refusal is shown again, not a silent field.
    views.field->beginRecording();
    // beginRecording clears the label, so the refusal text that follows proves a new attempt
    // rather than leftover text.
    EXPECT_EQ(views.label->text, "");
    views.field->endRecording(ctrlAltL);
    loop->runPending();
    EXPECT_EQ(views.label->text, "Can't install the shortcut");

    // Once the combination is released, recording it again installs it, even though the stored
    // value does not change.
    hotKeys->releaseElsewhere(37, primaryAlt);
    views.field->beginRecording();
    views.field->endRecording(ctrlAltL);
    loop->runPending();
    EXPECT_TRUE(hotKeys->isRegistered(37, primaryAlt));
    EXPECT_EQ(views.label->text, "");
    EXPECT_EQ(views.field->shown, "Ctrl+Alt+L");
    EXPECT_TRUE(hotKeys->press(37, primaryAlt));
    EXPECT_EQ(ran, std::vector<std::string>{"PasteNextShortcut"});
}

// Both controllers share the fixture's registrar, which records which command owns each
// combination.
TEST_F(ShortcutControllersTest, ACommandNeverTakesOrSilencesAnotherCommandsHotKey) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    defaults->set("CopyIntoQueueShortcut", "KCM:(8,2304)");
    auto paste = makeController("PasteNextShortcut");
    auto copy = makeController("CopyIntoQueueShortcut");
    Attached copyViews = attach(*copy);

    // The copy command is given the paste command's combination: refused, and both keep
    // their own.
    copyViews.field->shown = "Ctrl+Alt+V";
    // The field was set to "Ctrl+Alt+V" beforehand, so its reset to "Ctrl+Alt+C" after the refusal
    // can be observed.
    copyViews.field->endRecording(recording(9, OV::ModifierFlagCommand | OV::ModifierFlagOption));
    loop->runPending();
    EXPECT_EQ(copyViews.label->text, "This shortcut is already used by another command");
    EXPECT_EQ(copyViews.field->shown, "Ctrl+Alt+C");
    EXPECT_EQ(defaults->stringForKey("CopyIntoQueueShortcut"), "KCM:(8,2304)");
    EXPECT_TRUE(hotKeys->isRegistered(8, primaryAlt));
    hotKeys->press(9, primaryAlt);
    EXPECT_EQ(ran, std::vector<std::string>{"PasteNextShortcut"});
    // The same combination once more is the command's own: nothing to refuse.
    copy->shortcutRecordingDidBegin(RecordedShortcut{}, *copyViews.field);
    // Key 8 is the copy command's own combination, so the label clears and key 8 stays registered.
    copyViews.field->endRecording(recording(8, OV::ModifierFlagCommand | OV::ModifierFlagOption));
    loop->runPending();
    EXPECT_EQ(copyViews.label->text, "");
    EXPECT_TRUE(hotKeys->isRegistered(8, primaryAlt));

    // Moving on to another combination leaves the paste hot key alone.
    copyViews.field->endRecording(recording(7, OV::ModifierFlagCommand | OV::ModifierFlagOption));
    // After the move to key 7, key 8 is free and key 9 still belongs to the paste command.
    loop->runPending();
    EXPECT_EQ(copyViews.label->text, "");
    EXPECT_TRUE(hotKeys->isRegistered(7, primaryAlt));
    EXPECT_FALSE(hotKeys->isRegistered(8, primaryAlt));
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));
    // Key 9 is released before it is pressed again, as a real key would be, so `ran` gets paste
    // twice and then copy once.
    hotKeys->release(9, primaryAlt);
    hotKeys->press(9, primaryAlt);
    hotKeys->press(7, primaryAlt);
    EXPECT_EQ(ran, (std::vector<std::string>{"PasteNextShortcut", "PasteNextShortcut",
                                             "CopyIntoQueueShortcut"}));

    // Attaching a field to the copy command while the paste command holds the copy
    // command's stored combination installs nothing and says why.
    defaults->set("CopyIntoQueueShortcut", "KCM:(9,2304)");
    // The stored change to key 9 is handled here. Because paste holds that combination, copy ends
    // with no installed shortcut.
    loop->runPending();
    Attached more = attach(*copy);
    EXPECT_EQ(more.label->text, "This shortcut is already used by another command");
    EXPECT_EQ(copy->lastInstalledShortcut(), std::nullopt);
    defaults->set("CopyIntoQueueShortcut", "KCM:(7,2304)");
    loop->runPending();
    // The registrar confirms that each combination has exactly the owner the test expects.
    EXPECT_EQ(registrar.ownerOfGlobalShortcutWithKeyCode(9, primaryAlt), "PasteNextShortcut");
    EXPECT_EQ(registrar.ownerOfGlobalShortcutWithKeyCode(7, primaryAlt), "CopyIntoQueueShortcut");
}

TEST_F(ShortcutControllersTest, DetachedFieldsHearNothingAndTheShortcutStaysInstalled) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    Attached kept = attach(*controller);
    Attached detached = attach(*controller);
    // Detaching drops the field's delegate and leaves the installed hot key as it was.
    controller->detachInputView(detached.field.get(), detached.label.get());
    EXPECT_TRUE(detached.field->delegate.expired());
    EXPECT_FALSE(kept.field->delegate.expired());
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));

    // Only the very pair is detached.
    controller->detachInputView(kept.field.get(), detached.label.get());
    // A field paired with a different label matches no attached pair, so nothing is detached.
    EXPECT_FALSE(kept.field->delegate.expired());

    // Only the field that is still attached sees the new value; the detached one keeps its earlier
    // text.
    defaults->set("PasteNextShortcut", "KCM:(8,2304)");
    loop->runPending();
    EXPECT_EQ(kept.field->shown, "Ctrl+Alt+C");
    EXPECT_EQ(detached.field->shown, "Ctrl+Alt+V");
}

TEST_F(ShortcutControllersTest, AReleasedControllerLeavesItsHotKeyAndIgnoresLaterChanges) {
    defaults->set("PasteNextShortcut", "KCM:(9,2304)");
    auto controller = makeController("PasteNextShortcut");
    // Dropping the only shared_ptr destroys the controller without uninstalling. Its key 9 stays
    // registered, and the later stored change is not acted on.
    controller.reset();
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));
    defaults->set("PasteNextShortcut", "KCM:(8,2304)");
    loop->runPending();
    EXPECT_TRUE(hotKeys->isRegistered(9, primaryAlt));
    EXPECT_FALSE(hotKeys->isRegistered(8, primaryAlt));
}

TEST_F(ShortcutControllersTest, MakeFunctionsUseTheStandardDefaults) {
    // The make function reads the standard defaults, so they are pointed at the fixture's store to
    // let the toggled bool be read back.
    UserDefaults::setStandard(defaults);
    defaults->set("MainWindowShortcut", "KCM:(9,6144)");
    auto controller = makeGlobalShortcutControllerTogglingBool("MainWindowShortcut", "ShowWindow");
    // This controller uses the default registrar, not the fixture's.
    EXPECT_EQ(controller->shortcutRegistrar(), &KeyboardShortcutRegistrar::defaultRegistrar());
    // The stored 6144 registers with super|alt, whereas 2304 gives primary|alt.
    const std::uint32_t controlOption = modifier::super | modifier::alt;
    ASSERT_TRUE(hotKeys->isRegistered(9, controlOption));
    hotKeys->press(9, controlOption);
    EXPECT_TRUE(defaults->boolForKey("ShowWindow"));
    // Each press flips ShowWindow; the release in between lets key 9 be pressed a second time.
    hotKeys->release(9, controlOption);
    hotKeys->press(9, controlOption);
    EXPECT_FALSE(defaults->boolForKey("ShowWindow"));

    // The default registrar outlives the test: leave it empty.
    defaults->removeObject("MainWindowShortcut");
    // The uninstall happens on this loop run; the empty registration list confirms it.
    loop->runPending();
    EXPECT_TRUE(hotKeys->registrations().empty());
    // The standard store is unset so that later tests don't use this fixture's defaults.
    UserDefaults::setStandard(nullptr);
}

// A local shortcut sets a menu item's key equivalent and modifier mask rather than registering a
// hot key.
TEST_F(ShortcutControllersTest, ALocalShortcutIsAMenuItemsKeyEquivalent) {
    auto item = std::make_shared<OV::MenuItemShortcut>();
    defaults->set("PreviewShortcut", "KCM:(0,4608)"); // control-shift-A
    // The controller takes the menu item instead of a registrar and an action. Installing uses the
    // layout letter for key 0 ("a") as the key equivalent.
    auto controller = LocalShortcutViewController::create(defaults, "PreviewShortcut", item);
    controller->installStoredShortcutAndRefreshViews();
    EXPECT_EQ(item->keyEquivalent, "a");
    EXPECT_EQ(item->modifierMask, OV::ModifierFlagControl | OV::ModifierFlagShift);

    // Any key will do here, also a bare one.
    Attached views = attach(*controller);
    // Bare Space (49) is refused as a global shortcut above but accepted here, giving the key
    // equivalent " " and an empty mask.
    views.field->endRecording(recording(49, 0));
    loop->runPending();
    EXPECT_EQ(item->keyEquivalent, " ");
    EXPECT_EQ(item->modifierMask, 0u);
    EXPECT_EQ(views.field->shown, "Space");

    // Clearing empties the key equivalent, and at no point was a hot key registered.
    views.field->clear();
    loop->runPending();
    EXPECT_EQ(item->keyEquivalent, "");
    EXPECT_TRUE(hotKeys->registrations().empty());
}

} // namespace
