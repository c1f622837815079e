/*
 * Tests the rich PDF view that hosts the editor, the thumbnail sidebar, the page badge and the
 * edit bar around one PDF view. The view is made at once, but it is handed to the other parts only
 * after one turn of the run loop. The pencil shows and hides the edit bar, and the tool last
 * chosen is kept in the scene's user defaults. The reading position goes out through the page and
 * rect bindings, and a new editor bound to the same values starts there. Rectangles are turned to
 * text and back.
 */
#include "pdfeditor/RichPDFView.h"

#include "pdfeditor/PDFPageNumberViewDuringScroll.h"
#include "pdfeditor/PDFThumbnailViewModifier.h"
#include "pdfeditor/RectRawValue.h"
#include "pdfeditor/RichPDFViewEditBar.h"
#include "platform/base/UserDefaults.h"
#include "platform/pdf/PDFThumbnailView.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QAction>
#include <QToolButton>

using EditState = RichPDFViewEditor::EditState;

class RichPDFViewTest : public EditorFixture {
protected:
    std::shared_ptr<platform::UserDefaults> scene_ = platform::UserDefaults::inMemory();
};

// madePDFView exists, and the editor uses it, before pdfView and the thumbnail view are set;
// runPending hands them over.
TEST_F(RichPDFViewTest, ThePartsGetTheViewOneRunLoopTurnAfterItIsMade) {
    RichPDFView editor(document_.pdf, Binding<std::optional<int>>::constant({}),
                       Binding<std::optional<QRectF>>::constant({}), scene_);
    editor.resize(800, 600);
    editor.show();
    ASSERT_TRUE(editor.madePDFView());
    EXPECT_EQ(editor.madePDFView()->document(), document_.pdf);
    EXPECT_TRUE(editor.madePDFView()->autoScales());
    EXPECT_EQ(editor.editor().pdfView(), editor.madePDFView());
    EXPECT_FALSE(editor.pdfView());
    EXPECT_FALSE(editor.thumbnailSidebar()->thumbnailView());

    loop_->runPending();
    EXPECT_EQ(editor.pdfView(), editor.madePDFView());
    ASSERT_TRUE(editor.thumbnailSidebar()->thumbnailView());
    EXPECT_TRUE(editor.pageBadge());
}

// With nothing stored, the pencil starts in markup; after popupNote is chosen, hiding the bar and
// showing it again brings popupNote back from the stored integer.
TEST_F(RichPDFViewTest, ThePencilShowsTheLastToolUsedAndHidesTheBar) {
    RichPDFView editor(document_.pdf, Binding<std::optional<int>>::constant({}),
                       Binding<std::optional<QRectF>>::constant({}), scene_);
    editor.show();
    loop_->runPending();
    EXPECT_TRUE(editor.editBar()->isHidden());

    editor.pencil()->trigger();
    EXPECT_EQ(editor.editor().editState(), EditState::markup) << "nothing stored yet";
    EXPECT_TRUE(editor.pdfView()->isInMarkupMode());
    EXPECT_FALSE(editor.editBar()->isHidden());
    EXPECT_TRUE(editor.pencil()->isChecked());

    editor.editBar()->button(EditState::popupNote)->click();
    EXPECT_EQ(editor.editor().editState(), EditState::popupNote);
    EXPECT_TRUE(editor.editBar()->button(EditState::popupNote)->isChecked());
    EXPECT_FALSE(editor.editBar()->button(EditState::markup)->isChecked());

    // Hiding the bar sets the state to none and lets go of the popup noter.
    editor.pencil()->trigger();
    EXPECT_EQ(editor.editor().editState(), EditState::none);
    EXPECT_TRUE(editor.editBar()->isHidden());
    EXPECT_FALSE(editor.pencil()->isChecked());
    EXPECT_FALSE(editor.editor().popupNoter());

    editor.pencil()->trigger();
    EXPECT_EQ(editor.editor().editState(), EditState::popupNote);
    EXPECT_EQ(scene_->integerForKey("lastEditBarState"), 3);
}

// The bindings to the local optionals carry page 1 and the rect from the first editor, which is
// gone at the end of its block, to the second one, whose top-left then lies on page 1 at y 120,
// give or take 2 points.
TEST_F(RichPDFViewTest, TheReadingPositionComesBackInANewEditor) {
    std::optional<int> index;
    std::optional<QRectF> rect;
    {
        RichPDFView editor(document_.pdf, Binding<std::optional<int>>::to(index),
                           Binding<std::optional<QRectF>>::to(rect), scene_);
        editor.resize(800, 300);
        editor.show();
        loop_->runPending();
        editor.pdfView()->goToRect(QRectF(0, 0, 10, 120), *page(1));
        ASSERT_EQ(index, 1);
    }
    RichPDFView again(document_.pdf, Binding<std::optional<int>>::to(index),
                      Binding<std::optional<QRectF>>::to(rect), scene_);
    again.resize(800, 300);
    again.show();
    QCoreApplication::processEvents();
    loop_->runPending();
    platform::pdf::PDFView* view = again.pdfView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pageForPoint(QPointF(0, 0), true), page(1));
    EXPECT_NEAR(view->convertPointToPage(QPointF(0, 0), *page(1)).y(), 120, 2);
}

// Text has the form "{{x, y}, {w, h}}"; empty or unreadable text gives a null rect, a missing size
// gives zero size, and an x out of range, as 1e999, reads as 0 while the other values are kept.
TEST(RectRawValueTest, RectanglesGoToTextAndBack) {
    const QRectF rect(1.5, -2, 300, 400.25);
    EXPECT_EQ(rectRawValue(rect), "{{1.5, -2}, {300, 400.25}}");
    EXPECT_EQ(rectFromRawValue(rectRawValue(rect)), rect);
    const struct {
        const char* text;
        QRectF rect;
    } cases[] = {{"", QRectF()},
                 {"garbage", QRectF()},
                 {"{{1, 2}}", QRectF(1, 2, 0, 0)},
                 {"{{1e999, 2}, {3, 4}}", QRectF(0, 2, 3, 4)}};
    for (const auto& c : cases)
        EXPECT_EQ(rectFromRawValue(c.text), c.rect) << c.text;
}
