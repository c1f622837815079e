// The application's delegate on fakes: what it builds at launch and in which order, what
// each global command, a row click and the end of a paste ask of the queue and the window,
// and the status-area icon or, without a tray, the window with a notice.
#include "app/application/AppDelegate.h"

#include "app/application/TovrelleApplication.h"
#include "app/onboarding/AboutThisAppWC.h"
#include "foundation/ui_support/RateAppController.h"
#include "foundation/widgets/RateAppPopoverVC.h"
#include "foundation/widgets/TrayIconImage.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OpenURL.h"
#include "platform/base/Value.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/app/Artifacts.h"
#include "tests/app/BuildArtifacts.h"
#include "tests/app/FakeAppQueue.h"
#include "tests/app/ShownTexts.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for the queue window. Every change of visibility goes through setVisible, which calls
// the delegate's shown-changed block, so the delegate hears of it as it would from a real window.
// Blocks waiting for rows to be drawn are held until drawRows.
class FakeWindow final : public AppQueueWindow {
public:
    explicit FakeWindow(Log& log) : log_(log) {}

    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    platform::WindowID windowID() const override { return platform::WindowID::none; }
    // Logs first and then shows the window, so "open window" comes before whatever the delegate
    // does on hearing the window shown, such as "recording on".
    void openInCurrentSpace() override {
        log_.push_back("open window");
        setVisible(true);
    }
    void toggleActivationInCurrentSpace() override {
        log_.push_back("toggle window");
        setVisible(!visible);
    }
    void close() override {
        log_.push_back("close window");
        setVisible(false);
    }
    void clear() override { log_.push_back("clear"); }
    // Runs the completion at once, so a paste that follows a scroll is logged right after it.
    void scrollToRow(std::size_t row, std::function<void()> andDo) override {
        log_.push_back("scroll to " + std::to_string(row));
        andDo();
    }
    void setContextMenu(QMenu* menu) override { contextMenu = menu; }
    void setOnClickedRow(ClickedRow block) override { clicked = std::move(block); }
    void setAfterDraggedOut(std::function<void()> block) override {
        afterDraggedOut = std::move(block);
    }
    void setOnShownChanged(ShownChanged block) override { shownChanged = std::move(block); }
    // A block runs at once if the rows are already drawn or the window is hidden, where no drawing
    // will come; otherwise it waits for drawRows.
    void whenRowsDrawn(std::function<void()> block) override {
        if (drawn || !visible)
            block();
        else
            waitingForRows.push_back(std::move(block));
    }

    // The window's first drawing of its rows.
    void drawRows() {
        drawn = true;
        // Moves the waiting blocks out first and leaves the list empty, so each block runs once
        // and the vector is not changed while it is walked.
        for (auto& block : std::exchange(waitingForRows, {}))
            block();
    }
    void setVisible(bool shown) {
        visible = shown;
        if (shownChanged) shownChanged(shown);
    }

    bool visible = false;
    bool key = false;
    QMenu* contextMenu = nullptr;
    ClickedRow clicked;
    std::function<void()> afterDraggedOut;
    ShownChanged shownChanged;
    bool drawn = false;
    std::vector<std::function<void()>> waitingForRows;

private:
    Log& log_;
};

// Each command's shortcut: key codes 0 to 6 with Command and Option.
constexpr std::uint32_t commandOption = platform::modifier::primary | platform::modifier::alt;
// Indexed by key code: the key stored under shortcutKeys[3] is bound to code 3, paste next, which
// is the code `press` uses for that command.
const char* const shortcutKeys[] = {
    AppDelegate::mainWindowShortcutKey,   AppDelegate::copyIntoQueueShortcutKey,
    AppDelegate::cutIntoQueueShortcutKey, AppDelegate::pasteNextShortcutKey,
    AppDelegate::pasteLastShortcutKey,    AppDelegate::pasteAllShortcutKey,
    AppDelegate::clearAllShortcutKey};

// The about box shown now, or nullptr.
QDialog* shownAboutBox() {
    // Only a visible dialog titled "About" counts, so a box that was closed but not yet deleted is
    // not found.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window);
            dialog && dialog->isVisible() && dialog->windowTitle() == "About")
            return dialog;
    return nullptr;
}

