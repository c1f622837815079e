// The shortcuts tab of the real preferences window on a private Xvfb: a shortcut recorded
// with xdotool's key presses becomes the command's global hot key at once, and the old one
// stops firing. A picture of the page is left in the build folder (shortcuts-tab.png).
#include "app/preferences/PreferencesWC.h"
#include "app/preferences/ShortcutsPrefsTabVC.h"
#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/qt/QtRunLoop.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyboardLayout.h"
#include "shortcuts/GlobalShortcutViewController.h"
#include "tests/app/x11/XcbApp.h"
#include "tests/platform/desktop/x11/X11TestClient.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace {

class ShortcutsTabOnX11Test : public testing::Test {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!xdotool("version")) GTEST_SKIP() << "xdotool isn't installed";
        platform::RunLoop::setMain(QtRunLoop::create());
        // The general tab asks the workspace about the paste helper.
        platform::Workspace::setShared(std::make_shared<platform::FakeWorkspace>());
        x11 = platform::X11Connection::open(XcbApp::display()->name());
        ASSERT_TRUE(x11);
        platform::HotKeys::setShared(std::make_shared<platform::X11HotKeys>(x11));
        platform::KeyboardLayout::setShared(std::make_shared<platform::X11KeyboardLayout>(x11));
        defaults->set("MainWindowShortcut", "KCM:(9,2304)"); // Ctrl+Alt+V
        defaults->set("PasteNextShortcut", "KCM:(8,2304)");  // Ctrl+Alt+C
        const char* keys[] = {"MainWindowShortcut", "CopyIntoQueueShortcut", "CutIntoQueueShortcut",
                              "PasteNextShortcut",  "PasteLastShortcut",     "PasteAllShortcut",
                              "ClearAllShortcut"};
        for (std::size_t command = 0; command < 7; ++command) {
            const std::string key = keys[command];
            auto controller = GlobalShortcutViewController::create(defaults, key, registrar,
                                                                   [this, key] { ++fired[key]; });
            controller->installStoredShortcutAndRefreshViews();
            controllers[command] = controller;
        }
    }
    void TearDown() override {
        preferences.reset();
        controllers = {};
        platform::KeyboardLayout::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        x11.reset();
        platform::Workspace::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // The user clicks the field of the command.
    void clickField(std::size_t command) {
        KeyboardShortcutView* field = tab->shortcutView(command);
        const QPoint centre = field->mapToGlobal(field->rect().center());
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(centre.x()) + " " +
                            std::to_string(centre.y()) + " click 1"));
        ASSERT_TRUE(waitUntil([&] { return field->isRecording(); }));
    }

    // Opens the preferences on the Shortcuts tab, `width` wide (0: the width it opens with).
    void openShortcutsTab(int width = 0) {
        preferences = PreferencesWC::create(defaults);
        preferences->insertTab(1, ShortcutsPrefsTabVC::makeTab(controllers), "Shortcuts");
        preferences->showWindow();
        preferences->selectTab(1);
        window = preferences->window();
        if (width) window->resize(std::max(window->width(), width), window->height());
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        // (The page has no meta-object of its own: qobject_cast can't tell it from others.)
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (auto* page = dynamic_cast<ShortcutsPrefsTabVC*>(widget)) tab = page;
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(waitUntil([&] { return tab->isVisible() && tab->isAttached(); }));
    }

    // The user records `keys` (xdotool's names) in the command's field.
    void record(std::size_t command, const std::string& keys) {
        clickField(command);
        ASSERT_TRUE(xdotool("key " + keys));
        ASSERT_TRUE(waitUntil([&] { return !tab->shortcutView(command)->isRecording(); }));
    }

    std::shared_ptr<platform::X11Connection> x11;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    QWidget* window = nullptr;
    KeyboardShortcutRegistrar registrar;
    ShortcutsPrefsTabVC::Controllers controllers;
    std::unique_ptr<PreferencesWC> preferences;
    ShortcutsPrefsTabVC* tab = nullptr;
    std::map<std::string, int> fired;
};

