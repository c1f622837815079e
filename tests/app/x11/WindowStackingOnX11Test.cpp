// Stacking under a real window manager (openbox on a private Xvfb): the queue window floats
// above every window, and the windows the user opens from the tray's menu (preferences, the
// tutorial, the about box), the program's alerts and the PDF tool's dialog come up above it
// all the same, and stay above it when it is shown again.
#include "app/application/AppDelegate.h"
#include "app/application/QueueWindowAdapter.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/queue_window/QueueWindow.h"
#include "foundation/widgets/WindowSpaces.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/qt/QtAlerts.h"
#include "platform/desktop/qt/WindowPlacement.h"
#include "platform/desktop/x11/X11WindowFrame.h"
#include "tests/app/FakeAppQueue.h"
#include "tests/app/queue_window/QueueWindowTestSupport.h"
#include "tests/app/x11/XcbApp.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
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

// Whether the window manager keeps the X window above others (_NET_WM_STATE_ABOVE).
bool isKeptAbove(const std::string& display, unsigned long window) {
    return e2e::output("DISPLAY=" + display + " xprop -id " + std::to_string(window) +
                       " _NET_WM_STATE 2>/dev/null")
               .find("_NET_WM_STATE_ABOVE") != std::string::npos;
}
// Whether the window says it is a dialog (_NET_WM_WINDOW_TYPE_DIALOG).
bool isDialogWindow(const std::string& display, unsigned long window) {
    return e2e::output("DISPLAY=" + display + " xprop -id " + std::to_string(window) +
                       " _NET_WM_WINDOW_TYPE 2>/dev/null")
               .find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
}
bool isKeptAbove(const std::string& display, QWidget* window) {
    return isKeptAbove(display, (unsigned long)window->winId());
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

    // Whether the window manager stacks the X window above the queue window.
    bool isAboveQueueWindow(unsigned long window) {
        const auto order = stackingOrder(display);
        const auto queue = std::find(order.begin(), order.end(), queueWidget->winId());
        const auto other = std::find(order.begin(), order.end(), window);
        return queue != order.end() && other != order.end() && other > queue;
    }
    bool isAboveQueueWindow(QWidget* window) {
        return isAboveQueueWindow((unsigned long)window->winId());
    }
    // The managed window that isn't the queue window (a dialog or alert of its own); 0 when
    // there is none.
    unsigned long otherManagedWindow() {
        for (unsigned long each : stackingOrder(display))
            if (each != (unsigned long)queueWidget->winId()) return each;
        return 0;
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

// The window manager's frame of a shown window (where it put it, and the frame's size);
// nothing while it hasn't told it.
std::optional<QRect> managedFrame(QWidget& window) {
    const auto position = platform::x11FramePosition(window);
    const auto margins = platform::x11FrameMargins(window);
    if (!position || !margins) return std::nullopt;
    return QRect(*position, window.size().grownBy(*margins));
}

// The "Can't open" dialog of the PDF tool (another program of Tovrelle's, kept above other
// windows) stays above the queue window however often the queue window is shown again after
// the dialog came: the queue window comes up under it.
TEST_F(WindowStackingOnX11Test, ThePDFToolsDialogStaysAboveTheQueueWindowShownAgain) {
    realQueueWindow = true;
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    queueWindow->openInCurrentSpace();
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
    // Started as from a file manager: no terminal reads its errors, so it opens its dialog.
    e2e::ChildProcess tool(
        {"sh", "-c",
         std::string("exec ") + TOVRELLE_PDF_EXECUTABLE + " /nonexistent/missing.pdf 2>/dev/null"},
        {{"DISPLAY", display}});
    // The tool shows its own window first and the dialog once it found the file missing:
    // the dialog is the window the manager has as one.
    unsigned long dialog = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialog = otherManagedWindow();
            return dialog != 0 && stackingOrder(display).size() == 2 &&
                   isDialogWindow(display, dialog);
        },
        windowManagerDeadline))
        << "no dialog";
    const auto dialogAbove = [&] { return isAboveQueueWindow(dialog); };
    ASSERT_TRUE(waitUntil(dialogAbove, windowManagerDeadline)) << "the dialog came under it";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        queueWindow->toggleActivationInCurrentSpace();
        ASSERT_TRUE(
            waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
        queueWindow->toggleActivationInCurrentSpace();
        ASSERT_TRUE(
            waitUntil([&] { return stackingOrder(display).size() == 2; }, windowManagerDeadline));
        EXPECT_TRUE(waitUntil(dialogAbove, windowManagerDeadline))
            << "the queue window covers the dialog";
    }
    e2e::output("DISPLAY=" + display +
                " import -window root '" TOVRELLE_ARTIFACTS "/queue-under-pdf-tool-dialog.png'");
}

