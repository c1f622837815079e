#include "pdfeditor/PDFViewPositionRestorer.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QScrollBar>

class PositionRestorerTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        view_->resize(400, 200);
    }
    int scrolled() const { return view_->scrollView()->verticalScrollBar()->value(); }

    std::optional<int> pageIndex_;
    std::optional<QRectF> rectInPage_;
    Binding<std::optional<int>> pageIndex = Binding<std::optional<int>>::to(pageIndex_);
    Binding<std::optional<QRectF>> rectInPage = Binding<std::optional<QRectF>>::to(rectInPage_);
};

TEST_F(PositionRestorerTest, SavesThePageAtTheTopLeftCornerOnScrollsAndPageChanges) {
    PDFViewPositionRestorer restorer(view_.get(), pageIndex, rectInPage);
    view_->goToRect(QRectF(0, 0, 10, 150), *page(1));
    ASSERT_EQ(pageIndex_, 1);
    ASSERT_TRUE(rectInPage_);
    EXPECT_NEAR(rectInPage_->bottom(), 150, 1);
    EXPECT_NEAR(rectInPage_->height(), 200 / view_->scaleFactor(), 1);

    pageIndex_.reset();
    view_->scrollView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(pageIndex_, 1);
}

TEST_F(PositionRestorerTest, ANewViewGoesBackToTheSavedPosition) {
    PDFViewPositionRestorer restorer(nullptr, pageIndex, rectInPage);
    const struct {
        const char* name;
        std::optional<int> index;
        std::optional<QRectF> rect;
        bool moves;
        double topInPage; // page-space y at the view's top edge when it moved
    } cases[] = {
        {"saved", 1, QRectF(0, 20, 300, 100), true, 120},
        {"no rect: the page's lower-left corner", 1, std::nullopt, true, 0},
        {"index equal to the page count", 3, QRectF(0, 0, 10, 10), false, 0},
        {"negative index", -1, QRectF(0, 0, 10, 10), false, 0},
        {"nothing saved", std::nullopt, QRectF(0, 0, 10, 10), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restorer.setPdfView(nullptr);
        view_->goToPage(*page(0));
        pageIndex_ = c.index;
        rectInPage_ = c.rect;
        restorer.setPdfView(view_.get());
        if (!c.moves) {
            EXPECT_EQ(scrolled(), 0);
            continue;
        }
        EXPECT_EQ(view_->pageForPoint(QPointF(0, 0), true), page(1));
        EXPECT_NEAR(view_->convertPointToPage(QPointF(0, 0), *page(1)).y(), c.topInPage, 1);
    }
}

TEST_F(PositionRestorerTest, TheFirstViewAndTheSameViewAgainAreNotRestored) {
    pageIndex_ = 2;
    rectInPage_ = QRectF(0, 0, 10, 10);
    PDFViewPositionRestorer restorer(view_.get(), pageIndex, rectInPage);
    EXPECT_EQ(scrolled(), 0);
    restorer.setPdfView(view_.get());
    EXPECT_EQ(scrolled(), 0);
}

TEST_F(PositionRestorerTest, WithoutAViewNothingIsSaved) {
    PDFViewPositionRestorer restorer(nullptr, pageIndex, rectInPage);
    view_->goToPage(*page(2));
    EXPECT_FALSE(pageIndex_);
    EXPECT_FALSE(rectInPage_);
}
