// Page dots: where they lie, which one a click hits, and what a change of their number does
// to the selection.
#include "foundation/widgets/PageIndicatorsView.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QMouseEvent>
#include <gtest/gtest.h>
#include <vector>

namespace {

void click(PageIndicatorsView& view, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
}

TEST(PageIndicatorsViewTest, FiveDotsLieCentredAndAClickSelectsTheNearest) {
    PageIndicatorsView view;
    view.resize(100, 20);
    EXPECT_TRUE(view.rectOfIndicators().isEmpty());
    view.setNumberOfIndicators(5);
    EXPECT_EQ(view.rectOfIndicators(), QRectF(14, 6, 72, 8));

    std::vector<std::size_t> changes;
    view.setOnSelectedIndexChanged([&](std::size_t index) { changes.push_back(index); });
    struct Case {
        double x, y;
        std::size_t selected;
    };
    const Case cases[] = {
        {14 + 12, 10, 1}, // in the gap after dot 0, nearer dot 1
        {14 + 3, 10, 0},  // on dot 0
        {14 + 70, 10, 4}, // on the last dot
        {14 + 29, 10, 2}, // past the middle of the gap after dot 1
        {5, 10, 2},       // left of the dots: nothing
        {14 + 12, 2, 2},  // above the dots: nothing
    };
    for (const auto& c : cases) {
        click(view, QPointF(c.x, c.y));
        EXPECT_EQ(view.selectedIndex(), c.selected) << "at " << c.x << "," << c.y;
    }
    EXPECT_EQ(changes, (std::vector<std::size_t>{1, 0, 4, 2})) << "told once per change";
}

TEST(PageIndicatorsViewTest, AColumnRunsDownwards) {
    PageIndicatorsView view;
    view.resize(20, 100);
    view.setVerticalColumn(true);
    view.setNumberOfIndicators(3);
    EXPECT_EQ(view.rectOfIndicators(), QRectF(6, 30, 8, 40));
    EXPECT_EQ(view.indexOfIndicatorByLocation(QPointF(10, 31)), 0u);
    EXPECT_EQ(view.indexOfIndicatorByLocation(QPointF(10, 69)), 2u);
}

TEST(PageIndicatorsViewTest, FewerDotsThanTheSelectionClearIt) {
    PageIndicatorsView view;
    view.resize(100, 20);
    view.setNumberOfIndicators(5);
    view.setSelectedIndex(4);
    view.setNumberOfIndicators(4);
    EXPECT_EQ(view.selectedIndex(), PageIndicatorsView::notFound);
    view.setSelectedIndex(2);
    view.setNumberOfIndicators(3);
    EXPECT_EQ(view.selectedIndex(), 2u) << "a selection still in range stays";
}

// The selected dot is drawn with its own image, the others with theirs.
TEST(PageIndicatorsViewTest, DrawsTheSelectedDotWithItsImage) {
    PageIndicatorsView view;
    view.resize(100, 20);
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    view.setSelectedIndicatorImage(red);
    view.setNonSelectedIndicatorImage(blue);
    view.setNumberOfIndicators(3);
    view.setSelectedIndex(1);
    // Dots at x 30, 46 and 62.
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(34, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(50, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(66, 10)), QColor(Qt::blue));
}

} // namespace
