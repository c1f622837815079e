#include "app/application/TovrelleApplication.h"

#include "app/application/AppDelegate.h"
#include "app/application/AppSync.h"
#include "app/application/InterfaceHooks.h"
#include "app/application/QueueMgrAppQueue.h"
#include "app/application/QueueWindowAdapter.h"
#include "app/application/QuitOnSignals.h"
#include "app/application/SettingsFiles.h"
#include "app/application/SingleInstance.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/queue_window/QueueWindow.h"
#include "capture/pasting/PasteFocusHandOver.h"
#include "capture/queue/QueueMgr.h"
#include "foundation/runtime/LifeWatch.h"
#include "model/PasteboardDB.h"
#include "platform/base/ChildProcess.h"
#include "platform/base/PrivateFiles.h"
#include "platform/base/SystemLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/IconTheme.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/SoundOutput.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/qt/QtAlerts.h"
#include "platform/desktop/qt/QtRunLoop.h"
#include "platform/desktop/qt/WindowPlacement.h"
#include "platform/desktop/sound/CanberraSoundOutput.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "platform/desktop/x11/X11KeyboardLayout.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/desktop/x11/X11Spaces.h"
#include "platform/desktop/x11/X11WindowActivator.h"
#include "platform/desktop/x11/X11WindowFrame.h"
#include "platform/desktop/x11/X11Workspace.h"
#include "platform/desktop/x11/XDGIconTheme.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr const char* noDisplayText =
    "tovrelle: no X11 display ($DISPLAY is not set). Tovrelle needs X11; in a Wayland session "
    "it runs under XWayland, and its global commands then reach X11 applications only.";

// The desktop services on the X server; false when it can't be reached.
bool connectDesktopServices() {
    auto x11 = platform::X11Connection::open();
    auto pasteboard = platform::X11Pasteboard::open();
    if (!x11 || !pasteboard) return false;
    // A paste's claim of the clipboard carries the time of its hot key.
    pasteboard->setActionTimes([weak = std::weak_ptr(x11)] {
        const auto connection = weak.lock();
        return connection ? connection->lastKeyEventTime() : 0;
    });
    platform::Pasteboard::setGeneral(pasteboard);
    platform::HotKeys::setShared(std::make_shared<platform::X11HotKeys>(x11));
    platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11));
    platform::KeyboardLayout::setShared(std::make_shared<platform::X11KeyboardLayout>(x11));
    platform::WindowActivator::setShared(std::make_shared<platform::X11WindowActivator>(x11));
    platform::Spaces::setShared(std::make_shared<platform::X11Spaces>());
    if (auto workspace = platform::X11Workspace::open()) platform::Workspace::setShared(workspace);
    platform::IconTheme::setShared(std::make_shared<platform::XDGIconTheme>());
    platform::SoundOutput::setShared(std::make_shared<platform::CanberraSoundOutput>());
    platform::Alerts::setShared(std::make_shared<platform::QtAlerts>());
    readWindowFramesFromTheXServer();
    return true;
}

void disconnectDesktopServices() {
    platform::readFramesWith({});
    platform::Pasteboard::setGeneral(nullptr);
    platform::HotKeys::setShared(nullptr);
    platform::KeyEvents::setShared(nullptr);
    platform::KeyboardLayout::setShared(nullptr);
    platform::WindowActivator::setShared(nullptr);
    platform::Spaces::setShared(nullptr);
    platform::Workspace::setShared(nullptr);
    platform::IconTheme::setShared(nullptr);
}

AppDelegate::Parts programParts() {
    AppDelegate::Parts parts;
    // The preferences' application blacklist edits the store of the queue made here.
    auto made = std::make_shared<std::weak_ptr<QueueMgrAppQueue>>();
    parts.makeQueue = [made]() -> std::shared_ptr<AppQueue> {
        auto queueMgr = QueueMgr::create();
        if (!queueMgr) return nullptr;
        auto queue = std::make_shared<QueueMgrAppQueue>(std::move(queueMgr));
        *made = queue;
        return queue;
    };
    parts.makePreferences = [made] {
        const auto queue = made->lock();
        return PreferencesWC::create(platform::UserDefaults::standardShared(),
                                     queue ? queue->queueMgr()->db()->mainMOC() : nullptr);
    };
    parts.makeWindow = [](const std::shared_ptr<AppQueue>& queue) {
        auto& queueMgr = static_cast<QueueMgrAppQueue&>(*queue).queueMgr();
        return std::make_unique<QueueWindowAdapter>(QueueWindow::createForQueueMgr(
            queueMgr, PasteboardContentsCacheLoader::createForQueueWindow()));
    };
    parts.isSystemTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    parts.notice = [](const std::string& text) { showNotice(text); };
    parts.beep = [] { QApplication::beep(); };
    parts.prepareFrontmostAppForPaste = [](bool queueWindowIsKey) {
        FrontmostApplication front;
        if (auto app = platform::Workspace::shared()->frontmostApplication())
            front.bundleIdentifier = app->bundleIdentifier;
        prepareFrontmostAppForPaste(queueWindowIsKey, front, platform::WindowID::none);
    };
    parts.quit = [] { QApplication::quit(); };
    return parts;
}

