/*
 * Tests a text editor view built from two bindings into a host: a text function and a reload flag.
 * The order of calls is makeCoordinator, then makeView with that coordinator, then updateView on
 * later changes. On a reload the view loads the host's text into the editor, clears the flag, and
 * swaps the host's function for a reader of the editor. That reader returns an empty string once
 * the editor is gone. An optional undo manager gets one action per edit, and an unknown font
 * family falls back to the system font.
 */
#include "pdfeditor/TextView.h"

#include "platform/base/UndoManager.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// The view reads these members and writes back into them through the bindings: a reload clears
// reload and replaces text.
struct Host {
    TextView::TextFunction text = [] { return std::string("from the host"); };
    bool reload = false;
    TextView view() {
        return TextView(Binding<TextView::TextFunction>::to(text), Binding<bool>::to(reload));
    }
};

// Moves the cursor to the end first, so each call appends after what is already there.
void type(QPlainTextEdit& editor, const QString& text) {
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText(text);
}

} // namespace

// Without a reload the view neither loads the host's text nor replaces the host's function, and
// the editor keeps undo/redo on.
TEST(TextViewTest, WithoutReloadTheEditorStartsEmptyAndTheHostsTextStays) {
    Host host;
    TextView view = host.view();
    auto coordinator = view.makeCoordinator();
    std::unique_ptr<QPlainTextEdit> editor(view.makeView(*coordinator));
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_EQ(host.text(), "from the host");
    EXPECT_TRUE(editor->isUndoRedoEnabled());
}

TEST(TextViewTest, AReloadLoadsTheHostsTextAndHandsBackAReaderOfTheEditor) {
    Host host;
    host.reload = true;
    TextView view = host.view();
    auto coordinator = view.makeCoordinator();
    std::unique_ptr<QPlainTextEdit> editor(view.makeView(*coordinator));
    EXPECT_EQ(editor->toPlainText(), "from the host");
    EXPECT_FALSE(host.reload);
    type(*editor, ", edited");
    EXPECT_EQ(host.text(), "from the host, edited");

    // A second reload through updateView replaces the editor's text and again hands the host a
    // reader of the editor.
    host.text = [] { return std::string("replaced"); };
    host.reload = true;
    view.updateView(*editor, *coordinator);
    EXPECT_EQ(editor->toPlainText(), "replaced");
    EXPECT_EQ(host.text(), "replaced");

    // The copied reader keeps working after the editor is destroyed and then returns an empty
    // string.
    auto reader = host.text;
    editor.reset();
    EXPECT_EQ(reader(), "") << "a reader outliving the editor reads nothing";
}

TEST(TextViewTest, EveryEditLeavesExactlyOneActionOfTheCoordinatorOnTheHostsUndoManager) {
    platform::UndoManager undo;
    Host host;
    host.reload = true;
    // undoManager returns a TextView with the manager set, and that view is used from here on.
    TextView view = host.view().undoManager(&undo);
    auto coordinator = view.makeCoordinator();
    std::unique_ptr<QPlainTextEdit> editor(view.makeView(*coordinator));
    EXPECT_FALSE(undo.canUndo()) << "loading is no edit";
    // Undoing and then redoing after each letter checks that the edit left exactly one action. The
    // action changes no text, so the end text holds all three letters.
    for (const char* text : {"a", "b", "c"}) {
        type(*editor, text);
        ASSERT_TRUE(undo.canUndo());
        undo.undo();
        EXPECT_FALSE(undo.canUndo()) << "one action only";
        undo.redo();
    }
    EXPECT_EQ(editor->toPlainText(), "from the hostabc")
        << "the no-op action leaves the text alone";
}

TEST(TextViewTest, WithoutAnUndoManagerEditsRegisterNothing) {
    Host host;
    TextView view = host.view();
    auto coordinator = view.makeCoordinator();
    std::unique_ptr<QPlainTextEdit> editor(view.makeView(*coordinator));
    type(*editor, "x");
    EXPECT_EQ(editor->toPlainText(), "x");
}

TEST(TextViewTest, AnUnknownFontKeepsTheDefaultFont) {
    Host host;
    const TextView view = host.view();
    const QFont standard = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(view.font(), standard);
    EXPECT_EQ(view.font("No Such Font Family 12345", 30).font(), standard);
    // This is the first family the system reports, if any. With none, the check that a real family
    // and size take effect is skipped.
    const QString known = QFontDatabase::families().value(0);
    if (!known.isEmpty()) {
        const TextView chosen = view.font(known.toStdString(), 30);
        EXPECT_EQ(chosen.font().family(), known);
        EXPECT_EQ(chosen.font().pointSizeF(), 30);
    }
    auto coordinator = view.font("No Such Font Family 12345", 30).makeCoordinator();
    // The coordinator's parent is the view it came from, with the fallback font, so the editor it
    // makes carries the system font.
    std::unique_ptr<QPlainTextEdit> editor(coordinator->parent().makeView(*coordinator));
    EXPECT_EQ(editor->font(), standard);
}