// An alert of the program (a sync failure, say) comes up above the shown queue window, and
// stays above it when the queue window is shown again; hidden, the queue window leaves it an
// ordinary window.
TEST_F(WindowStackingOnX11Test, AnAlertComesAboveTheQueueWindowAndStaysThere) {
    realQueueWindow = true;
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    queueWindow->openInCurrentSpace();
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
    platform::QtAlerts alerts;
    platform::AlertRequest alert;
    alert.message = "Your Server storage is full!";
    alerts.beginSheet(alert, platform::WindowID::none, {});
    // The alert's window as the window manager has it: the other one it manages.
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 2; }, windowManagerDeadline));
    const unsigned long box = otherManagedWindow();
    const auto boxAbove = [&] { return isAboveQueueWindow(box); };
    const auto boxKeptAbove = [&] { return isKeptAbove(display, box); };
    EXPECT_TRUE(waitUntil(boxAbove, windowManagerDeadline))
        << "the alert came under the queue window";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        queueWindow->toggleActivationInCurrentSpace();
        ASSERT_TRUE(
            waitUntil([&] { return stackingOrder(display).size() == 1; }, windowManagerDeadline));
        EXPECT_TRUE(waitUntil([&] { return !boxKeptAbove(); }, windowManagerDeadline))
            << "kept above every application";
        queueWindow->toggleActivationInCurrentSpace();
        ASSERT_TRUE(
            waitUntil([&] { return stackingOrder(display).size() == 2; }, windowManagerDeadline));
        EXPECT_TRUE(waitUntil(boxAbove, windowManagerDeadline))
            << "the queue window covers the alert";
    }
    alerts.withdraw(alert);
}

// A window opened while the queue window is hidden goes beside where the queue window comes
// up (where it was left), so that the queue window shown again doesn't lie under it.
TEST_F(WindowStackingOnX11Test, AWindowOpenedWhileTheQueueWindowIsHiddenGoesBesideWhereItShows) {
    realQueueWindow = true;
    defaults->set(QueueWindow::positionKey, "430,20");
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    queueWidget->resize(160, 220);
    queueWindow->openInCurrentSpace();
    std::optional<QRect> queueFrame;
    ASSERT_TRUE(waitUntil([&] { return (queueFrame = managedFrame(*queueWidget)).has_value(); },
                          windowManagerDeadline));
    queueWindow->close();
    ASSERT_TRUE(waitUntil([&] { return stackingOrder(display).empty(); }, windowManagerDeadline));

    menuAction("Tutorial")->trigger();
    QWidget* tutorial = delegate->tutorialWC()->window();
    std::optional<QRect> tutorialFrame;
    ASSERT_TRUE(waitUntil([&] { return (tutorialFrame = managedFrame(*tutorial)).has_value(); },
                          windowManagerDeadline));
    const auto beside =
        platform::frameBeside(tutorialFrame->size(), *queueFrame, platform::availableScreenAreas());
    ASSERT_TRUE(beside);
    // Placed as it came up, before the window manager had framed it: the frame may land where
    // the window itself was to go, off by the frame's own extents.
    const QMargins margins = platform::x11FrameMargins(*tutorial).value_or(QMargins());
    const auto nearBeside = [&](const QRect& frame) {
        return std::abs(frame.x() - beside->x()) <= margins.left() + margins.right() &&
               std::abs(frame.y() - beside->y()) <= margins.top() + margins.bottom();
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            tutorialFrame = managedFrame(*tutorial);
            return tutorialFrame && nearBeside(*tutorialFrame);
        },
        windowManagerDeadline))
        << "at " << tutorialFrame->x() << "," << tutorialFrame->y() << ", not " << beside->x()
        << "," << beside->y();
    queueWindow->openInCurrentSpace();
    ASSERT_TRUE(
        waitUntil([&] { return stackingOrder(display).size() == 2; }, windowManagerDeadline));
    e2e::output("DISPLAY=" + display +
                " import -window root '" TOVRELLE_ARTIFACTS "/window-beside-hidden-queue.png'");
}

} // namespace
