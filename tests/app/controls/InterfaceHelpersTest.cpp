// The small controllers of the interface kit: command-key interception, the swipe
// controller, entry-view groups, the in-place text editor, the control-character field and
// the pop-up button of display lists.
#include "app/controls/CommandKeysInterceptor.h"
#include "app/controls/ControlCharsTextFieldDelegate.h"
#include "app/controls/IndexPathEntryViewGroup.h"
#include "app/controls/IndexPathEntryViewer.h"
#include "app/controls/PODLPopUpButtonController.h"
#include "app/controls/SwipeController.h"
#include "app/controls/TextFieldEditor.h"
#include "capture/display_lists/PODisplayListController.h"
#include "foundation/ui_support/MenuItemShortcut.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <algorithm>

namespace {

// MARK: Command keys

class CommandKeysTest : public testing::Test {
protected:
    // Makes the fake layout the shared one, with v on key 9, and shows and focuses the line edit,
    // so the Control-A check at the end acts on a real focused field.
    void SetUp() override {
        platform::KeyboardLayout::setShared(layout);
        useLayout(9);
        window.show();
        window.activateWindow();
        field->setText("some text");
        field->setFocus();
        QApplication::processEvents();
    }
    // Clears the shared layout, so later tests don't see this fixture's fake.
    void TearDown() override {
        releaseHeldModifiers();
        platform::KeyboardLayout::setShared(nullptr);
    }
    // A US layout, with v on the key `vKey` (47 under Dvorak).
    void useLayout(std::uint16_t vKey) {
        // Maps key codes to letters: a on 0, z on 6, x on 7, c on 8, and v on whichever key is
        // given.
        layout->switchTo("test",
                         {{8, 0, "c"}, {vKey, 0, "v"}, {7, 0, "x"}, {6, 0, "z"}, {0, 0, "a"}});
    }

    std::shared_ptr<platform::FakeKeyboardLayout> layout =
        std::make_shared<platform::FakeKeyboardLayout>();
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
};

// Only the enabled command claims its key. The modifiers must be exactly Command, or Command and
// Shift for redo, while caps lock is ignored. That is why Shift-Command-Z is redo but never undo,
// and Command-Z the reverse.
TEST_F(CommandKeysTest, EachSwitchTakesExactlyItsKeys) {
    constexpr std::uint64_t cmd = OV::ModifierFlagCommand, shift = OV::ModifierFlagShift,
                            opt = OV::ModifierFlagOption, caps = OV::ModifierFlagCapsLock;
    enum Switch { paste, copy, undo, redo, selectAll };
    const struct Case {
        const char* name;
        Switch on;
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool handled;
    } cases[] = {
        {"Command-V pastes", paste, 9, cmd, true},
        {"Command-C isn't on", paste, 8, cmd, false},
        {"Command-Option-V has one modifier too many", paste, 9, cmd | opt, false},
        {"V alone", paste, 9, 0, false},
        {"caps lock doesn't count", paste, 9, cmd | caps, true},
        {"Command-C copies", copy, 8, cmd, true},
        {"Command-Z undoes", undo, 6, cmd, true},
        {"Shift-Command-Z isn't undo", undo, 6, cmd | shift, false},
        {"Shift-Command-Z redoes", redo, 6, cmd | shift, true},
        {"Command-Z isn't redo", redo, 6, cmd, false},
        {"Command-A selects all", selectAll, 0, cmd, true},
    };
    // A fresh interceptor per case, with only one switch turned on, so no other enabled command
    // can take the key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandKeysInterceptor keys;
        keys.setPasteCommand(c.on == paste);
        keys.setCopyCommand(c.on == copy);
        keys.setUndoCommand(c.on == undo);
        keys.setRedoCommand(c.on == redo);
        keys.setSelectAllCommand(c.on == selectAll);
        EXPECT_EQ(keys.interceptCommandKeys(c.keyCode, c.flags), c.handled);
    }
    CommandKeysInterceptor keys;
    keys.setSelectAllCommand(true);
    // The Qt event path: Control stands for Command here. Select-all then acts on the focused
    // field, so its whole text ends up selected.
    QKeyEvent controlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 38, 0, 0);
    EXPECT_TRUE(keys.interceptCommandKeysInEvent(controlA));
    EXPECT_EQ(field->selectedText(), "some text");
}

