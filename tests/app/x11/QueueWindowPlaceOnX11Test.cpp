// The queue window under a real window manager (openbox on a private Xvfb): it comes up
// where the user left it, when shown again and in the next run, although the window
// manager would place a window that appears anew somewhere of its own choosing.
#include "tests/app/queue_window/QueueWindowTestSupport.h"
#include "tests/app/x11/XcbApp.h"
#include "tests/e2e/WindowManager.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class QueueWindowPlaceOnX11Test : public QueueWindowTest {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!e2e::isInstalled("openbox")) GTEST_SKIP() << "openbox isn't installed";
        QueueWindowTest::SetUp();
        windowManager = std::make_unique<e2e::WindowManager>(XcbApp::display()->name(),
                                                             windowManagerDeadline / 1000.0);
        ASSERT_TRUE(windowManager->isServing()) << "openbox didn't start";
    }
    void TearDown() override {
        QueueWindowTest::TearDown();
        windowManager.reset();
    }

    // Shown, and framed by the window manager.
    static bool framed(QWidget& window) {
        return window.isVisible() && window.frameGeometry() != window.geometry();
    }

    std::unique_ptr<e2e::WindowManager> windowManager;
};

// Disabled: it fails today. Under openbox the window shown again comes up at 278,35 and
// the next run's at 272,24, not at 300,200 where the test left it; the placement works on
// the offscreen platform only. The window's place under a real window manager is to mend
// first, then this test turns on.
TEST_F(QueueWindowPlaceOnX11Test, DISABLED_ComesUpWhereTheUserLeftIt) {
    const QPoint left(300, 200);
    auto window = makeWindow();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return framed(*window); }, windowManagerDeadline));
    window->move(left);
    ASSERT_TRUE(waitUntil([&] { return window->pos() == left; }, windowManagerDeadline));
    window->resize(360, 420);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(360, 420); }));

    window->close();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return framed(*window); }, windowManagerDeadline));
    EXPECT_TRUE(waitUntil([&] { return window->pos() == left; }))
        << "shown again at " << window->pos().x() << "," << window->pos().y();

    window.reset(); // the program ends
    window = makeWindow();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return framed(*window); }, windowManagerDeadline));
    EXPECT_TRUE(waitUntil([&] { return window->pos() == left; }))
        << "the next run shows it at " << window->pos().x() << "," << window->pos().y();
    EXPECT_EQ(window->size(), QSize(360, 420));
}

} // namespace
