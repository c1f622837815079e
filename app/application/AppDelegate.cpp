#include "app/application/AppDelegate.h"

#include "app/onboarding/AboutThisAppWC.h"
#include "app/preferences/ShortcutsPrefsTabVC.h"
#include "app/presentation/RowName.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/PasteboardContentsBatchPaster.h"
#include "foundation/ui_support/AlertExtras.h"
#include "foundation/ui_support/AppHelpers.h"
#include "foundation/widgets/TrayIconImage.h"
#include "foundation/widgets/WindowSheets.h"
#include "model/PasteboardContents.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/qt/WindowPlacement.h"
#include "shortcuts/KeyboardShortcut.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <utility>

// Hears every window of the program as it comes up (before it is mapped).
class AppDelegate::OwnWindowWatch final : public QObject {
public:
    explicit OwnWindowWatch(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto* widget = static_cast<QWidget*>(watched); widget->isWindow()) shown_(widget);
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

void AppDelegate::registerDefaults(platform::UserDefaults& defaults) {
    defaults.registerDefaults({
        {closeWindowAfterPastingLastClippingKey, true},
        {copyIntoQueueShortcutOpensWindowKey, true},
        {cutIntoQueueShortcutOpensWindowKey, true},
        {"InsertSeparator", true},
        {"InsertSeparatorText", "\n"},
        {copyOrCutIntoQueueTimeoutKey, defaultCopyOrCutIntoQueueTimeout},
        {storePageAddressKey, ""},
        {twitterPageAddressKey, ""},
        {facebookPageAddressKey, ""},
        {privacyPolicyAddressKey, ""},
    });
}

AppDelegate::AppDelegate(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.userDefaults) parts_.userDefaults = platform::UserDefaults::standardShared();
    if (!parts_.registrar) parts_.registrar = &KeyboardShortcutRegistrar::defaultRegistrar();
    registerDefaults(*parts_.userDefaults);
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    applicationWillTerminate();
}

bool AppDelegate::applicationDidFinishLaunching() {
    // Before any window: an outdated paste helper is worth an upgrade.
    PasteHelper::mayAskToUpgradeOldToLatestVersion();
    queueMgr_ = parts_.makeQueue();
    if (!queueMgr_) {
        platform::systemLog("Tovrelle: can't open the clipping store; quitting");
        return false;
    }
    mainWC_ = parts_.makeWindow(queueMgr_);
    // Clipboard contents are recorded exactly while the queue window is shown.
    queueMgr_->setRecordsNewPasteboardContents(mainWC_->isVisible());
    mainWC_->setOnShownChanged([this, queue = queueMgr_.get()](bool shown) {
        queue->setRecordsNewPasteboardContents(shown);
        QWidget* preferences = preferencesWC_ ? preferencesWC_->window() : nullptr;
        if (preferences && preferences->isVisible()) floatAboveQueueWindow(preferences, shown);
        floatOwnWindowsWithQueueWindow(shown);
    });
    if (qApp) {
        ownWindowWatch_ =
            std::make_unique<OwnWindowWatch>([this](QWidget* window) { ownWindowShown(window); });
        qApp->installEventFilter(ownWindowWatch_.get());
    }
    installTrayIcon();
    installShortcutControllers();
    mainWC_->setOnClickedRow(
        [this](int row, Qt::KeyboardModifiers modifiers) { clickedRow(row, modifiers); });
    if (!parts_.userDefaults->boolForKey(didShowTutorialKey)) {
        showTutorial();
        parts_.userDefaults->set(didShowTutorialKey, true);
    }
    rateAppMgr_ = std::make_unique<RateAppMgr>(
        trayIconController_ ? trayIconController_->trayIcon() : nullptr, mainWC_.get(),
        parts_.userDefaults->stringForKey(storePageAddressKey).value_or(""), parts_.userDefaults);
    // Rows dragged into another application left as if pasted: the last one closes the window.
    mainWC_->setAfterDraggedOut([this] { closeWindowAfterLastPaste(); });
    afterEachPasteObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        "AfterEachPasteNotification", nullptr,
        [this](const platform::Notification& notification) { afterEachPaste(notification); });
    queueMgr_->setOnNotice([this](const std::string& notice) {
        platform::systemLog("Tovrelle: " + notice);
        if (parts_.notice) parts_.notice(notice);
    });
    // The store's check for damage reads all of it: it waits for the queue to show first,
    // and runs off the main thread.
    mainWC_->whenRowsDrawn([queue = std::weak_ptr<AppQueue>(queueMgr_)] {
        if (const auto alive = queue.lock()) alive->checkStoreInBackground();
    });
    return true;
}

