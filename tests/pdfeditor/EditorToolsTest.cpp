/*
 * Tests how RichPDFViewEditor's edit states bring up tools on a PDF view, and the helpers that
 * add, move and remove annotations as undo steps. Each state has its own tool: cursorarrow makes a
 * dragger, markup puts the view in markup mode, and popupNote makes a popup noter. The fixture
 * supplies the view, its pages, the page-to-view mapping at(), the mouse and key helpers, and
 * undo_. Tools exist only once setPdfView has been called and a state has been written after it.
 */
#include "pdfeditor/PDFAnnotationDragger.h"
#include "pdfeditor/PDFPageOverlayer.h"
#include "pdfeditor/PDFPopupNoter.h"
#include "pdfeditor/PDFViewExtras.h"
#include "pdfeditor/RichPDFViewEditor.h"
#include "platform/pdf/PDFAnnotation.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <algorithm>

using EditState = RichPDFViewEditor::EditState;
using platform::pdf::PDFAnnotation;

namespace {

// True only when the annotation appears exactly once in the page's list, so an entry listed twice
// counts as false, and so does an entry that is missing.
bool lists(platform::pdf::PDFPage& page, const std::shared_ptr<PDFAnnotation>& annotation) {
    const auto& annotations = page.annotations();
    return std::count(annotations.begin(), annotations.end(), annotation) == 1;
}

} // namespace

class EditorToolsTest : public EditorFixture {
protected:
    // A note on page 0 at (100, 80), 24 × 24.
    std::shared_ptr<PDFAnnotation> placeNote() {
        // The note spans x 100 to 124 and y 80 to 104 in page space. The grab point (104, 84) used
        // later lies inside it, and (250, 150) lies outside it. It is added to the page directly,
        // so it makes no undo step.
        auto note = std::make_shared<PDFAnnotation>(QRectF(100, 80, 24, 24), "Text");
        page(0)->addAnnotation(note);
        return note;
    }
    // It has no view until a test calls setPdfView, so until then no state can make a tool.
    RichPDFViewEditor editor_;
};

// Raw values 0 to 3 map both ways. Values 4 and -1 are outside that range and give nullopt, so
// rawValue is checked only for the valid states.
TEST_F(EditorToolsTest, EditStatesHaveTheirRawValuesAndNothingElse) {
    const struct {
        int raw;
        std::optional<EditState> state;
    } cases[] = {{0, EditState::none},      {1, EditState::cursorarrow}, {2, EditState::markup},
                 {3, EditState::popupNote}, {4, std::nullopt},           {-1, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(RichPDFViewEditor::editStateFromRawValue(c.raw), c.state);
        if (c.state) {
            EXPECT_EQ(RichPDFViewEditor::rawValue(*c.state), c.raw);
        }
    }
}

// Attaching the view also installs the editor's overlayer as the view's page overlay provider. The
// cases go back to none and then repeat markup and cursorarrow, so each tool must switch off as
// well as on.
TEST_F(EditorToolsTest, EachStateSwitchesOnItsOwnToolAndOffTheOthers) {
    editor_.setPdfView(view_.get());
    ASSERT_TRUE(editor_.overlayer());
    EXPECT_EQ(view_->pageOverlayViewProvider(), editor_.overlayer());
    const struct {
        EditState state;
        bool dragger, markup, noter;
    } cases[] = {
        {EditState::cursorarrow, true, false, false}, {EditState::markup, false, true, false},
        {EditState::popupNote, false, false, true},   {EditState::none, false, false, false},
        {EditState::markup, false, true, false},      {EditState::cursorarrow, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(RichPDFViewEditor::rawValue(c.state));
        editor_.setEditState(c.state);
        EXPECT_EQ(editor_.dragger() != nullptr, c.dragger);
        EXPECT_EQ(view_->isInMarkupMode(), c.markup);
        EXPECT_EQ(editor_.popupNoter() != nullptr, c.noter);
    }
    // Writing the same state again makes a fresh tool.
    PDFAnnotationDragger* first = editor_.dragger();
    editor_.setEditState(EditState::cursorarrow);
    EXPECT_NE(editor_.dragger(), first);
}

// Writing cursorarrow before any view exists makes no dragger, and attaching the view later does
// not make one either; only the next setEditState does.
TEST_F(EditorToolsTest, ToolsFollowAViewGivenLaterOnlyAtTheNextWrite) {
    editor_.setEditState(EditState::cursorarrow);
    EXPECT_FALSE(editor_.dragger());
    editor_.setPdfView(view_.get());
    EXPECT_FALSE(editor_.dragger());
    editor_.setEditState(EditState::cursorarrow);
    EXPECT_TRUE(editor_.dragger());
}

// A click at page 1's (150, 50) places a white 24 × 24 "Text" note with its origin at the click.
// Undo detaches the same object, so its page() becomes null, and redo attaches it again.
TEST_F(EditorToolsTest, AClickDropsAWhiteNoteThatUndoRemovesAndRedoBringsBack) {
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::popupNote);
    click(at(1, QPointF(150, 50)));
    const auto& notes = page(1)->annotations();
    ASSERT_EQ(notes.size(), 1u);
    auto note = notes[0];
    EXPECT_EQ(note->type(), "Text");
    EXPECT_EQ(note->color(), QColor(Qt::white));
    EXPECT_NEAR(note->bounds().x(), 150, 1);
    EXPECT_NEAR(note->bounds().y(), 50, 1);
    EXPECT_EQ(note->bounds().size(), QSizeF(24, 24));

    undo_.undo();
    EXPECT_TRUE(page(1)->annotations().empty());
    EXPECT_EQ(note->page(), nullptr);
    undo_.redo();
    EXPECT_EQ(note->page(), page(1));
    EXPECT_TRUE(lists(*page(1), note));
}

// The point lies 2 view pixels below page 0's bottom edge (page y 0), where pageForPoint without
// nearest gives null. The note still lands on page 0, at y = -2 / scaleFactor because page space
// has y up; at scale 1 that is y ≈ -2.
TEST_F(EditorToolsTest, AClickInTheGapDropsTheNoteOnTheNearestPage) {
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::popupNote);
    // Just below page 0's bottom edge, in the gap before page 1.
    const QPointF gap = at(0, QPointF(150, 0)) + QPointF(0, 2);
    ASSERT_EQ(view_->pageForPoint(gap, false), nullptr);
    click(gap);
    ASSERT_EQ(page(0)->annotations().size(), 1u);
    EXPECT_NEAR(page(0)->annotations()[0]->bounds().y(), -2 / view_->scaleFactor(), 0.5);
}

