// Stacking under a real window manager (openbox on a private Xvfb): the queue window floats
// above every window, and the windows the user opens from the tray's menu (preferences, the
// tutorial, the about box) come up above it all the same.
#include "app/application/AppDelegate.h"
#include "app/application/QueueWindowAdapter.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/queue_window/QueueWindow.h"
#include "foundation/widgets/WindowSpaces.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "tests/app/FakeAppQueue.h"
#include "tests/app/queue_window/QueueWindowTestSupport.h"
#include "tests/app/x11/XcbApp.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The queue window's part for the delegate: a window with the queue window's flags, shown
// and raised as the queue window is, which tells of its showing and hiding from its show and
// hide events, as the queue window does (before the window manager has mapped it).
class FloatingQueueWindow final : public AppQueueWindow, public QObject {
public:
    FloatingQueueWindow() : window_(nullptr, QueueWindow::floatingWindowFlags) {
        window_.setAttribute(Qt::WA_ShowWithoutActivating);
        window_.setWindowTitle("Queue");
        window_.setGeometry(100, 100, 400, 400);
        window_.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && shownChanged_)
            shownChanged_(event->type() == QEvent::Show);
        return false;
    }
    QWidget& widget() { return window_; }

    bool isVisible() const override { return window_.isVisible(); }
    bool isKeyWindow() const override { return false; }
    platform::WindowID windowID() const override { return platform::WindowID::none; }
    void openInCurrentSpace() override { OV::openInCurrentSpace(&window_); }
    void toggleActivationInCurrentSpace() override { OV::toggleActivationInCurrentSpace(&window_); }
    void close() override { window_.close(); }
    void clear() override {}
    void scrollToRow(std::size_t, std::function<void()> andDo) override { andDo(); }
    QWidget* sheetHost() const override { return const_cast<QWidget*>(&window_); }
    void setContextMenu(QMenu*) override {}
    void setOnClickedRow(ClickedRow) override {}
    void setAfterDraggedOut(std::function<void()>) override {}
    void setOnShownChanged(ShownChanged block) override { shownChanged_ = std::move(block); }
    // It has no rows to wait for.
    void whenRowsDrawn(std::function<void()> block) override { block(); }

private:
    QWidget window_;
    ShownChanged shownChanged_;
};

