// The shortcut field with its recorder, fed Qt key events as the X server gives them (native
// scan codes), the shortcut rows and the preferences' shortcuts page, on the offscreen
// platform with fake hot keys.
#include "app/controls/PopUpButtonController.h"
#include "app/preferences/ShortcutsPrefsTabVC.h"
#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "app/shortcuts_ui/ShortcutFeedbackQLabel.h"
#include "app/shortcuts_ui/TitleCheckboxShortcutVC.h"
#include "app/shortcuts_ui/TitleChoicesShortcutVC.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "shortcuts/GlobalShortcutViewController.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QAccessible>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <functional>
#include <map>
#include <sstream>

namespace {

// Sends only a left-button press at (5,5) in the widget, with no release. The global position is
// mapped from the same point so it matches where the widget sits. The press alone is what
// AFieldFocusedByTheWindowWaitsForAClickOrAKey counts as a click that starts recording.
void click(QWidget& widget) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                      widget.mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

using platform::UserDefaults;
namespace modifier = platform::modifier;
// The paste shortcut is checked as key code 9 with this pair of modifiers, and the copy command's
// original one as key code 8 with the same pair.
constexpr std::uint32_t commandOption = modifier::primary | modifier::alt;

// The keys the cases press, by the names the cases use.
const std::map<std::string, std::uint16_t>& keyCodes() {
    // Key codes that Page::type turns into X11 scan codes and that the recorder reports back, such
    // as 53 for "esc" and 51 for "del". Page::type dereferences the converted code, so each entry
    // needs an X11 counterpart. A name missing here makes keyCodes().at throw.
    static const std::map<std::string, std::uint16_t> codes{
        {"cmd", 55}, {"shift", 56}, {"caps", 57},  {"opt", 58}, {"ctl", 59},
        {"a", 0},    {"b", 11},     {"c", 8},      {"k", 40},   {"v", 9},
        {"esc", 53}, {"del", 51},   {"fdel", 117}, {"f4", 118}};
    return codes;
}

class ShortcutRecordingTest : public testing::Test {
protected:
    // The shared run loop, hot keys, keyboard layout and defaults go in before any controller is
    // made, because make installs the stored hot key at once.
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::HotKeys::setShared(hotKeys);
        platform::KeyboardLayout::setShared(layout);
        UserDefaults::setStandard(defaults);
        // The fake layout gives names to the five letter keys the cases type, so recorded strings
        // such as Ctrl+K can name them.
        layout->switchTo("English (US)",
                         {{0, 0, "a"}, {11, 0, "b"}, {8, 0, "c"}, {40, 0, "k"}, {9, 0, "v"}});
        // Both shortcuts are stored before their controllers exist, so each controller installs
        // its hot key as it is made. The tests find them as Ctrl+Alt+V and Ctrl+Alt+C.
        defaults->set("PasteNextShortcut", "KCM:(9,2304)");
        defaults->set("CopyIntoQueueShortcut", "KCM:(8,2304)");
        paste = make("PasteNextShortcut");
        copy = make("CopyIntoQueueShortcut");
    }
    // Sets each shared object back to null in the reverse order of SetUp, so none is left pointing
    // at this fixture's fakes.
    void TearDown() override {
        releaseHeldModifiers();
        UserDefaults::setStandard(nullptr);
        platform::KeyboardLayout::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // Each controller keeps its shortcut under `key` in the fixture's defaults and shares the one
    // registrar. When its hot key fires, it appends `key` to `ran`.
    std::shared_ptr<GlobalShortcutViewController> make(const std::string& key) {
        auto controller = GlobalShortcutViewController::create(defaults, key, registrar,
                                                               [this, key] { ran.push_back(key); });
        // Installs the stored hot key now, so a fresh Page already shows Ctrl+Alt+C and finds key
        // code 8 registered.
        controller->installStoredShortcutAndRefreshViews();
        return controller;
    }

    // A window with the copy command's field, its label and a line edit.
    struct Page {
        // Declared first so it exists before the children below take it as their parent. Members
        // are destroyed in reverse order, so the window goes last and deletes the children; the
        // raw pointers are never deleted on their own.
        QWidget window;
        KeyboardShortcutView* field = new KeyboardShortcutView(&window);
        QLabel* label = new QLabel(&window);
        QLineEdit* other = new QLineEdit(&window);
        std::shared_ptr<ShortcutFeedbackLabel> feedback = ShortcutFeedbackQLabel::of(label);

        // Showing and activating the window, then processing events, lets later focus changes
        // reach the field as they would on screen.
        explicit Page(KeyboardShortcutViewController& controller) {
            field->setGeometry(0, 0, 160, 24);
            other->setGeometry(0, 40, 160, 24);
            controller.attachInputView(field->inputView(), feedback);
            window.resize(200, 80);
            window.show();
            window.activateWindow();
            QApplication::processEvents();
        }
        // The user clicks into the field (which may have the focus already).
        void focusField() {
            // A field that already holds the focus gets no new focus event. The click that follows
            // asks for recording either way.
            field->setFocus(Qt::MouseFocusReason);
            click(*field);
            QApplication::processEvents();
        }
        // "+cmd +k -k -cmd": each key down (+) or up (-) in turn, with the modifiers held
        // before it in the event, as X reports them. Whether the last event was used up.
        bool type(const std::string& steps) {
            // Each word is a sign and a key name: "+k" presses k, "-k" releases it. An empty
            // string returns false. held outlives the call, so a modifier still held when one call
            // ends is carried into the next.
            std::istringstream words(steps);
            std::string word;
            bool accepted = false;
            while (words >> word) {
                const bool down = word[0] == '+';
                const std::uint16_t keyCode = keyCodes().at(word.substr(1));
                // The Qt key is left unknown and only the native scan code is set, so the recorder
                // must work from the X11 code. The modifiers are those held before this key:
                // "+cmd" carries none, while "-cmd" carries Control.
                QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, held,
                                *platform::x11KeyCodeOf(keyCode), 0, 0);
                QApplication::sendEvent(field, &event);
                accepted = event.isAccepted();
                const Qt::KeyboardModifiers own = modifierOf(keyCode);
                // held is updated only after the event is sent, which is why a modifier's own
                // press doesn't list it but its release does.
                held = down ? held | own : held & ~own;
            }
            return accepted;
        }
        // Maps "cmd" (55) to Control and "ctl" (59) to Meta, so "+ctl +a +b -a" records Super+B.
        // "caps" (57) gives no flag, which is what the "caps lock doesn't count" case relies on.
        static Qt::KeyboardModifiers modifierOf(std::uint16_t keyCode) {
            switch (keyCode) {
            case 55:
                return Qt::ControlModifier;
            case 56:
                return Qt::ShiftModifier;
            case 58:
                return Qt::AltModifier;
            case 59:
                return Qt::MetaModifier;
            default:
                return Qt::NoModifier;
            }
        }
        // A default QFlags is empty, so each Page starts with no modifiers held.
        Qt::KeyboardModifiers held;
    };

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeHotKeys> hotKeys = std::make_shared<platform::FakeHotKeys>();
    std::shared_ptr<platform::FakeKeyboardLayout> layout =
        std::make_shared<platform::FakeKeyboardLayout>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    // Both controllers share this registrar. RecordingStepByStep asks it after every case whether
    // the paste command still owns its shortcut.
    KeyboardShortcutRegistrar registrar;
    // The defaults keys of the controllers whose hot-key action ran, in order.
    std::vector<std::string> ran;
    std::shared_ptr<GlobalShortcutViewController> paste, copy;
};