class AppDelegateTest : public testing::Test {
protected:
    // Installs the manual loop and the fake hot keys as the shared ones before any delegate is
    // made. It then stores each command's shortcut as "KCM:(code,modifiers)", with codes 0 to 6
    // and the Command and Option modifiers.
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::HotKeys::setShared(hotKeys);
        for (std::uint16_t code = 0; code < 7; ++code)
            defaults->set(shortcutKeys[code], "KCM:(" + std::to_string(code) + "," +
                                                  std::to_string(commandOption) + ")");
    }
    void TearDown() override {
        // An about box stands alone, owned by nobody until it is closed: the test that opened
        // it closes it here, so no later test finds it.
        for (int left = 10; left > 0; --left)
            if (QDialog* about = shownAboutBox()) about->close();
        deletePostponed();
        delegate.reset();
        platform::HotKeys::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // Builds the delegate's parts from fakes that log each call. makeQueue gives nullptr while
    // storeOpens is false, makeWindow keeps a raw pointer to the window it hands over, and notices
    // collect in `notices` rather than being shown.
    AppDelegate::Parts parts() {
        AppDelegate::Parts parts;
        parts.makeQueue = [this]() -> std::shared_ptr<AppQueue> {
            log.push_back("make queue");
            if (!storeOpens) return nullptr;
            queue = std::make_shared<FakeQueue>(log);
            return queue;
        };
        parts.makeWindow = [this](const std::shared_ptr<AppQueue>&) {
            log.push_back("make window");
            auto made = std::make_unique<FakeWindow>(log);
            // The delegate takes ownership of the window; the fixture keeps only a raw pointer so
            // it can reach the window.
            window = made.get();
            return made;
        };
        parts.userDefaults = defaults;
        parts.registrar = &registrar;
        parts.isSystemTrayAvailable = [this] {
            log.push_back("look for a tray");
            return trayAvailable;
        };
        parts.notice = [this](const std::string& text) { notices.push_back(text); };
        parts.beep = [this] { log.push_back("beep"); };
        parts.prepareFrontmostAppForPaste = [this](bool key) {
            log.push_back(key ? "hand focus over (window key)" : "hand focus over");
        };
        parts.quit = [this] { log.push_back("quit"); };
        parts.makePreferences = [this] {
            log.push_back("make preferences");
            return std::make_unique<PreferencesWC>();
        };
        return parts;
    }
    // Makes a delegate, requires its launch to succeed, then clears the log so each check sees
    // only what came after the launch.
    void launch() {
        delegate = std::make_unique<AppDelegate>(parts());
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        log.clear();
    }
    // The titles the icon's menu shows now.
    std::vector<std::string> menuTitles() {
        // Emitting aboutToShow first lets the menu settle which entries show before their titles
        // are read.
        emit delegate->statusMenu()->aboutToShow();
        std::vector<std::string> titles;
        for (QAction* action : delegate->statusMenu()->actions())
            if (!action->isSeparator() && action->isVisible())
                titles.push_back(action->text().toStdString());
        return titles;
    }
    // Returns the entry titled `title`, or records a failure and returns nullptr.
    QAction* menuAction(const std::string& title) {
        for (QAction* action : delegate->statusMenu()->actions())
            if (action->text().toStdString() == title) return action;
        ADD_FAILURE() << "no menu entry " << title;
        return nullptr;
    }
    // Presses and releases the shortcut, then runs the loop's pending work, so anything the
    // command posted has run before the test reads the log.
    void press(std::uint16_t code) {
        ASSERT_TRUE(hotKeys->press(code, commandOption));
        hotKeys->release(code, commandOption);
        loop->runPending();
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeHotKeys> hotKeys = std::make_shared<platform::FakeHotKeys>();
    // Settings kept in memory; parts() hands over whichever object is here at the time, so a test
    // that replaces it before launch gives the new delegate fresh settings.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    KeyboardShortcutRegistrar registrar;
    Log log;
    std::vector<std::string> notices;
    bool storeOpens = true;
    bool trayAvailable = true;
    std::shared_ptr<FakeQueue> queue;
    FakeWindow* window = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

// The window is made after the queue, recording is turned off for the hidden window, and with a
// tray the store check runs during the launch itself.
TEST_F(AppDelegateTest, LaunchBuildsQueueWindowIconAndShortcutsInOrder) {
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    EXPECT_EQ(
        log, (Log{"make queue", "make window", "recording off", "look for a tray", "check store"}));
    ASSERT_NE(delegate->trayIconController(), nullptr);
    EXPECT_NE(delegate->trayIconController()->trayIcon(), nullptr);
    EXPECT_TRUE(notices.empty());
    // Each of the seven shortcuts stored in SetUp is registered.
    for (std::uint16_t code = 0; code < 7; ++code)
        EXPECT_TRUE(hotKeys->isRegistered(code, commandOption)) << shortcutKeys[code];
    EXPECT_FALSE(window->visible) << "with a tray the program starts as its icon";

    // Recording follows the window.
    log.clear();
    // Showing and hiding the window turns recording on and off through the shown-changed block.
    window->setVisible(true);
    window->setVisible(false);
    EXPECT_EQ(log, (Log{"recording on", "recording off"}));
}

// A shortcut another program holds does nothing: the start says so once, naming the
// command and its keys and pointing to the preferences; the others work.
TEST_F(AppDelegateTest, AShortcutThatCantBeSetUpIsToldOnceAtTheStart) {
    // For each case, the codes another program holds and the command titles the one notice must
    // name.
    const struct {
        std::vector<std::uint16_t> held;
        std::vector<std::string> named;
    } cases[] = {
        {{}, {}},
        {{3}, {"Paste the next clipping"}},
        {{0, 6}, {"Show or hide the queue window", "Clear the queue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named.size());
        // Codes in `held` are taken before the launch, so registering them fails.
        for (std::uint16_t code : c.held)
            hotKeys->holdElsewhere(code, commandOption);
        notices.clear();
        launch();
        // At most one notice for every failed shortcut together, and none when each one
        // registered.
        ASSERT_EQ(notices.size(), c.named.empty() ? 0u : 1u);
        for (const std::string& title : c.named) {
            EXPECT_NE(notices[0].find(title), std::string::npos) << notices[0];
            EXPECT_NE(notices[0].find("Preferences"), std::string::npos) << notices[0];
            // The Command and Option modifiers are written as "Ctrl+Alt+" in the notice.
            EXPECT_NE(notices[0].find("Ctrl+Alt+"), std::string::npos) << notices[0];
        }
        // Only the held codes are left unregistered.
        for (std::uint16_t code = 0; code < 7; ++code)
            EXPECT_EQ(hotKeys->isRegistered(code, commandOption),
                      std::find(c.held.begin(), c.held.end(), code) == c.held.end());
        // Ends the delegate before releasing the held codes, so the next case starts with the fake
        // hot keys as they were.
        delegate->applicationWillTerminate();
        delegate.reset();
        for (std::uint16_t code : c.held)
            hotKeys->releaseElsewhere(code, commandOption);
    }
}

// The tray icon carries the queue's count as the queue changes, and stops listening when
// the program ends.
TEST_F(AppDelegateTest, TheTrayIconShowsTheQueuesCount) {
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    auto picture = [&] {
        // The icon as drawn at 32 pixels, to compare with trayIconImage for the same count and
        // palette.
        return delegate->trayIconController()->trayIcon()->statusItem().icon().pixmap(32).toImage();
    };
    const bool dark = delegate->trayIconController()->isTrayDark();
    // Converted to the icon's format so the two images compare pixel for pixel.
    EXPECT_EQ(picture(), trayIconImage(0, 32, dark).convertToFormat(picture().format()));
    ASSERT_TRUE(queue->onCountChanged);
    // The test calls the queue's count callback itself to stand for the queue changing.
    queue->onCountChanged(7);
    EXPECT_EQ(picture(), trayIconImage(7, 32, dark).convertToFormat(picture().format()));
    EXPECT_NE(picture(), trayIconImage(0, 32, dark).convertToFormat(picture().format()));

    delegate->applicationWillTerminate();
    // Termination clears the callback the delegate had set on the queue.
    EXPECT_FALSE(queue->onCountChanged);
}

TEST_F(AppDelegateTest, LaunchStopsWhenTheStoreDoesNotOpen) {
    storeOpens = false;
    delegate = std::make_unique<AppDelegate>(parts());
    // The launch stops right after the queue: no window, no search for a tray and no shortcuts.
    EXPECT_FALSE(delegate->applicationDidFinishLaunching());
    EXPECT_EQ(log, (Log{"make queue"}));
    EXPECT_TRUE(hotKeys->registrations().empty());
}

TEST_F(AppDelegateTest, WithoutATrayTheWindowShowsWithANotice) {
    trayAvailable = false;
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    EXPECT_EQ(delegate->trayIconController(), nullptr);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(queue->records) << "a shown window records";
    EXPECT_TRUE(notices.empty()) << "the rows show first";
    // The notice waits for the first drawing of the rows.
    window->drawRows();
    EXPECT_EQ(notices, std::vector<std::string>{AppDelegate::noTrayHostText});
    // With no icon to right-click, the window's own menu is the way to quit.
    ASSERT_NE(window->contextMenu, nullptr);
    EXPECT_EQ(window->contextMenu, delegate->statusMenu());
    log.clear();
    // Quit is the menu's last entry.
    delegate->statusMenu()->actions().back()->trigger();
    EXPECT_EQ(log, Log{"quit"});
}

// The store's check (it reads the whole store) never comes before the first rows: with the
// window shown at the start it waits for them; with the window hidden there are none to wait for.
TEST_F(AppDelegateTest, TheStoreIsCheckedOnceTheQueueShows) {
    // How many store checks the log holds so far.
    auto checks = [&] { return std::count(log.begin(), log.end(), "check store"); };
    trayAvailable = false;
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // Without a tray the window shows at launch, so the check has to wait for drawRows.
    ASSERT_TRUE(window->visible);
    EXPECT_EQ(checks(), 0) << "not before the rows show";
    window->drawRows();
    EXPECT_EQ(checks(), 1);
    delegate.reset();

    trayAvailable = true;
    log.clear();
    delegate = std::make_unique<AppDelegate>(parts());
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // With a tray the window stays hidden and whenRowsDrawn runs its block at once, so the check
    // already happened during the launch.
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(checks(), 1);
}

// The notice of a missing tray would otherwise lie under the queue window, which floats.
TEST_F(AppDelegateTest, ANoticeShowsAboveEveryWindow) {
    // QPointer turns null once the box is deleted, which the last check relies on.
    QPointer<QMessageBox> box = showNotice("Something to know");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->text(), "Something to know");
    box->close();
    // Closing posts a deferred deletion; sending the posted DeferredDelete events carries it out
    // now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box) << "deleted once closed";
}

TEST_F(AppDelegateTest, EachGlobalCommandReachesItsTarget) {
    // The shortcut's key code, the rows and pending rows the queue reports, and the log that one
    // press must leave.
    struct Case {
        const char* name;
        std::uint16_t code;
        std::size_t rows;
        std::size_t pending;
        Log expected;
    };
    // Paste next and paste last scroll to their row before pasting it, and paste all scrolls to
    // the first row it pastes. A queue with no row past the pending ones only beeps.
    const Case cases[] = {
        {"toggle window", 0, 0, 0, {"toggle window", "recording on"}},
        {"copy into queue", 1, 0, 0, {"open window", "recording on", "copy within 3 s"}},
        {"cut into queue", 2, 0, 0, {"open window", "recording on", "cut within 3 s"}},
        {"paste next", 3, 3, 0, {"scroll to 0", "paste {0}"}},
        {"paste next passes over a pasted clipping", 3, 3, 1, {"scroll to 1", "paste {1}"}},
        {"paste next on an empty queue", 3, 0, 0, {"beep"}},
        {"paste last", 4, 3, 0, {"scroll to 2", "paste {2}"}},
        {"paste last on an empty queue", 4, 0, 0, {"beep"}},
        {"paste all", 5, 3, 0, {"scroll to 0", "paste {0,1,2}"}},
        {"paste all passes over a pasted clipping", 5, 3, 1, {"scroll to 1", "paste {1,2}"}},
        {"paste all on an empty queue", 5, 0, 0, {"beep"}},
        {"paste all with only pasted clippings", 5, 2, 2, {"beep"}},
        {"clear", 6, 3, 0, {"clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case launches a fresh delegate, so the log holds only what the press did.
        launch();
        queue->rows = c.rows;
        queue->pending = c.pending;
        press(c.code);
        EXPECT_EQ(log, c.expected);
        delegate.reset();
    }
}

// A paste that didn't happen (the application in front took none of the clipping's types in
// time, or the keys couldn't be pressed) leaves its clippings in the queue: the user is told,
// whether the paste came from a shortcut or a click on a row.
TEST_F(AppDelegateTest, APasteThatStoppedSaysSoAndOneThatEndedDoesnt) {
    struct Case {
        const char* name;
        std::function<void()> paste;
        const char* notice;
    };
    const Case cases[] = {
        {"paste next", [this] { press(3); }, AppDelegate::pasteStoppedText},
        {"paste last", [this] { press(4); }, AppDelegate::pasteStoppedText},
        {"paste all", [this] { press(5); }, AppDelegate::pasteAllStoppedText},
        {"a row clicked", [this] { window->clicked(1, Qt::NoModifier); },
         AppDelegate::pasteStoppedText},
    };
    for (const auto& c : cases)
        for (const bool pastes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (pastes ? ", pasted" : ", not pasted"));
            notices.clear();
            launch();
            queue->rows = 3;
            // What the fake's completion hears when no outcome is set.
            queue->pastes = pastes;
            c.paste();
            EXPECT_EQ(notices,
                      pastes ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
            delegate.reset();
        }
}

// A paste that left clippings out names each as its row shows it, with the reason: the
// person knows which stayed in the queue and why.
TEST_F(AppDelegateTest, APasteThatLeftClippingsOutNamesThemAsTheirRowsShowThemAndSaysWhy) {
    using Reason = PasteOutcome::Reason;
    // A store in memory gives real clippings, which the notices name the way their rows show them.
    const auto store = platform::store::Store::openInMemory(pasteboardModel());
    ASSERT_TRUE(store);
    const auto context =
        platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
    const auto clipping = [&context](const char* type, const std::string& data) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(data), type);
        return PasteboardContents::createWithItems({item}, *context);
    };
    const auto picture = clipping("public.png", "\x89PNG\r\n\x1a\n");
    // The leading blank line and spaces are dropped and only the first line shows: “Hello there”.
    const auto text = clipping("public.utf8-plain-text", "\n  Hello there\nsecond line");
    // Cut short with an ellipsis after “A line much longer than any notice shows”.
    const auto longText =
        clipping("public.utf8-plain-text", "A line much longer than any notice shows of it whole");
    // Named by its text without the tags: “From a page”.
    const auto html = clipping("public.html", "<p>From <b>a page</b></p>");
    // A failed outcome with the given clippings left out and the name of the application in front,
    // or an empty name when it is unknown.
    const auto outcome = [](std::vector<PasteOutcome::NotPasted> left, std::string application) {
        PasteOutcome made(false);
        made.notPasted = std::move(left);
        made.application = std::move(application);
        return made;
    };
    struct Case {
        const char* name;
        std::uint16_t command; // 3: paste next, 5: paste all
        PasteOutcome outcome;
        std::string notice;
    };
    // Paste all says "Pasted n of 3", where n is 3 minus the clippings left out: 2, then 0, then
    // 1. Paste next gives one sentence instead, and a paste next that merely stopped gets the
    // plain stopped text.
    const Case cases[] = {
        {"paste all: a picture declined", 5, outcome({{picture, Reason::declined}}, "Mousepad"),
         "Pasted 2 of 3 clippings. Not pasted, and still in the queue:\n"
         "• a picture: Mousepad takes none of its kinds of data"},
        {"paste all that stopped", 5,
         outcome(
             {{text, Reason::notFetched}, {longText, Reason::notTried}, {html, Reason::notTried}},
             ""),
         "Pasted 0 of 3 clippings. Not pasted, and still in the queue:\n"
         "• “Hello there”: the application in front didn't ask for it within 5 s\n"
         "• “A line much longer than any notice shows…”: not tried after that\n"
         "• “From a page”: not tried after that"},
        {"paste all whose keys weren't pressed", 5,
         outcome({{text, Reason::keysNotPressed}, {picture, Reason::notTried}}, "xterm"),
         "Pasted 1 of 3 clippings. Not pasted, and still in the queue:\n"
         "• “Hello there”: the paste keys couldn't be pressed\n"
         "• a picture: not tried after that"},
        {"paste next: a picture declined", 3, outcome({{picture, Reason::declined}}, "Mousepad"),
         "A picture wasn't pasted: Mousepad takes none of its kinds of data. It stays in the "
         "queue."},
        {"paste next: a text declined", 3, outcome({{html, Reason::declined}}, "Viewer"),
         "“From a page” wasn't pasted: Viewer takes none of its kinds of data. It stays in the "
         "queue."},
        {"paste next that stopped", 3, outcome({{text, Reason::notFetched}}, "Mousepad"),
         AppDelegate::pasteStoppedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        launch();
        queue->rows = 3;
        queue->outcome = c.outcome;
        press(c.command);
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
        delegate.reset();
    }

    // Seven left out of nine leaves 9 − 7 = 2 pasted. The notice lists five clippings and then
    // “and 2 more”: six line breaks, one after the heading and one before each of the six list
    // lines.
    PasteOutcome many(false);
    for (int i = 0; i < 7; ++i)
        many.notPasted.push_back({text, Reason::notTried});
    const std::string notice = AppDelegate::notPastedNotice(many, 9);
    EXPECT_TRUE(notice.starts_with("Pasted 2 of 9 clippings.")) << notice;
    EXPECT_TRUE(notice.ends_with("\n• and 2 more")) << notice;
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 6);
}

TEST_F(AppDelegateTest, CopyOrCutIntoQueueFollowsItsSettings) {
    launch();
    // Settings changed after the launch are read at the press: the copy shortcut then leaves the
    // window closed and waits 5 s.
    defaults->set(AppDelegate::copyIntoQueueShortcutOpensWindowKey, false);
    defaults->set(AppDelegate::copyOrCutIntoQueueTimeoutKey, 5.0);
    press(1);
    EXPECT_EQ(log, (Log{"copy within 5 s"})) << "the window stays closed";
    // recordsAfterwards follows the window: false while it is hidden, true once it shows.
    EXPECT_FALSE(queue->recordsAfterwards()) << "recording ends with the window closed";
    window->setVisible(true);
    EXPECT_TRUE(queue->recordsAfterwards());

    // A time-out that makes no sense falls back to 3 s.
    window->setVisible(false);
    log.clear();
    // A negative time-out is refused and 3 s is used instead; the cut shortcut still opens the
    // window although the copy shortcut's setting is off.
    defaults->set(AppDelegate::copyOrCutIntoQueueTimeoutKey, -1.0);
    press(2);
    EXPECT_EQ(log, (Log{"open window", "recording on", "cut within 3 s"}));
}

// A clipping already pasted waits a moment for its deletion: a second click on it (the
// second half of a double click) must not paste it again.
TEST_F(AppDelegateTest, RowClickPastesUnlessCtrlSuperOrShiftIsHeldOrItWasPasted) {
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        std::size_t pending;
        bool pastes;
    };
    const Case cases[] = {
        {"plain", Qt::NoModifier, 0, true},
        {"Alt", Qt::AltModifier, 0, true},
        {"Ctrl", Qt::ControlModifier, 0, false},
        {"Super", Qt::MetaModifier, 0, false},
        {"Shift", Qt::ShiftModifier, 0, false},
        {"Alt and Shift", Qt::AltModifier | Qt::ShiftModifier, 0, false},
        {"pasted, awaiting its deletion", Qt::NoModifier, 2, false},
        {"below a pasted one", Qt::NoModifier, 1, true},
    };
    // One delegate serves every case; each case changes only the pending rows and the modifiers.
    launch();
    queue->rows = 3;
    // A key window shows in the log as focus handed over "(window key)".
    window->key = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // With pending 2, row 1 is among the pasted rows still waiting for deletion; with pending
        // 1, only row 0 is.
        queue->pending = c.pending;
        window->clicked(1, c.modifiers);
        // A paste hands focus over before it pastes row 1; a refused click logs nothing.
        const Log expected = c.pastes ? Log{"hand focus over (window key)", "paste {1}"} : Log{};
        EXPECT_EQ(log, expected);
    }
}

// Without a tray the window stands in for the icon: were it to close, nothing would show
// the program is running, so only the person closes it.
TEST_F(AppDelegateTest, AfterThePasteOfTheLastClippingTheWindowCloses) {
    struct Case {
        const char* name;
        std::size_t rowsLeft;
        bool closeSetting;
        bool tray;
        bool closes;
    };
    const Case cases[] = {
        {"last clipping", 0, true, true, true},
        {"clippings left", 2, true, true, false},
        {"setting off", 0, false, true, false},
        {"last clipping, no tray", 0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trayAvailable = c.tray;
        defaults->set(AppDelegate::closeWindowAfterPastingLastClippingKey, c.closeSetting);
        launch();
        window->setVisible(true);
        queue->rows = 1;
        log.clear();
        // The paste notification asks the queue to delete the pasted rows later. The test then
        // sets the rows left and calls afterDeletion itself to finish that deletion.
        platform::NotificationCenter::defaultCenter().post("AfterEachPasteNotification");
        EXPECT_EQ(log, (Log{"delete pasted later"}));
        ASSERT_TRUE(queue->afterDeletion);
        queue->rows = c.rowsLeft;
        queue->afterDeletion();
        // The window closes only when no rows are left, the setting is on and a tray icon shows
        // the program.
        EXPECT_EQ(window->visible, !c.closes);

        // Rows dragged into another application leave as if pasted.
        window->setVisible(true);
        // A drag out runs the same check as the end of a deletion.
        ASSERT_TRUE(window->afterDraggedOut);
        window->afterDraggedOut();
        EXPECT_EQ(window->visible, !c.closes) << "after a drag out";
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, StatusMenuShowsClearsAndQuits) {
    launch();
    ASSERT_NE(delegate->statusMenu(), nullptr);
    EXPECT_EQ(menuTitles(),
              (std::vector<std::string>{"Show Queue", "Clear Queue", "About Tovrelle", "Tutorial",
                                        "Preferences\u2026", "Quit Tovrelle"}));
    EXPECT_EQ(window->contextMenu, delegate->statusMenu()) << "a right click in the window";
    // Show Queue toggles the hidden window, which also turns recording on.
    for (const char* title : {"Show Queue", "Clear Queue", "Preferences\u2026", "Quit Tovrelle"})
        menuAction(title)->trigger();
    EXPECT_EQ(log, (Log{"toggle window", "recording on", "clear", "make preferences", "quit"}));
}

// New clippings the store couldn't take are lost at the end: the user hears of them once
// when they come, and the menu's Quit asks before it loses them.
TEST_F(AppDelegateTest, QuittingWithUnsavedClippingsAsksFirst) {
    // Alerts answered in advance by the test; setShared makes the delegate show them here.
    auto alerts = std::make_shared<platform::FakeAlerts>();
    platform::Alerts::setShared(alerts);
    launch();
    ASSERT_TRUE(queue->onNotice);
    // A notice from the queue is passed on to the user as it is.
    queue->onNotice("can't save");
    EXPECT_EQ(notices, std::vector<std::string>{"can't save"});

    queue->unsaved = 2;
    // Cancel: one last save is tried, the alert gives the count, and nothing quits.
    alerts->answerNext({platform::AlertResponse::secondButton, false}); // Cancel
    menuAction("Quit Tovrelle")->trigger();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].alert.message, "2 clippings could not be saved.");
    EXPECT_EQ(alerts->shown()[0].alert.informativeText, "If you quit now, they will be lost.");
    EXPECT_EQ(queue->saveTries, 1) << "a last try first";
    EXPECT_TRUE(log.empty());

    // Quit Anyway quits; the fake still reports two unsaved clippings.
    alerts->answerNext({platform::AlertResponse::firstButton, false}); // Quit Anyway
    menuAction("Quit Tovrelle")->trigger();
    EXPECT_EQ(log, (Log{"quit"}));

    // With nothing unsaved the program quits at once and shows no new alert, so two alerts are
    // shown in all.
    queue->unsaved = 0;
    log.clear();
    menuAction("Quit Tovrelle")->trigger();
    EXPECT_EQ(log, (Log{"quit"})) << "nothing to ask";
    EXPECT_EQ(alerts->shown().size(), 2u);
    platform::Alerts::setShared(nullptr);
}

// Made on first use, then shown again as it is until the end.
TEST_F(AppDelegateTest, PreferencesWindowIsMadeOnceAndKept) {
    launch();
    EXPECT_EQ(delegate->preferencesWC(), nullptr);
    delegate->preferences();
    PreferencesWC* preferences = delegate->preferencesWC();
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->window()->isVisible());
    // Closing only hides the window; the same controller is shown again and made only once.
    preferences->close();
    delegate->preferences();
    EXPECT_EQ(delegate->preferencesWC(), preferences);
    EXPECT_TRUE(preferences->window()->isVisible());
    EXPECT_EQ(log, (Log{"make preferences"}));
    // Termination lets go of the preferences window's controller.
    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->preferencesWC(), nullptr);
}