void AppDelegate::installTrayIcon() {
    statusMenu_ = std::make_unique<QMenu>();
    QAction* showHide = statusMenu_->addAction("Show Queue");
    QObject::connect(showHide, &QAction::triggered, [this] { toggleQueueWindow(); });
    QObject::connect(statusMenu_.get(), &QMenu::aboutToShow, [this, showHide] {
        showHide->setText(mainWC_ && mainWC_->isVisible() ? "Hide Queue" : "Show Queue");
    });
    QObject::connect(statusMenu_->addAction("Clear Queue"), &QAction::triggered,
                     [this] { clearAll(); });
    statusMenu_->addSeparator();
    QObject::connect(statusMenu_->addAction("About Tovrelle"), &QAction::triggered,
                     [this] { aboutThisApp(); });
    QObject::connect(statusMenu_->addAction("Tutorial"), &QAction::triggered,
                     [this] { showTutorial(); });
    QAction* rate = statusMenu_->addAction("Rate Tovrelle");
    QObject::connect(rate, &QAction::triggered, [this] { rateApp(); });
    QObject::connect(statusMenu_.get(), &QMenu::aboutToShow, [this, rate] {
        rate->setVisible(rateAppMgr_ && !rateAppMgr_->storePageAddress().empty());
    });
    QObject::connect(statusMenu_->addAction("Preferences\u2026"), &QAction::triggered,
                     [this] { preferences(); });
    statusMenu_->addSeparator();
    QObject::connect(statusMenu_->addAction("Quit Tovrelle"), &QAction::triggered,
                     [this] { quitAfterAskingForUnsaved(); });
    // The window offers the same menu: without a status area it is the only way to quit.
    mainWC_->setContextMenu(statusMenu_.get());

    if (parts_.isSystemTrayAvailable && !parts_.isSystemTrayAvailable()) {
        // Without a status area the icon would never show and the program would run unseen:
        // the window stands in for it.
        platform::systemLog("Tovrelle: no system tray on this desktop; showing the queue window");
        mainWC_->openInCurrentSpace();
        noticeAfterTheRowsShow(noTrayHostText);
        return;
    }
    trayIconController_ = std::make_unique<TrayIconController>();
    showQueueCountInTrayIcon(queueMgr_ ? queueMgr_->count() : 0);
    trayIconController_->setOnLeftClick([this] { toggleQueueWindow(); });
    trayIconController_->setOnRightClick([this] { statusMenu_->popup(QCursor::pos()); });
    trayIconController_->installTrayIcon();
    if (auto* icon = trayIconController_->trayIcon()) icon->statusItem().setToolTip("Tovrelle");
    if (queueMgr_)
        queueMgr_->setOnCountChanged(
            [this](std::size_t count) { showQueueCountInTrayIcon(count); });
}

// The icon carries the number of clippings in the queue.
void AppDelegate::showQueueCountInTrayIcon(std::size_t count) {
    if (!trayIconController_) return;
    trayIconController_->setBrightIconImage(trayIconImage(count, 32, true));
    trayIconController_->setDarkIconImage(trayIconImage(count, 32, false));
    if (trayIconController_->trayIcon()) trayIconController_->setTrayIconImage();
}

void AppDelegate::installShortcutControllers() {
    auto make = [this](const char* key, std::function<void()> action) {
        auto controller = GlobalShortcutViewController::create(
            parts_.userDefaults, key, *parts_.registrar, std::move(action));
        controller->installStoredShortcutAndRefreshViews();
        return controller;
    };
    mainWindowShortcut_ = make(mainWindowShortcutKey, [this] { toggleQueueWindow(); });
    cpyIntoQueueShortcut_ = make(copyIntoQueueShortcutKey, [this] { copyOrCutIntoQueue(true); });
    cutIntoQueueShortcut_ = make(cutIntoQueueShortcutKey, [this] { copyOrCutIntoQueue(false); });
    pasteNextShortcut_ = make(pasteNextShortcutKey, [this] { pasteNext(); });
    pasteLastShortcut_ = make(pasteLastShortcutKey, [this] { pasteLast(); });
    pasteAllShortcut_ = make(pasteAllShortcutKey, [this] { pasteAll(); });
    clearAllShortcut_ = make(clearAllShortcutKey, [this] { clearAll(); });
    tellShortcutsNotInstalled();
}

