// The reader's place in the PDF editor of a long document: the page and the part of it at the
// view's top stay through resizes of the window, drags of the thumbnail column and the edit
// bar coming and going; the column shows the current page's thumbnail whenever the page
// changes; and after a click on a thumbnail the keys move the document.
#include "pdfeditor/PDFThumbnailViewModifier.h"
#include "pdfeditor/RichPDFView.h"
#include "pdfeditor/RichPDFViewEditBar.h"
#include "platform/base/UserDefaults.h"
#include "platform/pdf/PDFThumbnailView.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QAction>
#include <QScrollBar>
#include <functional>

class ReadingPlaceTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        platform::ErrorInfo error;
        auto document = RichPDFDocument::read(makePDF(300), &error);
        ASSERT_TRUE(document) << error.logText();
        pdf_ = document->pdf;
        editor_ = std::make_unique<RichPDFView>(pdf_, Binding<std::optional<int>>::constant({}),
                                                Binding<std::optional<QRectF>>::constant({}),
                                                platform::UserDefaults::inMemory());
        editor_->resize(1100, 700);
        editor_->show();
        settle();
        ASSERT_TRUE(editor_->pdfView());
        ASSERT_TRUE(editor_->thumbnailSidebar()->thumbnailView());
    }
    void TearDown() override {
        editor_.reset();
        pdf_.reset();
        EditorFixture::TearDown();
    }

    // What the window system and the run loop do after a change: the layouts, then what the
    // parts scheduled.
    void settle() {
        QCoreApplication::processEvents();
        loop_->runPending();
        QCoreApplication::processEvents();
    }

    platform::pdf::PDFView& pdfView() { return *editor_->pdfView(); }
    platform::pdf::PDFThumbnailView& thumbnails() {
        return *editor_->thumbnailSidebar()->thumbnailView();
    }
    QScrollBar& documentBar() { return *pdfView().scrollView()->verticalScrollBar(); }

    ReadingPlace place() { return readingPlace(pdfView()); }
    void goTo(int index, double fraction) { goToPlace(pdfView(), index, fraction); }
    // The column's width grows by each step in turn, as a drag of its edge does it.
    void dragColumn(std::initializer_list<int> steps) {
        for (int step : steps) {
            QList<int> sizes = editor_->thumbnailSidebar()->sizes();
            editor_->thumbnailSidebar()->setSizes({sizes[0] + step, sizes[1] - step});
            QCoreApplication::processEvents();
        }
    }
    void key(QWidget* target, Qt::Key key) {
        ASSERT_TRUE(target);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }

    std::shared_ptr<platform::pdf::PDFDocument> pdf_;
    std::unique_ptr<RichPDFView> editor_;
};

// Narrower or wider, the pages are scaled to the view's width: the reader stays on the page
// and at the line of it they were reading (they were carried 10 to 40 pages on). The steps
// follow each other, so that no error adds up from one to the next.
TEST_F(ReadingPlaceTest, TheReadingPlaceStaysThroughResizesAndColumnDrags) {
    goTo(150, 0.4);
    settle();
    ASSERT_EQ(place().pageIndex, 150);
    ASSERT_NEAR(place().fraction, 0.4, 0.002);
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"the window narrower", [&] { editor_->resize(800, 700); }},
        {"the window wider", [&] { editor_->resize(1300, 700); }},
        {"the window lower", [&] { editor_->resize(1300, 450); }},
        {"the column 200 wider", [&] { dragColumn({200}); }},
        {"the column 200 narrower", [&] { dragColumn({-200}); }},
        {"the column dragged 88, 100 and 12 wider",
         [&] {
             dragColumn({88, 100, 12});
         }},
        {"the window back", [&] { editor_->resize(1100, 700); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        const ReadingPlace now = place();
        EXPECT_EQ(now.pageIndex, 150);
        EXPECT_NEAR(now.fraction, 0.4, 0.002);
    }
}

// Shown for the first time below the toolbar, the editor opens at the top of the first page
// (the view's top edge moving within a window that isn't shown yet moves nothing).
TEST_F(ReadingPlaceTest, ANewEditorOpensAtTheTopOfTheFirstPage) {
    EXPECT_EQ(documentBar().value(), 0);
    EXPECT_EQ(pdfView().currentPage(), pdf_->page(0));
}