// Each case types on a fresh Page over the copy controller. The hot keys must be suspended exactly
// while recording goes on.
TEST_F(ShortcutRecordingTest, RecordingStepByStep) {
    const struct Case {
        const char* name;
        const char* steps;
        const char* recorded; // what the recorder holds at the end
        bool stillRecording;
        const char* stored; // the copy command's shortcut afterwards
        const char* feedback;
    } cases[] = {
        {"a key with a modifier", "+cmd +k -k -cmd", "Ctrl+K", false, "KCM:(40,256)", ""},
        {"ends at the last release", "+cmd +shift +k -cmd -k", "Ctrl+Shift+K", true, "KCM:(8,2304)",
         ""},
        {"...the last release", "+cmd +shift +k -cmd -k -shift", "Ctrl+Shift+K", false,
         "KCM:(40,768)", ""},
        {"a second key replaces the first", "+cmd +a +b -a -b -cmd", "Ctrl+B", false,
         "KCM:(11,256)", ""},
        {"letting go of the first key does nothing", "+ctl +a +b -a", "Super+B", true,
         "KCM:(8,2304)", ""},
        {"caps lock doesn't count", "+caps +cmd +k -k -cmd", "Ctrl+K", false, "KCM:(40,256)", ""},
        {"modifiers only", "+cmd +opt -opt -cmd", "Ctrl+Alt+", false, "KCM:(8,2304)",
         "Invalid shortcut"},
        {"a bare Escape ends it unchanged", "+esc", "", false, "KCM:(8,2304)", ""},
        {"Shift-Escape is a combination", "+shift +esc -esc -shift", "Shift+Escape", false,
         "KCM:(8,2304)", "Invalid shortcut"},
        {"a bare Backspace removes it at once and ends the recording", "+a +del", "", false,
         "KCM:(65535,0)", ""},
        {"so does a bare Delete", "+a +fdel", "", false, "KCM:(65535,0)", ""},
        // Alt+F4 then closes the window, as the user meant: it is no shortcut.
        {"keys after Backspace are no shortcut", "+del -del +opt +f4 -f4 -opt", "", false,
         "KCM:(65535,0)", ""},
        {"another command's shortcut", "+cmd +opt +v -v -opt -cmd", "Ctrl+Alt+V", false,
         "KCM:(8,2304)", "This shortcut is already used by another command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy shortcut is reset and the loop run before each case, so the controller
        // reinstalls it. Cases that are refused or still recording expect this value unchanged;
        // "ends at the last release" keeps it because Shift is still down.
        defaults->set("CopyIntoQueueShortcut", "KCM:(8,2304)");
        loop->runPending();
        Page page(*copy);
        page.focusField();
        ASSERT_TRUE(page.field->isRecording());
        page.type(c.steps);
        loop->runPending();
        EXPECT_EQ(page.field->recorder().string(), c.recorded);
        EXPECT_EQ(page.field->isRecording(), c.stillRecording);
        EXPECT_EQ(hotKeys->isSuspended(), c.stillRecording);
        EXPECT_EQ(defaults->stringForKey("CopyIntoQueueShortcut"), c.stored);
        EXPECT_EQ(page.label->text().toStdString(), c.feedback);
        // The paste command never loses its shortcut.
        EXPECT_EQ(registrar.ownerOfGlobalShortcutWithKeyCode(9, commandOption),
                  "PasteNextShortcut");
        // Detaching lets the next case's Page attach its own field to the same controller.
        copy->detachInputView(page.field->inputView().get(), page.feedback.get());
    }
}

// A refusal speaks of the recording it refused: the next recording takes it away, also
// one ended by Escape or by Backspace.
TEST_F(ShortcutRecordingTest, ARefusalMessageGoesWithTheNextRecording) {
    // Three ways to end the second recording: a bare Escape, a bare Backspace, or a complete
    // Ctrl+K.
    for (const char* next : {"+esc", "+del", "+cmd +k -k -cmd"}) {
        SCOPED_TRACE(next);
        defaults->set("CopyIntoQueueShortcut", "KCM:(8,2304)");
        loop->runPending();
        Page page(*copy);
        page.focusField();
        // Modifiers alone are refused, which leaves "Invalid shortcut" for the next recording to
        // clear.
        page.type("+cmd +opt -opt -cmd");
        loop->runPending();
        ASSERT_EQ(page.label->text().toStdString(), "Invalid shortcut");
        page.focusField();
        ASSERT_TRUE(page.field->isRecording());
        page.type(next);
        loop->runPending();
        EXPECT_FALSE(page.field->isRecording());
        EXPECT_EQ(page.label->text().toStdString(), "");
        copy->detachInputView(page.field->inputView().get(), page.feedback.get());
    }
}

TEST_F(ShortcutRecordingTest, StartingSuspendsTheHotKeysAndTheFirstPressReplacesTheShortcut) {
    Page page(*copy);
    EXPECT_EQ(page.field->string(), "Ctrl+Alt+C");
    // When the recording ends, the field passes the focus to this line edit; this is checked
    // below.
    page.field->setNextFirstResponder(page.other);
    page.focusField();
    EXPECT_EQ(page.field->lastAnnouncement(), "Started to record shortcut");
    EXPECT_TRUE(hotKeys->isSuspended());
    // press reports whether a registered hot key fired. Even the paste command's key, which
    // belongs to the other controller, is held off while recording.
    EXPECT_FALSE(hotKeys->press(9, commandOption)) << "a hot key doesn't fire while recording";
    EXPECT_EQ(page.field->string(), "Ctrl+Alt+C") << "the old shortcut shows until a key comes";

    // A message is set by hand so the next step can show that the first key press clears it.
    page.label->setText("Can't install the shortcut");
    page.type("+cmd");
    EXPECT_EQ(page.field->string(), "Ctrl+");
    EXPECT_EQ(page.label->text(), "");
    // held still has Control from "+cmd", so "+k" reaches the field as Ctrl+K.
    page.type("+k -k -cmd");
    loop->runPending();
    EXPECT_FALSE(hotKeys->isSuspended());
    EXPECT_TRUE(page.other->hasFocus()) << "the focus goes on to the next field";
    EXPECT_EQ(page.field->lastAnnouncement(), "Recording ended. Recorded shortcut is: Ctrl+K.");
    // Ending the recording registers key code 40 with the primary modifier and drops the old
    // shortcut. Pressing the new one runs only the copy controller's action.
    EXPECT_TRUE(hotKeys->isRegistered(40, modifier::primary));
    EXPECT_FALSE(hotKeys->isRegistered(8, commandOption));
    EXPECT_TRUE(hotKeys->press(40, modifier::primary));
    EXPECT_EQ(ran, std::vector<std::string>{"CopyIntoQueueShortcut"});
}

// Recording holds the keyboard and suspends the hot keys: a field the window focuses on its
// own (as it comes up, or as its page is switched to) records only once the user asks.
TEST_F(ShortcutRecordingTest, AFieldFocusedByTheWindowWaitsForAClickOrAKey) {
    // Each entry is one way a user asks to record while the field already has the focus.
    const struct {
        const char* name;
        std::function<void(KeyboardShortcutView&)> ask;
    } asks[] = {
        {"click", [](KeyboardShortcutView& field) { click(field); }},
        {"Space",
         [](KeyboardShortcutView& field) {
             QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
             QApplication::sendEvent(&field, &space);
         }},
        {"Return",
         [](KeyboardShortcutView& field) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&field, &enter);
         }},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.name);
        Page page(*copy);
        // Focus given by window activation or for another reason must neither start recording nor
        // suspend the hot keys. Moving to the line edit in between makes the second setFocus a
        // real focus change.
        for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
            page.field->setFocus(reason);
            QApplication::processEvents();
            ASSERT_TRUE(page.field->hasFocus());
            EXPECT_FALSE(page.field->isRecording());
            EXPECT_FALSE(hotKeys->isSuspended());
            page.other->setFocus();
            QApplication::processEvents();
        }
        // After the ask starts recording, leaving the field must end it and lift the suspension.
        page.field->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ask.ask(*page.field);
        EXPECT_TRUE(page.field->isRecording());
        EXPECT_TRUE(hotKeys->isSuspended());
        page.other->setFocus();
        QApplication::processEvents();
        EXPECT_FALSE(hotKeys->isSuspended());
    }
}