// The queue window floats above every window: what the user opens from the tray or its menu
// floats too while it shows, so that it comes up above it, and not when it is hidden.
TEST_F(AppDelegateTest, WindowsOpenedFromTheMenuFloatAboveTheShownQueueWindow) {
    // Marked as shown so the tutorial doesn't open at launch, only from the menu.
    defaults->set(AppDelegate::didShowTutorialKey, true);
    launch();
    const auto floats = [](QWidget* window) {
        return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    // With the queue window shown, each window opened from the menu must float.
    window->setVisible(true);
    menuAction("Preferences\u2026")->trigger();
    menuAction("Tutorial")->trigger();
    menuAction("About Tovrelle")->trigger();
    ASSERT_NE(delegate->preferencesWC(), nullptr);
    EXPECT_TRUE(floats(delegate->preferencesWC()->window()));
    EXPECT_TRUE(delegate->preferencesWC()->window()->isVisible());
    ASSERT_NE(delegate->tutorialWC(), nullptr);
    EXPECT_TRUE(floats(delegate->tutorialWC()->window()));
    QDialog* about = shownAboutBox();
    EXPECT_TRUE(floats(about));
    if (about) about->close();
    deletePostponed();

    // With the queue window hidden, showing the preferences again drops the floating flag, and the
    // window still shows.
    window->setVisible(false);
    delegate->preferences();
    EXPECT_FALSE(floats(delegate->preferencesWC()->window()));
    EXPECT_TRUE(delegate->preferencesWC()->window()->isVisible());
}

TEST_F(AppDelegateTest, TerminationLeavesNoHotKeyRunningIntoTheDelegate) {
    launch();
    delegate->applicationWillTerminate();
    EXPECT_TRUE(hotKeys->registrations().empty());
    EXPECT_EQ(delegate->trayIconController(), nullptr);
}

// MARK: Tutorial, about box and rate prompt

TEST_F(AppDelegateTest, TheTutorialShowsAtTheFirstStartOnly) {
    // Fresh settings have no tutorial flag, so the first launch shows the tutorial and sets the
    // flag.
    launch();
    ASSERT_NE(delegate->tutorialWC(), nullptr);
    EXPECT_TRUE(delegate->tutorialWC()->window()->isVisible());
    EXPECT_TRUE(defaults->boolForKey(AppDelegate::didShowTutorialKey));

    // Resetting the delegate keeps the settings, so the second launch finds the flag set.
    delegate.reset();
    launch();
    EXPECT_EQ(delegate->tutorialWC(), nullptr) << "not at the second start";
    menuAction("Tutorial")->trigger();
    ASSERT_NE(delegate->tutorialWC(), nullptr);
    EXPECT_TRUE(delegate->tutorialWC()->window()->isVisible());

    delegate.reset();
    defaults->set(AppDelegate::didShowTutorialKey, false);
    launch();
    ASSERT_NE(delegate->tutorialWC(), nullptr) << "clearing the setting shows it again";
    EXPECT_TRUE(delegate->tutorialWC()->window()->isVisible());
}

// The tutorial tells of the desktop the program runs on: with a tray, of the icon there and
// the window closing after the last paste; without one, of the queue window standing in for
// the icon, never of an icon, nor of the window closing by itself (it doesn't there).
TEST_F(AppDelegateTest, WithoutATrayTheTutorialSpeaksOfNoTrayIcon) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        trayAvailable = tray;
        defaults->set(AppDelegate::didShowTutorialKey, false);
        delegate.reset();
        launch();
        ASSERT_NE(delegate->tutorialWC(), nullptr);
        std::string all;
        // Every text the tutorial window shows, lowercased and joined by newlines, so words can be
        // searched in any case.
        for (const std::string& text : shownTexts(*delegate->tutorialWC()->window()))
            all += QString::fromStdString(text).toLower().toStdString() + "\n";
        EXPECT_EQ(all.find("icon") != std::string::npos, tray) << all;
        EXPECT_EQ(all.find("closes by itself") != std::string::npos, tray) << all;
        EXPECT_EQ(all.find("right click") != std::string::npos, true) << "where the menu is";
    }
}

