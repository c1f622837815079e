#pragma once

#include "app/application/AppQueue.h"
#include "app/application/AppQueueWindow.h"
#include "app/application/TrayIconController.h"
#include "app/onboarding/RateAppMgr.h"
#include "app/onboarding/TutorialWC.h"
#include "app/preferences/PreferencesWC.h"
#include "platform/base/ObserverToken.h"
#include "shortcuts/GlobalShortcutViewController.h"
#include "shortcuts/KeyboardShortcutRegistrar.h"

#include <QMenu>
#include <QPointer>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
} // namespace platform

// The program's delegate: at launch it builds the queue machinery and the queue window,
// ties recording to the window being shown, installs the status-area icon and the seven
// global commands, and from then on runs every command that a hot key, the icon, its menu
// or a click on a row gives. Pasted clippings leave the queue a moment after their paste,
// and the window closes after the last one when "CloseWindowAfterPastingLastClipping" says so
// and a tray icon is there to bring it back.
//
//     AppDelegate::registerDefaults(platform::UserDefaults::standard());
//     auto delegate = std::make_unique<AppDelegate>(std::move(parts));
//     if (!delegate->applicationDidFinishLaunching()) return 1;   // the store didn't open
//     ... run the main loop ...
//     delegate->applicationWillTerminate();
//
// The parts (queue, window, tray check, notices, beep, focus hand-over) come from the
// program's main or from a test. Main thread only.
class AppDelegate {
public:
    struct Parts {
        // Builds the queue machinery; null when the store can't be opened.
        std::function<std::shared_ptr<AppQueue>()> makeQueue;
        std::function<std::unique_ptr<AppQueueWindow>(const std::shared_ptr<AppQueue>&)> makeWindow;
        std::shared_ptr<platform::UserDefaults> userDefaults;
        // Not owned; outlives the delegate.
        KeyboardShortcutRegistrar* registrar = nullptr;
        // Whether a status-area host runs on the desktop.
        std::function<bool()> isSystemTrayAvailable;
        // Tells the user something once, without waiting for an answer.
        std::function<void(const std::string& text)> notice;
        std::function<void()> beep;
        // Hands the keyboard focus back to the application a clicked row is pasted into.
        std::function<void(bool queueWindowIsKey)> prepareFrontmostAppForPaste;
        // Ends the program (the "Quit" of the icon's menu).
        std::function<void()> quit;
        // Makes the preferences window on first use; unset, the standard one on userDefaults.
        std::function<std::unique_ptr<PreferencesWC>()> makePreferences;
    };

    // The global commands, by the settings key of their shortcut, in the order they are made.
    static constexpr const char* mainWindowShortcutKey = "MainWindowShortcut";
    static constexpr const char* copyIntoQueueShortcutKey = "CopyIntoQueueShortcut";
    static constexpr const char* cutIntoQueueShortcutKey = "CutIntoQueueShortcut";
    static constexpr const char* pasteNextShortcutKey = "PasteNextShortcut";
    static constexpr const char* pasteLastShortcutKey = "PasteLastShortcut";
    static constexpr const char* pasteAllShortcutKey = "PasteAllShortcut";
    static constexpr const char* clearAllShortcutKey = "ClearAllShortcut";

    static constexpr const char* closeWindowAfterPastingLastClippingKey =
        "CloseWindowAfterPastingLastClipping";
    static constexpr const char* copyIntoQueueShortcutOpensWindowKey =
        "CopyIntoQueueShortcutOpensWindow";
    static constexpr const char* cutIntoQueueShortcutOpensWindowKey =
        "CutIntoQueueShortcutOpensWindow";
    // Seconds a copy or cut into the queue waits for the front application's clipboard change.
    static constexpr const char* copyOrCutIntoQueueTimeoutKey = "CopyOrCutIntoQueueTimeout";
    static constexpr double defaultCopyOrCutIntoQueueTimeout = 3.0;

    // Set after the tutorial was shown at the first start.
    static constexpr const char* didShowTutorialKey = "DidShowTutorial";
    // The program's pages on the web; each is empty until the maker sets one, and an empty
    // one is not offered.
    static constexpr const char* storePageAddressKey = "StorePageAddress";
    static constexpr const char* twitterPageAddressKey = "TwitterPageAddress";
    static constexpr const char* facebookPageAddressKey = "FacebookPageAddress";
    static constexpr const char* privacyPolicyAddressKey = "PrivacyPolicyAddress";

    static constexpr const char* noTrayHostText =
        "Tovrelle found no status area (system tray) on this desktop, so its queue window stays "
        "open instead of its icon. Closing the window hides it (start Tovrelle again to bring "
        "it back); the global shortcuts still work. A right click in the window offers Quit.";
    // After a paste of one clipping that didn't happen.
    static constexpr const char* pasteStoppedText =
        "The clipping wasn't pasted: the application in front didn't take it in time (it may "
        "take none of its kinds of data), or the paste keys couldn't be pressed. The clipping "
        "stays in the queue. If that application pastes with other keys, set them in "
        "Preferences, Applications.";
    // After a paste-all that stopped before its end, when it can't say which clippings.
    static constexpr const char* pasteAllStoppedText =
        "Not every clipping was pasted: the application in front didn't take one in time, or "
        "the paste keys couldn't be pressed. The clippings not pasted stay in the queue.";
    // The most clippings a notice names one by one; it counts the others.
    static constexpr std::size_t maxClippingsNamed = 5;
    // After a paste of `batchSize` clippings that left some out: how many were pasted, and
    // each that wasn't by its name as its row shows it, with the reason.
    static std::string notPastedNotice(const PasteOutcome& outcome, std::size_t batchSize);
    // Why a clipping wasn't pasted, in a few words ("Mousepad takes none of its kinds of
    // data").
    static std::string whyNotPasted(PasteOutcome::Reason reason, const std::string& application);

