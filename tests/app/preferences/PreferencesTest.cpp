// The preferences window on fakes: every control of every tab bound both ways to its
// settings key, the texts in this desktop's words, tabs hearing when they come on screen,
// the window made by the delegate's action, and pictures of every tab.
#include "app/preferences/GeneralPrefsTabVC.h"
#include "app/preferences/KeyedRecordsTable.h"
#include "app/preferences/PreferencesPanes.h"
#include "app/preferences/PreferencesWC.h"
#include "app/preferences/TextListEditor.h"
#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "capture/clipboard/PasteboardTypeLists.h"
#include "foundation/widgets/ControlValueBinder.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "tests/app/BuildArtifacts.h"
#include "tests/app/ShownTexts.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using platform::Value;

// Numbers compare by value (a slider's 30 % is the stored 0.3), everything else exactly.
bool same(const Value& a, const Value& b) {
    // numberOf is read for both values up front, but x and y are only dereferenced once both are
    // numbers. Numbers then match within 1e-9, so a stored 0 and a row's 0.0, or a slider's 1.0
    // and a stored 1, count as equal whatever kind each was stored as.
    const auto x = ControlValueBinder::numberOf(a), y = ControlValueBinder::numberOf(b);
    if (a.isNumber() && b.isNumber()) return std::fabs(*x - *y) < 1e-9;
    return a == b;
}

// Used only in SCOPED_TRACE and failure messages, so a failing row shows its values.
std::string text(const Value& value) {
    return value.description();
}

// The members below are built with the fixture, before SetUp runs. PreferencesWC::create therefore
// runs before SetUp installs the shared run loop, defaults, workspace, hot keys and layout.
class PreferencesTest : public testing::Test {
protected:
    void SetUp() override {
        // Each fake becomes the process-wide shared instance for the test. The layout maps key
        // code 8 to "c" and 9 to "v", which is why the table's {55, 9} reads as Ctrl+V and {55,
        // 58, 8} as Ctrl+Alt+C.
        platform::RunLoop::setMain(loop);
        platform::UserDefaults::setStandard(defaults);
        platform::Workspace::setShared(workspace);
        platform::HotKeys::setShared(hotKeys);
        platform::KeyboardLayout::setShared(layout);
        layout->switchTo("English (US)", {{8, 0, "c"}, {9, 0, "v"}});
    }
    void TearDown() override {
        // Held modifiers are let go and the window destroyed while the fakes are still installed.
        // The shared instances are then cleared in the reverse order of SetUp.
        releaseHeldModifiers();
        preferences.reset();
        platform::KeyboardLayout::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        platform::Workspace::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // Linear search by title. The reference dynamic_cast throws std::bad_cast for a tab that is
    // not a BoundPrefsTabVC, and an unknown title throws; gtest reports either as a failure of the
    // test.
    BoundPrefsTabVC& tabTitled(const std::string& title) {
        for (std::size_t index = 0; index < preferences->tabCount(); ++index)
            if (preferences->tabTitle(index) == title)
                return dynamic_cast<BoundPrefsTabVC&>(*preferences->tab(index));
        throw std::runtime_error("no tab " + title);
    }
    // The first widget bound to `key` on that tab wins, and the result is nullptr when none is
    // bound.
    QWidget* control(const std::string& tab, const std::string& key) {
        for (const auto& [bound, widget] : tabTitled(tab).boundControls())
            if (bound == key) return widget;
        return nullptr;
    }
    // Presses and lets go of the keys in the field, as the X server reports them: the
    // modifiers (Qt's) held, then the key.
    static void press(QWidget* field, Qt::KeyboardModifiers modifiers, std::uint16_t keyCode) {
        // X11 codes of the modifier keys: 55 Ctrl, 56 Shift, 58 Alt. These are the numbers the
        // mappings store, e.g. Ctrl+Shift+V is {55, 56, 9}.
        const std::pair<Qt::KeyboardModifier, std::uint16_t> modifierKeys[] = {
            {Qt::ControlModifier, 55}, {Qt::ShiftModifier, 56}, {Qt::AltModifier, 58}};
        // Starts empty. Each modifier's own press carries only the modifiers pressed before it;
        // for Ctrl+Shift, Ctrl goes down with none and Shift with Ctrl.
        Qt::KeyboardModifiers held;
        for (auto [modifier, code] : modifierKeys)
            if (modifiers & modifier) {
                // Qt::Key_unknown with the X11 code as the native scan code, so the field has to
                // go by the native code rather than by Qt's key.
                QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, held,
                               *platform::x11KeyCodeOf(code), 0, 0);
                QApplication::sendEvent(field, &down);
                held |= modifier;
            }
        // The key itself goes down and up with every requested modifier held.
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_unknown, held, *platform::x11KeyCodeOf(keyCode), 0, 0);
            QApplication::sendEvent(field, &event);
        }
        for (auto [modifier, code] : modifierKeys)
            if (modifiers & modifier) {
                // Each release still carries its own modifier and is dropped from `held` only
                // afterwards. For Ctrl+Shift, Ctrl comes up with Ctrl|Shift, then Shift with
                // Shift.
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, held,
                             *platform::x11KeyCodeOf(code), 0, 0);
                QApplication::sendEvent(field, &up);
                held &= ~modifier;
            }
    }

    // A manual loop: its timers run only when a test calls advance, so time-driven updates happen
    // at known points.
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    // In-memory defaults, fresh for every test, so no stored value carries over from one test to
    // the next.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeHotKeys> hotKeys = std::make_shared<platform::FakeHotKeys>();
    std::shared_ptr<platform::FakeKeyboardLayout> layout =
        std::make_shared<platform::FakeKeyboardLayout>();
    // Destroyed explicitly in TearDown before the shared fakes are removed.
    std::unique_ptr<PreferencesWC> preferences = PreferencesWC::create(defaults);
};

