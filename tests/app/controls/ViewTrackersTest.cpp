/*
 * Tests the swipe tracker, the edge-dragging view resizer and the swipe indicator. The tracker is
 * fed phased scroll events, phaseless wheel steps and real Qt wheel events; HeardSwipes turns its
 * callbacks into text lines to compare. Phaseless runs end on a timer, so those tests install a
 * manual run loop as the main loop and move its clock by hand. The resizer reads a fake mouse
 * position from a lambda. The indicator is rendered over red to see which pixels it paints.
 */
#include "app/controls/DraggableViewResizer.h"
#include "app/controls/SwipeIndicator.h"
#include "app/controls/SwipeTracker.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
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
    // Lines are "h" or "v" with the running fraction, and "end" or "cancel" with the total dx and
    // dy.
    explicit HeardSwipes(SwipeTracker& tracker) {
        tracker.setOnHorizontalSwipe([this](double f) { lines.push_back("h " + text(f)); });
        tracker.setOnVerticalSwipe([this](double f) { lines.push_back("v " + text(f)); });
        tracker.setOnEnd([this](bool cancelled, double dx, double dy) {
            lines.push_back(std::string(cancelled ? "cancel " : "end ") + text(dx) + " " +
                            text(dy));
        });
    }
    // QString::number drops trailing zeros, so 0.5 prints as "0.5" and 0 as "0".
    static std::string text(double value) { return QString::number(value).toStdString(); }
    Lines lines;
};

struct SwipeCase {
    const char* name;
    std::vector<std::tuple<Phase, double, double>> events;
    Lines heard;
};