// The interceptor was made before v moved to key 47, yet 47 now pastes and 9 no longer does; it
// looks letters up in the current shared layout at each call.
TEST_F(CommandKeysTest, TheLettersFollowTheLayout) {
    CommandKeysInterceptor keys;
    keys.setPasteCommand(true);
    useLayout(47);
    EXPECT_TRUE(keys.interceptCommandKeys(47, OV::ModifierFlagCommand));
    EXPECT_FALSE(keys.interceptCommandKeys(9, OV::ModifierFlagCommand));
}

// MARK: Swipes

TEST(SwipeControllerTest, TheIndicatorGrowsWithTheSwipeAndOnlyAFullOneCounts) {
    // Creating the controller registers a default minimum swipe distance of 80 in the in-memory
    // defaults.
    auto defaults = platform::UserDefaults::inMemory();
    QWidget view;
    view.resize(300, 100);
    SwipeController swipes(defaults);
    EXPECT_EQ(defaults->doubleForKey(SwipeController::minSwipeDistanceRequiredKey), 80.0);
    swipes.setViewWithIndicator(&view);
    std::vector<bool> swiped;
    swipes.setOnSwipe([&](bool negative) { swiped.push_back(negative); });
    using Phase = SwipeTracker::Phase;
    SwipeTracker& tracker = swipes.tracker();

    // During a swipe the indicator is parented to the view and covers its whole rect. A swipe of
    // 40, half of the 80 needed, gives it an alpha of 0.2. At the end it is taken off the view,
    // and nothing is reported because the swipe never reached full length.
    tracker.trackScrollWheelEvent(Phase::began, 0, 0);
    tracker.trackScrollWheelEvent(Phase::changed, 40, 0);
    EXPECT_EQ(swipes.indicator()->parentWidget(), &view);
    EXPECT_DOUBLE_EQ(swipes.indicator()->alpha(), 0.2);
    EXPECT_EQ(swipes.indicator()->geometry(), view.rect());
    tracker.trackScrollWheelEvent(Phase::ended, 0, 0);
    EXPECT_EQ(swipes.indicator()->parentWidget(), nullptr);
    EXPECT_TRUE(swiped.empty()) << "half a swipe";

    tracker.trackScrollWheelEvent(Phase::began, 0, 0);
    // A swipe of 90 passes the 80 needed; the alpha stops at 0.5, and the ended swipe is reported
    // as negative (true).
    tracker.trackScrollWheelEvent(Phase::changed, -90, 0);
    EXPECT_DOUBLE_EQ(swipes.indicator()->alpha(), 0.5);
    tracker.trackScrollWheelEvent(Phase::ended, 0, 0);
    EXPECT_EQ(swiped, std::vector<bool>{true});

    tracker.trackScrollWheelEvent(Phase::began, 0, 0);
    tracker.trackScrollWheelEvent(Phase::changed, 90, 0);
    // A cancelled swipe reports nothing, even after passing the full distance.
    tracker.trackScrollWheelEvent(Phase::cancelled, 0, 0);
    EXPECT_EQ(swiped, std::vector<bool>{true}) << "a cancelled swipe";
}

// MARK: Entry-view groups

// A view of `sections` sections of three entries with one selected entry at most.
struct EntryView final : IndexPathEntryView {
    // Fake view with three entries in every section. Selecting an entry also records a "scroll
    // segment,entry" call.
    explicit EntryView(std::size_t sections) : sections(sections) {}
    std::size_t sections;
    std::optional<IndexPath> selected;
    std::vector<std::string> calls;

    std::size_t sectionCount() const override { return sections; }
    std::size_t entryCountInSection(std::size_t) const override { return 3; }
    std::optional<IndexPath> indexPathForSelectedEntry() const override { return selected; }
    std::vector<IndexPath> indexPathsForSelectedEntries() const override {
        return selected ? std::vector<IndexPath>{*selected} : std::vector<IndexPath>{};
    }
    // Clears the selection only when the given path is the one selected.
    void deselectEntryAt(const IndexPath& path, bool) override {
        if (selected == path) selected.reset();
    }
    void scrollToEntryAt(const IndexPath& path, int, bool) override {
        calls.push_back("scroll " + std::to_string(path.segment()) + "," +
                        std::to_string(path.entry()));
    }
    void selectAndScrollToEntryAt(const IndexPath& path, int position, bool animated) override {
        selected = path;
        scrollToEntryAt(path, position, animated);
    }
};

