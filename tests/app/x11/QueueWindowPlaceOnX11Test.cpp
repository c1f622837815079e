// The queue window under a real window manager (openbox on a private Xvfb, 640x480): it
// comes up where the user left it, when shown again and in the next run, although the
// window manager would place a window that appears anew somewhere of its own choosing; a
// place left on a larger screen brings it back onto this one. Where it is, is read from the
// X server (the window manager's frame), not from what Qt believes: Qt's record of the frame
// can stay wrong while the window is shown, when the window manager tells the frame after
// the last configure it sends (as openbox does on a busy machine).
#include "app/application/TovrelleApplication.h"
#include "platform/desktop/qt/WindowPlacement.h"
#include "platform/desktop/x11/X11WindowFrame.h"
#include "tests/app/queue_window/QueueWindowTestSupport.h"
#include "tests/app/x11/XcbApp.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"

#include <QRegularExpression>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

const QRect screen(0, 0, 640, 480);

// The number after `label` in `text`.
std::optional<int> numberAfter(const std::string& text, const QString& label) {
    const auto match = QRegularExpression(QRegularExpression::escape(label) + R"(\s*(-?\d+))")
                           .match(QString::fromStdString(text));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
}

// The frame extents the window manager gave the window (left, right, top, bottom), as the
// X server has them; none before it told them.
std::optional<QMargins> extentsOnDisplay(QWidget& window) {
    const QStringList extents =
        QString::fromStdString(e2e::output("xprop -id " + std::to_string(window.winId()) +
                                           " _NET_FRAME_EXTENTS 2>/dev/null"))
            .section('=', 1)
            .split(',', Qt::SkipEmptyParts);
    if (extents.size() != 4) return std::nullopt;
    return QMargins(extents[0].trimmed().toInt(), extents[2].trimmed().toInt(),
                    extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
}

// Where the window and its frame really are on the X server, as the window manager put them
// (not where Qt believes them): none until the window is mapped and framed.
std::optional<QRect> frameOnDisplay(QWidget& window) {
    const std::string id = std::to_string(window.winId());
    const std::string info = e2e::output("xwininfo -id " + id + " 2>/dev/null");
    if (info.find("IsViewable") == std::string::npos) return std::nullopt;
    const auto x = numberAfter(info, "Absolute upper-left X:"),
               y = numberAfter(info, "Absolute upper-left Y:"), width = numberAfter(info, "Width:"),
               height = numberAfter(info, "Height:");
    const auto extents = extentsOnDisplay(window);
    if (!x || !y || !width || !height || !extents) return std::nullopt;
    return QRect(*x, *y, *width, *height).marginsAdded(*extents);
}

std::string textOf(const QPoint& point) {
    return std::to_string(point.x()) + "," + std::to_string(point.y());
}

std::string textOf(const std::optional<QRect>& rect) {
    if (!rect) return "nowhere";
    return std::to_string(rect->x()) + "," + std::to_string(rect->y()) + " " +
           std::to_string(rect->width()) + "x" + std::to_string(rect->height());
}

// Where the window's frame is on the X server, and where Qt believes the frame and the
// window are: the widget's idea and that of Qt's window (which learns of the frame itself).
std::string placesOf(QWidget& window) {
    std::string places = "at " + textOf(frameOnDisplay(window)) + "; Qt's frame " +
                         textOf(window.frameGeometry()) + ", window " + textOf(window.geometry());
    if (const QWindow* handle = window.windowHandle())
        places += "; Qt's window " + textOf(handle->geometry()) + " in a frame " +
                  textOf(handle->frameGeometry());
    return places;
}

// How the X server and the window manager have the window: its map state, its parent (the
// window manager's frame, or the root window) and WM_STATE.
std::string windowManagingOf(QWidget& window) {
    const std::string id = std::to_string(window.winId());
    const std::string tree = e2e::output("xwininfo -children -id " + id + " 2>/dev/null");
    const std::string info = e2e::output("xwininfo -id " + id + " 2>/dev/null");
    const auto line = [](const std::string& text, const std::string& start) {
        const auto at = text.find(start);
        return at == std::string::npos ? std::string("?")
                                       : text.substr(at, text.find('\n', at) - at);
    };
    return line(info, "Map State:") + ", " + line(tree, "Parent window id:") + ", " +
           line(e2e::output("xprop -id " + id + " WM_STATE 2>/dev/null"), "WM_STATE") +
           line(e2e::output("xprop -id " + id + " WM_STATE 2>/dev/null"), "window state:");
}

class QueueWindowPlaceOnX11Test : public QueueWindowTest {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!e2e::isInstalled("openbox")) GTEST_SKIP() << "openbox isn't installed";
        if (!xdotool("version")) GTEST_SKIP() << "xdotool isn't installed";
        QueueWindowTest::SetUp();
        readWindowFramesFromTheXServer();
        windowManager = std::make_unique<e2e::WindowManager>(XcbApp::display()->name(),
                                                             windowManagerDeadline / 1000.0);
        ASSERT_TRUE(windowManager->isServing()) << "openbox didn't start";
    }
    void TearDown() override {
        QueueWindowTest::TearDown();
        windowManager.reset();
    }

    // Shows the window and waits until the window manager framed it and the program's
    // placement no longer waits for the frame; false when that doesn't come.
    static bool showFramed(QWidget& window) {
        window.show();
        return waitUntil([&] { return frameOnDisplay(window) && !platform::awaitsFrame(window); },
                         windowManagerDeadline);
    }

    // Waits until the window's frame is at `frame` on the display; false when it doesn't
    // get there.
    static bool framedAt(QWidget& window, const QRect& frame) {
        return waitUntil([&] { return frameOnDisplay(window) == frame; }, windowManagerDeadline);
    }

    // The window manager moves the window's frame to `to` (as when the user drags it; a
    // drag made of synthetic pointer events races the window manager's start of the move).
    static bool move(QWidget& window, QPoint to) {
        const auto before = frameOnDisplay(window);
        if (!before) return false;
        // The request names the window's own place, inside its frame.
        const auto extents = extentsOnDisplay(window);
        if (!extents) return false;
        const QPoint inside = to + QPoint(extents->left(), extents->top());
        if (!xdotool("windowmove " + std::to_string(window.winId()) + " " +
                     std::to_string(inside.x()) + " " + std::to_string(inside.y())))
            return false;
        return framedAt(window, QRect(to, before->size()));
    }

    // The user gives the window this size (the window manager's resize asked of it).
    static bool resize(QWidget& window, QSize size) {
        if (!xdotool("windowsize " + std::to_string(window.winId()) + " " +
                     std::to_string(size.width()) + " " + std::to_string(size.height())))
            return false;
        return waitUntil(
            [&] {
                const auto frame = frameOnDisplay(window);
                const auto extents = extentsOnDisplay(window);
                return window.size() == size && frame && extents &&
                       frame->size() == size.grownBy(*extents);
            },
            windowManagerDeadline);
    }

    std::unique_ptr<e2e::WindowManager> windowManager;
};