    // The window behaviour, the batch separator, the copy or cut time-out and the pages.
    static void registerDefaults(platform::UserDefaults& defaults);

    explicit AppDelegate(Parts parts);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Builds everything; false (with a line in the system log) when the queue machinery
    // couldn't be built: the program then ends.
    bool applicationDidFinishLaunching();
    // The menu's "Quit Tovrelle": when new clippings could not be saved (a last try
    // included), asks first, since quitting loses them.
    void quitAfterAskingForUnsaved();
    void applicationWillTerminate();

    const std::shared_ptr<AppQueue>& queueMgr() const { return queueMgr_; }
    AppQueueWindow* mainWC() const { return mainWC_.get(); }
    TrayIconController* trayIconController() const { return trayIconController_.get(); }
    TutorialWC* tutorialWC() const { return tutorialWC_.get(); }
    RateAppMgr* rateAppMgr() const { return rateAppMgr_.get(); }
    // The menu of a right click on the icon or in the window.
    QMenu* statusMenu() const { return statusMenu_.get(); }
    // The seven commands' shortcut controllers in the order of the keys above, for the
    // pages that record shortcuts; empty before launch and after termination.
    std::array<std::shared_ptr<KeyboardShortcutViewController>, 7> shortcutControllers() const {
        return {mainWindowShortcut_, cpyIntoQueueShortcut_, cutIntoQueueShortcut_,
                pasteNextShortcut_,  pasteLastShortcut_,    pasteAllShortcut_,
                clearAllShortcut_};
    }
    // Made by the first preferences(), kept until the end.
    PreferencesWC* preferencesWC() const { return preferencesWC_.get(); }

    // MARK: Commands

    void toggleQueueWindow();
    // Brings the window up (another start of the program asks for it).
    void showQueueWindow();
    void scrollToAndPasteContentsAtIndex(std::size_t row);
    static std::function<void(const PasteOutcome&)>
    tellIfNotPasted(const std::function<void(const std::string&)>& notice);
    void pasteNext();
    void pasteLast();
    void pasteAll();
    void copyOrCutIntoQueue(bool copy);
    void clearAll();
    // Shows the preferences window in front (the "Preferences…" of the icon's menu), above
    // the queue window.
    void preferences();
    // A click on a row: pastes it unless Ctrl, Super or Shift is held (Alt alone doesn't stop
    // it) or its clipping was pasted already and awaits its deletion.
    void clickedRow(int row, Qt::KeyboardModifiers modifiers);
    // On "AfterEachPasteNotification".
    void afterEachPaste(const platform::Notification& notification);

    // MARK: Actions

    // The about box, on the queue window (and above it) while that is shown.
    void aboutThisApp();
    void showTutorial();
    // Opens the store page; nothing while it has no address.
    void rateApp();

private:
    void installShortcutControllers();
    void tellShortcutsNotInstalled();
    void noticeAfterTheRowsShow(const std::string& text);
    void installTrayIcon();
    void showQueueCountInTrayIcon(std::size_t count);
    void closeWindowAfterLastPaste();
    // The queue window floats above every other window: a window the user opens from the
    // tray or the window's menu floats too while the queue window shows, so that it comes
    // above it (and stops floating when opened again without it). The preferences follow
    // the queue window while open: floating while it shows, an ordinary window once it
    // goes. `queueShown` says whether the queue window shows (default: ask it).
    void floatAboveQueueWindow(QWidget* window, std::optional<bool> queueShown = {}) const;
    // A window of the program that has just come up goes beside the queue window (beside
    // where it comes up, while hidden), as far as the screen has room: the window manager
    // would put it anywhere, over the queue window too.
    void placeBesideQueueWindow(QWidget* window) const;
    // Every other window of the program (a dialog, an alert, the preferences) floats too
    // while the queue window shows: shown then, or shown before and the queue window coming
    // up, it floats above it; once the queue window goes, the windows floated for it are
    // ordinary windows again.
    void ownWindowShown(QWidget* window);
    void floatOwnWindowsWithQueueWindow(bool queueShown);
    bool floatsWithQueueWindow(const QWidget* window) const;
    class OwnWindowWatch;

    Parts parts_;
    std::shared_ptr<AppQueue> queueMgr_;
    std::unique_ptr<AppQueueWindow> mainWC_;
    std::unique_ptr<TrayIconController> trayIconController_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<TutorialWC> tutorialWC_;
    std::unique_ptr<RateAppMgr> rateAppMgr_;
    std::unique_ptr<PreferencesWC> preferencesWC_;
    std::shared_ptr<GlobalShortcutViewController> mainWindowShortcut_, cpyIntoQueueShortcut_,
        cutIntoQueueShortcut_, pasteNextShortcut_, pasteLastShortcut_, pasteAllShortcut_,
        clearAllShortcut_;
    platform::ObserverToken afterEachPasteObserver_;
    std::unique_ptr<OwnWindowWatch> ownWindowWatch_;
    // The windows floated while the queue window shows that don't float on their own.
    std::vector<QPointer<QWidget>> floatedWindows_;
    // The delegate outlives every block it hands out; this tells the late ones it has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