// One row a key: what the user puts into the control and what is stored then; what is
// stored by someone else and what the control shows then.
struct BindingCase {
    // `tab` and `key` name the control; a key may appear in several rows, one per behaviour.
    const char* tab;
    const char* key;
    // Value() in `stored` means the key ends up absent. For example, an empty image type removes
    // AttachImageFileUTI, and choosing "embedded" or port 0 removes the key.
    Value fromUser, stored;
    // Value() in `fromElsewhere` clears the key. `shown` is then what the control reads as without
    // a stored value: "", "embedded" or 0.
    Value fromElsewhere, shown;
};

const BindingCase bindingCases[] = {
    {"General", "PressKeysGlobally", false, false, true, true},
    {"General", "CloseWindowAfterPastingLastClipping", false, false, true, true},
    {"General", "CopyIntoQueueShortcutOpensWindow", false, false, true, true},
    {"General", "CutIntoQueueShortcutOpensWindow", false, false, true, true},
    {"General", "DontConfirmToClearQueue", true, true, false, false},
    {"General", "InsertSeparator", false, false, true, true},
    {"General", "InsertSeparatorText", "\u21a9-\u21e5", "\n-\t", "\t", "\u21e5"},
    {"Recording", "RejectDuplicates", true, true, false, false},
    {"Recording", "RecordEmptyPasteboardContents", true, true, false, false},
    {"Recording", "RecordAutoGeneratedContents", true, true, false, false},
    {"Recording", "RejectUniversalClipboardContents", true, true, false, false},
    {"Recording", "DownloadLinkPreviews", true, true, false, false},
    {"Recording", "HideLinkThumbnails", true, true, false, false},
    {"Pasting", "PrependName", true, true, false, false},
    {"Pasting", "PrependText", true, true, false, false},
    {"Pasting", "PrependTextPrefix", "> ", "> ", "# ", "# "},
    {"Pasting", "AppendText", true, true, false, false},
    {"Pasting", "AppendTextSuffix", ";", ";", ".", "."},
    {"Pasting", "MakeUppercase", true, true, false, false},
    {"Pasting", "MakeLowercase", true, true, false, false},
    {"Pasting", "CapitalizeWords", true, true, false, false},
    {"Pasting", "StripAllWhitespaces", true, true, false, false},
    {"Pasting", "StripSurroundingWhitespaces", true, true, false, false},
    {"Pasting", "MakeSingleLine", true, true, false, false},
    {"Pasting", "RemoveEmptyLines", true, true, false, false},
    {"Pasting", "StripTextFormats", true, true, false, false},
    {"Pasting", "AttachTextFile", true, true, false, false},
    {"Pasting", "AttachImageFile", true, true, false, false},
    {"Pasting", "AttachImageFileUTI", "public.jpeg", "public.jpeg", "public.tiff", "public.tiff"},
    {"Pasting", "AttachImageFileUTI", "", Value(), Value(), ""},
    {"Pasting", "BatchPastingDelay", 0.5, 0.5, 1.25, 1.25},
    {"Pasting", "BatchPastingDelayBeforeSeparator", 0.2, 0.2, 0, 0},
    {"Sounds", "CopySoundEnabled", true, true, false, false},
    {"Sounds", "CopySoundVolume", 30, 0.3, 0.8, 80},
    {"Sounds", "PasteSoundEnabled", true, true, false, false},
    {"Sounds", "PasteSoundVolume", 100, 1.0, 0.25, 25},
    {"Sync", "SyncEnabled", true, true, false, false},
    {"Sync", "SyncBackend", "postgres", "postgres", "none", "none"},
    {"Sync", "SyncBackend", "embedded", Value(), Value(), "embedded"},
    {"Sync", "SyncDatabasePath", "/srv/sync.db", "/srv/sync.db", "/tmp/s.db", "/tmp/s.db"},
    {"Sync", "SyncServerHost", "db.example.org", "db.example.org", "localhost", "localhost"},
    {"Sync", "SyncServerPort", 5433, 5433, 6000, 6000},
    {"Sync", "SyncServerPort", 0, Value(), Value(), 0},
    {"Sync", "SyncServerDatabase", "clips", "clips", "tovrelle", "tovrelle"},
    {"Sync", "SyncServerUser", "ann", "ann", "bob", "bob"},
    {"Sync", "SyncServerPasswordFile", "/home/ann/.pw", "/home/ann/.pw", "/p", "/p"},
    {"Sync", "SyncServerRootCertificate", "/etc/ca.pem", "/etc/ca.pem", "/c.pem", "/c.pem"},
};

