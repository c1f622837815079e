#include "platform/pdf/PDFThumbnailView.h"
#include "tests/pdfeditor/EditorFixture.h"

#include <QKeySequence>
#include <QScrollBar>

class PDFViewTest : public EditorFixture {};

TEST_F(PDFViewTest, PointsGoToPageSpaceAndBack) {
    for (int index = 0; index < 3; ++index)
        for (QPointF point : {QPointF(0, 0), QPointF(300, 200), QPointF(120.5, 33.25)}) {
            const QPointF inView = at(index, point);
            const QPointF back = view_->convertPointToPage(inView, *page(index));
            EXPECT_NEAR(back.x(), point.x(), 1e-9);
            EXPECT_NEAR(back.y(), point.y(), 1e-9);
        }
    EXPECT_EQ(view_->pageForPoint(at(1, QPointF(120, 30)), false), page(1));
    // Page space has y up: the top of the page is above its bottom in the view.
    EXPECT_LT(at(0, QPointF(0, 200)).y(), at(0, QPointF(0, 0)).y());
}

TEST_F(PDFViewTest, TheNearestPageIsFoundOnlyWhenAskedFor) {
    const QPointF beside(2, at(1, QPointF(0, 100)).y());
    EXPECT_EQ(view_->pageForPoint(beside, false), nullptr);
    EXPECT_EQ(view_->pageForPoint(beside, true), page(1));
    platform::pdf::PDFView empty;
    EXPECT_EQ(empty.pageForPoint(QPointF(10, 10), true), nullptr);
}

TEST_F(PDFViewTest, GoingToARectBringsItsTopLeftToTheTopAndChangesTheCurrentPage) {
    view_->resize(400, 200);
    int pageChanged = 0;
    QObject::connect(view_.get(), &platform::pdf::PDFView::pageChanged, [&] { ++pageChanged; });
    view_->goToRect(QRectF(0, 0, 300, 100), *page(1));
    const QPointF topLeft = view_->convertPointToPage(QPointF(0, 0), *page(1));
    EXPECT_NEAR(topLeft.y(), 100, 1);
    EXPECT_EQ(view_->currentPage(), page(1));
    EXPECT_GE(pageChanged, 1);
}

TEST_F(PDFViewTest, OnlyTheUsersScrollingIsLiveScrolling) {
    view_->resize(400, 200);
    int live = 0;
    QObject::connect(view_->scrollView(), &platform::pdf::PDFScrollView::didLiveScroll,
                     [&] { ++live; });
    view_->goToPage(*page(1));
    EXPECT_EQ(live, 0);
    view_->scrollView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(live, 1);
}