// The edit bar takes room above the pages when it shows: the page under the pointer stays
// under it, both when the bar shows and when it hides (it was pushed down by the bar's height).
TEST_F(ReadingPlaceTest, TheEditBarLeavesThePageUnderThePointerWhereItIs) {
    goTo(20, 0.3);
    settle();
    const QPoint pointer = pdfView().mapTo(editor_.get(), pdfView().rect().center());
    const auto underPointer = [&] {
        const QPointF inView = pdfView().mapFrom(editor_.get(), pointer);
        auto page = pdfView().pageForPoint(inView, true);
        return std::pair{pdf_->indexForPage(*page).value_or(-1),
                         pdfView().convertPointToPage(inView, *page)};
    };
    const auto before = underPointer();
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        editor_->pencil()->trigger();
        settle();
        ASSERT_EQ(editor_->editBar()->isVisible(), shown);
        const auto now = underPointer();
        EXPECT_EQ(now.first, before.first);
        EXPECT_NEAR(now.second.y(), before.second.y(), 1.5 / pdfView().scaleFactor());
    }
}

// The column scrolls to the current page's thumbnail whenever the page changes: by keys, the
// scroll bar, or a column drag whose last step is too small to size the thumbnails anew.
TEST_F(ReadingPlaceTest, TheCurrentPagesThumbnailIsInSightWhenThePageChanges) {
    QWidget* scrollView = pdfView().scrollView();
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"Page Down", [&] { key(scrollView, Qt::Key_PageDown); }},
        {"Page Down again", [&] { key(scrollView, Qt::Key_PageDown); }},
        {"End", [&] { key(scrollView, Qt::Key_End); }},
        {"Home", [&] { key(scrollView, Qt::Key_Home); }},
        {"a drag of the scroll bar",
         [&] {
             documentBar().setSliderDown(true);
             for (int step = 1; step <= 10; ++step)
                 documentBar().setSliderPosition(documentBar().maximum() * step / 30);
             documentBar().setSliderDown(false);
         }},
        {"the column dragged 88, 100 and 12 wider",
         [&] {
             dragColumn({88, 100, 12});
         }},
        {"Down", [&] { key(scrollView, Qt::Key_Down); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.change();
        settle();
        EXPECT_TRUE(framesTheCurrentPage(thumbnails()))
            << "page " << pdf_->indexForPage(*pdfView().currentPage()).value_or(-1) + 1;
    }
}

// A click on a thumbnail takes the document there, and the keys that move the document move
// it from there on (they went to the column and did nothing to the document).
TEST_F(ReadingPlaceTest, AfterAClickOnAThumbnailTheKeysMoveTheDocument) {
    pdfView().scrollView()->setFocus(Qt::OtherFocusReason);
    thumbnails().verticalScrollBar()->setValue(0);
    const double row = thumbnails().thumbnailSize().height() + 10;
    const QPoint second(thumbnails().viewport()->width() / 2, static_cast<int>(10 + row * 1.5));
    clickAsTheUserDoes(*thumbnails().viewport(), second);
    settle();
    ASSERT_EQ(pdfView().currentPage(), pdf_->page(1));
    const struct {
        Qt::Key key;
        std::function<bool(int before, int after)> moved;
    } keys[] = {
        {Qt::Key_Down, [](int before, int after) { return after > before; }},
        {Qt::Key_PageDown, [&](int before, int after) { return after > before + 200; }},
        {Qt::Key_End, [&](int, int after) { return after == documentBar().maximum(); }},
        {Qt::Key_Home, [&](int, int after) { return after == 0; }},
    };
    for (const auto& [pressed, moved] : keys) {
        SCOPED_TRACE(QKeySequence(pressed).toString().toStdString());
        const int before = documentBar().value();
        key(editor_->focusWidget(), pressed);
        settle();
        EXPECT_TRUE(moved(before, documentBar().value()))
            << before << " -> " << documentBar().value();
    }
}