TEST_F(PreferencesTest, EveryControlFollowsItsKeyAndStoresTheUsersChange) {
    // An ASSERT inside the loop ends the whole test at the first row whose control is missing.
    for (const BindingCase& row : bindingCases) {
        // The tab, key and value are traced because several rows share a key.
        SCOPED_TRACE(std::string(row.tab) + " " + row.key + " " + text(row.fromUser));
        QWidget* widget = control(row.tab, row.key);
        ASSERT_NE(widget, nullptr);
        // Each bound widget's object name is its settings key.
        EXPECT_EQ(widget->objectName().toStdString(), row.key);
        // A value of another kind first, so that the user's change is a change.
        defaults->set(row.key, row.fromElsewhere);
        ASSERT_TRUE(ControlValueBinder::setControlValue(*widget, row.fromUser));
        // value_or(Value()) lets an absent key be compared with the rows whose `stored` is
        // Value().
        EXPECT_TRUE(same(defaults->object(row.key).value_or(Value()), row.stored))
            << text(defaults->object(row.key).value_or(Value()));

        // Set again because the user's edit just overwrote the key, so this is once more a change
        // the control must follow. Traced: CopySoundVolume stored 0.8 must read back from the
        // slider as 80.
        defaults->set(row.key, row.fromElsewhere);
        EXPECT_TRUE(same(ControlValueBinder::controlValue(*widget), row.shown))
            << text(ControlValueBinder::controlValue(*widget));
    }
}