// The window manager's stacking order of the managed windows, bottom first.
std::vector<unsigned long> stackingOrder(const std::string& display) {
    const std::string listed =
        e2e::output("DISPLAY=" + display + " xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    std::vector<unsigned long> windows;
    const auto hash = listed.find('#');
    if (hash == std::string::npos) return windows;
    std::istringstream ids(listed.substr(hash + 1));
    for (std::string id; ids >> id;)
        if (id.rfind("0x", 0) == 0) windows.push_back(std::stoul(id, nullptr, 16));
    return windows;
}

// Whether the window manager keeps the window above others (_NET_WM_STATE_ABOVE).
bool isKeptAbove(const std::string& display, QWidget* window) {
    return e2e::output("DISPLAY=" + display + " xprop -id " + std::to_string(window->winId()) +
                       " _NET_WM_STATE 2>/dev/null")
               .find("_NET_WM_STATE_ABOVE") != std::string::npos;
}

class WindowStackingOnX11Test : public testing::Test {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!e2e::isInstalled("openbox") || !e2e::isInstalled("xprop"))
            GTEST_SKIP() << "openbox or xprop isn't installed";
        display = XcbApp::display()->name();
        windowManager =
            std::make_unique<e2e::WindowManager>(display, windowManagerDeadline / 1000.0);
        ASSERT_TRUE(windowManager->isServing()) << "openbox didn't start";
        platform::RunLoop::setMain(loop);
        platform::HotKeys::setShared(hotKeys);
        platform::Workspace::setShared(std::make_shared<platform::FakeWorkspace>());
        defaults->set(AppDelegate::didShowTutorialKey, true);
    }
    void TearDown() override {
        delegate.reset();
        platform::Workspace::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
        windowManager.reset();
    }

    AppDelegate::Parts parts() {
        AppDelegate::Parts parts;
        parts.makeQueue = [this]() -> std::shared_ptr<AppQueue> {
            return std::make_shared<FakeQueue>(log);
        };
        parts.makeWindow =
            [this](const std::shared_ptr<AppQueue>&) -> std::unique_ptr<AppQueueWindow> {
            if (realQueueWindow) {
                // The program's own, over an empty queue.
                auto queue = PasteboardContentsQueue::create();
                auto window = std::make_unique<QueueWindow>(
                    queue, std::make_shared<RecordingQueueActions>(queue),
                    PasteboardContentsCacheLoader::create(), *defaults);
                window->resize(200, 300);
                queueWidget = window.get();
                auto made = std::make_unique<QueueWindowAdapter>(std::move(window));
                queueWindow = made.get();
                return made;
            }
            auto made = std::make_unique<FloatingQueueWindow>();
            queueWindow = made.get();
            queueWidget = &made->widget();
            return made;
        };
        parts.userDefaults = defaults;
        parts.registrar = &registrar;
        parts.isSystemTrayAvailable = [] { return true; };
        parts.makePreferences = [] { return std::make_unique<PreferencesWC>(); };
        return parts;
    }

    // Whether the window manager stacks `window` above the queue window.
    bool isAboveQueueWindow(QWidget* window) {
        const auto order = stackingOrder(display);
        const auto find = [&](QWidget* each) {
            return std::find(order.begin(), order.end(), (unsigned long)(each->winId()));
        };
        const auto queue = find(queueWidget), other = find(window);
        return queue != order.end() && other != order.end() && other > queue;
    }
    QAction* menuAction(const std::string& title) {
        for (QAction* action : delegate->statusMenu()->actions())
            if (action->text().toStdString() == title) return action;
        ADD_FAILURE() << "no menu entry " << title;
        return nullptr;
    }

    std::string display;
    std::unique_ptr<e2e::WindowManager> windowManager;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeHotKeys> hotKeys = std::make_shared<platform::FakeHotKeys>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    KeyboardShortcutRegistrar registrar;
    Log log;
    AppQueueWindow* queueWindow = nullptr;
    QWidget* queueWidget = nullptr;
    // The program's queue window rather than a window with its flags.
    bool realQueueWindow = false;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(WindowStackingOnX11Test, WindowsOpenedFromTheMenuComeAboveTheQueueWindow) {
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    queueWindow->openInCurrentSpace();
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline))
        << "windows managed: " << stackingOrder(display).size();

    menuAction("Preferences\u2026")->trigger();
    QWidget* preferences = delegate->preferencesWC()->window();
    EXPECT_TRUE(waitUntil([&] { return isAboveQueueWindow(preferences); }, windowManagerDeadline))
        << "the preferences window is above the queue window";

    menuAction("Tutorial")->trigger();
    QWidget* tutorial = delegate->tutorialWC()->window();
    EXPECT_TRUE(waitUntil([&] { return isAboveQueueWindow(tutorial); }, windowManagerDeadline))
        << "the tutorial is above the queue window";

    menuAction("About Tovrelle")->trigger();
    QDialog* about = nullptr;
    for (QDialog* dialog : queueWidget->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowTitle() == "About") about = dialog;
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(waitUntil([&] { return isAboveQueueWindow(about); }, windowManagerDeadline))
        << "the about box is above the queue window";
    about->close();
}

// The program's queue window, shown again while the preferences are open, comes up under
// them: they stay in front.
TEST_F(WindowStackingOnX11Test, ThePreferencesStayInFrontOfTheQueueWindowShownAgain) {
    realQueueWindow = true;
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    queueWindow->openInCurrentSpace();
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
    menuAction("Preferences\u2026")->trigger();
    QWidget* preferences = delegate->preferencesWC()->window();
    ASSERT_TRUE(waitUntil([&] { return isAboveQueueWindow(preferences); }, windowManagerDeadline));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        queueWindow->toggleActivationInCurrentSpace();
        ASSERT_TRUE(
            waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
        queueWindow->toggleActivationInCurrentSpace();
        ASSERT_TRUE(
            waitUntil([&] { return stackingOrder(display).size() == 2; }, windowManagerDeadline));
        EXPECT_TRUE(
            waitUntil([&] { return isAboveQueueWindow(preferences); }, windowManagerDeadline))
            << "the queue window covers the preferences";
    }
}

// The preferences float only while the queue window shows: once it goes they are an
// ordinary window that other applications may cover, and they float again, above it, when
// it comes back. The window stays shown throughout.
TEST_F(WindowStackingOnX11Test, PreferencesFloatOnlyWhileTheQueueWindowShows) {
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    queueWindow->openInCurrentSpace();
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
    menuAction("Preferences\u2026")->trigger();
    QWidget* preferences = delegate->preferencesWC()->window();
    ASSERT_TRUE(waitUntil([&] { return isAboveQueueWindow(preferences); }, windowManagerDeadline));
    EXPECT_TRUE(isKeptAbove(display, preferences));

    queueWindow->close();
    EXPECT_TRUE(
        waitUntil([&] { return !isKeptAbove(display, preferences); }, windowManagerDeadline))
        << "the preferences stay above every application";
    EXPECT_TRUE(preferences->isVisible());

    queueWindow->openInCurrentSpace();
    EXPECT_TRUE(waitUntil(
        [&] { return isKeptAbove(display, preferences) && isAboveQueueWindow(preferences); },
        windowManagerDeadline))
        << "the preferences are not above the queue window";
    EXPECT_TRUE(preferences->isVisible());
}

} // namespace