TEST(IndexPathEntryViewGroupTest, SectionsAreNumberedAcrossMembersAndOneSelectionSpansThem) {
    auto first = std::make_shared<EntryView>(2);
    auto second = std::make_shared<EntryView>(3);
    auto group = std::make_shared<IndexPathEntryViewGroup>();
    group->setGroup({first, second});
    // Sections are numbered across the members: 2 from the first plus 3 from the second give 5.
    // Group section 3 is the second member's section 1 (3 − 2), section 5 has no member, and an
    // out-of-range section counts 0 entries.
    EXPECT_EQ(group->sectionCount(), 5u);
    const auto found = group->memberAndSection(3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, second);
    EXPECT_EQ(found->second, 1u);
    EXPECT_FALSE(group->memberAndSection(5));
    EXPECT_EQ(group->entryCountInSection(7), 0u);

    // IndexPath::entry takes the entry, then the section: entry 2 of the second member's section 1
    // shows in the group as entry 2 of section 1 + 2 = 3.
    second->selected = IndexPath::entry(2, 1);
    EXPECT_EQ(group->indexPathForSelectedEntry(), IndexPath::entry(2, 3));
    EXPECT_EQ(group->indexPathsForSelectedEntries(),
              std::vector<IndexPath>{IndexPath::entry(2, 3)});

    // Entry 1 of group section 0 belongs to the first member. The second member's selection is
    // cleared, so only one entry is selected across the group.
    group->selectAndScrollToEntryAt(IndexPath::entry(1, 0), 0, false);
    EXPECT_EQ(first->selected, IndexPath::entry(1, 0));
    EXPECT_FALSE(second->selected) << "the group's selection went first";

    // Next and previous run across the members' sections.
    auto viewer = IndexPathEntryViewer::createFor(group);
    // From the last entry (2) of the first member's last section, the next entry is entry 0 of
    // group section 2. That is the second member's section 0, which it selects and scrolls to.
    // Going back previous returns to the first member.
    first->selected = IndexPath::entry(2, 1);
    EXPECT_EQ(viewer->selectNextOrFirstEntry(), IndexPath::entry(0, 2));
    EXPECT_EQ(second->selected, IndexPath::entry(0, 0));
    EXPECT_EQ(second->calls.back(), "scroll 0,0");
    EXPECT_EQ(viewer->selectPreviousOrLastEntry(), IndexPath::entry(2, 1));
    first->selected.reset();
    second->selected.reset();
    // With nothing selected, previous-or-last picks the very last entry: entry 2 of group section
    // 4.
    EXPECT_EQ(viewer->selectPreviousOrLastEntry(), IndexPath::entry(2, 4));

    // An empty group has no entry to select, so the viewer returns nullopt.
    group->setGroup({});
    EXPECT_EQ(viewer->selectNextOrFirstEntry(), std::nullopt);
}

// MARK: Text fields

class TextFieldsTest : public testing::Test {
protected:
    // Places the text edit above the line edit in a shown window, so focus can really move between
    // them.
    void SetUp() override {
        field->setGeometry(0, 0, 200, 60);
        other->setGeometry(0, 80, 200, 20);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }
    static void press(QWidget* widget, Qt::Key key, const QString& text = {}) {
        pressWith(widget, key, Qt::NoModifier, text);
    }
    // Sends the key straight to the widget, whatever has the focus.
    static void pressWith(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers,
                          const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(widget, &event);
    }

    QWidget window;
    QTextEdit* field = new QTextEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
};