// Once, at the start: a stored shortcut that could not be set up (another program holds
// the keys, most often) would otherwise do nothing without a word. The Shortcuts tab of
// the preferences shows the same beside each field.
void AppDelegate::tellShortcutsNotInstalled() {
    const std::shared_ptr<GlobalShortcutViewController> controllers[] = {
        mainWindowShortcut_, cpyIntoQueueShortcut_, cutIntoQueueShortcut_, pasteNextShortcut_,
        pasteLastShortcut_,  pasteAllShortcut_,     clearAllShortcut_};
    std::vector<std::string> failed;
    for (std::size_t command = 0; command < std::size(controllers); ++command) {
        std::uint16_t keyCode = 0;
        std::uint32_t modifiers = 0;
        const auto& controller = controllers[command];
        if (!controller || !controller->retrieveShortcutKeyCode(keyCode, modifiers) ||
            controller->lastInstalledShortcut())
            continue;
        std::string title = ShortcutsPrefsTabVC::titles()[command];
        if (title.ends_with(':')) title.pop_back();
        failed.push_back(KeyboardShortcut::stringForKeyCode(keyCode, modifiers) + " (" + title +
                         ")");
    }
    if (failed.empty()) return;
    std::string list;
    for (const std::string& each : failed)
        list += (list.empty() ? "" : ", ") + each;
    const std::string text =
        failed.size() == 1
            ? "The shortcut " + list +
                  " can't be set up: another program may hold these keys. Choose another one in "
                  "Preferences, Shortcuts."
            : "These shortcuts can't be set up: " + list +
                  ". Another program may hold their keys. Choose others in Preferences, "
                  "Shortcuts.";
    platform::systemLog("Tovrelle: " + text);
    noticeAfterTheRowsShow(text);
}

// A notice of the start waits for a window being shown to show its rows first: the user
// sees the queue as soon as it can be drawn, and the notice (whose dialog loads its icons)
// comes right after.
void AppDelegate::noticeAfterTheRowsShow(const std::string& text) {
    if (!parts_.notice) return;
    if (!mainWC_) {
        parts_.notice(text);
        return;
    }
    mainWC_->whenRowsDrawn([notice = parts_.notice, text] { notice(text); });
}

void AppDelegate::quitAfterAskingForUnsaved() {
    const std::size_t unsaved = queueMgr_ ? queueMgr_->saveUnsaved() : 0;
    if (unsaved == 0) {
        if (parts_.quit) parts_.quit();
        return;
    }
    OV::confirmFromWindow(platform::WindowID::none, "dialog-warning",
                          unsaved == 1 ? "One clipping could not be saved."
                                       : std::to_string(unsaved) + " clippings could not be saved.",
                          "If you quit now, they will be lost.", "Quit Anyway", std::nullopt,
                          [this](bool quit) {
                              if (quit && parts_.quit) parts_.quit();
                          });
}

void AppDelegate::applicationWillTerminate() {
    if (!queueMgr_ && !mainWC_) return;
    if (queueMgr_)
        if (const std::size_t unsaved = queueMgr_->saveUnsaved())
            platform::systemLog("Tovrelle: " + std::to_string(unsaved) +
                                " clippings could not be saved and are lost");
    if (mainWC_) {
        mainWC_->setOnShownChanged(nullptr);
        mainWC_->setOnClickedRow(nullptr);
        mainWC_->setAfterDraggedOut(nullptr);
        mainWC_->setContextMenu(nullptr);
    }
    afterEachPasteObserver_.reset();
    ownWindowWatch_.reset();
    // Both hold the window, and the tutorial's pages the shortcut controllers.
    rateAppMgr_.reset();
    tutorialWC_.reset();
    if (queueMgr_) queueMgr_->setOnCountChanged(nullptr);
    if (queueMgr_) queueMgr_->setOnNotice(nullptr);
    queueMgr_.reset();
    mainWC_.reset();
    if (trayIconController_) trayIconController_->uninstallTrayIcon();
    trayIconController_.reset();
    statusMenu_.reset();
    // The hot keys stay with the registrar; the actions they run must not outlive us.
    for (auto* controller :
         {&mainWindowShortcut_, &cpyIntoQueueShortcut_, &cutIntoQueueShortcut_, &pasteNextShortcut_,
          &pasteLastShortcut_, &pasteAllShortcut_, &clearAllShortcut_}) {
        if (*controller) (*controller)->uninstallLastShortcut();
        controller->reset();
    }
    preferencesWC_.reset();
    // The helper that pressed keys for us has nothing left to do.
    PasteHelper::terminate();
}

