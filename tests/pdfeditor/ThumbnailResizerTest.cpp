/*
 * Tests a resizer that watches a thumbnail sidebar and sets the thumbnail size on the run loop
 * after a resize. The size is the view's shorter side times two factors, applied only once the
 * view differs by more than 15 in width or height from the size last applied. Also tests the
 * modifier that holds the sidebar. It has no thumbnail view until it is given a PDF view. Widening
 * its column leaves the current page's thumbnail in sight, whether or not it was in sight before.
 */
#include "pdfeditor/PDFThumbnailViewModifier.h"
#include "pdfeditor/PDFThumbnailViewResizer.h"
#include "platform/pdf/PDFThumbnailView.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QScrollBar>

class ThumbnailResizerTest : public EditorFixture {};

TEST_F(ThumbnailResizerTest, ThumbnailsFillTheShorterSideOnceTheViewChangedEnough) {
    const struct {
        const char* name;
        QSize from, to;
        // nullopt means the thumbnails keep the size they had before the resize.
        std::optional<QSizeF> thumbnails;
    } cases[] = {
        {"tall sidebar", {100, 100}, {200, 800}, QSizeF(180, 240)},
        {"wide sidebar", {100, 100}, {300, 100}, QSizeF(90, 120)},
        {"15 wide and 10 high is not enough", {200, 200}, {215, 210}, std::nullopt},
        {"15.5 wide is", {200, 200}, {216, 200}, QSizeF(180, 240)},
        {"shrinking counts too", {300, 300}, {200, 250}, QSizeF(180, 240)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::pdf::PDFThumbnailView view;
        view.resize(c.from);
        view.show();
        const QSizeF before = view.thumbnailSize();
        // The view already has its starting size when the resizer is made, and changes are
        // measured from it. The factors turn the shorter side into width and height, e.g. 200 ×
        // 0.9 = 180 and 200 × 1.2 = 240.
        PDFThumbnailViewResizer resizer(view, 0.9, 1.2);
        view.resize(c.to);
        EXPECT_EQ(view.thumbnailSize(), before) << "the resize waits for the run loop";
        // Only once pending run-loop work runs does the new size take effect.
        loop_->runPending();
        EXPECT_EQ(view.thumbnailSize(), c.thumbnails.value_or(before));
    }
}

TEST_F(ThumbnailResizerTest, SmallStepsCountFromTheLastResize) {
    platform::pdf::PDFThumbnailView view;
    view.resize(200, 400);
    view.show();
    const QSizeF before = view.thumbnailSize();
    PDFThumbnailViewResizer resizer(view, 0.9, 1.2);
    // Each step is small, and so is the total of 15 from 200, so nothing changes. The next step to
    // 216 makes it 16, which applies.
    for (int width : {205, 212, 215}) {
        view.resize(width, 400);
        loop_->runPending();
    }
    EXPECT_EQ(view.thumbnailSize(), before);
    view.resize(216, 400);
    loop_->runPending();
    EXPECT_EQ(view.thumbnailSize(), QSizeF(0.9 * 216, 1.2 * 216));
    // The resizer records the view size it last applied, which is the base for the next
    // comparison.
    EXPECT_EQ(resizer.thumbnailViewSize(), QSizeF(216, 400));
}

TEST_F(ThumbnailResizerTest, TheSidebarIsEmptyUntilItHasAView) {
    PDFThumbnailViewModifier split(new QWidget);
    EXPECT_FALSE(split.thumbnailView());
    split.setPdfView(view_.get());
    ASSERT_TRUE(split.thumbnailView());
    EXPECT_EQ(split.thumbnailView()->pdfView(), view_.get());
}

// Widening the column makes every thumbnail taller: the current page's thumbnail is in sight
// afterwards (it is the one framed in the highlight colour), whether the reader had scrolled
// the column to it or not (narrowing the document view may make another page the current one).
TEST_F(ThumbnailResizerTest, TheCurrentPagesThumbnailStaysInSightWhenTheColumnWidens) {
    platform::pdf::PDFView longView;
    longView.resize(400, 300);
    longView.setAutoScales(true);
    // 300 pages of 200 by 260 make a column long enough that most thumbnails are out of sight at
    // any scroll position.
    longView.setDocument(platform::pdf::PDFDocument::load(makePDF(300, QSizeF(200, 260))));
    longView.show();
    PDFThumbnailViewModifier split(new QWidget);
    split.resize(1000, 500);
    split.setPdfView(&longView);
    split.show();
    platform::pdf::PDFThumbnailView& thumbnails = *split.thumbnailView();
    loop_->runPending();
    // Each pair names a page and whether the column is scrolled to it before widening. For page
    // 150 the column stays at the top, where its thumbnail is out of sight.
    for (const auto& [pageIndex, inSightBefore] :
         {std::pair{40, true}, std::pair{0, true}, std::pair{299, true}, std::pair{150, false}}) {
        SCOPED_TRACE(pageIndex);
        // A narrow column comes first, so the widening below makes every thumbnail taller.
        split.setSizes({160, 840});
        loop_->runPending();
        longView.goToPage(*longView.document()->page(pageIndex));
        QScrollBar* bar = thumbnails.verticalScrollBar();
        // Scrolls in proportion to the page's place among pages 0 to 299, e.g. page 0 to the top
        // and page 299 to the maximum.
        bar->setValue(inSightBefore ? bar->maximum() * pageIndex / 299 : 0);
        ASSERT_EQ(framesTheCurrentPage(thumbnails), inSightBefore);
        split.setSizes({400, 600});
        loop_->runPending();
        // Confirms the widening really enlarged the thumbnails before the frame is checked.
        ASSERT_GT(thumbnails.thumbnailSize().height(), 300);
        EXPECT_TRUE(framesTheCurrentPage(thumbnails));
    }
}