// The box's buttons that show, by title.
std::vector<std::string> shownButtons(const QDialog& box) {
    // isVisibleTo(&box) counts a button that shows whenever the box does, whether or not the box
    // shows yet.
    std::vector<std::string> titles;
    for (QPushButton* button : box.findChildren<QPushButton*>())
        if (button->isVisibleTo(&box)) titles.push_back(button->text().toStdString());
    return titles;
}

// A page without an address has no button; the box ends with its OK button.
TEST_F(AppDelegateTest, TheAboutBoxOffersThePagesThatHaveAnAddress) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> addresses;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"no addresses", {}, {"Acknowledgments", "OK"}},
        {"privacy policy",
         {{AppDelegate::privacyPolicyAddressKey, "https://example.org/privacy"}},
         {"Privacy Policy", "Acknowledgments", "OK"}},
        {"all",
         {{AppDelegate::twitterPageAddressKey, "https://example.org/t"},
          {AppDelegate::facebookPageAddressKey, "https://example.org/f"},
          {AppDelegate::privacyPolicyAddressKey, "https://example.org/privacy"}},
         {"Twitter", "Facebook", "Privacy Policy", "Acknowledgments", "OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for each case, so addresses from an earlier case don't carry over.
        defaults = platform::UserDefaults::inMemory();
        defaults->set(AppDelegate::didShowTutorialKey, true);
        for (const auto& [key, address] : c.addresses)
            defaults->set(key, address);
        launch();
        menuAction("About Tovrelle")->trigger();
        QDialog* box = shownAboutBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(shownButtons(*box), c.buttons);
        bool versioned = false;
        for (QLabel* label : box->findChildren<QLabel*>())
            versioned = versioned || label->text().startsWith("Version ");
        EXPECT_TRUE(versioned) << "a label reads Version and the version text";
        // Only the case with every address leaves a picture.
        if (c.addresses.size() == 3) saveBuildArtifact(box->grab().toImage(), "about-sheet.png");

        // Clicking OK closes the box, so none shows afterwards.
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == "OK") button->click();
        EXPECT_EQ(shownAboutBox(), nullptr);
        deletePostponed();
        delegate.reset();
    }
}

