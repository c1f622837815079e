// The tutorial window: turning its pages with the buttons and the dots, the close button
// that comes once the first page is left, the start over after closing, and the shortcut
// pages that show a command's shortcut while they are on screen.
#include "app/onboarding/PasteNextFromQueueVC.h"
#include "app/onboarding/ShortcutInputVC.h"
#include "app/onboarding/TutorialWC.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "shortcuts/KeyboardShortcut.h"
#include "tests/app/Artifacts.h"
#include "tests/app/ShownTexts.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t commandOption = platform::modifier::primary | platform::modifier::alt;

class TutorialTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::HotKeys::setShared(hotKeys);
        layout->switchTo("English (US)", {{9, 0, "v"}, {8, 0, "c"}});
        platform::KeyboardLayout::setShared(layout);
        defaults->set("MainWindowShortcut", "KCM:(9," + std::to_string(commandOption) + ")");
        tutorial = std::make_unique<TutorialWC>(controller("MainWindowShortcut"),
                                                controller("PasteNextShortcut"),
                                                controller("PasteAllShortcut"));
    }
    void TearDown() override {
        tutorial.reset();
        controllers.clear();
        platform::HotKeys::setShared(nullptr);
        platform::KeyboardLayout::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    std::shared_ptr<GlobalShortcutViewController> controller(const std::string& key) {
        auto made = GlobalShortcutViewController::create(defaults, key, registrar, [] {});
        made->installStoredShortcutAndRefreshViews();
        controllers.push_back(made);
        return made;
    }
    PageSlider& slider() { return tutorial->pageSlider(); }
    bool shows(QWidget* widget) { return widget->isVisibleTo(tutorial->window()); }
    bool closable() { return tutorial->window()->windowFlags() & Qt::WindowCloseButtonHint; }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeHotKeys> hotKeys = std::make_shared<platform::FakeHotKeys>();
    std::shared_ptr<platform::FakeKeyboardLayout> layout =
        std::make_shared<platform::FakeKeyboardLayout>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    KeyboardShortcutRegistrar registrar;
    std::vector<std::shared_ptr<GlobalShortcutViewController>> controllers;
    std::unique_ptr<TutorialWC> tutorial;
};

TEST_F(TutorialTest, SixPagesInOrderWithTheirNames) {
    ASSERT_EQ(slider().pageCount(), 6u);
    const char* names[] = {"welcomeVC",           "openWindowVC",
                           "copyIntoQueueVC",     "pasteNextFromQueueVC",
                           "pasteAllFromQueueVC", "moreShortcutsAndOptionsVC"};
    for (const char* name : names) {
        QWidget* page = slider().pageNamed(name);
        ASSERT_NE(page, nullptr) << name;
        EXPECT_EQ(slider().nameOfPage(page), name);
    }
    EXPECT_NE(dynamic_cast<ShortcutInputVC*>(slider().pageNamed("openWindowVC")), nullptr);
    EXPECT_NE(dynamic_cast<PasteNextFromQueueVC*>(slider().pageNamed("pasteNextFromQueueVC")),
              nullptr);
    EXPECT_NE(dynamic_cast<ShortcutInputVC*>(slider().pageNamed("pasteAllFromQueueVC")), nullptr);
    EXPECT_EQ(slider().pageNamed("nothing"), nullptr);
}

// Back is hidden on the first page, Next on the last; the dots follow the page.
TEST_F(TutorialTest, TheButtonsTurnThePagesAndHideAtTheEnds) {
    tutorial->showWindow();
    EXPECT_EQ(slider().selectedIndex(), 0u);
    EXPECT_FALSE(shows(slider().prevPageButton()));
    EXPECT_TRUE(shows(slider().nextPageButton()));
    for (std::size_t page = 1; page < 6; ++page) {
        slider().nextPageButton()->click();
        EXPECT_EQ(slider().selectedIndex(), page);
        EXPECT_EQ(slider().pageIndicatorsView()->selectedIndex(), page);
        EXPECT_TRUE(shows(slider().prevPageButton()));
        EXPECT_EQ(shows(slider().nextPageButton()), page < 5);
    }
    slider().nextPage();
    EXPECT_EQ(slider().selectedIndex(), 5u) << "no page after the last";
    slider().prevPageButton()->click();
    EXPECT_EQ(slider().selectedIndex(), 4u);
}