TEST_F(ShortcutRecordingTest, EscapeGoesOnToTheWindowUnlessItMayBeAShortcut) {
    Page page(*copy);
    page.focusField();
    // By default a bare Escape isn't accepted, so the window hears it, and the field loses the
    // focus.
    EXPECT_FALSE(page.type("+esc")) << "the window hears the Escape";
    EXPECT_FALSE(page.field->hasFocus());

    // With both allow flags set in defaults, Escape and Backspace are accepted and kept by the
    // recorder as key codes 53 and 51.
    defaults->set(KeyboardShortcutRecorder::allowEscapeKeyShortcutKey, true);
    defaults->set(KeyboardShortcutRecorder::allowDeleteKeyShortcutKey, true);
    page.focusField();
    EXPECT_TRUE(page.type("+esc"));
    EXPECT_EQ(page.field->recorder().keyCode(), 53u);
    page.type("-esc");
    page.focusField();
    EXPECT_TRUE(page.type("+del"));
    EXPECT_EQ(page.field->recorder().keyCode(), 51u);
}

TEST_F(ShortcutRecordingTest, FocusLeavingEndsTheRecordingAndAnEmptiedOneRemovesTheShortcut) {
    Page page(*copy);
    page.focusField();
    // Backspace empties the recorder. Moving the focus away then ends the recording and stores the
    // same removed value the Backspace cases expect, and Ctrl+Alt+C is unregistered.
    page.type("+del -del");
    page.other->setFocus();
    QApplication::processEvents();
    loop->runPending();
    EXPECT_FALSE(page.field->isRecording());
    EXPECT_FALSE(hotKeys->isSuspended());
    EXPECT_EQ(defaults->stringForKey("CopyIntoQueueShortcut"), "KCM:(65535,0)");
    EXPECT_FALSE(hotKeys->isRegistered(8, commandOption));
    EXPECT_EQ(page.field->string(), "");
}