TEST_F(QueueWindowPlaceOnX11Test, ComesUpWhereTheUserLeftIt) {
    auto window = makeWindow();
    ASSERT_TRUE(showFramed(*window)) << placesOf(*window);
    ASSERT_TRUE(resize(*window, QSize(300, 360)));
    ASSERT_TRUE(move(*window, QPoint(150, 60))) << "at " << textOf(frameOnDisplay(*window));
    const QRect left = *frameOnDisplay(*window);

    window->close();
    ASSERT_TRUE(showFramed(*window)) << "shown again at " << textOf(frameOnDisplay(*window));
    EXPECT_TRUE(framedAt(*window, left))
        << "shown again at " << textOf(frameOnDisplay(*window)) << ", left at " << textOf(left);

    // Moved again, and this time the program ends with the window up.
    ASSERT_TRUE(move(*window, QPoint(110, 90))) << "at " << textOf(frameOnDisplay(*window));
    const QRect leftAtTheEnd = *frameOnDisplay(*window);
    window.reset();
    window = makeWindow();
    ASSERT_TRUE(showFramed(*window));
    EXPECT_TRUE(framedAt(*window, leftAtTheEnd))
        << "the next run at " << textOf(frameOnDisplay(*window)) << ", left at "
        << textOf(leftAtTheEnd);
    EXPECT_EQ(window->size(), QSize(300, 360));
}

// Quick toggles of the window (the hot key pressed again 0.3 s later), each hiding it at
// another moment of its coming up: before the window manager framed it, once the X server
// shows it (framed, perhaps before Qt heard of the frame), once Qt has it on screen. Each
// time it comes up where the user left it, never a title bar lower.
TEST_F(QueueWindowPlaceOnX11Test, QuickTogglesKeepItsPlace) {
    auto window = makeWindow();
    ASSERT_TRUE(showFramed(*window)) << placesOf(*window);
    ASSERT_TRUE(resize(*window, QSize(300, 360)));
    ASSERT_TRUE(move(*window, QPoint(150, 60))) << "at " << textOf(frameOnDisplay(*window));
    const QRect left = *frameOnDisplay(*window);
    window->hide();
    const auto viewable = [&] {
        return e2e::output("xwininfo -id " + std::to_string(window->winId()) + " 2>/dev/null")
                   .find("IsViewable") != std::string::npos;
    };
    struct Moment {
        const char* name;
        std::function<bool()> reached;
    };
    const Moment moments[] = {
        {"at once", [] { return true; }},
        {"once the X server shows it", viewable},
        {"once Qt has it on screen",
         [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }},
        {"once framed", [&] { return frameOnDisplay(*window).has_value(); }},
    };
    for (int round = 0; round < 3; ++round)
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(moment.name) + ", round " + std::to_string(round));
            ASSERT_TRUE(waitUntil([&] { return !viewable(); }, windowManagerDeadline));
            window->show();
            ASSERT_TRUE(waitUntil(moment.reached, windowManagerDeadline))
                << (viewable() ? "viewable, " : "not viewable, ") << placesOf(*window) << "; "
                << windowManagingOf(*window);
            window->hide();
            EXPECT_EQ(defaults->stringForKey(QueueWindow::positionKey), std::string("150,60"));
        }
    window->show();
    EXPECT_TRUE(waitUntil([&] { return frameOnDisplay(*window) == left; }, windowManagerDeadline))
        << "at " << textOf(frameOnDisplay(*window));
}