// The grab point keeps its offset from the corner: it is 4 in from (100, 80) and is dropped at
// (200, 120), so the new origin is (196, 116). Because placeNote made no undo step, canUndo being
// false after a single undo shows the whole move was one step.
TEST_F(EditorToolsTest, DraggingOntoAnotherPageMovesTheAnnotationThereInOneUndoStep) {
    auto note = placeNote();
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::cursorarrow);
    // Grabbed 4 points in from its corner, dropped on page 1 at (200, 120).
    drag(at(0, QPointF(104, 84)), at(1, QPointF(200, 120)));

    EXPECT_EQ(note->page(), page(1));
    EXPECT_TRUE(lists(*page(1), note));
    EXPECT_FALSE(lists(*page(0), note)) << "an annotation is never on two pages";
    EXPECT_NEAR(note->bounds().x(), 196, 1);
    EXPECT_NEAR(note->bounds().y(), 116, 1);

    undo_.undo();
    EXPECT_EQ(note->page(), page(0));
    EXPECT_TRUE(lists(*page(0), note));
    EXPECT_FALSE(lists(*page(1), note));
    EXPECT_EQ(note->bounds().topLeft(), QPointF(100, 80));
    EXPECT_FALSE(undo_.canUndo());

    undo_.redo();
    EXPECT_EQ(note->page(), page(1));
    EXPECT_NEAR(note->bounds().x(), 196, 1);
    EXPECT_FALSE(lists(*page(0), note));
}

// While the mouse is still pressed the annotation already sits on page 1. Escape returns it to
// page 0 at its first origin and registers nothing.
TEST_F(EditorToolsTest, ACancelledDragPutsTheAnnotationBackWithoutAnUndoStep) {
    auto note = placeNote();
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::cursorarrow);
    press(at(0, QPointF(104, 84)));
    moveTo(at(0, QPointF(104, 84)) + QPointF(10, 10));
    moveTo(at(1, QPointF(200, 120)));
    EXPECT_EQ(note->page(), page(1)) << "the annotation follows the mouse";
    escape();
    EXPECT_EQ(note->page(), page(0));
    EXPECT_TRUE(lists(*page(0), note));
    EXPECT_FALSE(lists(*page(1), note));
    EXPECT_EQ(note->bounds().topLeft(), QPointF(100, 80));
    EXPECT_FALSE(undo_.canUndo());
}

