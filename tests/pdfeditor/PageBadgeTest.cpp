/*
 * Tests the page-number badge shown over a PDF view. pdfPageNumberDuringScroll wraps the view in a
 * PDFPageNumberViewDuringScroll, and its badge() is non-null only while the badge is up. The badge
 * comes up on page changes and on the user's live scrolling, and hides one second after the last
 * such event, timed on the fixture's virtual loop. It shows the 1-based page number and the page
 * count.
 */
#include "pdfeditor/PDFPageNumberView.h"
#include "pdfeditor/PDFPageNumberViewDuringScroll.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QLabel>
#include <QScrollBar>

class PageBadgeTest : public EditorFixture {
protected:
    // A 400 × 200 view is shorter than a page, so the view can scroll. The view serves both as the
    // content to decorate and as the view to listen to.
    void SetUp() override {
        EditorFixture::SetUp();
        view_->resize(400, 200);
        wrapper_ = pdfPageNumberDuringScroll(*view_, view_.get());
    }
    // A scroll-bar action counts as the user's live scrolling, which the badge reacts to.
    void liveScroll() {
        view_->scrollView()->verticalScrollBar()->triggerAction(
            QAbstractSlider::SliderSingleStepAdd);
    }
    PDFPageNumberViewDuringScroll* wrapper_ = nullptr;
};

// Page index 1 shows as number 2 of a 3-page document.
TEST_F(PageBadgeTest, IsHiddenUntilTheReaderScrollsAndShowsTheDocumentPlace) {
    ASSERT_TRUE(wrapper_);
    EXPECT_FALSE(wrapper_->badge());
    view_->goToPage(*page(1));
    ASSERT_TRUE(wrapper_->badge());
    EXPECT_EQ(wrapper_->badge()->pageNumber(), 2);
    EXPECT_EQ(wrapper_->badge()->pageCount(), 3);
}

// The last scroll happens 0.5 s before the loop ends, so after a further 0.49 s the badge is still
// up at 0.99 s and hides at exactly 1.0 s.
TEST_F(PageBadgeTest, StaysThroughABurstAndHidesOneSecondAfterTheLastEvent) {
    for (int step = 0; step < 8; ++step) {
        liveScroll();
        loop_->advance(0.5);
        EXPECT_TRUE(wrapper_->badge()) << "at step " << step;
    }
    loop_->advance(0.49);
    EXPECT_TRUE(wrapper_->badge());
    loop_->advance(0.01);
    EXPECT_FALSE(wrapper_->badge());
    // Once hidden nothing keeps checking.
    loop_->advance(30);
    EXPECT_FALSE(wrapper_->badge());
    liveScroll();
    EXPECT_TRUE(wrapper_->badge());
}

TEST_F(PageBadgeTest, HidingStopsTheRechecks) {
    liveScroll();
    loop_->advance(1.0);
    ASSERT_FALSE(wrapper_->badge());
    // After hiding, displayUntil must stay fixed; a deadline that keeps moving means something is
    // still rechecking.
    const double hiddenAt = wrapper_->displayUntil();
    loop_->advance(10);
    EXPECT_EQ(wrapper_->displayUntil(), hiddenAt) << "a recheck chain would keep moving it";
}

// A second view on the same document scrolls and changes page without raising this wrapper's
// badge.
TEST_F(PageBadgeTest, ListensToItsOwnViewOnly) {
    platform::pdf::PDFView other;
    other.resize(400, 200);
    other.setDocument(document_.pdf);
    other.show();
    other.scrollView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    other.goToPage(*page(2));
    EXPECT_FALSE(wrapper_->badge());
}

TEST_F(PageBadgeTest, NumbersPagesByTheirPlaceInTheDocument) {
    PDFPageNumberView badge(*view_);
    view_->goToPage(*page(2));
    EXPECT_EQ(badge.pageNumber(), 3);
    view_->goToPage(*page(0));
    EXPECT_EQ(badge.pageNumber(), 1);
}

// An empty view gives a count of 0 and a number of 0. A null view gets no wrapper, and the content
// gets no child widget.
TEST_F(PageBadgeTest, AViewWithoutPagesGetsAnEmptyBadgeAndNoViewGetsNone) {
    platform::pdf::PDFView empty;
    PDFPageNumberView badge(empty);
    EXPECT_EQ(badge.pageCount(), 0);
    EXPECT_EQ(badge.pageNumber(), 0);
    QWidget content;
    EXPECT_EQ(pdfPageNumberDuringScroll(content, nullptr), nullptr);
    EXPECT_TRUE(content.children().isEmpty());
}

// Dragged with the scroll bar from page 4 to page 300 the badge keeps showing: it grows with
// its text, whole, at every page change (and not only when it comes up again).
TEST_F(PageBadgeTest, FitsItsTextWheneverThePageChanges) {
    // The wrapper keeps listening to view_ after its document is swapped for this 300-page one.
    platform::ErrorInfo error;
    auto book = RichPDFDocument::read(makePDF(300, QSizeF(300, 200)), &error);
    ASSERT_TRUE(book) << error.logText();
    view_->setDocument(book->pdf);
    view_->goToPage(*book->pdf->page(3));
    ASSERT_TRUE(wrapper_->badge());
    ASSERT_EQ(wrapper_->badge()->pageNumber(), 4);
    QScrollBar* bar = view_->scrollView()->verticalScrollBar();
    // Holding the slider down makes each setSliderPosition a drag through a quarter of the range.
    // At each step the badge must fit inside the wrapper, and every label must be at least as wide
    // as its text needs.
    bar->setSliderDown(true);
    for (int step = 1; step <= 4; ++step) {
        bar->setSliderPosition(bar->maximum() * step / 4);
        QCoreApplication::processEvents();
        PDFPageNumberView* badge = wrapper_->badge();
        ASSERT_TRUE(badge) << "at step " << step;
        SCOPED_TRACE(badge->pageNumber());
        EXPECT_TRUE(wrapper_->rect().contains(badge->geometry()))
            << "the badge is cut by the corner it sits in";
        for (auto* label : badge->findChildren<QLabel*>())
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is cut";
    }
    // Letting go at the maximum leaves the badge on page 300.
    bar->setSliderDown(false);
    EXPECT_EQ(wrapper_->badge()->pageNumber(), 300);
}