void AppDelegate::toggleQueueWindow() {
    if (mainWC_) mainWC_->toggleActivationInCurrentSpace();
}

void AppDelegate::showQueueWindow() {
    if (mainWC_) mainWC_->openInCurrentSpace();
}

// A paste that didn't happen leaves its clipping in the queue; without a word the user would
// wonder where it went, or take it for pasted. One the application declined says so.
std::function<void(const PasteOutcome&)>
AppDelegate::tellIfNotPasted(const std::function<void(const std::string&)>& notice) {
    return [notice](const PasteOutcome& outcome) {
        if (outcome.pasted || !notice) return;
        const bool declined =
            !outcome.notPasted.empty() &&
            std::all_of(outcome.notPasted.begin(), outcome.notPasted.end(), [](const auto& kept) {
                return kept.reason == PasteOutcome::Reason::declined;
            });
        notice(declined ? notPastedNotice(outcome, outcome.notPasted.size()) : pasteStoppedText);
    };
}

std::string AppDelegate::whyNotPasted(PasteOutcome::Reason reason, const std::string& application) {
    const std::string front = application.empty() ? "the application in front" : application;
    switch (reason) {
    case PasteOutcome::Reason::declined:
        return front + " takes none of its kinds of data";
    case PasteOutcome::Reason::notFetched: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", PasteboardContentsBatchPaster::fetchTimeout());
        return front + " didn't ask for it within " + seconds + " s";
    }
    case PasteOutcome::Reason::keysNotPressed:
        return "the paste keys couldn't be pressed";
    case PasteOutcome::Reason::refused:
        return "another application had taken the clipboard";
    case PasteOutcome::Reason::notTried:
        return "not tried after that";
    }
    return {};
}

std::string AppDelegate::notPastedNotice(const PasteOutcome& outcome, std::size_t batchSize) {
    if (outcome.notPasted.empty()) return pasteAllStoppedText;
    const auto nameOf = [](const std::shared_ptr<PasteboardContents>& clipping) {
        return clipping && clipping->context() && clipping->isValid() ? rowNameOfContents(*clipping)
                                                                      : std::string("a clipping");
    };
    std::string text;
    if (batchSize == 1) {
        const auto& [clipping, reason] = outcome.notPasted.front();
        const std::string name = nameOf(clipping);
        // "“Hello”", "a picture": a sentence begins with a capital.
        text = (name.starts_with("a ") ? "A" + name.substr(1) : name) +
               " wasn't pasted: " + whyNotPasted(reason, outcome.application) +
               ". It stays in the queue.";
        return text;
    }
    const std::size_t left = std::min(outcome.notPasted.size(), batchSize);
    text = "Pasted " + std::to_string(batchSize - left) + " of " + std::to_string(batchSize) +
           " clippings. Not pasted, and still in the queue:";
    std::size_t named = 0;
    for (const auto& [clipping, reason] : outcome.notPasted) {
        if (named++ == maxClippingsNamed) {
            text +=
                "\n• and " + std::to_string(outcome.notPasted.size() - maxClippingsNamed) + " more";
            break;
        }
        text += "\n• " + nameOf(clipping) + ": " + whyNotPasted(reason, outcome.application);
    }
    return text;
}

void AppDelegate::scrollToAndPasteContentsAtIndex(std::size_t row) {
    if (!queueMgr_ || queueMgr_->count() == 0) {
        if (parts_.beep) parts_.beep();
        return;
    }
    mainWC_->scrollToRow(row, [queue = queueMgr_, row, notice = parts_.notice] {
        queue->pasteContentsAtIndexSet(platform::IndexSet(row), tellIfNotPasted(notice));
    });
}

