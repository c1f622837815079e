// A document of many pages in the PDF view: the view is laid out at once from the pages'
// sizes and makes only the pages in sight; the sizes of the others are read away from the
// main thread, and when they arrive the reader stays where they were.
#include "platform/pdf/PDFDocumentDelegate.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QScrollBar>

namespace {

class PageCountingDelegate final : public platform::pdf::PDFDocumentDelegate {
public:
    platform::pdf::PDFPageClass classForPage() override {
        return [this](platform::pdf::PDFPageHandle source) {
            ++made;
            return std::make_shared<platform::pdf::PDFPage>(std::move(source));
        };
    }
    int made = 0;
};

} // namespace

class ManyPagesTest : public EditorFixture {};

// It made every page before the window showed: 8 s for 20,000 pages, 20 s for 100,000.
TEST_F(ManyPagesTest, TheViewMakesOnlyThePagesItShows) {
    auto document = platform::pdf::PDFDocument::load(
        makeBlankPagesPDF(20000, [](int) { return QSizeF(612, 792); }));
    ASSERT_TRUE(document);
    auto counting = std::make_shared<PageCountingDelegate>();
    document->setDelegate(counting);
    platform::pdf::PDFView many;
    many.resize(400, 600);
    many.setAutoScales(true);
    many.setDocument(document);
    many.show();
    many.grab();
    EXPECT_EQ(many.currentPage(), document->page(0));
    EXPECT_LE(counting->made, 3);
    many.goToPage(*document->page(15000));
    many.grab();
    EXPECT_EQ(many.currentPage(), document->page(15000));
    EXPECT_LE(counting->made, 6);
    QScrollBar* bar = many.scrollView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_EQ(many.currentPage(), document->page(19999));
    EXPECT_LE(counting->made, 9);
    // The sizes read on the worker make no page either.
    ASSERT_TRUE(loop_->runUntil([&] { return document->pageSizesKnown(); }));
    EXPECT_EQ(document->pageCount(), 20000);
    EXPECT_LE(counting->made, 9);
}

// Until the sizes arrive, the pages not made yet stand in at the first page's size; here the
// others are twice as high. They arrive on the main run loop, and the page the reader is on
// stays at the top of the view, at the same line.
TEST_F(ManyPagesTest, ThePageSizesArriveAndTheReaderStaysWhereTheyWere) {
    auto document = platform::pdf::PDFDocument::load(makeBlankPagesPDF(
        3000, [](int index) { return index == 0 ? QSizeF(600, 400) : QSizeF(600, 800); }));
    ASSERT_TRUE(document);
    platform::pdf::PDFView view;
    view.resize(400, 600);
    view.setAutoScales(true);
    view.setDocument(document);
    view.show();
    goToPlace(view, 1500, 0.5);
    // The view scrolls by whole pixels: a pixel of the page as it stands in.
    const double pixel = 1 / (400 * view.scaleFactor());
    const auto laidOutAsTheyAre = [&] {
        const auto top = [&](int index) {
            auto page = document->page(index);
            return view.convertPointFromPage(QPointF(0, page->size().height()), *page).y();
        };
        const double first = top(1) - top(0), second = top(2) - top(1);
        return std::abs(second - first - 400 * view.scaleFactor()) < 1;
    };
    ASSERT_TRUE(loop_->runUntil(laidOutAsTheyAre));
    const ReadingPlace place = readingPlace(view);
    EXPECT_EQ(place.pageIndex, 1500);
    EXPECT_NEAR(place.fraction, 0.5, 1.5 * pixel);
    QScrollBar* bar = view.scrollView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QPointF bottom = view.convertPointFromPage(QPointF(300, 0), *document->page(2999));
    EXPECT_NEAR(bottom.y(), view.height() - 8, 2) << "the last page ends the column";
}
