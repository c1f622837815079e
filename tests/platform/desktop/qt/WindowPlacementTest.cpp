// Windows come up where the user left them, on the screens there are now.
#include "platform/desktop/qt/WindowPlacement.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

namespace {

using platform::frameOnScreens;

// Two monitors side by side, the left one with a panel at its bottom.
const std::vector<QRect> twoScreens{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1366, 768)};

TEST(WindowPlacementTest, AFrameIsMovedAndShrunkOnlyAsMuchAsTheScreensAsk) {
    const struct {
        const char* what;
        QRect frame;
        std::vector<QRect> areas;
        QRect placed;
    } cases[] = {
        {"inside: as it is", {100, 100, 400, 500}, twoScreens, {100, 100, 400, 500}},
        {"on the second screen: stays there",
         {2000, 50, 400, 500},
         twoScreens,
         {2000, 50, 400, 500}},
        {"across the seam: onto the screen it covers most",
         {1800, 0, 400, 300},
         twoScreens,
         {1920, 0, 400, 300}},
        {"the second screen went: onto the first",
         {2000, 50, 400, 500},
         {twoScreens[0]},
         {1520, 50, 400, 500}},
        {"the screen shrank below it",
         {100, 700, 400, 500},
         {QRect(0, 0, 1366, 740)},
         {100, 240, 400, 500}},
        {"taller than the screen: as tall as it",
         {0, 0, 1100, 800},
         {QRect(0, 0, 1366, 740)},
         {0, 0, 1100, 740}},
        {"left of and above everything", {-500, -300, 400, 300}, twoScreens, {0, 0, 400, 300}},
        {"far off: onto the first", {9000, 9000, 400, 300}, twoScreens, {1520, 750, 400, 300}},
        {"no screens: as it is", {9000, 9000, 400, 300}, {}, {9000, 9000, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frameOnScreens(c.frame, c.areas), c.placed);
    }
}

// A window of the program that comes up while the queue window shows goes beside it, on the
// screen the queue window is on: to its right, else to its left, else below or above it,
// its top (or left) edge in line with it where that fits; where no side has room, on the side
// with more, as near it as the screen lets it.
TEST(WindowPlacementTest, AFrameGoesBesideAnotherWhereThereIsRoom) {
    const QSize preferences(500, 460);
    const struct {
        const char* what;
        QRect other;
        std::vector<QRect> areas;
        std::optional<QPoint> placed;
    } cases[] = {
        {"room at the right", {510, 120, 322, 503}, {QRect(0, 0, 1366, 744)}, QPoint(840, 120)},
        {"near the right edge: at the left",
         {900, 120, 322, 503},
         {QRect(0, 0, 1366, 744)},
         QPoint(392, 120)},
        {"at the top left: at the right",
         {0, 0, 322, 503},
         {QRect(0, 0, 1366, 744)},
         QPoint(330, 0)},
        {"low on the screen: in line as far as the screen goes",
         {510, 500, 322, 240},
         {QRect(0, 0, 1366, 744)},
         QPoint(840, 284)},
        {"a wide window: below it", {0, 0, 1366, 200}, {QRect(0, 0, 1366, 744)}, QPoint(0, 208)},
        {"on the second screen: beside it there",
         {2000, 100, 322, 503},
         twoScreens,
         QPoint(2330, 100)},
        {"no room anywhere: the side with more",
         {100, 100, 400, 400},
         {QRect(0, 0, 640, 480)},
         QPoint(140, 20)},
        {"a queue window in the middle: at the right, up to the screen's edge",
         {300, 120, 322, 503},
         {QRect(0, 0, 1000, 744)},
         QPoint(500, 120)},
        {"larger than the screen", {0, 0, 100, 100}, {QRect(0, 0, 400, 300)}, std::nullopt},
        {"no screens", {100, 100, 322, 503}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::frameBeside(preferences, c.other, c.areas), c.placed);
    }
}

TEST(WindowPlacementTest, TextsOfPlacesAndSizes) {
    EXPECT_EQ(platform::pointOfText("-20,35"), QPoint(-20, 35));
    EXPECT_EQ(platform::textOfPoint(QPoint(-20, 35)), "-20,35");
    EXPECT_EQ(platform::sizeOfText("410x300"), QSize(410, 300));
    EXPECT_EQ(platform::textOfSize(QSize(410, 300)), "410x300");
    for (const char* bad : {"", "12", "a,b", "1,2,3", "1x2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::pointOfText(std::string(bad)));
    }
    for (const char* bad : {"", "12", "axb", "1x2x3", "0x300", "-4x5", "3,4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::sizeOfText(std::string(bad)));
    }
    EXPECT_FALSE(platform::pointOfText(std::nullopt));
}

// A window placed off the screens (a monitor less since) comes up on the screen (here,
// without a window manager, a window without a frame; the frame's part is in the tests
// under openbox); one without a place keeps the window manager's and gets a size that fits,
// frame allowance and all.
TEST(WindowPlacementTest, PlacingAWindowKeepsItOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    platform::placeWindow(window, QPoint(screen.right() + 2000, screen.top() + 10),
                          QSize(300, 200));
    EXPECT_EQ(window.size(), QSize(300, 200));
    EXPECT_EQ(window.pos(), QPoint(screen.left() + screen.width() - 300, screen.top() + 10));
    const QMargins frame = platform::frameMarginsOf(window);

    QWidget large;
    platform::placeWindow(large, std::nullopt, screen.size() + QSize(500, 500));
    EXPECT_LE(large.width() + frame.left() + frame.right(), screen.width());
    EXPECT_LE(large.height() + frame.top() + frame.bottom(), screen.height());
}

// Where Qt's record of a window's frame lags behind the windowing system's, frames are read
// with a reader of their own (on X11, from the X server): a placement waiting for the
// window's frame goes on waiting while the reader tells none, whatever Qt's record says,
// and once told one fits the window with it.
TEST(WindowPlacementTest, APlacementWaitingForTheFrameTakesTheOneItsReaderTells) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::optional<platform::ShownFrame> told;
    platform::readFramesWith([&](const QWidget&) { return told; });
    struct Reset {
        ~Reset() { platform::readFramesWith({}); }
    } reset;
    QWidget window;
    platform::placeWindow(window, QPoint(screen.right() + 2000, screen.bottom() + 2000),
                          QSize(300, 200));
    window.show();
    QCoreApplication::processEvents();
    platform::frameChanged(window);
    EXPECT_TRUE(platform::awaitsFrame(window)) << "placed before its frame was told";

    told = platform::ShownFrame{window.pos(), QMargins(1, 24, 1, 1)};
    platform::frameChanged(window);
    EXPECT_FALSE(platform::awaitsFrame(window));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.pos(),
              QPoint(screen.left() + screen.width() - 302, screen.top() + screen.height() - 225));
    EXPECT_EQ(window.size(), QSize(300, 200));
}

} // namespace