TEST_F(ShortcutRecordingTest, TheClearButtonAndAnAssistivePressRemoveTheShortcut) {
    Page page(*copy);
    page.field->setShowsClearButton(true);
    EXPECT_EQ(page.field->clearButton()->accessibleName(), "Clear shortcut");
    // Once the loop runs, the clear button stores the removed value, announces it and updates the
    // accessible value description.
    page.field->clearButton()->click();
    loop->runPending();
    EXPECT_EQ(defaults->stringForKey("CopyIntoQueueShortcut"), "KCM:(65535,0)");
    EXPECT_EQ(page.field->lastAnnouncement(), "Shortcut removed");
    EXPECT_EQ(page.field->accessibilityValueDescription(), "No recorded shortcut.");

    // Restored so the accessible value below reads Ctrl+Alt+C again.
    defaults->set("CopyIntoQueueShortcut", "KCM:(8,2304)");
    loop->runPending();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(page.field);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Shortcut-recording field");
    EXPECT_EQ(accessible->text(QAccessible::Value), "Recorded shortcut is: Ctrl+Alt+C.");
    page.other->setFocus();
    // The press is queued and changes nothing at first. After events are processed and the loop
    // runs, the shortcut is removed and a new recording has begun.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(page.field->isRecording()) << "queued";
    QApplication::processEvents();
    loop->runPending();
    EXPECT_EQ(defaults->stringForKey("CopyIntoQueueShortcut"), "KCM:(65535,0)");
    EXPECT_TRUE(page.field->isRecording());
}