// Runs Qt's event loop (and with it the main run loop) until `done` or the time is up.
void runEventsUntil(const std::function<bool()>& done, double seconds) {
    QEventLoop loop;
    QTimer poll;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || std::chrono::steady_clock::now() >= limit) loop.quit();
    });
    poll.start(10);
    if (!done()) loop.exec();
}

} // namespace

QMessageBox* showNotice(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, "Tovrelle", QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

void drawWithOneHelperThread() {
    // Nothing of the program's own runs on Qt's global pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

int runTovrelle(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::cerr << noDisplayText << "\n";
        return 2;
    }
    // What the program writes holds what the user copied: only the user may read it, whatever
    // the umask (a new file 0600, a new folder 0700); what an older run left readable by
    // others is made private now. The programs it starts for the user get the user's umask.
    platform::setChildUmask(::umask(077));
    platform::makeProgramFoldersPrivate();
    // Hot keys, key presses and the clipboard go through X11: under Wayland too, Qt must
    // use XWayland rather than its Wayland backend.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tovrelle");
    QApplication::setDesktopFileName("tovrelle");
    QApplication::setWindowIcon(QIcon(":/tovrelle.svg"));
    // The program lives in the status area: closing its window doesn't end it.
    QApplication::setQuitOnLastWindowClosed(false);
    drawWithOneHelperThread();
    // A logout or `kill` ends it as the menu's Quit does: sync and the store close in order.
    // From here on, so that a signal while it starts ends it in order as well.
    QuitOnSignals quitOnSignals([] { QApplication::quit(); });
    platform::RunLoop::setMain(QtRunLoop::create());
    std::unique_ptr<AppDelegate> delegate;
    SingleInstance instance(SingleInstance::defaultFolder());
    switch (instance.start([&] {
        if (delegate) delegate->showQueueWindow();
    })) {
    case SingleInstance::Result::first:
        break;
    case SingleInstance::Result::handedOver:
        std::cerr << "tovrelle: already running; its queue window is shown\n";
        return 0;
    case SingleInstance::Result::failed:
        std::cerr << "tovrelle: can't make sure only one instance runs; see the log\n";
        return 1;
    }
    // Before anything reads a setting: state keys and renamed keys are in their places.
    openSettingsFiles(platform::UserDefaults::standard(), platform::RunLoop::main());
    // On every way out: the state waiting for its batch is written.
    struct SettingsFilesCloser {
        ~SettingsFilesCloser() { closeSettingsFiles(platform::UserDefaults::standard()); }
    } settingsFilesCloser;
    OV::LifeWatch::watchClassNamedBy(
        std::getenv(OV::LifeWatch::environmentVariable),
        platform::UserDefaults::standard().stringForKey(OV::LifeWatch::settingsKey));

    if (!connectDesktopServices()) {
        std::cerr << "tovrelle: can't connect to the X11 display '" << display << "'\n";
        return 2;
    }
    installInterfaceHooks();
    delegate = std::make_unique<AppDelegate>(programParts());
    if (!delegate->applicationDidFinishLaunching()) {
        std::cerr << "tovrelle: can't open the clipping store in "
                     "$XDG_DATA_HOME/Tovrelle (see the log above)\n";
        delegate.reset();
        disconnectDesktopServices();
        return 1;
    }
    // Sync works on the store the queue manager owns, and ends before it closes.
    AppSync sync(static_cast<QueueMgrAppQueue&>(*delegate->queueMgr()).queueMgr()->db(),
                 platform::UserDefaults::standardShared(), AppSync::defaultSyncFolder());
    sync.start();
    // Asked to stop while it started: it ends without running (a quit outside the main loop
    // does nothing).
    int status = 0;
    if (!quitOnSignals.wasAsked()) {
        platform::systemLog("Tovrelle: running");
        status = QApplication::exec();
    }
    // A clearing of the queue still under way stops after its batch, while sync still logs it.
    static_cast<QueueMgrAppQueue&>(*delegate->queueMgr()).queueMgr()->stopClearing();
    sync.shutdown(5, runEventsUntil);
    delegate->applicationWillTerminate();
    delegate.reset();
    disconnectDesktopServices();
    return status;
}

void readWindowFramesFromTheXServer() {
    platform::readFramesWith([](const QWidget& window) -> std::optional<platform::ShownFrame> {
        const auto position = platform::x11FramePosition(window);
        const auto margins = platform::x11FrameMargins(window);
        if (!position || !margins) return std::nullopt;
        return platform::ShownFrame{*position, *margins};
    });
    platform::watchX11FrameExtents([](QWidget& window) { platform::frameChanged(window); });
}
