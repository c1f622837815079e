/*
 * Tests how Drawing measures its strokes, fits them within a size and draws them into images. The
 * bounds of a drawing widen each stroke by half its pen width. The scale shrinks the drawing to
 * fit, keeping its aspect and never going above 1. Images flip page space, where y points up, so
 * the top of the page is the image's top row.
 */
#include "platform/pdf/Drawing.h"

#include <gtest/gtest.h>
#include <limits>

using platform::pdf::Drawing;

namespace {

// Strokes of width 0 whose bounds are exactly the rectangle.
Drawing box(double width, double height) {
    return Drawing({{{QPointF(10, 20), QPointF(10 + width, 20 + height)}, Qt::black, 0.0}});
}

} // namespace

TEST(DrawingTest, BoundsHoldEveryStrokeWithItsPen) {
    Drawing drawing({{{QPointF(10, 10), QPointF(30, 50)}, Qt::red, 4.0}});
    // A pen of 4 widens the box 10..30 by 10..50 by 2 on each side, giving 8..32 by 8..52, which
    // is 24 by 44.
    EXPECT_EQ(drawing.bounds(), QRectF(8, 8, 24, 44));
    EXPECT_TRUE(Drawing().bounds().isNull());
}

TEST(DrawingTest, FitsWithinASizeKeepingItsAspectWithoutEnlarging) {
    constexpr double unlimited = std::numeric_limits<double>::max();
    // The scale is the smaller of the two fits, capped at 1: 400x200 within 1000x50 gives min(2.5,
    // 0.25), which is 0.25.
    const struct {
        double width, height;
        platform::Size within;
        double scale;
    } cases[] = {
        {400, 200, {100, 100}, 0.25}, {400, 200, {unlimited, unlimited}, 1.0},
        {200, 400, {100, 100}, 0.25}, {100, 50, {1000, 1000}, 1.0},
        {400, 200, {1000, 50}, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_DOUBLE_EQ(box(c.width, c.height).scaleWithinSize(c.within), c.scale);
    }
}

TEST(DrawingTest, ImagesAreTheBoundsAtTheScaleAndUpright) {
    Drawing drawing({{{QPointF(0, 0), QPointF(0, 100)}, Qt::red, 10.0}});
    const QImage image = drawing.imageFromRect(QRectF(0, 0, 100, 100), 1.0);
    EXPECT_EQ(image.size(), QSize(100, 100));
    // A pen of 10 along x 0 covers x from -5 to 5, so pixel 2 is red and pixel 90 is clear.
    EXPECT_EQ(QColor(image.pixel(2, 50)).red(), 255);
    EXPECT_EQ(qAlpha(image.pixel(90, 50)), 0);
    // The stroke's top end (y 100 in page space) is at the image's top row.
    EXPECT_GT(qAlpha(image.pixel(2, 1)), 0);
    // 400x200 at scale 0.25 is 100x50.
    EXPECT_EQ(box(400, 200).imageScaledWithinSize({100, 100}).size(), QSize(100, 50));
    EXPECT_EQ(box(40, 20).image().size(), QSize(40, 20));
}