// The paste commands pass over clippings already pasted whose deletion is still to come,
// so pressing paste-next twice in quick succession pastes two different clippings.
void AppDelegate::pasteNext() {
    auto row = queueMgr_ ? queueMgr_->nextRow() : std::nullopt;
    if (!row) {
        if (parts_.beep) parts_.beep();
        return;
    }
    scrollToAndPasteContentsAtIndex(*row);
}

void AppDelegate::pasteLast() {
    auto row = queueMgr_ ? queueMgr_->lastRow() : std::nullopt;
    if (!row) {
        if (parts_.beep) parts_.beep();
        return;
    }
    scrollToAndPasteContentsAtIndex(*row);
}

void AppDelegate::pasteAll() {
    auto rows = queueMgr_ ? queueMgr_->allRows() : platform::IndexSet();
    if (rows.empty()) {
        if (parts_.beep) parts_.beep();
        return;
    }
    mainWC_->scrollToRow(rows.first(), [queue = queueMgr_, notice = parts_.notice] {
        // The rows as they are once scrolled: a clipping may have come or gone meanwhile.
        auto now = queue->allRows();
        if (now.empty()) return;
        // A batch that left clippings out keeps them in the queue; without a word the user
        // would take them for pasted.
        queue->pasteContentsAtIndexSet(now,
                                       [notice, size = now.count()](const PasteOutcome& outcome) {
                                           if (!outcome.pasted && notice)
                                               notice(notPastedNotice(outcome, size));
                                       });
    });
}

void AppDelegate::copyOrCutIntoQueue(bool copy) {
    if (!queueMgr_) return;
    auto& defaults = *parts_.userDefaults;
    if (defaults.boolForKey(copy ? copyIntoQueueShortcutOpensWindowKey
                                 : cutIntoQueueShortcutOpensWindowKey))
        mainWC_->openInCurrentSpace();
    double timeout = defaults.doubleForKey(copyOrCutIntoQueueTimeoutKey);
    if (!(timeout > 0)) timeout = defaultCopyOrCutIntoQueueTimeout;
    queueMgr_->copyOrCutIntoQueue(copy, timeout, [window = mainWC_.get(), alive = alive_] {
        return *alive && window->isVisible();
    });
    if (rateAppMgr_) rateAppMgr_->rateAppController().incrementUsageCountBy(5, false);
}

void AppDelegate::clearAll() {
    if (mainWC_) mainWC_->clear();
}

void AppDelegate::preferences() {
    if (!preferencesWC_) {
        preferencesWC_ = parts_.makePreferences ? parts_.makePreferences()
                                                : PreferencesWC::create(parts_.userDefaults);
        if (preferencesWC_)
            preferencesWC_->insertTab(std::min<std::size_t>(1, preferencesWC_->tabCount()),
                                      ShortcutsPrefsTabVC::makeTab(shortcutControllers()),
                                      "Shortcuts");
    }
    if (preferencesWC_) {
        QWidget* window = preferencesWC_->window();
        floatAboveQueueWindow(window);
        const bool wasShown = window && window->isVisible();
        preferencesWC_->showWindow(); // at the size of its tab
        if (!wasShown) placeBesideQueueWindow(window);
    }
}

void AppDelegate::placeBesideQueueWindow(QWidget* window) const {
    const std::optional<QRect> queue = mainWC_ ? mainWC_->frameWhereShown() : std::nullopt;
    if (!window || !queue) return;
    const QSize size = window->size();
    if (const auto beside = platform::frameBeside(size.grownBy(platform::frameMarginsOf(*window)),
                                                  *queue, platform::availableScreenAreas()))
        platform::placeWindow(*window, beside, size);
}