// The status line tells the last sync's result only while sync is on; switched off (or
// through nothing), it says so, and it follows the switch while shown.
TEST_F(PreferencesTest, SyncStatusSaysSyncIsOffWhileItIsOff) {
    // The progress text the label shows whenever sync counts as on.
    defaults->set("CSProgress", "Last synced on Monday");
    defaults->set("CSProgressDetail", "");
    // An unset SyncEnabled counts as off, backend "none" switches sync off even when enabled, and
    // an unset backend with sync enabled shows the progress.
    const struct {
        Value enabled, backend;
        const char* shown;
    } cases[] = {
        {Value(), Value(), "Sync is off."},
        {false, "embedded", "Sync is off."},
        {true, "none", "Sync is off."},
        {true, Value(), "Last synced on Monday"},
        {true, "postgres", "Last synced on Monday"},
    };
    // The window is shown first, because the label is checked while the tab is on screen.
    preferences->showWindow();
    auto* status = tabTitled("Sync").view()->findChild<QLabel*>("SyncStatus");
    ASSERT_NE(status, nullptr);
    for (const auto& row : cases) {
        SCOPED_TRACE(text(row.enabled) + " " + text(row.backend));
        // No run-loop turn follows these sets, so the label has to change during the set calls
        // themselves.
        defaults->set("SyncEnabled", row.enabled);
        defaults->set("SyncBackend", row.backend);
        EXPECT_EQ(status->text().toStdString(), row.shown);
    }
}

// Showing the controls stores nothing: an unset setting keeps following its default (an
// empty sync file stored this way used to switch sync off).
TEST_F(PreferencesTest, OpeningEveryTabStoresNothing) {
    preferences->showWindow();
    for (std::size_t index = 0; index < preferences->tabCount(); ++index) {
        // Each tab is selected and events processed, so every tab's controls are built and given a
        // chance to write.
        preferences->selectTab(index);
        QApplication::processEvents();
    }
    // storedObject looks only at what was written. An unset key still reads as its default through
    // the controls (see PressKeysGlobally below), but must not appear here.
    for (const BindingCase& row : bindingCases)
        EXPECT_FALSE(defaults->storedObject(row.key)) << row.key << " was stored";
}

TEST_F(PreferencesTest, EveryBoundControlHasARowAboveOrOnTheListsBelow) {
    // Keys covered by the binding table plus those covered by the list and table test. A newly
    // bound control with neither makes the check below fail.
    std::set<std::string> tested;
    for (const BindingCase& row : bindingCases)
        tested.insert(row.key);
    for (const char* key : {"TypesToIgnoreInNSPasteboardItem", "AppShortcutMappings",
                            "DelayBeforePastingIntoApp", "AppSpecificBatchPastingDelays",
                            "AppsAcceptKeystrokesWhenInactive", "ClipboardOwningAppBundleIDParts"})
        tested.insert(key);
    // Goes over the bound controls of every tab, not just the tabs named in the table.
    for (std::size_t index = 0; index < preferences->tabCount(); ++index)
        for (const auto& [key, widget] :
             dynamic_cast<BoundPrefsTabVC&>(*preferences->tab(index)).boundControls())
            EXPECT_TRUE(tested.contains(key)) << key << " has no test";
}