TEST_F(ShortcutsTabOnX11Test, ARecordedShortcutFiresAtOnceAndTheOldOneNoLonger) {
    ASSERT_TRUE(xdotool("key ctrl+alt+v"));
    ASSERT_TRUE(waitUntil([&] { return fired["MainWindowShortcut"] == 1; }));

    openShortcutsTab();
    EXPECT_EQ(tab->shortcutView(0)->string(), "Ctrl+Alt+V");

    // Pressing another command's hot key while recording records it (it doesn't fire), and
    // it is refused: both commands keep their shortcuts.
    clickField(0);
    EXPECT_TRUE(platform::HotKeys::shared()->isSuspended());
    ASSERT_TRUE(xdotool("key ctrl+alt+c"));
    ASSERT_TRUE(waitUntil([&] { return !tab->shortcutView(0)->isRecording(); }));
    EXPECT_EQ(tab->feedbackLabel(0)->text(), "This shortcut is already used by another command");
    EXPECT_EQ(fired["PasteNextShortcut"], 0);
    EXPECT_EQ(defaults->stringForKey("MainWindowShortcut"), "KCM:(9,2304)");
    EXPECT_FALSE(platform::HotKeys::shared()->isSuspended());

    // Ctrl+Alt+X it is.
    clickField(0);

    ASSERT_TRUE(xdotool("key ctrl+alt+x"));
    ASSERT_TRUE(waitUntil([&] {
        return registrar.ownerOfGlobalShortcutWithKeyCode(7, 2304) == "MainWindowShortcut";
    }));
    EXPECT_EQ(defaults->stringForKey("MainWindowShortcut"), "KCM:(7,2304)");
    EXPECT_EQ(tab->shortcutView(0)->string(), "Ctrl+Alt+X");
    EXPECT_EQ(tab->feedbackLabel(0)->text(), "");
    EXPECT_FALSE(registrar.ownerOfGlobalShortcutWithKeyCode(9, 2304));

    const std::filesystem::path folder = TOVRELLE_ARTIFACTS;
    EXPECT_TRUE(window->grab().toImage().save(
        QString::fromStdString((folder / "shortcuts-tab.png").string())));

    // The old combination no longer fires; the new one does. Keys arrive in order, so once
    // the second has fired, the first would have too.
    ASSERT_TRUE(xdotool("key ctrl+alt+v"));
    ASSERT_TRUE(xdotool("key ctrl+alt+x"));
    ASSERT_TRUE(waitUntil([&] { return fired["MainWindowShortcut"] == 2; }));
    ASSERT_TRUE(xdotool("key ctrl+alt+c"));
    ASSERT_TRUE(waitUntil([&] { return fired["PasteNextShortcut"] == 1; }));
    EXPECT_EQ(fired["MainWindowShortcut"], 2);
}

// Another program held Ctrl+Alt+L when it was recorded: the field says so. Once that program
// has ended, recording Ctrl+Alt+L again installs it (no restart), and it fires.
TEST_F(ShortcutsTabOnX11Test, RecordingAgainAfterAnotherProgramLetGoInstallsTheShortcut) {
    auto grabber = std::make_unique<OtherClient>(XcbApp::display()->name());
    constexpr std::uint8_t lKey = 46; // "l" on the server's US keyboard
    constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    ASSERT_TRUE(grabber->grab(lKey, {ctrlAlt, ctrlAlt | XCB_MOD_MASK_LOCK, ctrlAlt | XCB_MOD_MASK_2,
                                     ctrlAlt | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}));
    openShortcutsTab();

    record(2, "ctrl+alt+l");
    EXPECT_EQ(tab->shortcutView(2)->string(), "Ctrl+Alt+L");
    EXPECT_EQ(tab->feedbackLabel(2)->text(), "Can't install the shortcut");
    EXPECT_FALSE(registrar.ownerOfGlobalShortcutWithKeyCode(37, 2304));

    // Still held: recording it again says so again.
    record(2, "ctrl+alt+l");
    EXPECT_EQ(tab->feedbackLabel(2)->text(), "Can't install the shortcut");

    grabber.reset(); // the other program ends
    record(2, "ctrl+alt+l");
    ASSERT_TRUE(waitUntil([&] {
        return registrar.ownerOfGlobalShortcutWithKeyCode(37, 2304) == "CutIntoQueueShortcut";
    }));
    EXPECT_EQ(tab->feedbackLabel(2)->text(), "");
    EXPECT_EQ(tab->shortcutView(2)->string(), "Ctrl+Alt+L");
    ASSERT_TRUE(xdotool("key ctrl+alt+l"));
    EXPECT_TRUE(waitUntil([&] { return fired["CutIntoQueueShortcut"] == 1; }));
}