// Editing makes the read-only field editable and focused, with all its text selected. Escape hands
// the focus to the other field and reports false, meaning no edit.
TEST_F(TextFieldsTest, EscapeReturnsTheFocusAndReportsNoEdit) {
    field->setPlainText("Title");
    field->setReadOnly(true);
    std::vector<bool> ended;
    {
        TextFieldEditor editor(field, other, [&](bool edited) { ended.push_back(edited); });
        editor.setSelectsAllInitially(true);
        editor.beginEditing();
        EXPECT_FALSE(field->isReadOnly());
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->textCursor().selectedText(), "Title");
        press(field, Qt::Key_Escape);
        EXPECT_TRUE(other->hasFocus());
        EXPECT_EQ(ended, std::vector<bool>{false});

        // With Enter accepted, Tab and Return are typed, not acted on. Without select-all the
        // cursor stays at the start, so the text becomes "\t\nTitle". Leaving by a focus change
        // reports true.
        editor.setAcceptsEnterKey(true);
        editor.setSelectsAllInitially(false);
        editor.beginEditing();
        press(field, Qt::Key_Tab);
        press(field, Qt::Key_Return);
        EXPECT_TRUE(field->hasFocus()) << "Tab and Return type";
        other->setFocus();
        EXPECT_EQ(ended, (std::vector<bool>{false, true}));
        EXPECT_EQ(field->toPlainText(), "\t\nTitle");
    }
    // Once the editor is destroyed, the field is read-only again.
    EXPECT_TRUE(field->isReadOnly()) << "released, the field is as it was";
}

// Return and Ctrl+Tab type; Tab leaves the field, so the keyboard alone can move on.
TEST_F(TextFieldsTest, ControlCharactersShowAsSymbols) {
    // Attaches the delegate to the line edit. Tab and Return then show as the ⇥ and ↩ symbols,
    // while plain Tab still moves the focus.
    new ControlCharsTextFieldDelegate(other);
    other->setFocus();
    pressWith(other, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(other->hasFocus()) << "Ctrl+Tab types";
    press(other, Qt::Key_Return);
    EXPECT_EQ(other->text(), "⇥↩");
    press(other, Qt::Key_Tab);
    EXPECT_FALSE(other->hasFocus()) << "Tab moves the focus";
    EXPECT_EQ(other->text(), "⇥↩");
    // Text set from code is converted too, not only typed text.
    other->setText("a\tb\n");
    EXPECT_EQ(other->text(), "a⇥b↩");
}

} // namespace

// MARK: Pop-up buttons of display lists

TEST(PODLPopUpButtonControllerTest, ClosedItShowsTheChosenListOpenItOffersAllOfThem) {
    // In-memory defaults keep the display-list controller's settings out of the real user
    // defaults.
    auto dlController = PODisplayListController::create();
    dlController->setDefaults(platform::UserDefaults::inMemory());
    const auto all = dlController->allList();
    const auto unstarred = dlController->unstarredList();
    PODLPopUpButtonController chooser(dlController, "No list");
    chooser.setInitiallySelectedDisplayList([&] { return unstarred; });
    chooser.setTopMenuItems({{"New list…", {}}});
    chooser.setDisplayLists({all, unstarred});
    std::vector<std::shared_ptr<PODisplayList>> chosen;
    chooser.setDidSelectDisplayList([&](const auto& list) { chosen.push_back(list); });

    PopUpButton button;
    chooser.registerPopUpButton(&button);
    // Closed, the button holds just one item: the title of the list chosen at first.
    ASSERT_EQ(button.count(), 1);
    EXPECT_EQ(button.currentText().toStdString(), unstarred->title());

    // Opened, it lists the top items and then every display list. The chosen list sits at index 2
    // (1 top item plus 1 list before it) and stays selected.
    chooser.willOpenButtonMenu(button);
    ASSERT_EQ(button.count(), 3);
    EXPECT_EQ(button.itemText(0), "New list…");
    EXPECT_EQ(button.itemText(1).toStdString(), all->title());
    EXPECT_EQ(button.currentIndex(), 2) << "the chosen list stays selected";

    // Picking a list reports that list; picking a top menu item reports nullptr.
    button.setCurrentIndex(1);
    emit button.activated(1);
    button.setCurrentIndex(0);
    emit button.activated(0);
    EXPECT_EQ(chosen, (std::vector<std::shared_ptr<PODisplayList>>{all, nullptr}));

    // With no initial selection, the closed button shows the placeholder title.
    PODLPopUpButtonController none(dlController, "No list");
    PopUpButton empty;
    none.registerPopUpButton(&empty);
    EXPECT_EQ(empty.currentText(), "No list");
}