// On the last page Done stands where Next stood on the others, and closes the window.
TEST_F(TutorialTest, DoneTakesThePlaceOfNextOnTheLastPage) {
    tutorial->showWindow();
    QApplication::processEvents();
    QWidget* window = tutorial->window();
    auto* done = window->findChild<QPushButton*>("done");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), TutorialWC::doneTitle);
    const auto placeOf = [&](QWidget* button) {
        return QRect(button->mapTo(window, QPoint(0, 0)), button->size());
    };
    for (std::size_t page = 0; page < 5; ++page) {
        slider().setSelectedIndex(page);
        EXPECT_FALSE(shows(done)) << page;
    }
    const QRect next = placeOf(slider().nextPageButton());
    slider().setSelectedIndex(5);
    window->layout()->activate();
    QApplication::processEvents();
    ASSERT_TRUE(shows(done));
    const QRect placed = placeOf(done);
    EXPECT_EQ(placed.right(), next.right()) << "Done is not where Next was";
    EXPECT_EQ(placed.center().y(), next.center().y()) << "Done is not where Next was";
    done->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TutorialTest, AClickOnADotOpensItsPage) {
    tutorial->showWindow();
    PageIndicatorsView& dots = *slider().pageIndicatorsView();
    const QRectF rect = dots.rectOfIndicators();
    const double step = dots.indicatorSize().width() + dots.gapBetweenIndicators();
    const QPointF fourth(rect.left() + 3 * step + 2, rect.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, fourth, dots.mapToGlobal(fourth), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dots, &press);
    EXPECT_EQ(slider().selectedIndex(), 3u);
    EXPECT_TRUE(shows(slider().prevPageButton()));
}

// A two-finger swipe to the left turns to the next page, to the right back; a short or a
// cancelled one turns nothing.
TEST_F(TutorialTest, ASwipeAcrossThePageTurnsIt) {
    tutorial->showWindow();
    auto* pages = slider().containerView()->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    auto swipe = [&](double dx, Qt::ScrollPhase end) {
        const QPointF at(100, 100);
        for (auto [phase, delta] : {std::pair{Qt::ScrollBegin, 0.0},
                                    std::pair{Qt::ScrollUpdate, dx}, std::pair{end, 0.0}}) {
            QWheelEvent wheel(at, pages->mapToGlobal(at), QPoint(int(delta), 0), QPoint(),
                              Qt::NoButton, Qt::NoModifier, phase, false);
            QCoreApplication::sendEvent(pages, &wheel);
        }
    };
    swipe(-130, Qt::ScrollEnd);
    EXPECT_EQ(slider().selectedIndex(), 1u);
    swipe(-60, Qt::ScrollEnd);
    EXPECT_EQ(slider().selectedIndex(), 1u) << "too short";
    swipe(130, Qt::ScrollEnd);
    EXPECT_EQ(slider().selectedIndex(), 0u);
    swipe(130, Qt::ScrollEnd);
    EXPECT_EQ(slider().selectedIndex(), 0u) << "no page before the first";
}