// The acknowledgments, made at build time from the licences of the linked libraries, are
// found beside the program and shown in a window of its own from the about box: short,
// each library once with its version, licence, holders and where its full text lies.
TEST_F(AppDelegateTest, TheAboutBoxShowsTheLicencesOfTheLinkedLibraries) {
    const std::string path = programAcknowledgmentsPath();
    ASSERT_FALSE(path.empty()) << "no acknowledgments document in the build tree";
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_LT(text.size(), 100'000u) << "whole licence texts were copied in";
    for (const char* library :
         {"libqt6core6", "libsqlite3", "libicu", "libpoppler-qt6", "libboost", "libflatbuffers",
          "libcanberra", "libpq5", "libplist", "libzip", "libcurl", "nlohmann-json"}) {
        SCOPED_TRACE(library);
        // Each library's entry starts a line, so a second match after the first means it is listed
        // twice.
        const std::size_t entry = text.find("\n" + std::string(library));
        ASSERT_NE(entry, std::string::npos);
        EXPECT_EQ(text.find("\n" + std::string(library), entry + 1), std::string::npos)
            << "named twice";
        // An entry runs up to the next blank line.
        const std::string lines = text.substr(entry, text.find("\n\n", entry + 1) - entry);
        // "libsqlite3-0 3.40.1-2 (libsqlite3.so.0)": the package's version.
        EXPECT_TRUE(std::regex_search(lines, std::regex(R"(^\n\S+( \S+)* \d[^ ]* \()"))) << lines;
        EXPECT_NE(lines.find("\n  Licence: "), std::string::npos) << lines;
        EXPECT_NE(lines.find("\n  Full text: /usr/share/doc/"), std::string::npos) << lines;
    }
    EXPECT_NE(text.find("Copyright: "), std::string::npos);

    std::vector<std::string> opened;
    // Records every address that would be opened; an empty list shows the acknowledgments opened
    // inside the program.
    platform::setOpenURLHandler([&](const platform::URL& url) {
        opened.push_back(url.path());
        return true;
    });
    defaults->set(AppDelegate::didShowTutorialKey, true);
    launch();
    menuAction("About Tovrelle")->trigger();
    QDialog* box = shownAboutBox();
    ASSERT_NE(box, nullptr);
    for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text() == "Acknowledgments") button->click();
    platform::setOpenURLHandler(nullptr);
    EXPECT_TRUE(opened.empty()) << "handed to another program";
    auto* shown = box->findChild<QDialog*>("acknowledgments");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), "Acknowledgments");
    auto* document = shown->findChild<QPlainTextEdit*>();
    ASSERT_NE(document, nullptr);
    // The window shows the file's text unchanged.
    EXPECT_EQ(document->toPlainText(), QString::fromStdString(text));
    EXPECT_TRUE(document->isReadOnly());
    saveArtifact(shown->grab().toImage(), "acknowledgments.png");
}