// The press at (250, 150) misses the note's bounds, so the drag has nothing to carry.
TEST_F(EditorToolsTest, ADragStartingOnNoAnnotationMovesNothing) {
    auto note = placeNote();
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::cursorarrow);
    drag(at(0, QPointF(250, 150)), at(0, QPointF(50, 50)));
    EXPECT_EQ(note->bounds().topLeft(), QPointF(100, 80));
    EXPECT_FALSE(undo_.canUndo());
}

// With a null undo manager the helpers still apply each edit, and undo_ stays empty.
TEST_F(EditorToolsTest, WithoutAnUndoManagerEditsAreMadeAndNothingIsRegistered) {
    view_->setUndoManager(nullptr);
    auto note = std::make_shared<PDFAnnotation>(QRectF(10, 10, 24, 24), "Text");
    addAnnotationUndoably(*view_, note, page(2));
    moveAnnotationUndoably(*view_, note, page(1), QPointF(30, 30));
    EXPECT_EQ(note->page(), page(1));
    removeAnnotationUndoably(*view_, note);
    EXPECT_EQ(note->page(), nullptr);
    EXPECT_FALSE(undo_.canUndo());
}

// A null target page detaches the note, and the single undo step restores both its page and its
// origin.
TEST_F(EditorToolsTest, MovingToNoPageTakesTheAnnotationOffItsPageAndUndoPutsItBack) {
    auto note = placeNote();
    moveAnnotationUndoably(*view_, note, nullptr, QPointF(5, 5));
    EXPECT_EQ(note->page(), nullptr);
    EXPECT_FALSE(lists(*page(0), note));
    undo_.undo();
    EXPECT_EQ(note->page(), page(0));
    EXPECT_EQ(note->bounds().topLeft(), QPointF(100, 80));
}

// The view's own scroll view is found as its direct child. A scroll view that is a grandchild of
// outer is not found.
TEST_F(EditorToolsTest, OnlyDirectChildScrollViewsAreFound) {
    EXPECT_EQ(firstScrollViewSubview(*view_), view_->scrollView());
    QWidget outer;
    auto* inner = new QWidget(&outer);
    new platform::pdf::PDFScrollView(inner);
    EXPECT_EQ(firstScrollViewSubview(outer), nullptr);
}

// The press, the moves and the release on page 2 make one "Ink" annotation with one path, and that
// path ends at the release point x 150.
TEST_F(EditorToolsTest, AMarkupStrokeBecomesAnInkAnnotationThatUndoTakesAway) {
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::markup);
    press(at(2, QPointF(50, 50)));
    moveTo(at(2, QPointF(100, 80)));
    moveTo(at(2, QPointF(150, 60)));
    release(at(2, QPointF(150, 60)));
    ASSERT_EQ(page(2)->annotations().size(), 1u);
    auto ink = page(2)->annotations()[0];
    EXPECT_EQ(ink->type(), "Ink");
    ASSERT_EQ(ink->inkPaths().size(), 1u);
    EXPECT_NEAR(ink->inkPaths()[0].back().x(), 150, 1);
    undo_.undo();
    EXPECT_TRUE(page(2)->annotations().empty());
    undo_.redo();
    EXPECT_TRUE(lists(*page(2), ink));
}

// The stroke runs from (50, 50) to (100, 80), and the grab at (75, 65) lies on it. Dragging 100 to
// the right shifts the bounds by 100 and the path's first point from 50 to 150, so the ink points
// move with the bounds even after redo.
TEST_F(EditorToolsTest, AStrokeBroughtBackByRedoCanBeDragged) {
    editor_.setPdfView(view_.get());
    editor_.setEditState(EditState::markup);
    press(at(2, QPointF(50, 50)));
    moveTo(at(2, QPointF(100, 80)));
    release(at(2, QPointF(100, 80)));
    undo_.undo();
    undo_.redo();
    auto ink = page(2)->annotations().at(0);
    const QRectF before = ink->bounds();
    editor_.setEditState(EditState::cursorarrow);
    drag(at(2, QPointF(75, 65)), at(2, QPointF(175, 65)));
    EXPECT_NEAR(ink->bounds().x(), before.x() + 100, 1);
    EXPECT_NEAR(ink->inkPaths().at(0).front().x(), 150, 1);
}
