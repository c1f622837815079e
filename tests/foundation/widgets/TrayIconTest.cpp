/*
 * Tests the tray picture drawn by trayIconImage and the TrayIcon object that shows it in a
 * QSystemTrayIcon. The picture tests count pixels: census sorts them into badge red and the
 * stack's ink, and the contrast test paints the icon over several panel colours to see that enough
 * of it stands out. The TrayIcon tests check that activation reasons reach the left or right block
 * and that the tray item appears with the object and goes with it.
 */
#include "foundation/widgets/TrayIcon.h"

#include "foundation/widgets/ColorContrast.h"
#include "foundation/widgets/TrayIconImage.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The badge positions stay at -1 when no red pixel is found.
struct Census {
    int badge = 0;      // red pixels
    int ink = 0;        // opaque pixels of the stack's ink, outside the badge's quarter
    int badgeLeft = -1; // the leftmost column with a red pixel
    int badgeTop = -1;  // the topmost row with one
    int badgeRight = -1;
};

bool isBadgeRed(QColor color) {
    return color.alpha() > 200 && color.red() > 180 && color.green() < 110 && color.blue() < 110;
}

// Ink matches only on red and green, within 16 of the expected colour, and skips the lower-right
// quarter (x and y at least 8 on a 16-pixel icon) where the badge sits.
Census census(const QImage& image, QColor ink) {
    Census result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (isBadgeRed(color)) {
                ++result.badge;
                if (result.badgeLeft < 0 || x < result.badgeLeft) result.badgeLeft = x;
                // Rows are scanned from the top, so the first red pixel found gives the topmost
                // row.
                if (result.badgeTop < 0) result.badgeTop = y;
                result.badgeRight = std::max(result.badgeRight, x);
            } else if (color.alpha() > 200 && qAbs(color.red() - ink.red()) < 16 &&
                       qAbs(color.green() - ink.green()) < 16 &&
                       !(x >= image.width() / 2 && y >= image.height() / 2)) {
                ++result.ink;
            }
        }
    }
    return result;
}

// A count of 7 and one of 120 (shown as 99+) both get a badge; the 120 badge must reach further
// left than the 7 badge at the same size.
TEST(TrayIconImageTest, ShowsTheCountOnABadgeOnlyWhenTheQueueHoldsClippings) {
    struct Case {
        std::size_t count;
        int side;
        bool dark;
    };
    const Case cases[] = {{0, 16, false}, {7, 16, false}, {120, 16, false},
                          {0, 32, true},  {7, 32, true},  {120, 32, true}};
    // Slot 0 holds the 16-pixel result and slot 1 the 32-pixel one; the table lists 7 before 120
    // at each size, which the comparison below relies on.
    int badgeLeftOfSeven[2] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.side));
        const QImage image = trayIconImage(c.count, c.side, c.dark);
        ASSERT_EQ(image.size(), QSize(c.side, c.side));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "transparent around the picture";

        const QColor ink = c.dark ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x20, 0x20, 0x20);
        const Census seen = census(image, ink);
        EXPECT_GT(seen.ink, c.side) << "the stack is drawn in the panel's ink";
        if (c.count == 0) {
            EXPECT_EQ(seen.badge, 0);
            continue;
        }
        EXPECT_GT(seen.badge, c.side) << "a badge";
        // At least a third of the way down: row 5 on a 16-pixel icon, row 10 on a 32-pixel one.
        EXPECT_GE(seen.badgeTop, c.side / 3) << "in the lower part";
        EXPECT_GE(seen.badgeRight, c.side - 2) << "at the right edge";
        const int slot = c.side == 16 ? 0 : 1;
        if (c.count == 7) {
            badgeLeftOfSeven[slot] = seen.badgeLeft;
        } else {
            EXPECT_LT(seen.badgeLeft, badgeLeftOfSeven[slot]) << "a wider badge for 99+";
        }
    }
}

// The icon as a tray host shows it: drawn over its panel.
QImage onPanel(const QImage& icon, const QColor& panel) {
    // The panel is filled first and the icon painted over it, so the icon's transparent pixels
    // show the panel.
    QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(panel);
    QPainter(&shown).drawImage(0, 0, icon);
    return shown;
}