TEST_F(AppDelegateTest, TheMenuOffersRatingOnlyWithAStorePage) {
    launch();
    // With no store page set, the menu has no rating entry.
    const auto titles = menuTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Rate Tovrelle"), 0);
    delegate.reset();
    defaults->set(AppDelegate::storePageAddressKey, "https://example.org/store");
    launch();
    const auto withStore = menuTitles();
    EXPECT_EQ(std::count(withStore.begin(), withStore.end(), "Rate Tovrelle"), 1);
}

// A copy or cut into the queue counts 5, not significant; a paste 10, significant.
TEST_F(AppDelegateTest, CopiesAndPastesCountForTheRatePrompt) {
    // A copy adds 5 uses and a paste 10, so the total goes 5 and then 15.
    launch();
    RateAppController& rater = delegate->rateAppMgr()->rateAppController();
    press(1);
    EXPECT_EQ(rater.usageCount(), 5);
    EXPECT_FALSE(rater.lastUsageSignificant());
    queue->rows = 1;
    platform::NotificationCenter::defaultCenter().post("AfterEachPasteNotification");
    EXPECT_EQ(rater.usageCount(), 15);
    EXPECT_TRUE(rater.lastUsageSignificant());
}

// After 1000 uses, two hours after start and a minute after the latest paste, the prompt
// shows at the tray icon, unless the queue window is shown: then it waits 30 s at a time.
TEST_F(AppDelegateTest, TheRatePromptWaitsForTheWindowToClose) {
    // Starting at 990, one paste adds 10 and reaches 1000.
    defaults->set(AppDelegate::storePageAddressKey, "https://example.org/store");
    defaults->set(RateAppController::usageCountKey, 990);
    launch();
    RateAppMgr& manager = *delegate->rateAppMgr();
    queue->rows = 1;
    platform::NotificationCenter::defaultCenter().post("AfterEachPasteNotification");
    // One second short of the minimum time since start, so no prompt yet.
    loop->advance(RateAppMgr::minimumDurationSinceControllerCreation - 1);
    EXPECT_EQ(manager.popoverController().popover(), nullptr);

    // The window is shown when the wait ends, so the prompt is put off by one postponement at a
    // time, here for three of them.
    window->setVisible(true);
    loop->advance(1);
    EXPECT_EQ(manager.popoverController().popover(), nullptr) << "the window is shown";
    loop->advance(RateAppMgr::postponementWhileWindowIsShown * 3);
    EXPECT_EQ(manager.popoverController().popover(), nullptr);
    window->setVisible(false);
    // Hidden now, the prompt shows within one more postponement.
    loop->advance(RateAppMgr::postponementWhileWindowIsShown);
    Popover* popover = manager.popoverController().popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->behavior(), PopoverBehavior::applicationDefined);
    auto* prompt = static_cast<RateAppPopoverVC*>(popover->contentWidget());
    EXPECT_EQ(prompt->titleLabel()->text().toStdString(),
              manager.rateAppController().promptTitle());
    saveBuildArtifact(popover->grab().toImage(), "rate-prompt.png");

    // Asked again while it is up, the prompt stays as it is.
    manager.promptUser(manager.rateAppController());
    EXPECT_EQ(manager.popoverController().popover(), popover);
    // Don't Ask Me Again closes the prompt.
    prompt->dontAskMeAgainButton()->click();
    EXPECT_EQ(manager.popoverController().popover(), nullptr);
    deletePostponed();
}