TEST_F(ShortcutRecordingTest, ATransparentFieldDrawsOnlyItsText) {
    KeyboardShortcutView field;
    field.resize(160, 24);
    // With an empty placeholder no text covers the sampled pixels. (20,12) lies inside the field
    // and (0,12) on its left edge, so they show the background and border colors until the field
    // turns transparent.
    field.setPlaceholder("");
    field.setBackgroundColor(Qt::red);
    field.setBorderColor(Qt::blue);
    QImage drawn = field.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(20, 12)), QColor(Qt::red));
    EXPECT_EQ(QColor(drawn.pixel(0, 12)), QColor(Qt::blue));
    field.setTransparent(true);
    drawn = field.grab().toImage();
    EXPECT_NE(QColor(drawn.pixel(20, 12)), QColor(Qt::red));
    EXPECT_NE(QColor(drawn.pixel(0, 12)), QColor(Qt::blue));
}

// MARK: Shortcut rows and the shortcuts page

TEST_F(ShortcutRecordingTest, ARowWithoutControllerShowsOnlyItsTitle) {
    QWidget window;
    auto* row = new TitleShortcutVC("Show preview:", nullptr, &window);
    // Children report visible only once their window is shown.
    window.show();
    EXPECT_TRUE(row->titleLabel()->isVisible());
    EXPECT_EQ(row->titleLabel()->text(), "Show preview:");
    // With a null controller, the shortcut field and the feedback label stay hidden.
    EXPECT_FALSE(row->shortcutView()->isVisible());
    EXPECT_FALSE(row->feedbackLabel()->isVisible());
}