TEST_F(PreferencesTest, ListsAndTablesStoreWholeValuesAndKeepFieldsTheyDontShow) {
    // The content types start from the built-in list, so an addition doesn't drop it; the
    // list shows MIME types and stores declared types by their identifiers.
    auto* types =
        dynamic_cast<TextListEditor*>(control("Recording", "TypesToIgnoreInNSPasteboardItem"));
    ASSERT_NE(types, nullptr);
    // Read before any edit. The built-in list is already what the key returns, and the additions
    // must come after it.
    const auto builtIn = defaults->arrayForKey("TypesToIgnoreInNSPasteboardItem");
    ASSERT_TRUE(builtIn);
    EXPECT_GT(builtIn->size(), 0u);
    // The rows already listed; the two new rows land at indexes `shown` and `shown + 1`.
    const int shown = types->list()->count();
    types->addRow();
    types->list()->item(shown)->setText("application/x-example");
    types->addRow();
    // Surrounding spaces are trimmed. A known MIME type is stored as its declared identifier
    // ("public.html") and shown with its description; an unknown one is stored as typed.
    types->list()->item(shown + 1)->setText(" text/html ");
    auto stored = defaults->arrayForKey("TypesToIgnoreInNSPasteboardItem");
    ASSERT_TRUE(stored);
    // The stored list is the built-in list plus exactly the two additions, in that order.
    EXPECT_EQ(stored->size(), builtIn->size() + 2);
    EXPECT_EQ((*stored)[stored->size() - 2], Value("application/x-example"));
    EXPECT_EQ(stored->back(), Value("public.html"));
    EXPECT_EQ(types->list()->item(shown + 1)->text(), "text/html (HTML text)");

    // A record's other fields survive an edit of the paste keys.
    Value::Dictionary record{{"AppName", "Editor"},
                             {"AppPath", "/usr/bin/editor"},
                             {"KeyCodes", Value::Dictionary{{"Paste", Value::Array{55, 9}},
                                                            {"Copy", Value::Array{55, 8}}}},
                             {"Delay", 0.5}};
    defaults->set("AppShortcutMappings", Value::Dictionary{{"org.example.Editor", record}});
    auto* mappings =
        dynamic_cast<KeyedRecordsTable*>(control("Applications", "AppShortcutMappings"));
    ASSERT_NE(mappings, nullptr);
    QTableWidget* table = mappings->table();
    ASSERT_EQ(table->rowCount(), 1);
    // Column 2 shows the paste keys by name: {55, 9} becomes Ctrl+V through the fake layout.
    EXPECT_EQ(table->item(0, 2)->text(), "Ctrl+V");
    // Clearing the recording removes only "Paste" from KeyCodes and leaves "Copy" as it was.
    mappings->keysField(0, 2)->clearRecording();
    // Column 3's check box writes PressModifierKeysLiterally into the same record.
    table->item(0, 3)->setCheckState(Qt::Checked);
    const auto after = defaults->dictionaryForKey("AppShortcutMappings");
    ASSERT_TRUE(after);
    const Value::Dictionary& edited = after->at("org.example.Editor").asDictionary();
    EXPECT_EQ(edited.at("AppPath"), Value("/usr/bin/editor"));
    EXPECT_FALSE(edited.at("KeyCodes").asDictionary().contains("Paste"));
    EXPECT_EQ(edited.at("KeyCodes").asDictionary().at("Copy"), Value(Value::Array{55, 8}));
    EXPECT_EQ(edited.at("PressModifierKeysLiterally"), Value(true));

    // A number per application; an emptied cell drops the entry, a removed row too.
    auto* delays =
        dynamic_cast<KeyedRecordsTable*>(control("Applications", "DelayBeforePastingIntoApp"));
    // A row with a name but no number stores nothing, so the dictionary stays empty until the
    // delay cell is filled.
    delays->addRow();
    delays->table()->item(0, 0)->setText("gimp");
    EXPECT_EQ(defaults->dictionaryForKey("DelayBeforePastingIntoApp"), Value::Dictionary{});
    delays->table()->item(0, 1)->setText("0.75");
    EXPECT_EQ(defaults->dictionaryForKey("DelayBeforePastingIntoApp"),
              (Value::Dictionary{{"gimp", 0.75}}));
    // Removing the selected row removes its entry from the stored dictionary.
    delays->table()->selectRow(0);
    delays->removeSelectedRows();
    EXPECT_EQ(defaults->dictionaryForKey("DelayBeforePastingIntoApp"), Value::Dictionary{});

    auto* accepts = dynamic_cast<KeyedRecordsTable*>(
        control("Applications", "AppsAcceptKeystrokesWhenInactive"));
    // Set from outside after the table exists; the table has to pick it up, shown as a checked box
    // in column 1.
    defaults->set("AppsAcceptKeystrokesWhenInactive", Value::Dictionary{{"acrobat", true}});
    EXPECT_EQ(accepts->table()->item(0, 1)->checkState(), Qt::Checked);
    // These two keys are only checked for a bound control.
    for (const char* key : {"AppSpecificBatchPastingDelays", "ClipboardOwningAppBundleIDParts"})
        EXPECT_NE(control("Applications", key), nullptr) << key;
}