// Home and End (with Ctrl or without) take the view to the first and the last page, as the
// user's own scrolling (the page badge shows), like Page Down does a page.
TEST_F(PDFViewTest, HomeAndEndGoToTheFirstAndTheLastPage) {
    view_->resize(400, 200);
    view_->goToPage(*page(1));
    int live = 0;
    QObject::connect(view_->scrollView(), &platform::pdf::PDFScrollView::didLiveScroll,
                     [&] { ++live; });
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int pageIndex;
    };
    const Case cases[] = {{Qt::Key_End, Qt::NoModifier, 2},
                          {Qt::Key_Home, Qt::NoModifier, 0},
                          {Qt::Key_End, Qt::ControlModifier, 2},
                          {Qt::Key_Home, Qt::ControlModifier, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        live = 0;
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(view_->scrollView(), &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(view_->currentPage(), page(c.pageIndex));
        QScrollBar* bar = view_->scrollView()->verticalScrollBar();
        EXPECT_EQ(bar->value(), c.pageIndex == 0 ? bar->minimum() : bar->maximum());
        EXPECT_EQ(live, 1);
    }
}

// Scrolling the thumbnails of a long document down and up keeps only those near the view
// (they were all kept once: hundreds of megabytes for a few thousand pages).
TEST_F(PDFViewTest, OnlyThumbnailsNearTheViewAreKept) {
    platform::pdf::PDFView longView;
    longView.setDocument(platform::pdf::PDFDocument::load(makePDF(400, QSizeF(200, 260))));
    platform::pdf::PDFThumbnailView thumbnails;
    thumbnails.resize(120, 400); // about four thumbnails in sight
    thumbnails.setPDFView(&longView);
    thumbnails.show();
    QScrollBar* bar = thumbnails.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    std::size_t most = 0;
    for (bool down : {true, false})
        for (int step = 0; step <= 40; ++step) {
            bar->setValue(down ? bar->maximum() * step / 40 : bar->maximum() * (40 - step) / 40);
            thumbnails.grab();
            EXPECT_GT(thumbnails.keptThumbnailCount(), 0u);
            most = std::max(most, thumbnails.keptThumbnailCount());
        }
    EXPECT_LE(most, 20u);
}

TEST_F(PDFViewTest, ThumbnailsFollowTheViewAndTakeItToAPage) {
    view_->resize(400, 200);
    platform::pdf::PDFThumbnailView thumbnails;
    thumbnails.resize(120, 400);
    thumbnails.setPDFView(view_.get());
    thumbnails.show();
    thumbnails.grab(); // paints: renders what is in sight
    const QPointF second(60, 10 + 100 + 10 + 50);
    QMouseEvent press(QEvent::MouseButtonPress, second, thumbnails.viewport()->mapToGlobal(second),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(thumbnails.viewport(), &press);
    EXPECT_EQ(view_->currentPage(), page(1));
}

namespace {

// Whether the view shows something of a page near `point` (view space) other than white: the
// grey frame the test pages carry, or a mark made on them.
bool showsMarkNear(QWidget& view, QPointF point, QRgb mark = 0) {
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint centre = point.toPoint();
    for (int y = centre.y() - 3; y <= centre.y() + 3; ++y)
        for (int x = centre.x() - 3; x <= centre.x() + 3; ++x) {
            if (!shot.valid(x, y)) continue;
            const QRgb pixel = shot.pixel(x, y);
            if (mark ? pixel == mark : qGray(pixel) < 220) return true;
        }
    return false;
}

} // namespace

// A page is drawn on a thread of its own: the window shows a blank page at once, never
// waiting for poppler, and the page when its picture arrives on the main loop.
TEST_F(PDFViewTest, PagesAreDrawnAwayFromTheWindowAndShownWhenTheyArrive) {
    platform::pdf::PDFView fresh;
    fresh.resize(400, 600);
    fresh.setAutoScales(true);
    fresh.setDocument(platform::pdf::PDFDocument::load(makePDF(2, QSizeF(300, 200))));
    fresh.show();
    const auto onFrame = [&] {
        return fresh.convertPointFromPage(QPointF(20, 100), *fresh.document()->page(0));
    };
    EXPECT_FALSE(showsMarkNear(fresh, onFrame())) << "the page was drawn on the main thread";
    EXPECT_TRUE(loop_->runUntil([&] { return showsMarkNear(fresh, onFrame()); }));
}

// The thumbnails likewise: each is a blank page of its size at once (the current page
// framed), its picture when drawn.
TEST_F(PDFViewTest, ThumbnailsAreDrawnAwayFromTheWindowAndShownWhenTheyArrive) {
    platform::pdf::PDFView fresh;
    fresh.resize(400, 600);
    fresh.setDocument(platform::pdf::PDFDocument::load(makePDF(2, QSizeF(300, 200))));
    platform::pdf::PDFThumbnailView thumbnails;
    thumbnails.resize(200, 400);
    thumbnails.setThumbnailSize(QSizeF(150, 100));
    thumbnails.setPDFView(&fresh);
    thumbnails.show();
    // The first thumbnail fills its cell's width: its frame's left side is 10 points in.
    const QPointF onFrame(25 + 10, 10 + 50);
    EXPECT_FALSE(showsMarkNear(*thumbnails.viewport(), onFrame))
        << "the thumbnail was drawn on the main thread";
    EXPECT_TRUE(loop_->runUntil([&] { return showsMarkNear(*thumbnails.viewport(), onFrame); }));
}

namespace {

// Virtual time that moves on a quarter of a second each time poppler asks whether to stop:
// any page of more than a few steps is late.
class QuarterSecondsPerStep final : public platform::Clock {
public:
    double now() const override { return 0.25 * static_cast<double>(reads_++); }

private:
    mutable std::atomic<int> reads_ = 0;
};

} // namespace

// A page late on the drawing thread shows the placeholder in the view, and keeps it: it is
// not drawn again for every repaint.
TEST_F(PDFViewTest, APageLateOnTheDrawingThreadShowsThePlaceholderAndKeepsIt) {
    platform::pdf::PDFView fresh;
    fresh.resize(400, 600);
    fresh.setAutoScales(true);
    auto document = platform::pdf::PDFDocument::load(makePDF(1, QSizeF(300, 200)));
    auto clock = std::make_shared<QuarterSecondsPerStep>();
    document->setDrawingClock(clock);
    fresh.setDocument(document);
    fresh.show();
    const QPointF inside = fresh.convertPointFromPage(QPointF(150, 180), *document->page(0));
    const QRgb placeholderGrey = qRgb(0xd8, 0xd8, 0xd8);
    EXPECT_TRUE(loop_->runUntil([&] { return showsMarkNear(fresh, inside, placeholderGrey); }));
    const double asked = clock->now();
    fresh.grab();
    loop_->runPending();
    EXPECT_TRUE(showsMarkNear(fresh, inside, placeholderGrey));
    EXPECT_EQ(clock->now(), asked + 0.25) << "the page was drawn again";
}

// A stroke drawn in markup mode shows in the page drawn again after it, and undoing it takes
// it away there too: the drawing thread draws the document as edited.
TEST_F(PDFViewTest, AMarkupStrokeShowsInThePageDrawnAgainAndUndoTakesItAway) {
    view_->setInMarkupMode(true);
    const QPointF middle = at(1, QPointF(150, 100));
    const QRgb red = qRgb(255, 0, 0);
    ASSERT_TRUE(loop_->runUntil([&] { return showsMarkNear(*view_, at(1, QPointF(20, 100))); }));
    press(at(1, QPointF(100, 100)));
    moveTo(middle);
    release(at(1, QPointF(200, 100)));
    ASSERT_EQ(page(1)->annotations().size(), 1u);
    EXPECT_TRUE(loop_->runUntil([&] { return showsMarkNear(*view_, middle, red); }));
    undo_.undo();
    EXPECT_TRUE(loop_->runUntil([&] { return !showsMarkNear(*view_, middle, red); }));
}

// More pages in sight than the view keeps pictures of (a column of short strips): each is
// drawn once and kept while in sight, rather than the view dropping some to ask for others
// on every repaint.
TEST_F(PDFViewTest, EveryPageInSightIsDrawnOnceAndKept) {
    platform::pdf::PDFView strips;
    strips.resize(400, 600);
    strips.setAutoScales(true);
    strips.setDocument(platform::pdf::PDFDocument::load(makePDF(20, QSizeF(300, 30))));
    strips.show();
    EXPECT_TRUE(loop_->runUntil([&] {
        strips.grab();
        return strips.pagesBeingDrawn() == 0;
    }));
    for (int index : {0, 5, 11}) {
        SCOPED_TRACE(index);
        // The frame of each test page is 20 points in from its edges.
        EXPECT_TRUE(showsMarkNear(strips, strips.convertPointFromPage(
                                              QPointF(150, 10), *strips.document()->page(index))));
    }
}