// A mouse wheel swipes too: a run of notches without a pause, across or upright (down for
// the next page); a run too short turns nothing.
TEST_F(TutorialTest, ARunOfWheelNotchesTurnsThePage) {
    tutorial->showWindow();
    auto* pages = slider().containerView()->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    // A notch is 15 degrees, 120 eighths; a page needs a swipe of 120 pixels, eight notches.
    auto roll = [&](int notches, QPoint direction) {
        const QPointF at(100, 100);
        for (int i = 0; i < notches; ++i) {
            QWheelEvent wheel(at, pages->mapToGlobal(at), QPoint(), direction * 120, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(pages, &wheel);
            loop->advance(0.05);
        }
        loop->advance(SwipeTracker::wheelQuietTime);
    };
    struct Case {
        const char* name;
        int notches;
        QPoint direction;
        std::size_t page;
    } cases[] = {
        {"down", 8, {0, -1}, 1},
        {"down again", 9, {0, -1}, 2},
        {"too few", 7, {0, -1}, 2},
        {"up", 8, {0, 1}, 1},
        {"tilted to the left", 8, {-1, 0}, 2},
        {"tilted to the right", 8, {1, 0}, 1},
    };
    for (const Case& c : cases) {
        roll(c.notches, c.direction);
        EXPECT_EQ(slider().selectedIndex(), c.page) << c.name;
    }
}

// No close button until the first page is left; closing starts the next showing over.
TEST_F(TutorialTest, TheCloseButtonComesAfterTheFirstPageAndClosingStartsOver) {
    tutorial->showWindow();
    EXPECT_FALSE(closable());
    slider().nextPage();
    EXPECT_TRUE(closable());
    EXPECT_TRUE(tutorial->window()->isVisible()) << "still shown after the flags changed";
    slider().previousPage();
    EXPECT_TRUE(closable()) << "it stays";

    slider().setSelectedIndex(5);
    tutorial->doneWithTutorial();
    EXPECT_FALSE(tutorial->window()->isVisible());
    tutorial->showWindow();
    EXPECT_EQ(slider().selectedIndex(), 0u);
}

// A shortcut page shows its command's shortcut while it is on screen, follows a change of
// it, and lets go of the controller when it leaves the screen.
TEST_F(TutorialTest, AShortcutPageShowsTheCommandsShortcutWhileOnScreen) {
    auto* openWindow = static_cast<ShortcutInputVC*>(slider().pageNamed("openWindowVC"));
    auto* pasteNext = static_cast<ShortcutInputVC*>(slider().pageNamed("pasteNextFromQueueVC"));
    tutorial->showWindow();
    EXPECT_FALSE(openWindow->isAttached()) << "not on screen yet";
    slider().setSelectedIndex(1);
    EXPECT_TRUE(openWindow->isAttached());
    EXPECT_EQ(openWindow->shortcutView()->string(),
              KeyboardShortcut::stringForKeyCode(9, commandOption));

    defaults->set("MainWindowShortcut", "KCM:(8," + std::to_string(commandOption) + ")");
    loop->runPending();
    EXPECT_EQ(openWindow->shortcutView()->string(),
              KeyboardShortcut::stringForKeyCode(8, commandOption));

    tutorial->window()->activateWindow();
    QApplication::processEvents();
    slider().setSelectedIndex(3);
    QApplication::processEvents();
    EXPECT_FALSE(openWindow->isAttached());
    EXPECT_TRUE(pasteNext->isAttached());
    EXPECT_EQ(pasteNext->shortcutView()->string(), "");
    EXPECT_TRUE(pasteNext->shortcutView()->isRecording())
        << "a page without a shortcut takes the keys at once";

    tutorial->doneWithTutorial();
    EXPECT_FALSE(pasteNext->isAttached()) << "closing the window lets go";
}

// Two commands can't share keys: the page says why its shortcut isn't working.
TEST_F(TutorialTest, AShortcutPageShowsWhyItsShortcutFailed) {
    defaults->set("PasteAllShortcut", "KCM:(9," + std::to_string(commandOption) + ")");
    tutorial->showWindow();
    slider().setSelectedIndex(4);
    auto* pasteAll = static_cast<ShortcutInputVC*>(slider().pageNamed("pasteAllFromQueueVC"));
    EXPECT_FALSE(pasteAll->feedbackLabel()->text().isEmpty());
}

// Each page speaks of this desktop: Tovrelle presses the paste keys itself, and no page
// tells of a paste helper or a sandbox.
TEST_F(TutorialTest, EveryPageSpeaksThisDesktopsWords) {
    tutorial->showWindow();
    for (std::size_t page = 0; page < slider().pageCount(); ++page) {
        slider().setSelectedIndex(page);
        for (const std::string& text : shownTexts(*tutorial->window()))
            EXPECT_EQ(foreignWords(text), "") << "page " << page + 1 << " shows \"" << text << "\"";
    }
}

// A stored "UseHelperApp" from another system's settings names no helper while none answers:
// Tovrelle presses the keys itself then.
TEST_F(TutorialTest, NoPageNamesAPasteHelperThatIsntThere) {
    auto standard = platform::UserDefaults::inMemory();
    standard->set("UseHelperApp", true);
    platform::UserDefaults::setStandard(standard);
    platform::Workspace::setShared(std::make_shared<platform::FakeWorkspace>());
    tutorial = std::make_unique<TutorialWC>(controller("MainWindowShortcut"),
                                            controller("PasteNextShortcut"),
                                            controller("PasteAllShortcut"));
    tutorial->showWindow();
    bool saysWhoPresses = false;
    for (std::size_t page = 0; page < slider().pageCount(); ++page) {
        slider().setSelectedIndex(page);
        for (const std::string& text : shownTexts(*tutorial->window())) {
            EXPECT_EQ(text.find("paste helper"), std::string::npos) << "page " << page + 1;
            saysWhoPresses |= text.find("Tovrelle presses Ctrl+V") != std::string::npos;
        }
    }
    EXPECT_TRUE(saysWhoPresses);
    tutorial.reset();
    platform::Workspace::setShared(nullptr);
    platform::UserDefaults::setStandard(nullptr);
}

// Pictures of the six pages for people to look at: build/tutorial-<page>.png.
TEST_F(TutorialTest, RendersEachPage) {
    tutorial->showWindow();
    for (std::size_t page = 0; page < slider().pageCount(); ++page) {
        slider().setSelectedIndex(page);
        const QImage shot = tutorial->window()->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        saveBuildArtifact(shot, "tutorial-" + std::to_string(page + 1) + ".png");
    }
}

} // namespace