// Return and Ctrl+Tab type into the separator, as its hint says; Tab moves on, so the
// keyboard can leave the field.
TEST_F(PreferencesTest, SeparatorFieldTakesReturnAndCtrlTabAndLetsTabMoveOn) {
    // Shown first so that the field can take focus.
    preferences->showWindow();
    auto& general = dynamic_cast<GeneralPrefsTabVC&>(tabTitled("General"));
    auto* field = qobject_cast<QLineEdit*>(control("General", "InsertSeparatorText"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Starts from an empty field, so only the typed keys end up in the text.
    field->clear();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } typed[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Tab, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : typed) {
        // Qt keys without native codes here; the separator field goes by Qt's key, unlike the
        // shortcut field.
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(field, &press);
    }
    // The field shows a symbol for each key typed, while the setting receives the real newline and
    // tab.
    EXPECT_EQ(field->text(), QString("\u21a9\u21e5"));
    EXPECT_EQ(defaults->stringForKey("InsertSeparatorText"), "\n\t");
    EXPECT_TRUE(general.itemSeparatorHintLabel()->text().contains("Ctrl+Tab"));

    // A plain Tab moves focus instead of typing. The stored text staying "\n\t" shows it added
    // nothing.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(field, &tab);
    EXPECT_FALSE(field->hasFocus()) << "Tab leaves the field";
    EXPECT_EQ(defaults->stringForKey("InsertSeparatorText"), "\n\t");

    // A pause of 0 between clippings joins them: the pause says so.
    auto* pause = qobject_cast<QDoubleSpinBox*>(control("Pasting", "BatchPastingDelay"));
    ASSERT_NE(pause, nullptr);
    // With a pause of 0 the spin box's text reads "0 s: joined" rather than the bare number.
    defaults->set("BatchPastingDelay", 0);
    EXPECT_EQ(pause->text(), "0 s: joined");
}

// Keys are pressed globally unless the user says otherwise: the box shows that from the
// start, before the first paste, and showing it stores nothing.
TEST_F(PreferencesTest, PressKeysGloballyShowsItsEffectiveValueFromTheStart) {
    preferences->showWindow();
    auto* box = qobject_cast<QCheckBox*>(control("General", "PressKeysGlobally"));
    ASSERT_NE(box, nullptr);
    // Checked while nothing is stored: the box shows the value that applies by default.
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(defaults->storedObject("PressKeysGlobally"));
    defaults->set("PressKeysGlobally", false);
    EXPECT_FALSE(box->isChecked());
}

// The paste keys of an application are recorded as shortcuts are, and shown by name.
TEST_F(PreferencesTest, PasteKeysAreRecordedWithTheShortcutField) {
    // A tab is selected by index before the window is shown, and events are processed so the
    // window settles on it.
    preferences->selectTab(3);
    preferences->showWindow();
    QApplication::processEvents();
    auto* mappings =
        dynamic_cast<KeyedRecordsTable*>(control("Applications", "AppShortcutMappings"));
    ASSERT_NE(mappings, nullptr);
    // The new row gets its application in column 0; its paste keys are recorded in column 2.
    mappings->addRow();
    mappings->table()->item(0, 0)->setText("org.example.Terminal");
    KeyboardShortcutView* field = mappings->keysField(0, 2);
    ASSERT_NE(field, nullptr);
    // Mouse focus starts recording; the ASSERT stops the test if it did not.
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->isRecording());

    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        std::uint16_t key;
        Value stored;
        const char* shown;
    } cases[] = {
        {"Ctrl+Shift+V", Qt::ControlModifier | Qt::ShiftModifier, 9, Value::Array{55, 56, 9},
         "Ctrl+Shift+V"},
        {"Ctrl+V", Qt::ControlModifier, 9, Value::Array{55, 9}, "Ctrl+V"},
        {"Ctrl+Alt+C", Qt::ControlModifier | Qt::AltModifier, 8, Value::Array{55, 58, 8},
         "Ctrl+Alt+C"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Focus is given again for each case, because a completed combination stops recording
        // (checked just below).
        field->setFocus(Qt::MouseFocusReason);
        press(field, row.modifiers, row.key);
        EXPECT_FALSE(field->isRecording());
        const auto stored = defaults->dictionaryForKey("AppShortcutMappings");
        ASSERT_TRUE(stored && stored->contains("org.example.Terminal"));
        // KeyCodes must equal exactly {"Paste": ...}. Each recording replaces the previous one,
        // and no other entry appears. Ctrl+Alt+C is stored as {55, 58, 8}.
        EXPECT_EQ(stored->at("org.example.Terminal").asDictionary().at("KeyCodes"),
                  Value(Value::Dictionary{{"Paste", row.stored}}));
        EXPECT_EQ(field->string(), row.shown);
        EXPECT_EQ(mappings->table()->item(0, 2)->text(), row.shown);
        field->clearFocus();
    }
    // With "Paste" the only entry, clearing the recording removes the whole KeyCodes entry from
    // the record.
    field->clearRecording();
    EXPECT_FALSE(defaults->dictionaryForKey("AppShortcutMappings")
                     ->at("org.example.Terminal")
                     .asDictionary()
                     .contains("KeyCodes"));
}