// A refusal speaks of the recording it refused: Escape, pressed once the recording ended
// (the focus gone on), takes it away, and so does a recording in another field.
TEST_F(ShortcutsTabOnX11Test, ARefusalGoesWithEscapeAndWithTheNextRecordingElsewhere) {
    openShortcutsTab();
    const std::string inUse = "This shortcut is already used by another command";
    record(0, "ctrl+alt+c");
    ASSERT_EQ(tab->feedbackLabel(0)->text().toStdString(), inUse);
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_TRUE(waitUntil([&] { return tab->feedbackLabel(0)->text().isEmpty(); }))
        << "after Escape: " << tab->feedbackLabel(0)->text().toStdString();

    record(0, "ctrl+alt+c");
    ASSERT_EQ(tab->feedbackLabel(0)->text().toStdString(), inUse);
    clickField(2);
    EXPECT_EQ(tab->feedbackLabel(0)->text().toStdString(), "") << "another field records";
    ASSERT_TRUE(xdotool("key ctrl+alt+k"));
    ASSERT_TRUE(waitUntil([&] { return !tab->shortcutView(2)->isRecording(); }));
    EXPECT_EQ(defaults->stringForKey("CutIntoQueueShortcut"), "KCM:(40,2304)");
    EXPECT_TRUE(window->isVisible()) << "Escape doesn't close the preferences";
}

// At the width the window opens with, a refusal message wraps under its column and every
// field keeps its width and shows its shortcut. A picture is left as
// shortcuts-tab-refusal.png.
TEST_F(ShortcutsTabOnX11Test, ARefusalMessageLeavesEveryFieldItsWidth) {
    openShortcutsTab();
    const int openedWidth = window->width();
    std::vector<int> fieldWidths;
    for (std::size_t command = 0; command < ShortcutsPrefsTabVC::commandCount; ++command)
        fieldWidths.push_back(tab->shortcutView(command)->width());

    record(0, "ctrl+alt+c");
    ASSERT_EQ(tab->feedbackLabel(0)->text(), "This shortcut is already used by another command");
    ASSERT_TRUE(waitUntil([&] { return tab->feedbackLabel(0)->isVisible(); }));
    QApplication::processEvents();

    EXPECT_EQ(window->width(), openedWidth) << "the window grew instead of wrapping";
    const QRect page = tab->rect();
    for (std::size_t command = 0; command < ShortcutsPrefsTabVC::commandCount; ++command) {
        SCOPED_TRACE(command);
        KeyboardShortcutView* field = tab->shortcutView(command);
        EXPECT_GE(field->width(), 140);
        EXPECT_EQ(field->width(), fieldWidths[command]) << "the message squeezed the field";
        const QRect label = tab->feedbackLabel(command)->geometry();
        EXPECT_LE(label.right(), page.right()) << "the message runs off the page";
    }
    EXPECT_TRUE(tab->feedbackLabel(0)->wordWrap());
    // The page grew with the message: the hint at its bottom is whole in sight, not cut
    // off below the window's edge.
    auto* hint = tab->findChild<QLabel*>("hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(waitUntil([&] { return hint->visibleRegion().boundingRect() == hint->rect(); }))
        << "the hint shows " << hint->visibleRegion().boundingRect().height() << " of its "
        << hint->height() << " pixels";

    // The picture: the field of the refused command still shows its shortcut's text (dark
    // pixels inside the field), as does the field of the command that holds Ctrl+Alt+C.
    const QImage picture = window->grab().toImage();
    const std::filesystem::path folder = TOVRELLE_ARTIFACTS;
    EXPECT_TRUE(
        picture.save(QString::fromStdString((folder / "shortcuts-tab-refusal.png").string())));
    const double ratio = picture.width() / double(window->width());
    for (std::size_t command : {std::size_t(0), std::size_t(3)}) {
        SCOPED_TRACE(command);
        KeyboardShortcutView* field = tab->shortcutView(command);
        const QRect area(field->mapTo(window, QPoint(0, 0)) * ratio, field->size() * ratio);
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(picture.pixel(x, y)) < 100) ++dark;
        EXPECT_GT(dark, 20) << "no text drawn in the field";
    }
}

} // namespace