bool AppDelegate::floatsWithQueueWindow(const QWidget* window) const {
    if (!window || !mainWC_ || window == mainWC_->sheetHost()) return false;
    // Windows and dialogs: not menus, tool tips, or the drag's picture.
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

void AppDelegate::ownWindowShown(QWidget* window) {
    if (!mainWC_ || !mainWC_->isVisible() || !floatsWithQueueWindow(window) ||
        window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    floatAboveQueueWindow(window, true);
    floatedWindows_.push_back(window);
}

void AppDelegate::floatOwnWindowsWithQueueWindow(bool queueShown) {
    if (!queueShown) {
        for (const QPointer<QWidget>& window : std::exchange(floatedWindows_, {}))
            if (window && window->isVisible()) floatAboveQueueWindow(window, false);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !floatsWithQueueWindow(window)) continue;
        ownWindowShown(window);
        // The queue window comes up raised, over them: they are raised again after it.
        QTimer::singleShot(0, window, [window] { window->raise(); });
    }
}

void AppDelegate::floatAboveQueueWindow(QWidget* window, std::optional<bool> queueShown) const {
    if (!window) return;
    const bool floats = queueShown.value_or(mainWC_ && mainWC_->isVisible());
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floats) return;
    const Qt::WindowFlags flags = floats ? window->windowFlags() | Qt::WindowStaysOnTopHint
                                         : window->windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (window->isVisible() && window->windowHandle()) {
        // Shown: the window manager is asked to change the window's state, and the window
        // stays where it is, neither hidden nor activated (QWidget::setWindowFlags would
        // hide it, and showing it again would take the focus from where the user works).
        window->overrideWindowFlags(flags);
        window->windowHandle()->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
}

void AppDelegate::clickedRow(int row, Qt::KeyboardModifiers modifiers) {
    // Ctrl, Super and Shift stand for the Command, Control and Shift of the other desktops.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier)) return;
    if (row < 0 || !queueMgr_) return;
    // A clipping pasted a moment ago waits for its deletion: a second click on it (a double
    // click) pastes nothing more.
    if (!queueMgr_->allRows().contains(std::size_t(row))) return;
    if (parts_.prepareFrontmostAppForPaste)
        parts_.prepareFrontmostAppForPaste(mainWC_->isKeyWindow());
    queueMgr_->pasteContentsAtIndexSet(platform::IndexSet(static_cast<std::size_t>(row)),
                                       tellIfNotPasted(parts_.notice));
}

void AppDelegate::afterEachPaste(const platform::Notification& notification) {
    if (!queueMgr_) return;
    if (rateAppMgr_) rateAppMgr_->rateAppController().incrementUsageCountBy(10, true);
    queueMgr_->deletePastedContentsLater(notification, [this, alive = alive_] {
        if (*alive) closeWindowAfterLastPaste();
    });
}

void AppDelegate::closeWindowAfterLastPaste() {
    if (!queueMgr_ || !mainWC_) return;
    // Without a tray icon the window is all the person sees of the program: only they close it.
    if (!trayIconController_) return;
    if (queueMgr_->count() == 0 &&
        parts_.userDefaults->boolForKey(closeWindowAfterPastingLastClippingKey) &&
        mainWC_->isVisible())
        mainWC_->close();
}

void AppDelegate::aboutThisApp() {
    // A hidden queue window is not brought up for it: the box then stands alone.
    QWidget* host = mainWC_ && mainWC_->isVisible() ? mainWC_->sheetHost() : nullptr;
    auto& defaults = *parts_.userDefaults;
    OV::attachSheet(host, [this, &defaults](const std::shared_ptr<SheetAttacher>& attacher) {
        auto sheet = std::make_shared<AboutThisAppWC>();
        floatAboveQueueWindow(sheet->window());
        sheet->setSheetAttacher(attacher);
        sheet->setIcon(QApplication::windowIcon().pixmap(96, 96));
        sheet->setAppName(OV::appDisplayName());
        sheet->setAppVerStr(OV::appVersionString());
        sheet->setTwitterURL(defaults.stringForKey(twitterPageAddressKey).value_or(""));
        sheet->setFacebookURL(defaults.stringForKey(facebookPageAddressKey).value_or(""));
        sheet->setPrivacyPolicyURL(defaults.stringForKey(privacyPolicyAddressKey).value_or(""));
        sheet->setAcknowledgmentsPath(programAcknowledgmentsPath());
        sheet->windowDidLoad();
        return sheet;
    });
}

void AppDelegate::showTutorial() {
    if (!tutorialWC_)
        tutorialWC_ =
            std::make_unique<TutorialWC>(mainWindowShortcut_, pasteNextShortcut_, pasteAllShortcut_,
                                         trayIconController_ != nullptr);
    QWidget* window = tutorialWC_->window();
    floatAboveQueueWindow(window);
    const bool wasShown = window && window->isVisible();
    tutorialWC_->showWindow();
    if (!wasShown) placeBesideQueueWindow(window);
}

void AppDelegate::rateApp() {
    if (rateAppMgr_ && !rateAppMgr_->storePageAddress().empty())
        OV::openURLString(rateAppMgr_->storePageAddress());
}