// Everything the preferences show is in this desktop's words, also with settings that
// other systems wrote: MIME types, keys by name, no paste helper (a stored choice of it
// stays as it was).
TEST_F(PreferencesTest, EveryTextSpeaksThisDesktopsWords) {
    // UseHelperApp and a declared type ("public.png") stand for settings written elsewhere; the
    // window must show neither form.
    defaults->set("UseHelperApp", true);
    defaults->set(
        "AppShortcutMappings",
        Value::Dictionary{
            {"org.example.Terminal",
             Value::Dictionary{{"AppName", "Terminal"},
                               {"KeyCodes", Value::Dictionary{{"Paste", Value::Array{55, 56, 9}}}},
                               {"Delay", 0.2}}}});
    // Fills the ignored-types key first, so that "public.png" is appended to a real list.
    OV::readDataTypesToAvoidReading(*defaults);
    auto types = *defaults->arrayForKey("TypesToIgnoreInNSPasteboardItem");
    types.emplace_back("public.png");
    defaults->set("TypesToIgnoreInNSPasteboardItem", types);

    preferences->showWindow();
    // Runs the fake loop's timers due within 1, so text that is filled in later is on screen
    // before the texts are collected.
    loop->advance(1);
    std::set<std::string> all;
    for (std::size_t index = 0; index < preferences->tabCount(); ++index) {
        preferences->selectTab(index);
        for (const std::string& text : shownTexts(*preferences->window())) {
            // foreignWords returns an empty string when a text has no word outside this desktop's
            // vocabulary.
            EXPECT_EQ(foreignWords(text), "")
                << preferences->tabTitle(index) << " shows \"" << text << "\"";
            all.insert(text);
        }
    }
    // The declared "public.png" must appear as its MIME type with its description.
    for (const char* expected : {"Ctrl+Shift+V", "image/png (PNG image)"})
        EXPECT_TRUE(all.contains(expected)) << expected;
    // Showing the window rewrites neither setting: the stored helper choice and the ignored types
    // stay as they were.
    EXPECT_EQ(defaults->storedObject("UseHelperApp"), Value(true));
    EXPECT_EQ(defaults->arrayForKey("TypesToIgnoreInNSPasteboardItem"), types);
    EXPECT_EQ(preferences->window()->findChild<QWidget*>("UseHelperApp"), nullptr);
}