// Pixels of the stack (the badge's quarter left out) that stand out from the panel with a
// contrast of at least 3:1, what a mark needs to be seen.
int contrastingStackPixels(const QImage& shown, const QColor& panel) {
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!(x >= shown.width() / 2 && y >= shown.height() / 2) &&
                contrastRatio(shown.pixelColor(x, y), panel) >= 3)
                ++count;
    return count;
}

// The panel is painted by the tray host, in colours the program may not know: either picture
// reads on a dark panel and on a light one, with or without a badge.
TEST(TrayIconImageTest, EitherPictureReadsOnADarkAndOnALightPanel) {
    const QColor panels[] = {QColor(0x00, 0x00, 0x00), QColor(0x2B, 0x2B, 0x2B),
                             QColor(0x80, 0x80, 0x80), QColor(0xEE, 0xEE, 0xEE),
                             QColor(0xFF, 0xFF, 0xFF)};
    for (const int side : {16, 32})
        for (const bool forDark : {true, false})
            for (const std::size_t count : {std::size_t(0), std::size_t(7)})
                for (const QColor& panel : panels) {
                    SCOPED_TRACE(panel.name().toStdString() +
                                 (forDark ? " light ink" : " dark ink") + " at " +
                                 std::to_string(side) + ", " + std::to_string(count));
                    const QImage shown = onPanel(trayIconImage(count, side, forDark), panel);
                    // A quarter of the stack's area at least: its cards' lines stand out.
                    EXPECT_GE(contrastingStackPixels(shown, panel), side * side * 3 / 4 / 4);
                }
}

// More than four light, opaque pixels in the lower-right quarter of a 32-pixel icon with a badge.
TEST(TrayIconImageTest, TheDigitsStandOutOnTheBadge) {
    const QImage image = trayIconImage(7, 32, true);
    int white = 0;
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            if (image.pixelColor(x, y).lightness() > 230 && image.pixelColor(x, y).alpha() > 200)
                ++white;
    EXPECT_GT(white, 4);
}

// Trigger runs the left block and Context the right one; DoubleClick and MiddleClick run neither,
// so two Triggers give a left count of 2.
TEST(TrayIconTest, ClicksRunTheirBlocks) {
    int left = 0, right = 0;
    TrayIcon icon(
        QImage(), QSize(16, 16), 24, [&] { ++left; }, [&] { ++right; });
    const QSystemTrayIcon::ActivationReason clicks[] = {
        QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::Trigger,
        QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick};
    for (auto reason : clicks)
        emit icon.statusItem().activated(reason);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 1);

    // Null blocks must be tolerated on any click.
    TrayIcon withoutBlocks(QImage(), QSize(16, 16), 24, nullptr, nullptr);
    emit withoutBlocks.statusItem().activated(QSystemTrayIcon::Trigger);
    emit withoutBlocks.statusItem().activated(QSystemTrayIcon::Context);
}

// A null image still gives a visible tray item, with a null icon until setImage supplies one.
TEST(TrayIconTest, ShowsItsImageFromCreationAndGoesAtOnceWhenDestroyed) {
    auto icon = std::make_unique<TrayIcon>(QImage(), QSize(16, 16), 24, nullptr, nullptr);
    EXPECT_TRUE(icon->statusItem().isVisible());
    EXPECT_TRUE(icon->image().isNull());
    EXPECT_TRUE(icon->statusItem().icon().isNull());
    EXPECT_EQ(icon->displaySize(), QSize(16, 16));
    EXPECT_EQ(icon->traySpace(), 24);

    const QImage picture = trayIconImage(3, 32, false);
    icon->setImage(picture);
    EXPECT_EQ(icon->image(), picture);
    EXPECT_FALSE(icon->statusItem().icon().isNull());

    QPointer<QSystemTrayIcon> item = &icon->statusItem();
    // The tray item is deleted with the TrayIcon itself, at once rather than postponed.
    icon.reset();
    EXPECT_TRUE(item.isNull());
}

} // namespace