TEST_F(ShortcutRecordingTest, ReleasingARowDetachesItsFieldAndTheShortcutStaysInstalled) {
    // Made without a parent, so reset below destroys it.
    auto row = std::make_unique<TitleShortcutVC>("Copy:", copy);
    EXPECT_EQ(row->shortcutView()->string(), "Ctrl+Alt+C");
    EXPECT_EQ(row->shortcutView()->placeholder(), "");
    // The weak pointer doesn't keep the input view alive, so its expiry shows that nothing else
    // holds the view once the row is gone.
    std::weak_ptr<ShortcutInputView> input = row->shortcutView()->inputView();
    row.reset();
    EXPECT_TRUE(input.expired()) << "the controller let go of the field";
    // The hot key outlives the row, and the controller still follows later changes to the stored
    // value.
    EXPECT_TRUE(hotKeys->isRegistered(8, commandOption));
    defaults->set("CopyIntoQueueShortcut", "KCM:(40,256)");
    loop->runPending();
    EXPECT_TRUE(hotKeys->isRegistered(40, modifier::primary));
}

TEST_F(ShortcutRecordingTest, RowsWithACheckboxOrChoicesRunTheirBlocks) {
    std::vector<std::string> heard;
    // The first block sets the box up as checked. The second runs on each click with the new
    // state, so a single click reports "off".
    TitleCheckboxShortcutVC checkboxRow(
        "Paste next:", paste, [](QCheckBox& box) { box.setChecked(true); },
        [&](QCheckBox& box) { heard.push_back(box.isChecked() ? "on" : "off"); });
    EXPECT_TRUE(checkboxRow.checkbox()->isChecked());
    checkboxRow.checkbox()->click();
    EXPECT_EQ(heard, std::vector<std::string>{"off"});

    auto choices = std::make_shared<PopUpButtonController>();
    choices->setInitPopUpButton([](PopUpButton& button) { button.addItems({"One", "Two"}); });
    choices->setDidCloseButtonMenu(
        [&](PopUpButton& button) { heard.push_back(button.currentText().toStdString()); });
    TitleChoicesShortcutVC choicesRow("Paste next:", paste, choices);
    // Registering the button again must not add its items a second time: the count stays 2.
    choices->registerPopUpButton(choicesRow.choicesButton());
    EXPECT_EQ(choicesRow.choicesButton()->count(), 2) << "registered once";
    choicesRow.choicesButton()->setCurrentIndex(1);
    // The signal is emitted directly, as a user's pick in the menu would emit it. The close block
    // then reads the current text, "Two".
    emit choicesRow.choicesButton()->activated(1);
    EXPECT_EQ(heard, (std::vector<std::string>{"off", "Two"}));
}

TEST_F(ShortcutRecordingTest, TheShortcutsPageAttachesItsFieldsOnlyWhileShown) {
    // Slots 0 and 2 get no controller, so the page makes no field for them.
    ShortcutsPrefsTabVC::Controllers controllers{};
    controllers[1] = copy;
    controllers[3] = paste;
    ShortcutsPrefsTabVC tab(controllers);
    EXPECT_EQ(tab.shortcutView(0), nullptr) << "no controller, no field";
    // Before the page is shown its fields aren't attached, so the copy field shows nothing.
    EXPECT_EQ(tab.shortcutView(1)->string(), "") << "not attached before it shows";

    tab.show();
    EXPECT_TRUE(tab.isAttached());
    EXPECT_EQ(tab.shortcutView(1)->string(), "Ctrl+Alt+C");
    EXPECT_EQ(tab.shortcutView(3)->string(), "Ctrl+Alt+V");

    tab.hide();
    EXPECT_FALSE(tab.isAttached());
    // While the page is hidden, a change to the stored shortcut still reinstalls the hot key. The
    // detached field keeps its old text until showing the page attaches it again.
    defaults->set("CopyIntoQueueShortcut", "KCM:(40,256)");
    loop->runPending();
    EXPECT_EQ(tab.shortcutView(1)->string(), "Ctrl+Alt+C") << "a hidden page isn't updated";
    EXPECT_TRUE(hotKeys->isRegistered(40, modifier::primary));

    tab.show();
    EXPECT_EQ(tab.shortcutView(1)->string(), "Ctrl+K");
}

} // namespace
