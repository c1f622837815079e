// The queue window under a real window manager (openbox on a private Xvfb, 640x480): it
// comes up where the user left it, when shown again and in the next run, although the
// window manager would place a window that appears anew somewhere of its own choosing; a
// place left on a larger screen brings it back onto this one. Where it is, is read from the
// X server (the window manager's frame), not from what Qt believes.
#include "platform/desktop/qt/WindowPlacement.h"
#include "tests/app/queue_window/QueueWindowTestSupport.h"
#include "tests/app/x11/XcbApp.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"

#include <QRegularExpression>
#include <QWindow>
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

// Where the window and its frame really are on the X server, as the window manager put them
// (not where Qt believes them): none until the window is mapped and framed.
std::optional<QRect> frameOnDisplay(QWidget& window) {
    const std::string id = std::to_string(window.winId());
    const std::string info = e2e::output("xwininfo -id " + id + " 2>/dev/null");
    if (info.find("IsViewable") == std::string::npos) return std::nullopt;
    const auto x = numberAfter(info, "Absolute upper-left X:"),
               y = numberAfter(info, "Absolute upper-left Y:"), width = numberAfter(info, "Width:"),
               height = numberAfter(info, "Height:");
    // left, right, top, bottom
    const QStringList extents =
        QString::fromStdString(e2e::output("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null"))
            .section('=', 1)
            .split(',', Qt::SkipEmptyParts);
    if (!x || !y || !width || !height || extents.size() != 4) return std::nullopt;
    const int left = extents[0].trimmed().toInt(), right = extents[1].trimmed().toInt(),
              top = extents[2].trimmed().toInt(), bottom = extents[3].trimmed().toInt();
    return QRect(*x - left, *y - top, *width + left + right, *height + top + bottom);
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

class QueueWindowPlaceOnX11Test : public QueueWindowTest {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!e2e::isInstalled("openbox")) GTEST_SKIP() << "openbox isn't installed";
        if (!xdotool("version")) GTEST_SKIP() << "xdotool isn't installed";
        QueueWindowTest::SetUp();
        windowManager = std::make_unique<e2e::WindowManager>(XcbApp::display()->name(),
                                                             windowManagerDeadline / 1000.0);
        ASSERT_TRUE(windowManager->isServing()) << "openbox didn't start";
    }
    void TearDown() override {
        QueueWindowTest::TearDown();
        windowManager.reset();
    }

    // Shows the window and waits until the window manager framed it and Qt learnt where;
    // false when that doesn't come.
    static bool showFramed(QWidget& window) {
        window.show();
        return waitUntil(
            [&] {
                const auto frame = frameOnDisplay(window);
                return frame && window.frameGeometry() == *frame;
            },
            windowManagerDeadline);
    }

    // The window manager moves the window's frame to `to` (as when the user drags it; a
    // drag made of synthetic pointer events races the window manager's start of the move).
    static bool move(QWidget& window, QPoint to) {
        const auto before = frameOnDisplay(window);
        if (!before) return false;
        // The request names the window's own place, inside its frame.
        const QPoint inside = to + (window.geometry().topLeft() - window.frameGeometry().topLeft());
        if (!xdotool("windowmove " + std::to_string(window.winId()) + " " +
                     std::to_string(inside.x()) + " " + std::to_string(inside.y())))
            return false;
        const QRect after(to, before->size());
        return waitUntil(
            [&] { return frameOnDisplay(window) == after && window.frameGeometry() == after; },
            windowManagerDeadline);
    }

    // The user gives the window this size (the window manager's resize asked of it).
    static bool resize(QWidget& window, QSize size) {
        if (!xdotool("windowsize " + std::to_string(window.winId()) + " " +
                     std::to_string(size.width()) + " " + std::to_string(size.height())))
            return false;
        return waitUntil(
            [&] {
                const auto frame = frameOnDisplay(window);
                return window.size() == size && frame && window.frameGeometry() == *frame;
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
    const QRect left = window->frameGeometry();

    window->close();
    ASSERT_TRUE(showFramed(*window)) << "shown again at " << textOf(frameOnDisplay(*window));
    EXPECT_EQ(textOf(frameOnDisplay(*window)), textOf(left)) << "shown again";

    // Moved again, and this time the program ends with the window up.
    ASSERT_TRUE(move(*window, QPoint(110, 90))) << "at " << textOf(frameOnDisplay(*window));
    const QRect leftAtTheEnd = window->frameGeometry();
    window.reset();
    window = makeWindow();
    ASSERT_TRUE(showFramed(*window));
    EXPECT_EQ(textOf(frameOnDisplay(*window)), textOf(leftAtTheEnd)) << "the next run";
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
    const QRect left = window->frameGeometry();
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
                << (viewable() ? "viewable, " : "not viewable, ") << placesOf(*window);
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
        EXPECT_EQ(textOf(frameOnDisplay(*window)), textOf(frame)) << "shown again";
    }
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