// Without a store page nobody is asked to rate, but the uses still count.
TEST_F(AppDelegateTest, WithoutAStorePageTheRatePromptNeverShows) {
    // 5000 uses and three days of waiting, yet with no store page no prompt shows.
    defaults->set(RateAppController::usageCountKey, 5000);
    launch();
    RateAppMgr& manager = *delegate->rateAppMgr();
    queue->rows = 1;
    platform::NotificationCenter::defaultCenter().post("AfterEachPasteNotification");
    loop->advance(3 * 86400);
    EXPECT_EQ(manager.popoverController().popover(), nullptr);
    // 5000 plus 10 for the paste.
    EXPECT_EQ(manager.rateAppController().usageCount(), 5010);
}

TEST_F(AppDelegateTest, TerminationAsksAnInstalledPasteHelperToQuitOnce) {
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    platform::Workspace::setShared(workspace);
    launch();
    EXPECT_TRUE(workspace->openedURLs().empty());
    delegate->applicationWillTerminate();
    EXPECT_TRUE(workspace->openedURLs().empty()) << "no helper installed";

    // An application registered for the helper's URL scheme makes a helper count as installed.
    workspace->setApplicationForURLScheme("TazmirPasteHelper2.2.1OrAbove", "tazmir-helper");
    launch();
    delegate->applicationWillTerminate();
    // Two terminations open the quit address only once.
    delegate->applicationWillTerminate();
    ASSERT_EQ(workspace->openedURLs().size(), 1u);
    EXPECT_EQ(workspace->openedURLs().front().absoluteString(),
              "TazmirPasteHelper2.2.1OrAbove://?quit");
    platform::Workspace::setShared(nullptr);
}

} // namespace