// Every tab fits a 1366×768 screen with a panel and the window's title bar; a tab taller
// than the screen scrolls.
TEST_F(PreferencesTest, EveryTabFitsASmallScreenAndATallerOneScrolls) {
    preferences->showWindow();
    for (std::size_t index = 0; index < preferences->tabCount(); ++index) {
        preferences->selectTab(index);
        QApplication::processEvents();
        const QSize window = preferences->window()->size();
        EXPECT_LE(window.width(), 1366) << preferences->tabTitle(index);
        // 768 − 24 − 48 = 696 pixels at most for the window, leaving room for the panel and the
        // title bar.
        EXPECT_LE(window.height(), 768 - 24 - 48) << preferences->tabTitle(index);
    }

    struct Tall : PreferencesTabVC {
        // 3000 pixels tall, far more than the available screen height.
        void loadView(QWidget& view) override { view.setMinimumSize(300, 3000); }
    };
    preferences->addTab(std::make_unique<Tall>(), "Tall");
    preferences->selectTab(preferences->tabCount() - 1);
    QApplication::processEvents();
    const QRect screen = preferences->window()->screen()->availableGeometry();
    // The window itself stops at the screen's available height.
    EXPECT_LE(preferences->window()->height(), screen.height());
    auto* scroller = qobject_cast<QScrollArea*>(
        preferences->tab(preferences->tabCount() - 1)->view()->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    // A maximum above 0 means the content is taller than the viewport.
    EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0) << "the rest is reached by scrolling";
}

// A tab added later (the shortcuts tab) takes part like the others.
TEST_F(PreferencesTest, InsertedTabsAppearAndDisappearWithTheWindowAndTheChoice) {
    // Logs every appear and disappear notification, so the order of the calls can be compared.
    struct Probe : PreferencesTabVC {
        std::vector<std::string>* log;
        explicit Probe(std::vector<std::string>* log) : log(log) {}
        // This size becomes the tab's preferred content size, as checked below.
        void loadView(QWidget& view) override { view.resize(300, 120); }
        void viewWillAppear() override { log->push_back("appear"); }
        void viewWillDisappear() override { log->push_back("disappear"); }
    };
    std::vector<std::string> log;
    preferences->insertTab(1, std::make_unique<Probe>(&log), "Shortcuts");
    ASSERT_EQ(preferences->tabTitle(1), "Shortcuts");
    EXPECT_EQ(preferences->tab(1)->preferredContentSize(), QSize(300, 120));
    preferences->selectTab(1);
    // Selecting a tab while the window is closed sends no notification.
    EXPECT_TRUE(log.empty()) << "not on screen while the window is closed";
    preferences->showWindow();
    preferences->selectTab(2);
    preferences->selectTab(1);
    preferences->close();
    // Showing the window makes tab 1 appear, selecting tab 2 makes it disappear, selecting tab 1
    // again makes it appear, and closing makes it disappear.
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "disappear", "appear", "disappear"}));
}

// Pictures of every tab for people to look at: build/preferences-<tab>.png.
TEST_F(PreferencesTest, RendersEveryTab) {
    // A mapping gives the Applications table a row, so its picture shows one.
    defaults->set(
        "AppShortcutMappings",
        Value::Dictionary{
            {"org.example.Editor",
             Value::Dictionary{{"AppName", "Editor"},
                               {"KeyCodes", Value::Dictionary{{"Paste", Value::Array{55, 56, 9}}}},
                               {"Delay", 0.2}}}});
    preferences->showWindow();
    // Lets timers due within 0.5 run first, so the pictures show the filled-in state.
    loop->advance(0.5);
    for (std::size_t index = 0; index < preferences->tabCount(); ++index) {
        preferences->selectTab(index);
        const QImage shot = preferences->window()->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // The picture must be at least as tall as the tab's preferred content.
        EXPECT_GE(shot.height(), preferences->tab(index)->preferredContentSize().height());
        // The file is named after the tab's title.
        saveArtifact(shot, "preferences-" + preferences->tabTitle(index) + ".png");
    }
}

} // namespace