TEST(SwipeTrackerTest, CountsMovementsAlongOneAxisAndReportsEachEndOnce) {
    // A full swipe is 100, so steps of 30 and then 40 report 0.3 and then 0.7. One axis counts
    // only when its movement is at least five times the other's: 10 against 2 counts, 10 against
    // 2.5 doesn't. mayBegin starts again from zero. A repeated end is reported once, but an end
    // followed by a cancel is reported twice.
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

// Steps without a phase (a mouse wheel, a touchpad under X11): a run of them is one swipe
// that ends once no step has come for the quiet time.
struct WheelStep {
    double after; // seconds after the previous step
    Phase phase;
    double dx, dy;
};
struct WheelCase {
    const char* name;
    std::vector<WheelStep> steps;
    Lines heard; // once all is quiet
};

TEST(SwipeTrackerTest, ARunOfStepsWithoutPhaseIsOneSwipe) {
    const double quiet = SwipeTracker::wheelQuietTime;
    const WheelCase cases[] = {
        {"one run",
         {{0, Phase::none, -40, 0}, {0.1, Phase::none, -40, 0}, {0.1, Phase::none, -40, 0}},
         {"h -0.4", "h -0.8", "h -1.2", "end -1.2 0"}},
        {"each step puts the end off",
         {{0, Phase::none, 0, 30},
          {quiet * 0.9, Phase::none, 0, 30},
          {quiet * 0.9, Phase::none, 0, 30}},
         {"v 0.3", "v 0.6", "v 0.9", "end 0 0.9"}},
        {"a quiet time between makes two runs, each from zero",
         {{0, Phase::none, 50, 0}, {quiet * 1.1, Phase::none, 20, 0}},
         {"h 0.5", "end 0.5 0", "h 0.2", "end 0.2 0"}},
        {"a gesture with phases ends the run first",
         {{0, Phase::none, 50, 0},
          {0.1, Phase::began, 0, 0},
          {0, Phase::changed, 30, 0},
          {0, Phase::ended, 0, 0}},
         {"h 0.5", "end 0.5 0", "h 0.3", "end 0.3 0"}},
        {"a run after a gesture with phases ends too",
         {{0, Phase::began, 0, 0},
          {0, Phase::changed, 30, 0},
          {0, Phase::ended, 0, 0},
          {0.1, Phase::none, 10, 0}},
         {"h 0.3", "end 0.3 0", "h 0.1", "end 0.1 0"}},
    };
    for (const WheelCase& c : cases) {
        // A fresh manual loop per case, so no timer from an earlier case can fire, and time passes
        // only through advance().
        auto loop = std::make_shared<platform::ManualRunLoop>();
        platform::RunLoop::setMain(loop);
        {
            SwipeTracker tracker(100);
            HeardSwipes heard(tracker);
            for (const WheelStep& step : c.steps) {
                loop->advance(step.after);
                tracker.trackScrollWheelEvent(step.phase, step.dx, step.dy);
            }
            // Just short of the quiet time, every line but the final end has been heard.
            if (c.steps.back().phase == Phase::none) {
                EXPECT_TRUE(tracker.isTrackingWheelSteps()) << c.name;
                loop->advance(quiet * 0.99);
                EXPECT_EQ(heard.lines, Lines(c.heard.begin(), c.heard.end() - 1))
                    << c.name << ": not quiet long enough yet";
            }
            // This brings the total to 1.01 quiet times, just past the deadline, so the run's end
            // must have arrived. For cases ending with a phased event, it checks that nothing is
            // still pending.
            loop->advance(quiet * 0.02);
            EXPECT_EQ(heard.lines, c.heard) << c.name;
            EXPECT_FALSE(tracker.isTrackingWheelSteps()) << c.name;
        }
        // The tracker is gone by now; advancing well past any deadline checks that its timer
        // doesn't fire.
        loop->advance(10); // a tracker that went stops its timer
        platform::RunLoop::setMain(nullptr);
    }
}

TEST(SwipeTrackerTest, WheelEventsWithoutPhaseCountInEighthsOfADegree) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    // A full swipe is 30. One notch of −120 eighths is −15 degrees, giving −0.5. The second
    // event's −6 pixels win over its angle, for a total of −21, giving −0.7. Momentum adds
    // nothing, and one quiet time ends the run.
    SwipeTracker tracker(30);
    HeardSwipes heard(tracker);
    auto wheel = [&](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        tracker.trackScrollWheelEvent(event);
    };
    wheel({}, {-120, 0}, Qt::NoScrollPhase);     // one notch of a tilting wheel: 15
    wheel({-6, 0}, {-48, 0}, Qt::NoScrollPhase); // pixels when the event has them
    wheel({-9, 0}, {}, Qt::ScrollMomentum);      // coasting after a gesture counts nothing
    loop->advance(SwipeTracker::wheelQuietTime);
    EXPECT_EQ(heard.lines, (Lines{"h -0.5", "h -0.7", "end -0.7 0"}));
    platform::RunLoop::setMain(nullptr);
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
    // The view is 100 by 40. From x 90 a move of +20 widens it to 120, and from x 5 a move of −20
    // widens it to 120 too. A width of 80 under a minimum of 90 leaves it at 100. With a margin of
    // 5, x 10 starts no drag, but x 3 does.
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
        // The lambda captures mouse by reference, so each change the test makes to mouse is what
        // the resizer reads next.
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
    // Widths over 110 are refused. The refused 120 leaves the width at 100, but the starting point
    // still moves with the mouse, so the next +5 gives 105, not 125.
    resizer.acceptsWidth = [](QWidget&, double width) { return width <= 110; };
    resizer.startOnCurrentMouseLocation();
    mouse += QPoint(20, 0); // 120: refused
    resizer.resizeViewBasedOnDraggedDistance();
    EXPECT_EQ(view.width(), 100);
    mouse += QPoint(5, 0); // 105 from the new starting point
    resizer.resizeViewBasedOnDraggedDistance();
    EXPECT_EQ(view.width(), 105);
}

// Fills the image with red first, so any pixel the indicator leaves unpainted stays red.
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

    // A fraction of 2 is shown like 1: half a circle of radius 25 on the left edge around height
    // 50. So (3, 30), about 20 from the centre, is black, while (30, 50) and the right side stay
    // red.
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

    // At −0.4 only 10 of the 25 show, at the right edge, and bright makes them white. So x 195 is
    // white, x 185 (15 in from the edge) is red, and the left side stays red.
    indicator.setFraction(-0.4); // 10 of 25 in view at the right
    indicator.setBright(true);
    const QImage partial = render(indicator);
    EXPECT_EQ(QColor(partial.pixel(195, 50)).lightness(), 255);
    EXPECT_EQ(QColor(partial.pixel(185, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(partial.pixel(5, 50)), QColor(Qt::red));
}

} // namespace
