/*
 * Tests PDFViewPositionRestorer and DocumentReadingPosition. The restorer writes the page index
 * and the visible rect in that page to two Bindings whenever its view scrolls or changes page.
 * When it is handed a different view, it scrolls that view back to the saved place.
 * DocumentReadingPosition keeps such places in UserDefaults, keyed by each document's real path,
 * and keeps only a bounded number of documents.
 */
#include "pdfeditor/DocumentReadingPositions.h"
#include "pdfeditor/PDFViewPositionRestorer.h"
#include "platform/base/UserDefaults.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QScrollBar>
#include <filesystem>
#include <fstream>

class PositionRestorerTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        view_->resize(400, 200);
    }
    // Returns 0 when the view is still at its top, which the tests take to mean no restore
    // happened.
    int scrolled() const { return view_->scrollView()->verticalScrollBar()->value(); }

    std::optional<int> pageIndex_;
    std::optional<QRectF> rectInPage_;
    // These Bindings read and write the two members above, so the tests can seed what the restorer
    // reads and check what it writes.
    Binding<std::optional<int>> pageIndex = Binding<std::optional<int>>::to(pageIndex_);
    Binding<std::optional<QRectF>> rectInPage = Binding<std::optional<QRectF>>::to(rectInPage_);
};

// goToRect puts page 1's y 150 at the view's top, because page space has y up. The saved rect has
// its bottom at 150 and a height equal to the view's 200 pixels in page units.
TEST_F(PositionRestorerTest, SavesThePageAtTheTopLeftCornerOnScrollsAndPageChanges) {
    PDFViewPositionRestorer restorer(view_.get(), pageIndex, rectInPage);
    view_->goToRect(QRectF(0, 0, 10, 150), *page(1));
    ASSERT_EQ(pageIndex_, 1);
    ASSERT_TRUE(rectInPage_);
    EXPECT_NEAR(rectInPage_->bottom(), 150, 1);
    EXPECT_NEAR(rectInPage_->height(), 200 / view_->scaleFactor(), 1);

    pageIndex_.reset();
    // After the index is cleared, a live scroll must write it again.
    view_->scrollView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(pageIndex_, 1);
}

TEST_F(PositionRestorerTest, ANewViewGoesBackToTheSavedPosition) {
    // Starting with no view means every setPdfView below hands over a new view.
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

// A view given at construction, or the same view given again, is not moved even with a valid saved
// place.
TEST_F(PositionRestorerTest, TheFirstViewAndTheSameViewAgainAreNotRestored) {
    pageIndex_ = 2;
    rectInPage_ = QRectF(0, 0, 10, 10);
    PDFViewPositionRestorer restorer(view_.get(), pageIndex, rectInPage);
    EXPECT_EQ(scrolled(), 0);
    restorer.setPdfView(view_.get());
    EXPECT_EQ(scrolled(), 0);
}

// With no view nothing is written, even when view_ changes page.
TEST_F(PositionRestorerTest, WithoutAViewNothingIsSaved) {
    PDFViewPositionRestorer restorer(nullptr, pageIndex, rectInPage);
    view_->goToPage(*page(2));
    EXPECT_FALSE(pageIndex_);
    EXPECT_FALSE(rectInPage_);
}

// The reading position of each document outlives the program: kept by the document's real
// path, found again through a link, and only for the documents read last.
TEST_F(PositionRestorerTest, EachDocumentKeepsItsPositionBetweenRuns) {
    // Both the file and a link to it are made under HOME, so opening through the link can resolve
    // to the same real path.
    const auto home = std::filesystem::path(getenv("HOME"));
    std::ofstream(home / "book.pdf") << "%PDF";
    std::filesystem::create_symlink(home / "book.pdf", home / "link-to-book.pdf");
    auto settings = platform::UserDefaults::inMemory();
    {
        DocumentReadingPosition position(settings, (home / "book.pdf").string());
        EXPECT_FALSE(position.pageIndex().get());
        PDFViewPositionRestorer restorer(view_.get(), position.pageIndex(), position.rectInPage());
        view_->goToRect(QRectF(0, 0, 10, 150), *page(2));
        // save() writes the bound values into the settings, and the next DocumentReadingPosition
        // reads them back from there.
        position.save();
    }
    // The next run, through the link: the view goes back there.
    DocumentReadingPosition again(settings, (home / "link-to-book.pdf").string());
    // Opening through the link finds page 2, so the entry was kept under the real path rather than
    // the link.
    EXPECT_EQ(again.pageIndex().get(), 2);
    view_->goToPage(*page(0));
    PDFViewPositionRestorer restorer(nullptr, again.pageIndex(), again.rectInPage());
    restorer.setPdfView(view_.get());
    EXPECT_EQ(view_->pageForPoint(QPointF(0, 0), true), page(2));
    EXPECT_NEAR(view_->convertPointToPage(QPointF(0, 0), *page(2)).y(), 150, 1);

    // A document never saved has no page index.
    EXPECT_FALSE(
        DocumentReadingPosition(settings, (home / "other.pdf").string()).pageIndex().get());

    // More documents than are kept: the one read longest ago goes.
    for (std::size_t index = 0; index < DocumentReadingPosition::maxDocuments; ++index) {
        DocumentReadingPosition other(settings, (home / ("d" + std::to_string(index))).string());
        other.pageIndex().set(1);
        other.save();
    }
    // Saving maxDocuments further documents leaves exactly maxDocuments entries, and book.pdf, the
    // one saved longest ago, is the one removed.
    EXPECT_EQ(settings->dictionaryForKey(DocumentReadingPosition::settingsKey)->size(),
              DocumentReadingPosition::maxDocuments);
    EXPECT_FALSE(DocumentReadingPosition(settings, (home / "book.pdf").string()).pageIndex().get());
    EXPECT_EQ(DocumentReadingPosition(settings, (home / "d99").string()).pageIndex().get(), 1);
}