// The last run's screen was larger: the window comes up whole on this one, as near to
// where it was as fits, and keeps its size where that fits.
TEST_F(QueueWindowPlaceOnX11Test, ComesBackOntoAScreenThatShrank) {
    struct Case {
        const char* position;
        const char* size;
        QSize expectedSize; // of the contents; none: the frame as large as the screen
    };
    for (const Case& each :
         {Case{"1500,1100", "300x360", QSize(300, 360)}, Case{"600,20", "300x360", QSize(300, 360)},
          Case{"-800,-600", "300x360", QSize(300, 360)}, Case{"200,100", "1200x900", QSize()}}) {
        SCOPED_TRACE(std::string(each.position) + " " + each.size);
        defaults->set(QueueWindow::positionKey, std::string(each.position));
        defaults->set(QueueWindow::sizeKey, std::string(each.size));
        auto window = makeWindow();
        ASSERT_TRUE(showFramed(*window)) << placesOf(*window);
        // As near to where it was as fits, with the frame the window manager gave it.
        const auto extents = extentsOnDisplay(*window);
        ASSERT_TRUE(extents);
        const QRect expected = platform::frameOnScreens(
            QRect(*platform::pointOfText(std::string(each.position)),
                  platform::sizeOfText(std::string(each.size))->grownBy(*extents)),
            {screen});
        EXPECT_TRUE(framedAt(*window, expected))
            << placesOf(*window) << "; expected at " << textOf(expected);
        const auto frame = frameOnDisplay(*window);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(screen.contains(*frame)) << "at " << textOf(frame);
        if (each.expectedSize.isValid())
            EXPECT_EQ(window->size(), each.expectedSize);
        else
            EXPECT_EQ(frame->size(), screen.size());
        // Where it came up is where it is kept.
        window->close();
        EXPECT_EQ(defaults->stringForKey(QueueWindow::positionKey),
                  std::to_string(frame->x()) + "," + std::to_string(frame->y()));

        // Shown again with that place off the screen (the screen shrank while it was
        // hidden): fitted at once with the frame it had.
        defaults->set(QueueWindow::positionKey, std::string(each.position));
        ASSERT_TRUE(showFramed(*window)) << placesOf(*window);
        EXPECT_TRUE(framedAt(*window, *frame))
            << "shown again " << placesOf(*window) << "; expected at " << textOf(frame);
    }
}

// The window manager tells the window's frame late: after the last configure it sends the
// window (openbox does so on a busy machine). Qt reads the frame again only at a configure,
// so its record of it stays empty. Here the test is the window manager, and sets the frame
// extents by hand on a window no window manager framed.
class QueueWindowFrameToldLateTest : public QueueWindowTest {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!e2e::isInstalled("xprop")) GTEST_SKIP() << "xprop isn't installed";
        QueueWindowTest::SetUp();
        readWindowFramesFromTheXServer();
    }
};

TEST_F(QueueWindowFrameToldLateTest, ThePlacementTakesTheFrameOnceToldAndThePlaceIsKept) {
    defaults->set(QueueWindow::positionKey, std::string("150,60"));
    defaults->set(QueueWindow::sizeKey, std::string("300x360"));
    auto window = makeWindow();
    window->show();
    ASSERT_TRUE(
        waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); },
                  windowManagerDeadline));
    ASSERT_TRUE(platform::awaitsFrame(*window)) << "placed before it had a frame";

    ASSERT_EQ(std::system(("xprop -id " + std::to_string(window->winId()) +
                           " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 1,1,24,1")
                              .c_str()),
              0);
    EXPECT_TRUE(waitUntil([&] { return !platform::awaitsFrame(*window); }, windowManagerDeadline))
        << "the frame told is never taken";

    // The user moves it (without a window manager, the window itself goes), and hides it:
    // it comes up there next time.
    ASSERT_TRUE(xdotool("windowmove " + std::to_string(window->winId()) + " 201 124"));
    ASSERT_TRUE(waitUntil([&] { return platform::x11FramePosition(*window) == QPoint(200, 100); }))
        << "at " << textOf(platform::x11FramePosition(*window).value_or(QPoint()));
    window->hide();
    EXPECT_EQ(defaults->stringForKey(QueueWindow::positionKey), std::string("200,100"));
}

} // namespace

// A window placed where it was left and then shown maximized (the PDF tool's, closed
// maximized) stays maximized once the window manager framed it.
TEST_F(QueueWindowPlaceOnX11Test, AWindowPlacedAndShownMaximizedStaysSo) {
    QWidget window;
    platform::placeWindow(window, QPoint(100, 50), QSize(300, 200));
    window.showMaximized();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto frame = frameOnDisplay(window);
            return frame && window.frameGeometry() == *frame && frame->size() == screen.size();
        },
        windowManagerDeadline))
        << "at " << textOf(frameOnDisplay(window));
    EXPECT_TRUE(window.isMaximized());
}
