#include "app/controls/SwipeIndicator.h"
#include "app/controls/SwipeTracker.h"
#include "app/preview/DraggableViewResizer.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Phase = SwipeTracker::Phase;
using Lines = std::vector<std::string>;

// What a tracker with a full swipe of 100 reports.
struct HeardSwipes {
    explicit HeardSwipes(SwipeTracker& tracker) {
        tracker.setOnHorizontalSwipe([this](double f) { lines.push_back("h " + text(f)); });
        tracker.setOnVerticalSwipe([this](double f) { lines.push_back("v " + text(f)); });
        tracker.setOnEnd([this](bool cancelled, double dx, double dy) {
            lines.push_back(std::string(cancelled ? "cancel " : "end ") + text(dx) + " " +
                            text(dy));
        });
    }
    static std::string text(double value) { return QString::number(value).toStdString(); }
    Lines lines;
};

struct SwipeCase {
    const char* name;
    std::vector<std::tuple<Phase, double, double>> events;
    Lines heard;
};

TEST(SwipeTrackerTest, CountsMovementsAlongOneAxisAndReportsEachEndOnce) {
    const SwipeCase cases[] = {
        {"fractions add up",
         {{Phase::began, 0, 0}, {Phase::changed, 30, 0}, {Phase::changed, 40, 0}},
         {"h 0.3", "h 0.7"}},
        {"five times across counts", {{Phase::changed, 10, 2}}, {"h 0.1"}},
        {"less than five times counts for neither", {{Phase::changed, 10, 2.5}}, {}},
        {"vertical", {{Phase::changed, 1, -20}}, {"v -0.2"}},
        {"two ends in a row are one",
         {{Phase::changed, 50, 0}, {Phase::ended, 0, 0}, {Phase::ended, 0, 0}},
         {"h 0.5", "end 0.5 0"}},
        {"an end then a cancel are two",
         {{Phase::ended, 0, 0}, {Phase::cancelled, 0, 0}},
         {"end 0 0", "cancel 0 0"}},
        {"a new gesture starts from zero",
         {{Phase::changed, 50, 0}, {Phase::mayBegin, 0, 0}, {Phase::changed, 10, 0}},
         {"h 0.5", "h 0.1"}},
    };
    for (const SwipeCase& swipe : cases) {
        SwipeTracker tracker(100);
        HeardSwipes heard(tracker);
        for (const auto& [phase, dx, dy] : swipe.events)
            tracker.trackScrollWheelEvent(phase, dx, dy);
        EXPECT_EQ(heard.lines, swipe.heard) << swipe.name;
    }
}

struct ResizeCase {
    const char* name;
    double dragMargin;
    QPoint start; // in the view
    QPoint move;  // from the start
    double minWidth;
    bool starts;
    QSize size;
};

TEST(DraggableViewResizerTest, DraggingAnEdgeOutwardsGrowsAndInwardsShrinks) {
    const ResizeCase cases[] = {
        {"right edge outwards", 0, {90, 20}, {20, 0}, 0, true, {120, 40}},
        {"right edge inwards", 0, {90, 20}, {-20, 0}, 0, true, {80, 40}},
        {"left edge outwards", 0, {5, 20}, {-20, 0}, 0, true, {120, 40}},
        {"bottom edge outwards", 0, {50, 35}, {0, 10}, 0, true, {100, 50}},
        {"below the minimum", 0, {90, 20}, {-20, 0}, 90, true, {100, 40}},
        {"10 inside a margin of 5", 5, {10, 20}, {20, 0}, 0, false, {100, 40}},
        {"3 inside a margin of 5", 5, {3, 20}, {-20, 0}, 0, true, {120, 40}},
    };
    for (const ResizeCase& c : cases) {
        QWidget view;
        view.setGeometry(200, 200, 100, 40);
        QPoint mouse = view.mapToGlobal(c.start);
        DraggableViewResizer resizer(view, [&] { return mouse; });
        resizer.dragMargin = c.dragMargin;
        resizer.minWidth = c.minWidth;
        resizer.startOnCurrentMouseLocation();
        EXPECT_EQ(resizer.dragStarted(), c.starts) << c.name;
        mouse += c.move;
        resizer.resizeViewBasedOnDraggedDistance();
        EXPECT_EQ(view.size(), c.size) << c.name;
    }
}

TEST(DraggableViewResizerTest, ARefusedSizeStillMovesTheStartingPoint) {
    QWidget view;
    view.setGeometry(200, 200, 100, 40);
    QPoint mouse = view.mapToGlobal(QPoint(90, 20));
    DraggableViewResizer resizer(view, [&] { return mouse; });
    resizer.acceptsWidth = [](QWidget&, double width) { return width <= 110; };
    resizer.startOnCurrentMouseLocation();
    mouse += QPoint(20, 0); // 120: refused
    resizer.resizeViewBasedOnDraggedDistance();
    EXPECT_EQ(view.width(), 100);
    mouse += QPoint(5, 0); // 105 from the new starting point
    resizer.resizeViewBasedOnDraggedDistance();
    EXPECT_EQ(view.width(), 105);
}

QImage render(SwipeIndicator& indicator) {
    indicator.resize(200, 100);
    QImage image(indicator.size(), QImage::Format_ARGB32);
    image.fill(Qt::red);
    indicator.render(&image);
    return image;
}

TEST(SwipeIndicatorTest, SlidesInFromTheEdgeOfTheSwipe) {
    SwipeIndicator indicator;
    EXPECT_EQ(indicator.radius(), 25);
    EXPECT_EQ(indicator.heightPosition(), 0.5);
    EXPECT_EQ(indicator.alpha(), 1.0);

    indicator.setFraction(2); // like 1: half the circle in view at the left
    const QImage full = render(indicator);
    EXPECT_EQ(QColor(full.pixel(3, 30)), QColor(Qt::black));
    EXPECT_EQ(QColor(full.pixel(30, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(full.pixel(195, 50)), QColor(Qt::red));
    // The chevron sits in the visible half.
    int white = 0;
    for (int x = 0; x < 25; ++x)
        if (QColor(full.pixel(x, 50)).lightness() > 200) ++white;
    EXPECT_GT(white, 0);

    indicator.setFraction(-0.4); // 10 of 25 in view at the right
    indicator.setBright(true);
    const QImage partial = render(indicator);
    EXPECT_EQ(QColor(partial.pixel(195, 50)).lightness(), 255);
    EXPECT_EQ(QColor(partial.pixel(185, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(partial.pixel(5, 50)), QColor(Qt::red));
}

} // namespace
