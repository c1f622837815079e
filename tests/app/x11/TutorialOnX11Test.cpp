// The tutorial on a private Xvfb, driven by xdotool as a user does: on a page whose command
// has no shortcut yet (a new installation has none) the field has the typing focus as the
// page appears, says so, and records the keys pressed; a click on it records too.
#include "app/onboarding/ShortcutInputVC.h"
#include "app/onboarding/TutorialWC.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/qt/QtRunLoop.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyboardLayout.h"
#include "shortcuts/GlobalShortcutViewController.h"
#include "tests/app/x11/XcbApp.h"

#include <QImage>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

class TutorialOnX11Test : public testing::Test {
protected:
    void SetUp() override {
        if (!XcbApp::display()->isRunning()) GTEST_SKIP() << XcbApp::display()->problem();
        if (!xdotool("version")) GTEST_SKIP() << "xdotool isn't installed";
        platform::RunLoop::setMain(QtRunLoop::create());
        x11 = platform::X11Connection::open(XcbApp::display()->name());
        ASSERT_TRUE(x11);
        platform::HotKeys::setShared(std::make_shared<platform::X11HotKeys>(x11));
        platform::KeyboardLayout::setShared(std::make_shared<platform::X11KeyboardLayout>(x11));
        tutorial = std::make_unique<TutorialWC>(controller("MainWindowShortcut"),
                                                controller("PasteNextShortcut"),
                                                controller("PasteAllShortcut"));
    }
    void TearDown() override {
        tutorial.reset();
        controllers.clear();
        platform::KeyboardLayout::setShared(nullptr);
        platform::HotKeys::setShared(nullptr);
        x11.reset();
        platform::RunLoop::setMain(nullptr);
    }

    std::shared_ptr<GlobalShortcutViewController> controller(const std::string& key) {
        auto made = GlobalShortcutViewController::create(defaults, key, registrar,
                                                         [this, key] { fired.push_back(key); });
        made->installStoredShortcutAndRefreshViews();
        controllers.push_back(made);
        return made;
    }

    void clickAt(QWidget& widget) {
        const QPoint centre = widget.mapToGlobal(widget.rect().center());
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(centre.x()) + " " +
                            std::to_string(centre.y()) + " click 1"));
    }

    // Shows the tutorial and turns to the page about the queue window with the Next button.
    ShortcutInputVC* openShortcutPage() {
        tutorial->showWindow();
        QWidget* window = tutorial->window();
        EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        QPushButton* next = nullptr;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == "Next") next = button;
        EXPECT_NE(next, nullptr);
        if (!next) return nullptr;
        clickAt(*next);
        auto* page =
            static_cast<ShortcutInputVC*>(tutorial->pageSlider().pageNamed("openWindowVC"));
        EXPECT_TRUE(waitUntil([&] { return page->isVisible() && page->isAttached(); }));
        EXPECT_TRUE(window->isActiveWindow()) << "turning the page took the keyboard away";
        return page;
    }

    std::shared_ptr<platform::X11Connection> x11;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    KeyboardShortcutRegistrar registrar;
    std::vector<std::shared_ptr<GlobalShortcutViewController>> controllers;
    std::unique_ptr<TutorialWC> tutorial;
    std::vector<std::string> fired;
};

// The page appears with the field focused and recording: pressing the keys is all it takes.
TEST_F(TutorialOnX11Test, APageWithoutAShortcutTakesTheKeysAsItAppears) {
    ShortcutInputVC* page = openShortcutPage();
    ASSERT_NE(page, nullptr);
    KeyboardShortcutView* field = page->shortcutView();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus() && field->isRecording(); }))
        << "focus: " << field->hasFocus() << ", recording: " << field->isRecording();
    EXPECT_EQ(field->shownText(), QString(KeyboardShortcutView::typeShortcutText));

    const std::filesystem::path folder = TOVRELLE_ARTIFACTS;
    const QImage picture = tutorial->window()->grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / "tutorial-shortcut.png").string())));
    // The focus ring: the field's edge is drawn in the highlight colour.
    const QPoint edge = field->mapTo(tutorial->window(), QPoint(1, field->height() / 2));
    const double ratio = picture.width() / double(tutorial->window()->width());
    EXPECT_EQ(picture.pixelColor(edge * ratio).rgb(),
              field->palette().color(QPalette::Highlight).rgb());

    ASSERT_TRUE(xdotool("key ctrl+alt+w"));
    ASSERT_TRUE(
        waitUntil([&] { return defaults->stringForKey("MainWindowShortcut").has_value(); }));
    EXPECT_EQ(defaults->stringForKey("MainWindowShortcut"), "KCM:(13,2304)");
    ASSERT_TRUE(waitUntil([&] {
        return registrar.ownerOfGlobalShortcutWithKeyCode(13, 2304) == "MainWindowShortcut";
    }));
    EXPECT_EQ(field->string(), "Ctrl+Alt+W");
}

// The user clicks the field first, as in any other program; the keys are recorded.
TEST_F(TutorialOnX11Test, AClickOnTheFieldRecords) {
    ShortcutInputVC* page = openShortcutPage();
    ASSERT_NE(page, nullptr);
    KeyboardShortcutView* field = page->shortcutView();
    clickAt(*field);
    ASSERT_TRUE(waitUntil([&] { return field->isRecording(); }));
    ASSERT_TRUE(xdotool("key ctrl+alt+w"));
    ASSERT_TRUE(waitUntil([&] {
        return registrar.ownerOfGlobalShortcutWithKeyCode(13, 2304) == "MainWindowShortcut";
    }));
    EXPECT_EQ(field->string(), "Ctrl+Alt+W");
    ASSERT_TRUE(xdotool("key ctrl+alt+w"));
    EXPECT_TRUE(waitUntil([&] { return fired.size() == 1; }));
}

} // namespace
